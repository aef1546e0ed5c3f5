// Kills a process that saves one file in a loop at random moments, and checks after every
// kill that the file holds one of the two texts it saves, byte for byte. Natively the
// helper dies by SIGKILL, under Windows (and Wine) by TerminateProcess: no handler runs,
// no buffer is flushed, whatever step of the save it was in.
//
// SCRIVANA_KILL_COUNT sets the number of kills (100 by default); the figures of the run
// are printed at the end.
//
// Built with SCRIVANA_KILL_DOCUMENT, the helper is the documents area's: it saves an open
// document through the program's own save (the `updated` stamp, CR LF line ends, the
// atomic write), and the two texts are the file's bytes after each of its saves.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <iostream>
#include <random>
#include <sstream>
#include <string>
#include <thread>

#include "core/src/base/util.h"
#include "core/src/os/os.h"
#include "core/tests/faults/kill_contents.h"
#include "core/tests/support/test_support.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

#ifdef SCRIVANA_KILL_DOCUMENT
#define KILL_SUITE KillWhileSavingADocument
constexpr const char* HELPER_NAME = "document_save_loop";
// A save of the document spends most of its time on the stamp and the line ends before
// the write: kills spread over several saves.
constexpr int LATEST_KILL_US = 150000;
std::string file_text(int which) {
  return kill_test::document_file(which);
}
#else
#define KILL_SUITE KillWhileSaving
constexpr const char* HELPER_NAME = "save_loop";
constexpr int LATEST_KILL_US = 30000;
std::string file_text(int which) {
  return kill_test::content(which);
}
#endif

// The helper beside this test's own executable.
std::filesystem::path helper_path() {
#ifdef _WIN32
  std::wstring self(32768, L'\0');
  self.resize(::GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size())));
  return std::filesystem::path(self).parent_path() / (os::path_from_utf8(HELPER_NAME).native() + L".exe");
#else
  return std::filesystem::read_symlink("/proc/self/exe").parent_path() / HELPER_NAME;
#endif
}

// One run of the helper: started, waited for until its first save is on disk, killed.
class Helper {
 public:
  Helper() = default;
  Helper(const Helper&) = delete;
  Helper& operator=(const Helper&) = delete;
  // Starts the helper; false (with the reason) when it couldn't be started.
  bool start(std::string& why);
  // Waits until the helper says it is ready; false on its end or after the time given.
  bool wait_ready(std::chrono::milliseconds limit);
  // Kills the helper without warning and waits until it is gone.
  void kill();
  ~Helper() { kill(); }

 private:
#ifdef _WIN32
  HANDLE process_ = nullptr;
  HANDLE out_ = nullptr;
#else
  pid_t pid_ = -1;
  int out_ = -1;
#endif
};

#ifdef _WIN32

bool Helper::start(std::string& why) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE read_end = nullptr, write_end = nullptr;
  if (!::CreatePipe(&read_end, &write_end, &inherit, 0)) {
    why = "CreatePipe failed: " + std::to_string(::GetLastError());
    return false;
  }
  ::SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
  si.hStdOutput = write_end;
  si.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION pi{};
  std::wstring command = L"\"" + helper_path().native() + L"\"";
  const BOOL made = ::CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi);
  ::CloseHandle(write_end);
  if (!made) {
    why = "CreateProcessW failed: " + std::to_string(::GetLastError());
    ::CloseHandle(read_end);
    return false;
  }
  ::CloseHandle(pi.hThread);
  process_ = pi.hProcess;
  out_ = read_end;
  return true;
}

bool Helper::wait_ready(std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  std::string got;
  while (std::chrono::steady_clock::now() < until) {
    DWORD available = 0;
    if (!::PeekNamedPipe(out_, nullptr, 0, nullptr, &available, nullptr)) return false;  // the helper ended
    if (available == 0) {
      ::Sleep(1);
      continue;
    }
    char buf[64];
    DWORD n = 0;
    if (!::ReadFile(out_, buf, sizeof buf, &n, nullptr)) return false;
    got.append(buf, n);
    if (got.find(kill_test::READY_WORD) != std::string::npos) return true;
  }
  return false;
}

void Helper::kill() {
  if (process_) {
    ::TerminateProcess(process_, 9);
    ::WaitForSingleObject(process_, INFINITE);
    ::CloseHandle(process_);
    process_ = nullptr;
  }
  if (out_) {
    ::CloseHandle(out_);
    out_ = nullptr;
  }
}

