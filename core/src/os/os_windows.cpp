// Windows side of the OS layer. Error codes are Win32 codes so that messages read
// "... (os error N)" with the numbers Windows users and support articles know.
#include "core/src/os/os.h"

// windows.h first: bcrypt.h uses its types.
#include <windows.h>

#include <bcrypt.h>

#include <string>
#include <vector>

#include "core/src/base/unicode.h"
#include "core/src/os/handles.h"
#include "core/src/os/internal.h"

namespace os {
namespace detail {

// With whole set, limit is ignored and the file is read to its end; otherwise at most limit bytes
// come back. The stamp is taken from the open handle before the first read, so it belongs to the
// same file as the bytes. *stamp is written only for a plain file and is otherwise left as the
// caller passed it.
SysResult<std::string> read_up_to(const std::filesystem::path& path, std::size_t limit, bool whole,
                                  std::optional<FileStamp>* stamp) {
  // An error from the hook is returned as if the system had reported it, here before the file is
  // opened. The file operations below do the same with the FaultOp of their own step.
  if (auto e = detail::injected_fault(FaultOp::Read, path)) return std::unexpected(*e);
  // All three kinds of sharing are allowed, so the open isn't refused because another handle is
  // writing the file, and others may still rename or delete it during the read.
  constexpr DWORD SHARE = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  // A stamp is only for the path itself: opened as it is, a reparse point (link or
  // junction) shows as one and is opened again, followed, without a stamp.
  DWORD flags = FILE_ATTRIBUTE_NORMAL | (stamp ? FILE_FLAG_OPEN_REPARSE_POINT : 0);
  handles::File f(::CreateFileW(path.c_str(), GENERIC_READ, SHARE, nullptr, OPEN_EXISTING, flags, nullptr));
  if (!f) return std::unexpected(last_error());
  if (stamp) {
    // The handle's basic and standard information: GetFileInformationByHandle would ask
    // for the volume too, which costs more than the read itself under Wine.
    FILE_BASIC_INFO basic;
    FILE_STANDARD_INFO standard;
    // Starting from the directory bit makes a failed query fall out at the stamp test below, so
    // basic and standard are never read unless both calls filled them.
    DWORD attributes = FILE_ATTRIBUTE_DIRECTORY;  // unknown: no stamp
    if (::GetFileInformationByHandleEx(f.get(), FileBasicInfo, &basic, sizeof basic) &&
        ::GetFileInformationByHandleEx(f.get(), FileStandardInfo, &standard, sizeof standard))
      attributes = basic.FileAttributes;
    // attributes keeps the link's own bits after the file is opened again, which is why the test
    // below still refuses a stamp for a link.
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
      f.reset(::CreateFileW(path.c_str(), GENERIC_READ, SHARE, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
      if (!f) return std::unexpected(last_error());
    }
    if (!(attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE | FILE_ATTRIBUTE_REPARSE_POINT)))
      *stamp = FileStamp{basic.LastWriteTime.QuadPart * 100, static_cast<std::uint64_t>(standard.EndOfFile.QuadPart)};
  }
  std::string out;
  if (!whole) {
    // A prefix is read straight into one buffer of the limit's size: the scan reads
    // thousands of small prefixes, and a second, larger buffer per call would cost more.
    out.resize(limit);
    std::size_t have = 0;
    while (have < limit) {
      // ReadFile takes a 32-bit count, so one request is capped at 1 GiB. A limit of 2.5 GiB needs
      // at least three reads.
      DWORD want = static_cast<DWORD>(std::min<std::size_t>(limit - have, 1u << 30));
      DWORD got = 0;
      if (!::ReadFile(f.get(), out.data() + have, want, &got, nullptr)) {
        // A path can name a pipe, and there a writer that has closed its end shows as this error
        // instead of a read of 0 bytes. It counts as the end of the data.
        if (::GetLastError() == ERROR_BROKEN_PIPE) break;
        return std::unexpected(last_error());
      }
      if (got == 0) break;
      have += got;
    }
    // Cuts off the part of the buffer that was never filled: with a limit of 4096 and a file of
    // 100 bytes, 100 remain.
    out.resize(have);
    return out;
  }
  // The whole read goes by what ReadFile delivers and not by a size asked for beforehand, so a
  // file that grows meanwhile is still read to its end.
  std::vector<char> buf(65536);
  for (;;) {
    DWORD want = static_cast<DWORD>(buf.size());
    DWORD got = 0;
    if (!::ReadFile(f.get(), buf.data(), want, &got, nullptr)) {
      if (::GetLastError() == ERROR_BROKEN_PIPE) break;
      return std::unexpected(last_error());
    }
    if (got == 0) break;
    out.append(buf.data(), got);
  }
  return out;
}

}  // namespace detail

std::filesystem::path path_from_utf8(std::string_view text) {
  return std::filesystem::path(unicode::to_wide(text));
}

// This gives a string for whatever the path holds, so it can't tell the caller that a name has no
// exact UTF-8 form. path_to_utf8() reports that with nullopt, because Windows names may contain
// unpaired surrogates.
std::string path_to_display_string(const std::filesystem::path& path) {
  return unicode::from_wide(path.native());
}

std::optional<std::string> native_to_utf8(std::basic_string_view<NativeChar> text) {
  return unicode::from_wide_strict(text);
}

std::optional<std::string> path_to_utf8(const std::filesystem::path& path) {
  return native_to_utf8(path.native());
}

std::string describe(const SysError& e) {
  // Code 0 marks an error that didn't come from Windows: its text is in custom, and no number is
  // added.
  if (e.code == 0) return e.custom.empty() ? std::string("unknown error") : e.custom;
  wchar_t* buf = nullptr;
  // With FORMAT_MESSAGE_ALLOCATE_BUFFER the system allocates the text and stores its address
  // through &buf, hence the cast and the LocalFree() below. FORMAT_MESSAGE_IGNORE_INSERTS is
  // needed because no arguments are passed for placeholders such as %1.
  DWORD n =
      ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, static_cast<DWORD>(e.code), 0, reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
  std::string text;
  if (n > 0 && buf) {
    std::wstring w(buf, n);
    // System messages end in a line break, which would otherwise stand before the "(os error N)"
    // part.
    while (!w.empty() && (w.back() == L' ' || w.back() == L'\r' || w.back() == L'\n' || w.back() == L'\t'))
      w.pop_back();
    text = unicode::from_wide_strict(w).value_or(std::string());
  }
  if (buf) ::LocalFree(buf);
  if (text.empty()) text = "Unknown error";
  return text + " (os error " + std::to_string(e.code) + ")";
}

// Call this directly after the call that failed: the code is kept per thread, and a later Windows
// call may overwrite it.
SysError last_error() noexcept {
  return SysError{static_cast<int>(::GetLastError()), {}};
}

// CREATE_ALWAYS empties an existing file before the first byte is written, so a later failure
// leaves a partly written file behind. To keep the old content until the new is complete, write to
// another name and then call rename_replace().
SysResult<void> write_file(const std::filesystem::path& path, std::string_view bytes, bool flush) {
  if (auto e = detail::injected_fault(FaultOp::Open, path)) return std::unexpected(*e);
  handles::File f(::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!f) return std::unexpected(last_error());
  const char* p = bytes.data();
  std::size_t left = bytes.size();
  // Empty input skips the loop and leaves an empty file. An injected short write asks for half,
  // rounded up, so at least one byte is requested and the loop moves on: 5 bytes go out as 3, 1
  // and 1.
  while (left > 0) {
    // A write may take fewer bytes than it is given: the rest goes again.
    std::size_t ask = detail::injected_fault(FaultOp::ShortWrite, path) ? (left + 1) / 2 : left;
    if (auto e = detail::injected_fault(FaultOp::Write, path)) return std::unexpected(*e);
    // WriteFile takes a 32-bit count. Without the cap a remainder of exactly 4 GiB would be cast
    // to 0, and the loop would make no progress.
    DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(ask, 1u << 30));
    DWORD wrote = 0;
    if (!::WriteFile(f.get(), p, chunk, &wrote, nullptr)) return std::unexpected(last_error());
    p += wrote;
    left -= wrote;
  }
  if (flush) {
    if (auto e = detail::injected_fault(FaultOp::Flush, path)) return std::unexpected(*e);
    if (!::FlushFileBuffers(f.get())) return std::unexpected(last_error());
  }
  // The close is where some file systems report a failed write: it is checked.
  const bool closed = ::CloseHandle(f.release()) != 0;
  // Saved before the hook runs, since the hook could change the thread's last error. The handle
  // was released from f for the close, so the destructor doesn't close it a second time.
  const SysError close_error = last_error();
  // Asked only after the real close, so an injected failure leaves no open handle.
  if (auto e = detail::injected_fault(FaultOp::Close, path)) return std::unexpected(*e);
  if (!closed) return std::unexpected(close_error);
  return {};
}

