// The core's only window onto the operating system. Everything that differs
// between Windows and POSIX lives behind these calls (os_windows.cpp, os_posix.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace os {

#ifdef _WIN32
inline constexpr bool WINDOWS_PATHS = true;
#else
inline constexpr bool WINDOWS_PATHS = false;
#endif

// A platform failure: a system error code (Win32 error or errno), or a short
// English description when the failure isn't a system error.
struct SysError {
  int code = 0;
  std::string custom;
};

template <class T>
using SysResult = std::expected<T, SysError>;

// ---- paths and text at the platform boundary ----

// The unit of the platform's path text: UTF-16 on Windows, bytes elsewhere.
using NativeChar = std::filesystem::path::value_type;

// A path built from UTF-8 text (never from the narrow code page on Windows).
[[nodiscard]] std::filesystem::path path_from_utf8(std::string_view text);
// The path's display text; anything that isn't valid Unicode shows as U+FFFD.
[[nodiscard]] std::string path_to_display_string(const std::filesystem::path& path);
// The path as UTF-8 when it is valid Unicode.
[[nodiscard]] std::optional<std::string> path_to_utf8(const std::filesystem::path& path);
// Native path text (a name, a part) as UTF-8 when it is valid Unicode.
[[nodiscard]] std::optional<std::string> native_to_utf8(std::basic_string_view<NativeChar> text);

// ---- errors ----

// "{message} (os error {code})", or the custom description.
[[nodiscard]] std::string describe(const SysError& e);
[[nodiscard]] SysError last_error() noexcept;

[[nodiscard]] SysResult<std::string> read_file(const std::filesystem::path& path);
// Reads at most max_bytes from the start; a broken pipe counts as the end.
[[nodiscard]] SysResult<std::string> read_prefix(const std::filesystem::path& path, std::size_t max_bytes);
// Creates or truncates, writes everything, optionally flushes to the device, closes.
[[nodiscard]] SysResult<void> write_file(const std::filesystem::path& path, std::string_view bytes, bool flush);
// Renames over an existing target in one step.
[[nodiscard]] SysResult<void> rename_replace(const std::filesystem::path& from, const std::filesystem::path& to);
[[nodiscard]] SysResult<void> create_directories(const std::filesystem::path& path);
bool remove_file(const std::filesystem::path& path) noexcept;
// Deletes one file, or the link itself when the path is a link; a folder is an error.
[[nodiscard]] SysResult<void> delete_file(const std::filesystem::path& path);
// Copies the contents of `from` to `to` (created or replaced) with the platform's copy,
// and flushes them to the device when asked. A failure can leave `to` holding part of the
// contents, so callers copy to a temporary name and remove it when the copy fails.
[[nodiscard]] SysResult<void> copy_file(const std::filesystem::path& from, const std::filesystem::path& to, bool flush);
// The size in bytes of what the path leads to, links followed.
[[nodiscard]] SysResult<std::uint64_t> file_size(const std::filesystem::path& path);
// Whether the file system returns information for the path (links not followed).
[[nodiscard]] bool exists(const std::filesystem::path& path) noexcept;
// Whether it returns information for what the path leads to, links followed (a
// dangling link doesn't exist here).
[[nodiscard]] bool exists_followed(const std::filesystem::path& path) noexcept;
// The size in bytes of the entry itself (links not followed); none when it can't be read.
[[nodiscard]] std::optional<std::uint64_t> entry_size(const std::filesystem::path& path) noexcept;
// Reads the file from its start in pieces of at most `chunk` bytes and hands each to
// `sink`, until the end or until `sink` returns false; memory stays at one piece.
[[nodiscard]] SysResult<void> read_stream(const std::filesystem::path& path, std::size_t chunk,
                                          const std::function<bool(std::string_view)>& sink);

// Environment variables as UTF-8; none when unset or not valid Unicode.
[[nodiscard]] std::optional<std::string> get_env(std::string_view name);
// Sets (or, with none, removes) a variable; for tests and the self-test.
void set_env(std::string_view name, const std::optional<std::string>& value);

// ---- threads ----

// Starts a thread that names itself `name` (for debuggers) and runs `body`. A thread
// the system can't start is an error, never an exception.
[[nodiscard]] SysResult<std::thread> start_thread(std::string name, std::function<void()> body);
// Names the calling thread for debuggers; best effort.
void set_current_thread_name(const char* name) noexcept;

// ---- time, randomness, process ----

// Precise current time in nanoseconds since 1970-01-01 UTC (negative before it).
[[nodiscard]] std::int64_t now_unix_nanos() noexcept;
// The local time zone's offset from UTC at the given moment, in seconds.
[[nodiscard]] std::optional<std::int64_t> local_offset_seconds(std::int64_t unix_seconds) noexcept;
// Fills the buffer from the system's cryptographic random source.
void system_random(void* buffer, std::size_t size) noexcept;