#else

bool Helper::start(std::string& why) {
  int fds[2];
  if (::pipe(fds) != 0) {
    why = "pipe failed";
    return false;
  }
  const std::string path = helper_path().native();
  pid_ = ::fork();
  if (pid_ < 0) {
    why = "fork failed";
    ::close(fds[0]);
    ::close(fds[1]);
    return false;
  }
  if (pid_ == 0) {
    ::dup2(fds[1], STDOUT_FILENO);
    ::close(fds[0]);
    ::close(fds[1]);
    ::execl(path.c_str(), path.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(fds[1]);
  out_ = fds[0];
  return true;
}

bool Helper::wait_ready(std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  std::string got;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{out_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    char buf[64];
    const ssize_t n = ::read(out_, buf, sizeof buf);
    if (n <= 0) return false;  // the helper ended
    got.append(buf, static_cast<std::size_t>(n));
    if (got.find(kill_test::READY_WORD) != std::string::npos) return true;
  }
}

void Helper::kill() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
  }
  if (out_ >= 0) {
    ::close(out_);
    out_ = -1;
  }
}

#endif

std::optional<std::string> read_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

std::size_t kill_count() {
  const auto text = os::get_env("SCRIVANA_KILL_COUNT");
  if (!text || text->empty()) return 100;
  return static_cast<std::size_t>(std::stoull(*text));
}

TEST(KILL_SUITE, TheFileIsAlwaysOneOfTheTwoTexts) {
  const std::string first = file_text(0), second = file_text(1);
  ASSERT_NE(first.size(), second.size());
  testing_support::TempDir dir;
  const std::filesystem::path target = dir.at("doc.md");
  ASSERT_TRUE(util::write_atomic(target, first));
  testing_support::ScopedEnv named(kill_test::TARGET_VARIABLE, os::path_to_display_string(target));
  testing_support::ScopedEnv today(kill_test::TODAY_VARIABLE, kill_test::DOCUMENT_TODAY);

  const std::size_t kills = kill_count();
  const std::uint64_t seed = std::random_device{}();
  std::mt19937_64 random(seed);
  // Kills land anywhere from right after the first save to a few saves later.
  std::uniform_int_distribution<int> delay_us(0, LATEST_KILL_US);

  std::size_t found_first = 0, found_second = 0, missing = 0, torn = 0, inside_a_save = 0, not_started = 0;
  const auto t0 = std::chrono::steady_clock::now();
  for (std::size_t k = 0; k < kills; ++k) {
    {
      Helper helper;
      std::string why;
      ASSERT_TRUE(helper.start(why)) << why;
      if (!helper.wait_ready(std::chrono::seconds(60))) {
        ++not_started;
        ASSERT_LT(not_started, 3u) << "the helper didn't get to its first save";
        continue;
      }
      std::this_thread::sleep_for(std::chrono::microseconds(delay_us(random)));
      helper.kill();
    }
    const std::optional<std::string> bytes = read_bytes(target);
    if (!bytes) {
      ++missing;
      ADD_FAILURE() << "kill " << k + 1 << ": the file is gone";
    } else if (*bytes == first) {
      ++found_first;
    } else if (*bytes == second) {
      ++found_second;
    } else {
      ++torn;
      ADD_FAILURE() << "kill " << k + 1 << ": the file holds " << bytes->size() << " bytes that are neither text";
    }
    // A kill between the temporary file's creation and the rename leaves it behind,
    // under a name the watcher and the listing skip; it is cleared for the next round.
    bool left = false;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
      const std::string name = os::path_to_display_string(entry.path().filename());
      if (name == "doc.md") continue;
      EXPECT_TRUE(name.starts_with(".doc.md.") && name.ends_with(".tavrel-tmp")) << name;
      left = true;
      std::filesystem::remove(entry.path());
    }
    if (left) ++inside_a_save;
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  std::cout << "[ kills    ] " << (os::WINDOWS_PATHS ? "TerminateProcess" : "SIGKILL") << ", seed " << seed << ": "
            << kills - not_started << " kills in " << seconds << " s; first text " << found_first << ", second text "
            << found_second << ", torn " << torn << ", missing " << missing << "; " << inside_a_save
            << " kills left a temporary file (killed inside a save)\n";
  EXPECT_EQ(torn + missing, 0u);
  // Both texts were found: the helper really saved between the kills.
  EXPECT_GT(found_first, 0u);
  EXPECT_GT(found_second, 0u);
}

}  // namespace