SysResult<void> rename_replace(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (auto e = detail::injected_fault(FaultOp::Rename, to)) return std::unexpected(*e);
  // MOVEFILE_COPY_ALLOWED is left out, so a move to another volume fails instead of turning into a
  // copy: from and to must be on the same volume. MOVEFILE_WRITE_THROUGH makes the call wait until
  // the move has reached the disk.
  if (!::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return std::unexpected(last_error());
  return {};
}

namespace {

// Works from the far end back to the first folder that exists, then creates on the way out. For
// a\b\c with only a present, the calls reach a, return, create b and then c. A failure leaves the
// parents created so far.
SysResult<void> make_directories(const std::filesystem::path& path) {
  if (path.empty()) return {};
  DWORD attrs = ::GetFileAttributesW(path.c_str());
  if (attrs != INVALID_FILE_ATTRIBUTES) {
    if (attrs & FILE_ATTRIBUTE_DIRECTORY) return {};
    // Something that isn't a directory already has this name.
    return std::unexpected(SysError{ERROR_ALREADY_EXISTS, {}});
  }
  std::filesystem::path parent = path.parent_path();
  if (!parent.empty() && parent != path) {
    if (auto r = make_directories(parent); !r) return r;
  }
  if (!::CreateDirectoryW(path.c_str(), nullptr)) {
    DWORD err = ::GetLastError();
    // Another thread or process may have created the folder since the check at the top. That is a
    // success as long as it really is a directory.
    if (err == ERROR_ALREADY_EXISTS) {
      DWORD again = ::GetFileAttributesW(path.c_str());
      if (again != INVALID_FILE_ATTRIBUTES && (again & FILE_ATTRIBUTE_DIRECTORY)) return {};
    }
    return std::unexpected(SysError{static_cast<int>(err), {}});
  }
  return {};
}

}  // namespace

SysResult<void> create_directories(const std::filesystem::path& path) {
  // The hook is asked once, for the folder asked for, as on every platform.
  if (auto e = detail::injected_fault(FaultOp::CreateDir, path)) return std::unexpected(*e);
  return make_directories(path);
}

// On false the reason is only in the thread's last error, so the caller must read it before making
// another system call. delete_file() is the variant that carries the error in its result.
bool remove_file(const std::filesystem::path& path) noexcept {
  if (auto e = detail::injected_fault(FaultOp::Remove, path)) {
    ::SetLastError(static_cast<DWORD>(e->code));  // what a caller's last_error() reads
    return false;
  }
  return ::DeleteFileW(path.c_str()) != 0;
}

SysResult<void> delete_file(const std::filesystem::path& path) {
  if (auto e = detail::injected_fault(FaultOp::Remove, path)) return std::unexpected(*e);
  if (!::DeleteFileW(path.c_str())) return std::unexpected(last_error());
  return {};
}

SysResult<void> copy_file(const std::filesystem::path& from, const std::filesystem::path& to, bool flush) {
  if (auto e = detail::injected_fault(FaultOp::Read, from)) return std::unexpected(*e);
  if (auto e = detail::injected_fault(FaultOp::Open, to)) return std::unexpected(*e);
  // FALSE lets the copy overwrite an existing target.
  if (!::CopyFileW(from.c_str(), to.c_str(), FALSE)) return std::unexpected(last_error());
  // The injected write error comes after the copy, so the target exists when the caller sees the
  // failure.
  if (auto e = detail::injected_fault(FaultOp::Write, to)) return std::unexpected(*e);
  // The copy carries the source's attributes; a read-only, hidden or system copy would be
  // a file the user can't see or delete in the folder it was put in for them.
  DWORD attrs = ::GetFileAttributesW(to.c_str());
  constexpr DWORD KEEP_OUT = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
  if (attrs != INVALID_FILE_ATTRIBUTES && (attrs & KEEP_OUT)) {
    // FILE_ATTRIBUTE_NORMAL is valid only on its own, so it is used just when nothing else
    // remains. Read-only plus archive (0x21) becomes archive (0x20); read-only alone (0x01) leaves
    // 0 and becomes normal.
    DWORD plain = attrs & ~KEEP_OUT;
    if (!::SetFileAttributesW(to.c_str(), plain ? plain : FILE_ATTRIBUTE_NORMAL)) return std::unexpected(last_error());
  }
  if (flush) {
    // FlushFileBuffers needs a handle with write access, and a read-only file can't be opened for
    // writing. The attributes must therefore be cleared before this step.
    handles::File f(::CreateFileW(to.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!f) return std::unexpected(last_error());
    if (auto e = detail::injected_fault(FaultOp::Flush, to)) return std::unexpected(*e);
    if (!::FlushFileBuffers(f.get())) return std::unexpected(last_error());
    if (auto e = detail::injected_fault(FaultOp::Close, to)) {
      ::CloseHandle(f.release());
      return std::unexpected(*e);
    }
    if (!::CloseHandle(f.release())) return std::unexpected(last_error());
  }
  return {};
}

SysResult<std::uint64_t> file_size(const std::filesystem::path& path) {
  if (auto e = detail::injected_fault(FaultOp::Stat, path)) return std::unexpected(*e);
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!::GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return std::unexpected(last_error());
  DWORD high = data.nFileSizeHigh, low = data.nFileSizeLow;
  if (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
    // A link's own entry has no size: ask what it leads to.
    handles::File h(::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    // A link whose target is gone fails here, so the caller gets an error and not the size of the
    // link's entry.
    if (!h) return std::unexpected(last_error());
    BY_HANDLE_FILE_INFORMATION info;
    if (!::GetFileInformationByHandle(h.get(), &info)) return std::unexpected(last_error());
    high = info.nFileSizeHigh;
    low = info.nFileSizeLow;
  }
  // The high half is widened before the shift, because shifting a 32-bit value by 32 is undefined.
  // With high 1 and low 5 the result is 4294967301.
  return (static_cast<std::uint64_t>(high) << 32) | low;
}

// Looks at the entry itself without following links, so a link with a missing target exists here
// but not for exists_followed(). An injected fault reads as absent.
bool exists(const std::filesystem::path& path) noexcept {
  if (auto e = detail::injected_fault(FaultOp::Stat, path)) return false;
  WIN32_FILE_ATTRIBUTE_DATA data;
  return ::GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data) != 0;
}

// Unlike file_size(), this doesn't follow links: for a link it gives the size recorded in the
// link's own entry.
std::optional<std::uint64_t> entry_size(const std::filesystem::path& path) noexcept {
  if (auto e = detail::injected_fault(FaultOp::Stat, path)) return std::nullopt;
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!::GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return std::nullopt;
  return (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

// The view handed to sink points into a buffer that the next read overwrites, so sink must copy
// what it wants to keep. Returning false stops the reading early and still counts as success. An
// empty file ends without a call to sink.
SysResult<void> read_stream(const std::filesystem::path& path, std::size_t chunk,
                            const std::function<bool(std::string_view)>& sink) {
  if (auto e = detail::injected_fault(FaultOp::Read, path)) return std::unexpected(*e);
  handles::File f(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!f) return std::unexpected(last_error());
  // chunk is the most that sink gets at once, not a promised size. 0 selects 64 KiB, since an
  // empty buffer could never receive data.
  std::vector<char> buf(chunk == 0 ? 65536 : std::min<std::size_t>(chunk, 1u << 30));
  for (;;) {
    DWORD got = 0;
    if (!::ReadFile(f.get(), buf.data(), static_cast<DWORD>(buf.size()), &got, nullptr)) {
      if (::GetLastError() == ERROR_BROKEN_PIPE) break;
      return std::unexpected(last_error());
    }
    if (got == 0) break;
    if (!sink(std::string_view(buf.data(), got))) break;
  }
  return {};
}

// nullopt means that the variable isn't set, or that its value has no exact UTF-8 form.
std::optional<std::string> get_env(std::string_view name) {
  std::wstring wname = unicode::to_wide(name);
  DWORD n = ::GetEnvironmentVariableW(wname.c_str(), nullptr, 0);
  if (n == 0) {
    if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
    return std::string();
  }
  // The size query counts the terminating null, while the second call returns the length without
  // it. For the value C:\x that is 5 and then 4, so the resize drops the extra character.
  std::wstring value(n, L'\0');
  DWORD got = ::GetEnvironmentVariableW(wname.c_str(), value.data(), n);
  value.resize(got);
  return unicode::from_wide_strict(value);
}

void set_env(std::string_view name, const std::optional<std::string>& value) {
  std::wstring wname = unicode::to_wide(name);
  // No value removes the variable, whereas an empty string leaves it set with empty content.
  if (value) {
    std::wstring w = unicode::to_wide(*value);
    ::SetEnvironmentVariableW(wname.c_str(), w.c_str());
  } else {
    ::SetEnvironmentVariableW(wname.c_str(), nullptr);
  }
}

namespace {
// From 1601 to 1970 are 134774 days, which is 11644473600 seconds of 10,000,000 ticks each.
constexpr std::int64_t FILETIME_UNIX_EPOCH = 116444736000000000LL;  // 100-ns ticks from 1601 to 1970

std::int64_t filetime_ticks(const FILETIME& ft) {
  return static_cast<std::int64_t>((static_cast<std::uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime);
}
}  // namespace

std::int64_t now_unix_nanos() noexcept {
  FILETIME ft;
  ::GetSystemTimePreciseAsFileTime(&ft);
  // The epoch is subtracted before the ticks become nanoseconds. Present-day ticks since 1601
  // times 100 would no longer fit into 64 signed bits.
  return (filetime_ticks(ft) - FILETIME_UNIX_EPOCH) * 100;
}

// Gives the offset in force at that moment, daylight saving included, and not simply today's. The
// same instant is written as UTC and as local time, and the two are subtracted: at two hours ahead
// they differ by 72,000,000,000 ticks, which gives 7200.
std::optional<std::int64_t> local_offset_seconds(std::int64_t unix_seconds) noexcept {
  std::int64_t ticks = unix_seconds * 10'000'000 + FILETIME_UNIX_EPOCH;
  // A FILETIME can't express times before 1601.
  if (ticks < 0) return std::nullopt;
  FILETIME ft{static_cast<DWORD>(ticks & 0xFFFFFFFF), static_cast<DWORD>(static_cast<std::uint64_t>(ticks) >> 32)};
  SYSTEMTIME utc, local;
  if (!::FileTimeToSystemTime(&ft, &utc)) return std::nullopt;
  if (!::SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local)) return std::nullopt;
  FILETIME a, b;
  if (!::SystemTimeToFileTime(&utc, &a) || !::SystemTimeToFileTime(&local, &b)) return std::nullopt;
  return (filetime_ticks(b) - filetime_ticks(a)) / 10'000'000;
}

void system_random(void* buffer, std::size_t size) noexcept {
  // ProcessPrng is the system's own source on Windows 10+, but it has no import
  // library entry and Wine lacks it, so it is looked up at run time.
  using ProcessPrngFn = BOOL(WINAPI*)(PBYTE, SIZE_T);
  // Looked up once, on the first call. The library is not unloaded, so the stored pointer stays
  // valid.
  static ProcessPrngFn process_prng = [] {
    HMODULE m = ::LoadLibraryW(L"bcryptprimitives.dll");
    return m ? reinterpret_cast<ProcessPrngFn>(reinterpret_cast<void*>(::GetProcAddress(m, "ProcessPrng"))) : nullptr;
  }();
  if (process_prng && process_prng(static_cast<PBYTE>(buffer), size)) return;
  ::BCryptGenRandom(nullptr, static_cast<PUCHAR>(buffer), static_cast<ULONG>(size), BCRYPT_USE_SYSTEM_PREFERRED_RNG);
}

std::uint32_t process_id() noexcept {
  return ::GetCurrentProcessId();
}

bool running_under_wine() noexcept {
  // Wine's ntdll exports its version; Windows' never does.
  static const bool wine = [] {
    HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
  }();
  return wine;
}

}  // namespace os

// ---- folder listings ----

#include <algorithm>

namespace os {
namespace {

// UTF-16 compared in code-point order, which is UTF-8 byte order: surrogate units
// stand for code points above U+FFFF, so they are lifted above every other unit.
bool code_point_less(const std::wstring& a, const std::wstring& b) {
  // U+1F600 begins with the unit 0xD83D, which as a plain number sorts before U+FF5E. Lifted to
  // 0x1D83D it comes after, as its UTF-8 bytes do.
  auto key = [](wchar_t c) -> std::uint32_t {
    std::uint32_t u = static_cast<std::uint16_t>(c);
    return u >= 0xD800 && u <= 0xDFFF ? u + 0x10000 : u;
  };
  std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    std::uint32_t x = key(a[i]), y = key(b[i]);
    if (x != y) return x < y;
  }
  return a.size() < b.size();
}

// Reparse points with other tags, such as placeholders for files kept in the cloud, don't stand
// for another name and so aren't links. The tag has a meaning only when the attribute is set,
// which is why that is tested first.
bool is_link_attribute(DWORD attrs, DWORD reparse_tag) {
  if (!(attrs & FILE_ATTRIBUTE_REPARSE_POINT)) return false;
  // Windows always names the tag; Wine shows the host's symbolic links as reparse
  // points with tag 0, and they lead wherever the link points, so they count as links.
  return reparse_tag == 0 || IsReparseTagNameSurrogate(reparse_tag);
}

// The attributes of what the path leads to, links followed.
std::optional<DWORD> target_attributes(const std::filesystem::path& path) {
  DWORD attrs = ::GetFileAttributesW(path.c_str());
  if (attrs == INVALID_FILE_ATTRIBUTES) return std::nullopt;
  if (!(attrs & FILE_ATTRIBUTE_REPARSE_POINT)) return attrs;
  // Without FILE_FLAG_OPEN_REPARSE_POINT the open goes through the link, and
  // FILE_FLAG_BACKUP_SEMANTICS is what allows a directory to be opened. A link whose target is
  // missing fails here and counts as absent.
  handles::File h(::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!h) return std::nullopt;
  BY_HANDLE_FILE_INFORMATION info;
  if (!::GetFileInformationByHandle(h.get(), &info)) return std::nullopt;
  return info.dwFileAttributes;
}

}  // namespace

// Entries carry bare names, not full paths, and come sorted by code_point_less(), so the order
// doesn't depend on the file system.
SysResult<std::vector<DirEntry>> list_dir(const std::filesystem::path& dir) {
  if (auto e = detail::injected_fault(FaultOp::List, dir)) return std::unexpected(*e);
  std::wstring pattern = dir.native();
  if (!pattern.empty() && pattern.back() != L'\\' && pattern.back() != L'/') pattern += L'\\';
  pattern += L'*';
  WIN32_FIND_DATAW fd;
  handles::Find h(::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &fd, FindExSearchNameMatch, nullptr,
                                     FIND_FIRST_EX_LARGE_FETCH));
  std::vector<DirEntry> out;
  if (!h) {
    // Read first, because the attribute query on the next line may replace the error.
    DWORD err = ::GetLastError();
    DWORD attrs = ::GetFileAttributesW(dir.c_str());
    // The root of an empty drive has no "." entry, so the search finds nothing at all. That is an
    // empty listing and not an error.
    if (err == ERROR_FILE_NOT_FOUND && attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY))
      return out;
    return std::unexpected(SysError{static_cast<int>(err), {}});
  }
  std::vector<std::pair<std::wstring, EntryKind>> found;
  do {
    std::wstring name = fd.cFileName;
    // In a do loop, continue jumps to the condition, so the next entry is still fetched.
    if (name == L"." || name == L"..") continue;
    // The link test must come first: a link to a directory has the directory bit too, and as Dir a
    // recursive walk could follow it in circles.
    EntryKind kind = is_link_attribute(fd.dwFileAttributes, fd.dwReserved0) ? EntryKind::Link
                     : (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)     ? EntryKind::Dir
                                                                            : EntryKind::File;
    found.emplace_back(std::move(name), kind);
  } while (::FindNextFileW(h.get(), &fd));
  // Closes the search before the sorting, as an open search handle can get in the way of removing
  // the directory.
  h.reset();
  std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return code_point_less(a.first, b.first); });
  out.reserve(found.size());
  for (auto& [name, kind] : found) out.push_back(DirEntry{std::filesystem::path(std::move(name)), kind});
  return out;
}