[[nodiscard]] std::uint32_t process_id() noexcept;
// Whether this is a Windows build running under Wine (never true elsewhere). For the
// few places where Wine is known to differ from Windows, and for tests to say so.
[[nodiscard]] bool running_under_wine() noexcept;

// ---- folder listings (for the tree walks) ----

// An entry's kind as the listing tells it, links not followed: a symbolic link or a
// junction (any name-surrogate reparse point on Windows) is a Link, whatever it targets.
enum class EntryKind { File, Dir, Link, Other };
struct DirEntry {
  std::filesystem::path name;
  EntryKind kind = EntryKind::Other;
};
// A folder's entries without "." and "..", sorted by name in code-point order (the same
// order on every file system, so bounded walks see the same entries everywhere).
[[nodiscard]] SysResult<std::vector<DirEntry>> list_dir(const std::filesystem::path& dir);
// Whether the path is a folder / a regular file, links followed; false when it can't be told.
[[nodiscard]] bool is_dir(const std::filesystem::path& path) noexcept;
[[nodiscard]] bool is_file(const std::filesystem::path& path) noexcept;
// The same for an entry listed at `path`: its listed kind, and for a link what it leads to.
[[nodiscard]] bool is_dir(const std::filesystem::path& path, const DirEntry& entry) noexcept;
[[nodiscard]] bool is_file(const std::filesystem::path& path, const DirEntry& entry) noexcept;
// A file's modification time (nanoseconds, the platform's own epoch) and size, links
// not followed; none when it can't be told or the path isn't a regular file.
struct FileStamp {
  std::int64_t modified = 0;
  std::uint64_t size = 0;
  friend bool operator==(const FileStamp&, const FileStamp&) = default;
};
[[nodiscard]] std::optional<FileStamp> file_stamp(const std::filesystem::path& path) noexcept;
// read_file with the FileStamp file_stamp would give for the path (none for a link or
// anything but a regular file), taken from the open file: one call fewer than asking
// for it apart, and it belongs to the very bytes read.
[[nodiscard]] SysResult<std::string> read_file_stamped(const std::filesystem::path& path,
                                                       std::optional<FileStamp>& stamp);
// The canonical form of an existing path: absolute, every link resolved, and on
// Windows the verbatim \\?\ form with the names' stored case that
// GetFinalPathNameByHandleW gives. Asks for no access, so a save that renames over
// the very file at the same moment isn't refused.
[[nodiscard]] SysResult<std::filesystem::path> canonical(const std::filesystem::path& path);

// ---- failures on demand, for tests ----

// What a test can make fail. A test running as root can't lock itself out with
// permissions, Windows tests can't use POSIX ones, and no test can fill a disk or
// break a device on cue, so a test says through this hook which call on which path
// fails and with which error. Every call below asks the hook once, before it acts:
//   Read        opening or reading a file to read it (read_file, read_prefix)
//   Open        creating or truncating a file to write it (write_file)
//   Write       one write call: it fails, nothing of it written
//   ShortWrite  one write call: it takes only the first half of the bytes it is
//               given and reports that (not a failure; the error is not used)
//   Flush       forcing a written file to the device
//   Close       closing a written file: the handle is closed, the close reports the error
//   Rename      rename_replace, asked with the target path
//   CreateDir   create_directories
//   Remove      remove_file; last_error() then gives the injected error
//   List        list_dir
//   Stat        exists, is_dir, is_file and canonical; a failed Stat reads as "not there"
// A copy asks Read for its source first, then Open before it makes its target, Write
// once the target holds part of the contents (as a copy cut short by a full disk would
// leave it), and, as a written file does, Flush and Close (on Windows only when it is
// flushed: the copy itself has no handle of ours to close).
//
// The hook costs the program one load of a flag per call and a branch never taken:
// nothing is locked or copied unless a hook is installed, and only tests install one.
enum class FaultOp : std::uint8_t {
  Read,
  Open,
  Write,
  ShortWrite,
  Flush,
  Close,
  Rename,
  CreateDir,
  Remove,
  List,
  Stat
};
using FaultHook = std::function<std::optional<SysError>(FaultOp op, const std::filesystem::path& path)>;
// Installs the hook for the whole process (an empty one removes it); returns the previous one.
FaultHook set_fault_hook(FaultHook hook);
// Whether a hook is installed: work that would spread its calls over several threads
// keeps them on the calling thread, in their order, so that a test can count them and
// its hook can make calls of its own.
[[nodiscard]] bool fault_hook_installed() noexcept;

}  // namespace os
