// The start-up of scrivana.exe: the time from starting the process to the first paint
// of its main window, beside a minimal Win32 program that opens one empty window of the
// same size, measured in the same run; the ratio of the two is printed at the end.
//
// "Painted" means: the process has a visible top-level window, and after a round trip
// through that window's thread the window has no update region left, so its first
// WM_PAINT has been handled. Each iteration starts a fresh process; closing it and
// waiting for its exit are outside the measured time.
#include <windows.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <thread>

namespace {

std::filesystem::path here() {
  wchar_t path[MAX_PATH];
  ::GetModuleFileNameW(nullptr, path, MAX_PATH);
  return std::filesystem::path(path).parent_path();
}

struct Found {
  DWORD pid;
  HWND window;
};

BOOL CALLBACK find_window(HWND window, LPARAM lparam) {
  auto* f = reinterpret_cast<Found*>(lparam);
  DWORD pid = 0;
  ::GetWindowThreadProcessId(window, &pid);
  if (pid == f->pid && ::IsWindowVisible(window) && ::GetWindow(window, GW_OWNER) == nullptr) {
    f->window = window;
    return FALSE;
  }
  return TRUE;
}

// Starts the program and returns the seconds until its main window has been painted, or a
// negative value when it didn't show one within 60 s.
double start_and_wait(const std::wstring& command_line, const std::wstring& config_dir) {
  std::wstring command = command_line;
  ::SetEnvironmentVariableW(L"SCRIVANA_CONFIG_DIR", config_dir.c_str());
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION info{};
  const auto t0 = std::chrono::steady_clock::now();
  if (!::CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info)) {
    return -1;
  }
  double seconds = -1;
  Found f{info.dwProcessId, nullptr};
  const auto deadline = t0 + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < deadline) {
    if (f.window == nullptr) ::EnumWindows(find_window, reinterpret_cast<LPARAM>(&f));
    if (f.window != nullptr) {
      DWORD_PTR ignored = 0;
      ::SendMessageTimeoutW(f.window, WM_NULL, 0, 0, SMTO_NORMAL, 1000, &ignored);
      if (!::GetUpdateRect(f.window, nullptr, FALSE)) {
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        break;
      }
    }
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
  if (f.window != nullptr) ::PostMessageW(f.window, WM_CLOSE, 0, 0);
  if (::WaitForSingleObject(info.hProcess, 20000) != WAIT_OBJECT_0) ::TerminateProcess(info.hProcess, 1);
  ::CloseHandle(info.hThread);
  ::CloseHandle(info.hProcess);
  return seconds;
}

void run(benchmark::State& state, const std::wstring& command) {
  wchar_t temp[MAX_PATH];
  ::GetTempPathW(MAX_PATH, temp);
  const std::filesystem::path config = std::filesystem::path(temp) / "scrivana-startup-bench";
  std::filesystem::create_directories(config);
  for (auto _ : state) {
    const double seconds = start_and_wait(command, config.wstring());
    if (seconds < 0) {
      state.SkipWithError("the program showed no painted window within 60 s");
      break;
    }
    state.SetIterationTime(seconds);
  }
}

void BM_MinimalWindow(benchmark::State& state) {
  run(state, L"\"" + (here() / "startup_baseline.exe").wstring() + L"\"");
}
void BM_ScrivanaMainWindow(benchmark::State& state) {
  run(state, L"\"" + (here() / "scrivana.exe").wstring() + L"\" --ui-test");
}

BENCHMARK(BM_MinimalWindow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_ScrivanaMainWindow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

// The console report, keeping each benchmark's mean time for the ratio.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& r : runs) {
      if (r.iterations > 0) means_[r.benchmark_name()] = r.GetAdjustedRealTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }
  [[nodiscard]] const std::map<std::string, double>& means() const { return means_; }

 private:
  std::map<std::string, double> means_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const auto& m = reporter.means();
  const auto base = m.find("BM_MinimalWindow/iterations:10/manual_time");
  const auto app = m.find("BM_ScrivanaMainWindow/iterations:10/manual_time");
  if (base != m.end() && app != m.end() && base->second > 0) {
    std::printf("Start-up to first paint: scrivana.exe %.1f ms, minimal window %.1f ms, ratio %.2f\n", app->second,
                base->second, app->second / base->second);
  }
  benchmark::Shutdown();
  return 0;
}
