#include "core/tests/support/host_link.h"

#ifdef _WIN32
#include <windows.h>
#include <winioctl.h>

#include <cstring>
#include <vector>
#endif

#include "core/src/os/os.h"

namespace testing_support {

#ifdef _WIN32

namespace {

// Wine's own export: the Linux path of a Windows path.
std::optional<std::string> unix_name(const std::filesystem::path& path) {
  using Fn = char*(CDECL*)(LPCWSTR);
  static Fn fn = reinterpret_cast<Fn>(
      reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
  if (!fn) return std::nullopt;
  char* name = fn(path.c_str());
  if (!name) return std::nullopt;
  std::string out(name);
  ::HeapFree(::GetProcessHeap(), 0, name);
  return out;
}

std::wstring widen(const std::string& s) {
  return std::wstring(s.begin(), s.end());  // the test folders' names are ASCII
}

}  // namespace

std::optional<std::string> make_host_link(const std::filesystem::path& target, const std::filesystem::path& link) {
  if (os::running_under_wine()) {
    auto t = unix_name(target);
    auto parent = unix_name(link.parent_path());
    if (!t || !parent) return "Wine gave no Linux path";
    std::wstring command =
        L"/bin/ln -s \"" + widen(*t) + L"\" \"" + widen(*parent + "/" + link.filename().string()) + L"\"";
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!::CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
      return "starting /bin/ln failed with " + std::to_string(::GetLastError());
    ::WaitForSingleObject(pi.hProcess, 10000);
    DWORD code = 1;
    ::GetExitCodeProcess(pi.hProcess, &code);
    ::CloseHandle(pi.hThread);
    ::CloseHandle(pi.hProcess);
    if (code != 0) return "/bin/ln failed with " + std::to_string(code);
    return std::nullopt;
  }
  DWORD flags = SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE;
  if (std::filesystem::is_directory(target)) flags |= SYMBOLIC_LINK_FLAG_DIRECTORY;
  if (!::CreateSymbolicLinkW(link.c_str(), target.c_str(), flags))
    return "CreateSymbolicLinkW failed with " + std::to_string(::GetLastError());
  return std::nullopt;
}

std::optional<std::string> make_junction(const std::filesystem::path& target, const std::filesystem::path& link) {
  if (!::CreateDirectoryW(link.c_str(), nullptr))
    return "CreateDirectoryW failed with " + std::to_string(::GetLastError());
  HANDLE h = ::CreateFileW(link.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) return "opening the junction failed with " + std::to_string(::GetLastError());
  std::wstring print = std::filesystem::absolute(target).wstring();
  if (print.starts_with(L"\\\\?\\")) print.erase(0, 4);
  const std::wstring substitute = L"\\??\\" + print;
  // REPARSE_DATA_BUFFER's mount-point form: tag, lengths, then both names with NULs.
  const std::size_t names = (substitute.size() + 1 + print.size() + 1) * sizeof(wchar_t);
  std::vector<unsigned char> buffer(8 + 8 + names, 0);
  auto put16 = [&](std::size_t at, std::size_t v) {
    buffer[at] = static_cast<unsigned char>(v & 0xFF);
    buffer[at + 1] = static_cast<unsigned char>(v >> 8);
  };
  const DWORD tag = IO_REPARSE_TAG_MOUNT_POINT;
  std::memcpy(buffer.data(), &tag, 4);
  put16(4, 8 + names);                                   // ReparseDataLength
  put16(8, 0);                                           // SubstituteNameOffset
  put16(10, substitute.size() * sizeof(wchar_t));        // SubstituteNameLength
  put16(12, (substitute.size() + 1) * sizeof(wchar_t));  // PrintNameOffset
  put16(14, print.size() * sizeof(wchar_t));             // PrintNameLength
  std::memcpy(buffer.data() + 16, substitute.c_str(), substitute.size() * sizeof(wchar_t));
  std::memcpy(buffer.data() + 16 + (substitute.size() + 1) * sizeof(wchar_t), print.c_str(),
              print.size() * sizeof(wchar_t));
  DWORD got = 0;
  const BOOL ok = ::DeviceIoControl(h, FSCTL_SET_REPARSE_POINT, buffer.data(), static_cast<DWORD>(buffer.size()),
                                    nullptr, 0, &got, nullptr);
  const DWORD error = ::GetLastError();
  ::CloseHandle(h);
  if (!ok) {
    ::RemoveDirectoryW(link.c_str());
    return "FSCTL_SET_REPARSE_POINT failed with " + std::to_string(error);
  }
  return std::nullopt;
}

#else

std::optional<std::string> make_host_link(const std::filesystem::path& target, const std::filesystem::path& link) {
  std::error_code ec;
  std::filesystem::create_symlink(target, link, ec);
  if (ec) return ec.message();
  return std::nullopt;
}

std::optional<std::string> make_junction(const std::filesystem::path&, const std::filesystem::path&) {
  return "junctions are a Windows thing";
}

#endif

}  // namespace testing_support
