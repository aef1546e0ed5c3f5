/*
 * Gives tests scratch folders, temporary environment values and OS faults, golden files, links and
 * a thread count. The scoped types save or create something in the constructor and undo it in the
 * destructor, so nested ones must end in reverse order, as locals do. TempDir and golden() both
 * build paths with below(). A fixture that can't be written or a golden file that comes out empty
 * fails a gtest expectation, but the test goes on.
 */
#include "core/tests/support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <sstream>

namespace testing_support {

TempDir::TempDir() {
  static std::atomic<unsigned> counter{0};
  // The process id separates parallel test programs, the counter separates folders within one, and
  // the random tag helps when an id is used again.
  std::uint64_t tag = util::random_u64();
  for (;;) {
    auto name = "scrivana-test-" + std::to_string(os::process_id()) + "-" + std::to_string(counter++) + "-" +
                std::to_string(tag % 100000);
    path_ = std::filesystem::temp_directory_path() / name;
    // Only a folder made by this very call is taken: create_directory returns false for an
    // existing one, and the next round tries a new counter value.
    std::error_code ec;
    if (std::filesystem::create_directory(path_, ec)) break;
  }
}

TempDir::~TempDir() {
  std::error_code ec;
  // Read-only entries left by a test would stop the removal.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    // Kept apart from ec, which ends the walk: one entry that refuses the change must not stop the
    // others from being unlocked.
    std::error_code ignored;
    std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                 ignored);
  }
  std::filesystem::remove_all(path_, ec);
}

// Appends a "/"-separated relative text to a folder, one name at a time.
std::filesystem::path below(std::filesystem::path p, std::string_view rel) {
  std::size_t i = 0;
  // Empty names are skipped: "a//b/" adds a at 0, nothing at 2, b at 3 and nothing at 5, giving
  // a/b. A leading slash is dropped too, so the result still starts with the folder, while ".." is
  // passed on as it stands.
  while (i <= rel.size()) {
    std::size_t j = rel.find('/', i);
    if (j == std::string_view::npos) j = rel.size();
    if (j > i) p /= os::path_from_utf8(rel.substr(i, j - i));
    i = j + 1;
  }
  return p;
}

std::filesystem::path TempDir::at(std::string_view rel) const {
  return below(path_, rel);
}

std::filesystem::path TempDir::write(std::string_view rel, std::string_view bytes) const {
  auto p = at(rel);
  std::filesystem::create_directories(p.parent_path());
  // Binary mode keeps Windows from turning "\n" into "\r\n", so the file holds exactly the given
  // bytes.
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  EXPECT_TRUE(out.good()) << "couldn't write fixture " << rel;
  return p;
}

// A file that can't be opened reads as empty text; use exists() to tell the two apart.
std::string TempDir::read(std::string_view rel) const {
  std::ifstream in(at(rel), std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

bool TempDir::exists(std::string_view rel) const {
  return os::exists(at(rel));
}

void TempDir::mkdir(std::string_view rel) const {
  std::filesystem::create_directories(at(rel));
}

// The old value is read before the new one is set. This relies on name_ being declared before
// old_, since members are initialised in that order.
ScopedEnv::ScopedEnv(std::string name, std::optional<std::string> value)
    : name_(std::move(name)), old_(os::get_env(name_)) {
  os::set_env(name_, value);
}

ScopedEnv::~ScopedEnv() {
  // A variable that wasn't set before is unset again, as old_ is then none.
  os::set_env(name_, old_);
}

}  // namespace testing_support

#ifdef _WIN32
#include <windows.h>
// after windows.h
#include <tlhelp32.h>
#endif

namespace testing_support {

std::string golden(std::string_view rel) {
  std::ifstream in(below(std::filesystem::path(SCRIVANA_TEST_DATA), rel), std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  // An empty golden file counts as missing, so an expected empty result can't be kept as one.
  EXPECT_FALSE(ss.str().empty()) << "missing golden file " << rel;
  return ss.str();
}

std::optional<std::string> try_link(const std::filesystem::path& target, const std::filesystem::path& link) {
#ifdef _WIN32
  // libstdc++ has no symlink support on Windows; ask the system directly.
  DWORD flags = SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE;
  // The kind of link is chosen from the target, which therefore has to exist before the link is
  // made.
  if (std::filesystem::is_directory(target)) flags |= SYMBOLIC_LINK_FLAG_DIRECTORY;
  if (!::CreateSymbolicLinkW(link.c_str(), target.c_str(), flags))
    return "CreateSymbolicLinkW failed with " + std::to_string(::GetLastError());
  if (::GetFileAttributesW(link.c_str()) == INVALID_FILE_ATTRIBUTES)
    return "the system made a link that doesn't resolve (Wine 8 does that)";
  return std::nullopt;
#else
  std::error_code ec;
  if (std::filesystem::is_directory(target))
    std::filesystem::create_directory_symlink(target, link, ec);
  else
    std::filesystem::create_symlink(target, link, ec);
  if (ec) return ec.message();
  return std::nullopt;
#endif
}

std::size_t thread_count() {
#ifdef _WIN32
  // A thread snapshot covers the whole system whatever process id is passed, hence the owner check
  // in the loop.
  HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  EXPECT_NE(snapshot, INVALID_HANDLE_VALUE);
  if (snapshot == INVALID_HANDLE_VALUE) return 0;
  std::size_t n = 0;
  const DWORD self = ::GetCurrentProcessId();
  THREADENTRY32 entry{};
  entry.dwSize = sizeof(entry);
  for (BOOL more = ::Thread32First(snapshot, &entry); more; more = ::Thread32Next(snapshot, &entry)) {
    if (entry.th32OwnerProcessID == self) ++n;
    // The call may change the size field, and the next one needs it filled in.
    entry.dwSize = sizeof(entry);
  }
  ::CloseHandle(snapshot);
  return n;
#else
  std::size_t n = 0;
  // The folder has one entry for each thread, the calling one included.
  for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator("/proc/self/task")) ++n;
  return n;
#endif
}

// The hook in force before is kept for the destructor, so an inner scope gives way to the outer
// one's faults.
ScopedFaults::ScopedFaults(os::FaultHook hook) : previous_(os::set_fault_hook(std::move(hook))) {}

ScopedFaults::~ScopedFaults() {
  (void)os::set_fault_hook(std::move(previous_));
}

std::optional<std::size_t> depth_below(const std::filesystem::path& path, const std::filesystem::path& dir) {
  // Drops the empty part that a trailing slash leaves and "." parts, so "./a/b/" and "a/b" compare
  // equal.
  auto parts = [](const std::filesystem::path& p) {
    std::vector<std::filesystem::path> out;
    for (const auto& part : p)
      if (!part.empty() && part != ".") out.push_back(part);
    return out;
  };
  const auto p = parts(path), d = parts(dir);
  // For /t/a/b/c below /t/a this compares 3 parts and returns 5 - 3 = 2, while /t/ab is not inside
  // /t/a because whole names are compared. The size check comes first so that equal() can't read
  // past the shorter list. Links and ".." are not resolved.
  if (p.size() < d.size() || !std::equal(d.begin(), d.end(), p.begin())) return std::nullopt;
  return p.size() - d.size();
}

os::SysError access_denied() {
  return os::SysError{os::WINDOWS_PATHS ? 5 : 13, {}};
}

}  // namespace testing_support
