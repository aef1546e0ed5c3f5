// Shared helpers for the core tests: a scratch folder and scoped environment values.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/src/base/util.h"
#include "core/src/os/os.h"

namespace testing_support {

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // A path below the folder from a "/"-separated relative text.
  std::filesystem::path at(std::string_view rel) const;
  // Writes a file (parents created) and returns its path.
  std::filesystem::path write(std::string_view rel, std::string_view bytes) const;
  std::string read(std::string_view rel) const;
  bool exists(std::string_view rel) const;
  void mkdir(std::string_view rel) const;

 private:
  std::filesystem::path path_;
};

// Sets an environment variable (or unsets it, with none) until the end of the scope.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, std::optional<std::string> value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

}  // namespace testing_support

namespace testing_support {

// A golden file under core/tests/data, by its "/"-separated relative path.
std::string golden(std::string_view rel);

// Makes operations of the OS layer fail while it lives (os::set_fault_hook), so that a
// test can lock a folder or a file whatever user it runs as and on every platform.
class ScopedFaults {
 public:
  explicit ScopedFaults(os::FaultHook hook);
  ~ScopedFaults();
  ScopedFaults(const ScopedFaults&) = delete;
  ScopedFaults& operator=(const ScopedFaults&) = delete;

 private:
  os::FaultHook previous_;
};

// How far `path` lies below `dir`, compared part by part: 0 for the folder itself,
// 1 for an entry directly in it, none when it isn't inside.
std::optional<std::size_t> depth_below(const std::filesystem::path& path, const std::filesystem::path& dir);

// The platform's "access denied": EACCES (13), or ERROR_ACCESS_DENIED (5) on Windows.
os::SysError access_denied();

// Makes a symbolic link to a folder or file. None on success, else why it couldn't be made:
// on Windows links need a privilege, and Wine 8 makes links that lead nowhere.
std::optional<std::string> try_link(const std::filesystem::path& target, const std::filesystem::path& link);

// How many threads this process has now (/proc/self/task, or a thread snapshot on Windows).
std::size_t thread_count();

}  // namespace testing_support