bool exists_followed(const std::filesystem::path& path) noexcept {
  if (auto e = detail::injected_fault(FaultOp::Stat, path)) return false;
  return target_attributes(path).has_value();
}

bool is_dir(const std::filesystem::path& path) noexcept {
  if (auto e = detail::injected_fault(FaultOp::Stat, path)) return false;
  auto attrs = target_attributes(path);
  return attrs && (*attrs & FILE_ATTRIBUTE_DIRECTORY);
}

bool is_file(const std::filesystem::path& path) noexcept {
  if (auto e = detail::injected_fault(FaultOp::Stat, path)) return false;
  auto attrs = target_attributes(path);
  return attrs && !(*attrs & FILE_ATTRIBUTE_DIRECTORY) && !(*attrs & FILE_ATTRIBUTE_DEVICE);
}

std::optional<FileStamp> file_stamp(const std::filesystem::path& path) noexcept {
  if (auto e = detail::injected_fault(FaultOp::Stat, path)) return std::nullopt;
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!::GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return std::nullopt;
  // Refuses the same kinds of entry and uses the same two fields as the stamp in read_up_to().
  // Change both places together, or stamps of one file stop being comparable.
  if (data.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE | FILE_ATTRIBUTE_REPARSE_POINT))
    return std::nullopt;
  std::uint64_t ticks =
      (static_cast<std::uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) | data.ftLastWriteTime.dwLowDateTime;
  return FileStamp{static_cast<std::int64_t>(ticks) * 100,
                   (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow};
}

