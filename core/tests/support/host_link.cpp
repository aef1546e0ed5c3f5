/*
 * Makes symbolic links and junctions by the platform's own means and takes them away again. Both
 * factories return an object that holds the link's path and either an error or the made_ mark;
 * remove() acts only on that mark, so a failed or moved-from object deletes nothing. A Windows
 * build has two routes: direct system calls or, under Wine, a shell command on the Linux side,
 * noted in host_ so that removal takes the same way back.
 */
#include "core/tests/support/host_link.h"

#include <utility>

#ifdef _WIN32
#include <windows.h>
#include <winioctl.h>

#include <cstring>
#include <vector>
#endif

#include "core/src/os/os.h"

namespace testing_support {

// The source loses its made_ mark, so just one of the two objects removes the link; otherwise the
// source's destructor would delete it under the new owner.
HostLink::HostLink(HostLink&& other) noexcept
    : error(std::move(other.error)),
      link_(std::move(other.link_)),
      made_(std::exchange(other.made_, false)),
      host_(other.host_) {}

HostLink& HostLink::operator=(HostLink&& other) noexcept {
  // Assigning an object to itself must not reach remove(), which would delete the link it is meant
  // to keep.
  if (this != &other) {
    // The link held so far has to go first, while link_ and host_ still describe it.
    remove();
    error = std::move(other.error);
    link_ = std::move(other.link_);
    made_ = std::exchange(other.made_, false);
    host_ = other.host_;
  }
  return *this;
}

HostLink::~HostLink() {
  remove();
}

#ifdef _WIN32

namespace {

// Wine's own export: the Linux path of a Windows path.
std::optional<std::string> unix_name(const std::filesystem::path& path) {
  using Fn = char*(CDECL*)(LPCWSTR);
  // Looked up once and kept; kernel32 on real Windows has no such export, and the function then
  // gives none.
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

// Runs a shell command on Wine's Linux side and waits until it has left `marker`:
// Wine gives no handle that tells when a Linux program ends.
std::optional<std::string> run_on_host(const std::string& command, const std::filesystem::path& marker) {
  // The marker doesn't exist yet, so its folder is translated and the file name is appended.
  const auto unix_marker = unix_name(marker.parent_path());
  if (!unix_marker) return "Wine gave no Linux path";
  // The ":" does nothing, but its redirection creates the empty marker, and "&&" lets that happen
  // only after the command succeeded. A failing command therefore shows up as the timeout below.
  std::wstring line = L"/bin/sh -c \"" + widen(command) + L" && : > '" + widen(*unix_marker) + L"/" +
                      marker.filename().wstring() + L"'\"";
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!::CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
    return "starting /bin/sh failed with " + std::to_string(::GetLastError());
  ::CloseHandle(pi.hThread);
  ::CloseHandle(pi.hProcess);
  for (int tries = 0; tries < 400; ++tries) {
    // Deleting is both the test and the cleanup: it fails until the marker is there, and
    // afterwards the same name can be used again. 400 tries of 25 ms make the 10 s.
    if (::DeleteFileW(marker.c_str())) return std::nullopt;
    ::Sleep(25);
  }
  return "the command didn't finish within 10 s";
}

}  // namespace

HostLink HostLink::symlink(const std::filesystem::path& target, const std::filesystem::path& link) {
  HostLink out;
  out.link_ = link;
  if (os::running_under_wine()) {
    auto t = unix_name(target);
    auto parent = unix_name(link.parent_path());
    if (!t || !parent) {
      out.error = "Wine gave no Linux path";
      return out;
    }
    const std::string unix_link = *parent + "/" + link.filename().string();
    out.error = run_on_host("ln -s '" + *t + "' '" + unix_link + "'", link.parent_path() / L"link.made");
    out.made_ = out.host_ = !out.error;
    return out;
  }
  DWORD flags = SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE;
  // Windows keeps links to folders and links to files apart, so the target must already exist for
  // a folder link to be made as one.
  if (std::filesystem::is_directory(target)) flags |= SYMBOLIC_LINK_FLAG_DIRECTORY;
  if (!::CreateSymbolicLinkW(link.c_str(), target.c_str(), flags))
    out.error = "CreateSymbolicLinkW failed with " + std::to_string(::GetLastError());
  out.made_ = !out.error;
  return out;
}

// A junction starts as an empty folder that then gets a mount-point reparse point; when a later
// step fails, the folder is removed again.
HostLink HostLink::junction(const std::filesystem::path& target, const std::filesystem::path& link) {
  HostLink out;
  out.link_ = link;
  if (!::CreateDirectoryW(link.c_str(), nullptr)) {
    out.error = "CreateDirectoryW failed with " + std::to_string(::GetLastError());
    return out;
  }
  // Backup semantics are needed to open a folder at all, and the reparse flag opens the entry
  // itself instead of what it leads to.
  HANDLE h = ::CreateFileW(link.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    out.error = "opening the junction failed with " + std::to_string(::GetLastError());
    ::RemoveDirectoryW(link.c_str());
    return out;
  }
  std::wstring print = std::filesystem::absolute(target).wstring();
  if (print.starts_with(L"\\\\?\\")) print.erase(0, 4);
  const std::wstring substitute = L"\\??\\" + print;
  // REPARSE_DATA_BUFFER's mount-point form: tag, lengths, then both names with NULs.
  const std::size_t names = (substitute.size() + 1 + print.size() + 1) * sizeof(wchar_t);
  // For the target C:\t the names have 8 and 4 characters, so they take (8+1+4+1)*2 = 28 bytes and
  // the buffer 44. The zero fill supplies both closing NULs.
  std::vector<unsigned char> buffer(8 + 8 + names, 0);
  auto put16 = [&](std::size_t at, std::size_t v) {
    buffer[at] = static_cast<unsigned char>(v & 0xFF);
    buffer[at + 1] = static_cast<unsigned char>(v >> 8);
  };
  const DWORD tag = IO_REPARSE_TAG_MOUNT_POINT;
  std::memcpy(buffer.data(), &tag, 4);
  // Counts only what follows the first 8 bytes: the four name fields and the names, 36 in the
  // example.
  put16(4, 8 + names);                                   // ReparseDataLength
  // Offsets count from the start of the names at byte 16 and lengths leave out the NULs: in the
  // example 0 and 16 here, then 18 and 8 for the print name.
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
  // Taken before the cleanup calls, which can overwrite the last error.
  const DWORD failure = ::GetLastError();
  ::CloseHandle(h);
  if (!ok) {
    ::RemoveDirectoryW(link.c_str());
    out.error = "FSCTL_SET_REPARSE_POINT failed with " + std::to_string(failure);
    return out;
  }
  out.made_ = true;
  return out;
}

void HostLink::remove() noexcept {
  if (!made_) return;
  // Cleared before the attempt, so a link is tried once and a failure stays silent, as a
  // destructor needs.
  made_ = false;
  if (host_) {
    if (auto parent = unix_name(link_.parent_path()))
      (void)run_on_host("rm -f '" + *parent + "/" + link_.filename().string() + "'",
                        link_.parent_path() / L"link.gone");
    return;
  }
  // A link to a folder (and a junction) goes with RemoveDirectory, a link to a file with DeleteFile.
  if (!::RemoveDirectoryW(link_.c_str())) ::DeleteFileW(link_.c_str());
}

#else

HostLink HostLink::symlink(const std::filesystem::path& target, const std::filesystem::path& link) {
  HostLink out;
  out.link_ = link;
  std::error_code ec;
  // POSIX has one kind of link, so folders need no call of their own here.
  std::filesystem::create_symlink(target, link, ec);
  if (ec) out.error = ec.message();
  out.made_ = !out.error;
  return out;
}

HostLink HostLink::junction(const std::filesystem::path&, const std::filesystem::path& link) {
  HostLink out;
  out.link_ = link;
  out.error = "junctions are a Windows thing";
  return out;
}

void HostLink::remove() noexcept {
  if (!made_) return;
  made_ = false;
  std::error_code ec;
  // Takes the link itself away, not its target.
  std::filesystem::remove(link_, ec);
}

#endif

}  // namespace testing_support
