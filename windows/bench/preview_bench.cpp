// The preview's web view over the installed browser, in-process: from navigating to the
// preview page to its first frame painted in our window, and from sending a 100 KB spec
// with one more character (what a keystroke's render sends) to the updated frame painted.
// Under Wine: scripts/bench-windows-preview.sh.
#include <windows.h>

#include <objbase.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

#include "windows/src/preview/bridge_rules.h"
#include "windows/src/preview/preview.h"
#include "windows/src/webview/host_rules.h"
#include "windows/src/webview/webview.h"

namespace {

// What both benchmarks share. A null view means that the setup failed, and ready turns true once
// the page has sent its "ready" message.
struct Session {
  HWND window = nullptr;
  std::unique_ptr<webview::Backend> backend;
  std::shared_ptr<webview::View> view;
  bool ready = false;
  std::filesystem::path folder;
};

// Runs the message loop until `done` or the timeout; false on timeout.
bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  // The condition is tested before the clock, so one that already holds succeeds whatever the
  // timeout. Between rounds the loop waits for input or about a millisecond, so a change that no
  // message announces is still noticed soon.
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    MSG msg;
    while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      ::TranslateMessage(&msg);
      ::DispatchMessageW(&msg);
    }
    ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 1, QS_ALLINPUT);
  }
  return true;
}

// Built once, by whichever caller comes first, and never deleted, so the pointer held by the
// message hook stays valid to the end of the process.
Session& session() {
  static Session* s = [] {
    auto* out = new Session();
    WNDCLASSW cls{};
    cls.lpfnWndProc = ::DefWindowProcW;
    cls.hInstance = ::GetModuleHandleW(nullptr);
    cls.lpszClassName = L"ScrivanaPreviewBench";
    ::RegisterClassW(&cls);
    out->window = ::CreateWindowExW(0, cls.lpszClassName, L"preview bench", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0,
                                    1040, 760, nullptr, nullptr, cls.hInstance, nullptr);
    out->backend = webview::make_devtools_backend();
    const auto data = std::filesystem::temp_directory_path() / "scrivana-preview-bench";
    bool started = false;
    bool ok = false;
    // The three conditions run in order: the request is accepted, its answer arrives within 30
    // seconds, and the answer is good. started is separate from ok so that a refusal also ends the
    // wait.
    if (!out->backend->create_environment(data / "WebView2",
                                          [&](bool result) {
                                            ok = result;
                                            started = true;
                                          }) ||
        !pump_until([&] { return started; }, std::chrono::seconds(30)) || !ok) {
      // The session is returned without a view, and the benchmarks report an error instead of
      // measuring.
      return out;
    }
    bool made = false;
    if (!out->backend->create_view(out->window,
                                   [&](std::shared_ptr<webview::View> v) {
                                     out->view = std::move(v);
                                     made = true;
                                   }) ||
        !pump_until([&] { return made; }, std::chrono::seconds(30)) || !out->view) {
      return out;
    }
    webview::Hooks hooks;
    // Set before any navigation, or the page's first "ready" could be missed.
    hooks.web_message = [out](const std::string&, const std::string& json) {
      if (json.find("\"ready\"") != std::string::npos) out->ready = true;
    };
    out->view->set_hooks(std::move(hooks));
    (void)out->view->apply_settings({});
    // The build id in the name keeps the pages of different builds apart.
    out->folder = data / ("preview-" + std::string(preview::build_id()));
    (void)preview::write_preview_folder(out->folder, preview::assets(), preview::build_id());
    out->view->map_virtual_host(std::string(webview::PREVIEW_HOST), out->folder);
    RECT client{};
    ::GetClientRect(out->window, &client);
    out->view->set_bounds(client);
    out->view->set_visible(true);
    return out;
  }();
  return *s;
}

void BM_NavigateToFirstFrame(benchmark::State& state) {
  Session& s = session();
  if (!s.view) return state.SkipWithError("no browser to drive");
  for (auto _ : state) {
    // Still true from the page before, so it has to be cleared before navigating.
    s.ready = false;
    const auto before = s.view->frames_painted();
    s.view->navigate("https://" + std::string(webview::PREVIEW_HOST) + "/index.html");
    // Both are needed: "ready" alone doesn't prove that anything was painted, and a new frame
    // alone might still show the old page.
    if (!pump_until([&] { return s.ready && s.view->frames_painted() > before; }, std::chrono::seconds(20))) {
      return state.SkipWithError("no frame came");
    }
  }
}
// Real time is used because the browser's work and the waiting hardly show in this thread's CPU
// time.
BENCHMARK(BM_NavigateToFirstFrame)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

void BM_RenderToUpdatedFrame(benchmark::State& state) {
  Session& s = session();
  if (!s.view) return state.SkipWithError("no browser to drive");
  // The page is already there if the navigation benchmark ran first, but this one can also be
  // chosen alone.
  if (!s.ready) {
    s.view->navigate("https://" + std::string(webview::PREVIEW_HOST) + "/index.html");
    if (!pump_until([&] { return s.ready; }, std::chrono::seconds(20))) return state.SkipWithError("no page");
  }
  std::string text = "# Spec\n\n";
  // Whole sections are added until the text reaches 102400 bytes, so it ends less than one section
  // above that.
  for (int i = 0; text.size() < 100 * 1024; ++i) {
    text += "## Section " + std::to_string(i) +
            "\n\nSome *text* with `code`, a [link](other.md) and a list:\n\n"
            "- [ ] one task\n- two\n\n";
  }
  s.view->execute_script(preview::render_script(text, false, "spec.md", 0), {});
  // The condition is never true, so this always pumps for the full 1.5 seconds. The first render's
  // frames should be over by then and not be taken for the first keystroke's.
  pump_until([] { return false; }, std::chrono::milliseconds(1500));
  // Picks the inserted letter, from "a" to "z" and then round again.
  int n = 0;
  for (auto _ : state) {
    // One more character at the top, where it is seen; the frame must change.
    text.insert(2, 1, static_cast<char>('a' + (n++ % 26)));
    // Read before the script is sent, so that a quick frame isn't missed.
    const auto before = s.view->frames_painted();
    s.view->execute_script(preview::render_script(text, false, "spec.md", 0), {});
    if (!pump_until([&] { return s.view->frames_painted() > before; }, std::chrono::seconds(10))) {
      return state.SkipWithError("no frame came");
    }
  }
  // Taken after the loop, so it includes the one character that each round added.
  state.counters["text_bytes"] = static_cast<double>(text.size());
}
BENCHMARK(BM_RenderToUpdatedFrame)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(30);

}  // namespace

int main(int argc, char** argv) {
  ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  // The session is never destroyed, so the backend has to be shut down by hand before the process
  // ends.
  session().backend->shutdown();
  ::Sleep(300);
  ::ExitProcess(0);
}