SysResult<std::filesystem::path> canonical(const std::filesystem::path& path) {
  if (auto e = detail::injected_fault(FaultOp::Stat, path)) return std::unexpected(*e);
  // Opening the path itself resolves every link and junction on the way; the
  // handle's final path is then the \\?\ form Windows itself uses. No access is
  // asked and every sharing allowed, so that a save renaming over this very file at
  // the same moment isn't refused.
  handles::File h(::CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!h) return std::unexpected(last_error());
  std::wstring buf(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = ::GetFinalPathNameByHandleW(h.get(), buf.data(), static_cast<DWORD>(buf.size()),
                                          FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (n == 0) return std::unexpected(last_error());
    // On success n is the length without the terminator, otherwise the size needed with it. A path
    // of 300 characters gives 301 for the first buffer of 260; the second call then returns 300,
    // and the buffer is cut to that.
    if (n < buf.size()) {
      buf.resize(n);
      break;
    }
    buf.resize(n + 1);
  }
  return std::filesystem::path(buf);
}

void set_current_thread_name(const char* name) noexcept {
  // Windows 10 1607 and later; looked up so that older systems and Wine builds without it still run.
  using SetDescriptionFn = HRESULT(WINAPI*)(HANDLE, PCWSTR);
  static SetDescriptionFn set_description = [] {
    HMODULE k = ::GetModuleHandleW(L"kernel32.dll");
    return k ? reinterpret_cast<SetDescriptionFn>(reinterpret_cast<void*>(::GetProcAddress(k, "SetThreadDescription")))
             : nullptr;
  }();
  if (!set_description) return;
  std::wstring wide;
  // The cast through unsigned char keeps a byte above 0x7F from being sign-extended: 0xE9 becomes
  // 0x00E9 and not 0xFFE9. name must not be null.
  for (const char* p = name; *p; ++p) wide += static_cast<wchar_t>(static_cast<unsigned char>(*p));  // ASCII names
  set_description(::GetCurrentThread(), wide.c_str());
}

}  // namespace os
