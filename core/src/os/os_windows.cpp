// Windows side of the OS layer. Error codes are Win32 codes so that messages read
// "... (os error N)" with the numbers Windows users and support articles know.
#include "core/src/os/os.h"

#include <windows.h>

#include <bcrypt.h>  // needs the types of <windows.h>

#include <string>
#include <vector>

namespace os {
namespace {

std::wstring widen(std::string_view s) {
  if (s.empty()) return {};
  int n = ::MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring w(static_cast<std::size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
  return w;
}

std::optional<std::string> narrow_strict(std::wstring_view w) {
  if (w.empty()) return std::string();
  int n = ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, w.data(), static_cast<int>(w.size()), nullptr, 0,
                                nullptr, nullptr);
  if (n <= 0) return std::nullopt;
  std::string s(static_cast<std::size_t>(n), '\0');
  ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, w.data(), static_cast<int>(w.size()), s.data(), n, nullptr,
                        nullptr);
  return s;
}

struct Handle {
  HANDLE h = INVALID_HANDLE_VALUE;
  explicit Handle(HANDLE x) : h(x) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() {
    if (h != INVALID_HANDLE_VALUE) ::CloseHandle(h);
  }
  bool ok() const { return h != INVALID_HANDLE_VALUE; }
};

SysResult<std::string> read_up_to(const std::filesystem::path& path, std::size_t limit, bool whole) {
  Handle f(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!f.ok()) return std::unexpected(last_error());
  std::string out;
  if (!whole) out.reserve(limit);
  std::vector<char> buf(65536);
  while (whole || out.size() < limit) {
    DWORD want = static_cast<DWORD>(buf.size());
    if (!whole) want = static_cast<DWORD>(std::min<std::size_t>(want, limit - out.size()));
    DWORD got = 0;
    if (!::ReadFile(f.h, buf.data(), want, &got, nullptr)) {
      if (::GetLastError() == ERROR_BROKEN_PIPE) break;
      return std::unexpected(last_error());
    }
    if (got == 0) break;
    out.append(buf.data(), got);
  }
  return out;
}

}  // namespace

std::string describe(const SysError& e) {
  if (e.code == 0) return e.custom.empty() ? std::string("unknown error") : e.custom;
  wchar_t* buf = nullptr;
  DWORD n =
      ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, static_cast<DWORD>(e.code), 0, reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
  std::string text;
  if (n > 0 && buf) {
    std::wstring w(buf, n);
    while (!w.empty() && (w.back() == L' ' || w.back() == L'\r' || w.back() == L'\n' || w.back() == L'\t'))
      w.pop_back();
    text = narrow_strict(w).value_or(std::string());
  }
  if (buf) ::LocalFree(buf);
  if (text.empty()) text = "Unknown error";
  return text + " (os error " + std::to_string(e.code) + ")";
}

SysError last_error() noexcept {
  return SysError{static_cast<int>(::GetLastError()), {}};
}

SysResult<std::string> read_file(const std::filesystem::path& path) {
  return read_up_to(path, 0, true);
}

SysResult<std::string> read_prefix(const std::filesystem::path& path, std::size_t max_bytes) {
  return read_up_to(path, max_bytes, false);
}

SysResult<void> write_file(const std::filesystem::path& path, std::string_view bytes, bool flush) {
  Handle f(::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                         nullptr));
  if (!f.ok()) return std::unexpected(last_error());
  const char* p = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(left, 1u << 30));
    DWORD wrote = 0;
    if (!::WriteFile(f.h, p, chunk, &wrote, nullptr)) return std::unexpected(last_error());
    p += wrote;
    left -= wrote;
  }
  if (flush && !::FlushFileBuffers(f.h)) return std::unexpected(last_error());
  HANDLE h = f.h;
  f.h = INVALID_HANDLE_VALUE;
  if (!::CloseHandle(h)) return std::unexpected(last_error());
  return {};
}

SysResult<void> rename_replace(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (!::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return std::unexpected(last_error());
  return {};
}

SysResult<void> create_directories(const std::filesystem::path& path) {
  if (path.empty()) return {};
  DWORD attrs = ::GetFileAttributesW(path.c_str());
  if (attrs != INVALID_FILE_ATTRIBUTES) {
    if (attrs & FILE_ATTRIBUTE_DIRECTORY) return {};
    return std::unexpected(SysError{ERROR_ALREADY_EXISTS, {}});
  }
  std::filesystem::path parent = path.parent_path();
  if (!parent.empty() && parent != path) {
    if (auto r = os::create_directories(parent); !r) return r;
  }
  if (!::CreateDirectoryW(path.c_str(), nullptr)) {
    DWORD err = ::GetLastError();
    if (err == ERROR_ALREADY_EXISTS) {
      DWORD again = ::GetFileAttributesW(path.c_str());
      if (again != INVALID_FILE_ATTRIBUTES && (again & FILE_ATTRIBUTE_DIRECTORY)) return {};
    }
    return std::unexpected(SysError{static_cast<int>(err), {}});
  }
  return {};
}

bool remove_file(const std::filesystem::path& path) noexcept {
  return ::DeleteFileW(path.c_str()) != 0;
}

bool exists(const std::filesystem::path& path) noexcept {
  WIN32_FILE_ATTRIBUTE_DATA data;
  return ::GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data) != 0;
}

std::optional<std::string> get_env(std::string_view name) {
  std::wstring wname = widen(name);
  DWORD n = ::GetEnvironmentVariableW(wname.c_str(), nullptr, 0);
  if (n == 0) {
    if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
    return std::string();
  }
  std::wstring value(n, L'\0');
  DWORD got = ::GetEnvironmentVariableW(wname.c_str(), value.data(), n);
  value.resize(got);
  return narrow_strict(value);
}

void set_env(std::string_view name, const std::optional<std::string>& value) {
  std::wstring wname = widen(name);
  if (value) {
    std::wstring w = widen(*value);
    ::SetEnvironmentVariableW(wname.c_str(), w.c_str());
  } else {
    ::SetEnvironmentVariableW(wname.c_str(), nullptr);
  }
}

namespace {
constexpr std::int64_t FILETIME_UNIX_EPOCH = 116444736000000000LL;  // 100-ns ticks from 1601 to 1970

std::int64_t filetime_ticks(const FILETIME& ft) {
  return static_cast<std::int64_t>((static_cast<std::uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime);
}
}  // namespace

std::int64_t now_unix_nanos() noexcept {
  FILETIME ft;
  ::GetSystemTimePreciseAsFileTime(&ft);
  return (filetime_ticks(ft) - FILETIME_UNIX_EPOCH) * 100;
}

std::optional<std::int64_t> local_offset_seconds(std::int64_t unix_seconds) noexcept {
  std::int64_t ticks = unix_seconds * 10'000'000 + FILETIME_UNIX_EPOCH;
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

}  // namespace os
