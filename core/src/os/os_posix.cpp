// POSIX side of the OS layer: used for the native Linux build and its tests.
#include "core/src/os/os.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "core/src/base/unicode.h"
#include "core/src/os/handles.h"
#include "core/src/os/internal.h"

namespace os {
namespace {

// The buffer is local, so the text is copied into a std::string before returning, whichever of the
// two places strerror_r put it in.
std::string errno_text(int code) {
  char buf[256] = {};
  // GNU strerror_r may return a static string instead of filling the buffer.
  const char* text = strerror_r(code, buf, sizeof buf);
  return text ? std::string(text) : std::string("Unknown error");
}
}  // namespace

namespace detail {

// Shared reader behind read_file, read_file_stamped and read_prefix. With `whole` set, `limit` is
// ignored. A null `stamp` means none is wanted; otherwise `*stamp` is written only for a regular
// file opened without following a link, so the caller clears it beforehand.
SysResult<std::string> read_up_to(const std::filesystem::path& path, std::size_t limit, bool whole,
                                  std::optional<FileStamp>* stamp) {
  if (auto e = detail::injected_fault(FaultOp::Read, path)) return std::unexpected(*e);
  // A stamp is only for the path itself: a link is opened again, followed, without one.
  bool link = false;
  handles::Fd f(::open(path.c_str(), O_RDONLY | O_CLOEXEC | (stamp ? O_NOFOLLOW : 0)));
  // O_NOFOLLOW makes open fail with ELOOP when the last part of the path is a link. A real loop of
  // links gives the same code, and then the second open fails too and its error is returned.
  if (!f && stamp && errno == ELOOP) {
    link = true;
    f.reset(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  }
  if (!f) return std::unexpected(last_error());
  struct stat st {};
  bool known = ::fstat(f.get(), &st) == 0;
  // Opening a folder read-only succeeds on POSIX, so it is turned away here with the error a read
  // would give.
  if (known && S_ISDIR(st.st_mode)) return std::unexpected(SysError{EISDIR, {}});
  // Taken from the descriptor that is read below, so a rename over the path in between can't pair
  // one file's stamp with another's bytes. If fstat failed, the read goes on without a stamp.
  if (stamp && known && !link && S_ISREG(st.st_mode))
    *stamp = FileStamp{static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec,
                       static_cast<std::uint64_t>(st.st_size)};
  std::string out;
  if (!whole) {
    // A prefix is read straight into one buffer of the limit's size.
    out.resize(limit);
    std::size_t have = 0;
    // A read may return less than asked, from a pipe for example. With a limit of 10 and reads of
    // 4 and 6, `have` goes 4, 10 and the loop ends without another call. A limit of 0 reads
    // nothing and gives an empty string.
    while (have < limit) {
      ssize_t n = ::read(f.get(), out.data() + have, limit - have);
      if (n < 0) {
        if (errno == EINTR) continue;
        if (errno == EPIPE) break;
        return std::unexpected(last_error());
      }
      if (n == 0) break;
      have += static_cast<std::size_t>(n);
    }
    // Drops the unused tail: a limit of 100 on a 30-byte file leaves 30 bytes, not 70 trailing
    // zeros.
    out.resize(have);
    return out;
  }
  // The size from fstat isn't used to plan the read: files under /proc report 0, and a file can
  // grow meanwhile. Only a read of 0 bytes, or a broken pipe, ends the loop.
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(f.get(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EPIPE) break;
      return std::unexpected(last_error());
    }
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  return out;
}

}  // namespace detail

std::filesystem::path path_from_utf8(std::string_view text) {
  return std::filesystem::path(std::string(text));
}

std::string path_to_display_string(const std::filesystem::path& path) {
  return unicode::to_valid_utf8(path.native());
}

// Invalid text gives none instead of a repaired copy, so a returned string is byte for byte the
// input.
std::optional<std::string> native_to_utf8(std::basic_string_view<NativeChar> text) {
  if (!unicode::is_valid_utf8(text)) return std::nullopt;
  return std::string(text);
}

std::optional<std::string> path_to_utf8(const std::filesystem::path& path) {
  return native_to_utf8(path.native());
}

// Code 0 marks a failure that isn't a system error, and only then is `custom` used. ENOENT, code 2
// on Linux, gives "No such file or directory (os error 2)".
std::string describe(const SysError& e) {
  if (e.code == 0) return e.custom.empty() ? std::string("unknown error") : e.custom;
  return errno_text(e.code) + " (os error " + std::to_string(e.code) + ")";
}

// Reads errno as it stands, so it must be called right after the failing call, before anything
// else can change it.
SysError last_error() noexcept {
  return SysError{errno, {}};
}

SysResult<void> write_file(const std::filesystem::path& path, std::string_view bytes, bool flush) {
  if (auto e = detail::injected_fault(FaultOp::Open, path)) return std::unexpected(*e);
  // O_TRUNC empties an existing file at once, so a failure from here on leaves the target empty or
  // partly written, not with its old contents. The mode 0666 applies only to a new file and is
  // narrowed by the umask.
  handles::Fd f(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (!f) return std::unexpected(last_error());
  const char* p = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    // A write may take fewer bytes than it is given (a full disk, a signal): the rest goes again.
    std::size_t ask = detail::injected_fault(FaultOp::ShortWrite, path) ? (left + 1) / 2 : left;
    // Asked on each pass, so a hook can let the first writes through and fail a later one, leaving
    // a partly written file.
    if (auto e = detail::injected_fault(FaultOp::Write, path)) return std::unexpected(*e);
    // `ask` is never 0 because the half is rounded up: 5 bytes under a constant ShortWrite go out
    // as 3, 1 and 1.
    ssize_t n = ::write(f.get(), p, ask);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(last_error());
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  if (flush) {
    if (auto e = detail::injected_fault(FaultOp::Flush, path)) return std::unexpected(*e);
    if (::fsync(f.get()) != 0) return std::unexpected(last_error());
  }
  // The close is where some file systems report a failed write: it is checked.
  const bool closed = ::close(f.release()) == 0;
  // Saved before the hook is asked, since the hook may make calls that change errno. The value
  // means something only when `closed` is false.
  const SysError close_error = last_error();
  // Asked after the real close, so an injected failure doesn't leave the descriptor open.
  if (auto e = detail::injected_fault(FaultOp::Close, path)) return std::unexpected(*e);
  if (!closed) return std::unexpected(close_error);
  return {};
}

SysResult<void> rename_replace(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (auto e = detail::injected_fault(FaultOp::Rename, to)) return std::unexpected(*e);
  // Both names must be on one file system; otherwise rename fails with EXDEV, and there is no
  // fallback to copying.
  if (::rename(from.c_str(), to.c_str()) != 0) return std::unexpected(last_error());
  return {};
}

SysResult<void> create_directories(const std::filesystem::path& path) {
  if (auto e = detail::injected_fault(FaultOp::CreateDir, path)) return std::unexpected(*e);
  // An empty path counts as done, so the parent of a bare file name can be passed as it is.
  if (path.empty()) return {};
  std::error_code ec;
  // A folder that already exists sets no error, and the returned bool, which only tells whether
  // something was created, isn't needed.
  std::filesystem::create_directories(path, ec);
  if (ec) return std::unexpected(SysError{ec.value(), {}});
  return {};
}

bool remove_file(const std::filesystem::path& path) noexcept {
  if (auto e = detail::injected_fault(FaultOp::Remove, path)) {
    errno = e->code;  // what a caller's last_error() reads
    return false;
  }
  // False also covers a file that wasn't there; errno tells the cases apart.
  return ::unlink(path.c_str()) == 0;
}

SysResult<void> delete_file(const std::filesystem::path& path) {
  if (auto e = detail::injected_fault(FaultOp::Remove, path)) return std::unexpected(*e);
  if (::unlink(path.c_str()) != 0) return std::unexpected(last_error());
  return {};
}

// Copies contents only: a new target gets its mode from 0666 and the umask, not from the source.
// Errors on either side end the copy at once and leave the target as far as it got.
SysResult<void> copy_file(const std::filesystem::path& from, const std::filesystem::path& to, bool flush) {
  if (auto e = detail::injected_fault(FaultOp::Read, from)) return std::unexpected(*e);
  handles::Fd in(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
  if (!in) return std::unexpected(last_error());
  struct stat st {};
  if (::fstat(in.get(), &st) != 0) return std::unexpected(last_error());
  // Checked before the target is opened, so naming a folder as the source doesn't empty an
  // existing target.
  if (S_ISDIR(st.st_mode)) return std::unexpected(SysError{EISDIR, {}});
  if (auto e = detail::injected_fault(FaultOp::Open, to)) return std::unexpected(*e);
  handles::Fd out(::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (!out) return std::unexpected(last_error());
  std::string buf(1 << 18, '\0');
  bool started = false;
  for (;;) {
    ssize_t n = ::read(in.get(), buf.data(), buf.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(last_error());
    }
    for (ssize_t done = 0; done < n;) {
      // A write may take only part of the piece, so `done` moves on by what was taken and the rest
      // goes again.
      ssize_t w = ::write(out.get(), buf.data() + done, static_cast<std::size_t>(n - done));
      if (w < 0) {
        if (errno == EINTR) continue;
        return std::unexpected(last_error());
      }
      done += w;
    }
    // The Write fault is asked once per copy, after the first piece is in the target. The end
    // check sits below it so that an empty source asks too.
    if (!started) {
      started = true;
      if (auto e = detail::injected_fault(FaultOp::Write, to)) return std::unexpected(*e);
    }
    if (n == 0) break;
  }
  if (flush) {
    if (auto e = detail::injected_fault(FaultOp::Flush, to)) return std::unexpected(*e);
    if (::fsync(out.get()) != 0) return std::unexpected(last_error());
  }
  // The hook is asked while the file is still open, so the injected case has to close it by hand
  // before returning.
  if (auto e = detail::injected_fault(FaultOp::Close, to)) {
    ::close(out.release());
    return std::unexpected(*e);
  }
  if (::close(out.release()) != 0) return std::unexpected(last_error());
  return {};
}

SysResult<std::uint64_t> file_size(const std::filesystem::path& path) {
  if (auto e = detail::injected_fault(FaultOp::Stat, path)) return std::unexpected(*e);
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::unexpected(last_error());
  return static_cast<std::uint64_t>(st.st_size);
}

bool exists(const std::filesystem::path& path) noexcept {
  if (auto e = detail::injected_fault(FaultOp::Stat, path)) return false;
  struct stat st {};
  // Any lstat failure reads as false, a parent folder without search permission included, not just
  // a missing entry.
  return ::lstat(path.c_str(), &st) == 0;
}

bool exists_followed(const std::filesystem::path& path) noexcept {
  if (auto e = detail::injected_fault(FaultOp::Stat, path)) return false;
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

std::optional<std::uint64_t> entry_size(const std::filesystem::path& path) noexcept {
  if (auto e = detail::injected_fault(FaultOp::Stat, path)) return std::nullopt;
  struct stat st {};
  // A negative size is refused because the unsigned cast would turn -1 into a huge number.
  if (::lstat(path.c_str(), &st) != 0 || st.st_size < 0) return std::nullopt;
  return static_cast<std::uint64_t>(st.st_size);
}

// The view given to `sink` points into a buffer the next read overwrites, so the sink must copy
// what it keeps. Pieces can be shorter than `chunk` before the end, and an empty file never calls
// the sink.
SysResult<void> read_stream(const std::filesystem::path& path, std::size_t chunk,
                            const std::function<bool(std::string_view)>& sink) {
  if (auto e = detail::injected_fault(FaultOp::Read, path)) return std::unexpected(*e);
  handles::Fd f(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!f) return std::unexpected(last_error());
  struct stat st {};
  if (::fstat(f.get(), &st) == 0 && S_ISDIR(st.st_mode)) return std::unexpected(SysError{EISDIR, {}});
  // A chunk of 0 becomes 65536: a read into an empty buffer returns 0, which would look like the
  // end of the file.
  std::string buf(chunk == 0 ? 65536 : chunk, '\0');
  for (;;) {
    ssize_t n = ::read(f.get(), buf.data(), buf.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EPIPE) break;
      return std::unexpected(last_error());
    }
    if (n == 0) break;
    // A sink that stops early is not a failure; the caller gets success, as at the end of the
    // file.
    if (!sink(std::string_view(buf.data(), static_cast<std::size_t>(n)))) break;
  }
  return {};
}

std::optional<std::string> get_env(std::string_view name) {
  // The string_view needn't end in a NUL, which getenv requires, hence the temporary string.
  const char* v = std::getenv(std::string(name).c_str());
  // Bytes that aren't UTF-8 count as unset, as they do on Windows.
  if (!v || !unicode::is_valid_utf8(v)) return std::nullopt;
  return std::string(v);
}

void set_env(std::string_view name, const std::optional<std::string>& value) {
  if (value)
    ::setenv(std::string(name).c_str(), value->c_str(), 1);
  else
    ::unsetenv(std::string(name).c_str());
}

std::int64_t now_unix_nanos() noexcept {
  timespec ts{};
  ::clock_gettime(CLOCK_REALTIME, &ts);
  // The nanosecond part counts forward even before 1970: half a second before the epoch is -1 s
  // plus 500'000'000 ns, which gives -500'000'000.
  return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

std::optional<std::int64_t> local_offset_seconds(std::int64_t unix_seconds) noexcept {
  time_t t = static_cast<time_t>(unix_seconds);
  tm local{};
  if (!::localtime_r(&t, &local)) return std::nullopt;
  // Seconds east of UTC with daylight saving for that moment included: 3600 for a zone one hour
  // ahead, negative to the west.
  return static_cast<std::int64_t>(local.tm_gmtoff);
}

void system_random(void* buffer, std::size_t size) noexcept {
  auto* p = static_cast<unsigned char*>(buffer);
  while (size > 0) {
    // May fill less than asked, or be interrupted, so the loop goes on from where it stopped.
    // Flags of 0 make it wait until the kernel's source is ready.
    ssize_t n = ::getrandom(p, size, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      // No entropy source is not a case this program can recover from meaningfully;
      // fall back to the clock so ids still differ between runs.
      std::int64_t t = now_unix_nanos();
      for (std::size_t i = 0; i < size; ++i) p[i] = static_cast<unsigned char>(t >> ((i % 8) * 8));
      return;
    }
    p += n;
    size -= static_cast<std::size_t>(n);
  }
}

std::uint32_t process_id() noexcept {
  return static_cast<std::uint32_t>(::getpid());
}

bool running_under_wine() noexcept {
  return false;
}

void set_current_thread_name(const char* name) noexcept {
  char short_name[16];  // the kernel's limit, with the NUL
  // A longer name must be cut here, as pthread_setname_np refuses it instead of shortening it.
  // "tavrel-notify" has 13 characters and fits the 15 allowed; strncpy adds no NUL when it cuts,
  // so the next line does.
  std::strncpy(short_name, name, sizeof short_name - 1);
  short_name[sizeof short_name - 1] = '\0';
  ::pthread_setname_np(::pthread_self(), short_name);
}

}  // namespace os

// ---- folder listings ----

#include <dirent.h>

#include <algorithm>
#include <climits>

namespace os {

SysResult<std::vector<DirEntry>> list_dir(const std::filesystem::path& dir) {
  if (auto e = detail::injected_fault(FaultOp::List, dir)) return std::unexpected(*e);
  handles::Dir d(::opendir(dir.c_str()));
  if (!d) return std::unexpected(last_error());
  std::vector<DirEntry> out;
  for (;;) {
    errno = 0;
    dirent* e = ::readdir(d.get());
    if (!e) break;
    std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    EntryKind kind = EntryKind::Other;
    unsigned char type = e->d_type;
    // Some file systems don't give the type in the listing, so it is asked per entry, with lstat
    // so that a link stays a link.
    if (type == DT_UNKNOWN) {
      struct stat st;
      std::string full = dir.native() + "/" + std::string(name);
      if (::lstat(full.c_str(), &st) != 0) continue;  // an entry that can't be read is skipped
      // Sockets, pipes and devices stay DT_UNKNOWN and so end up as EntryKind::Other.
      type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : S_ISLNK(st.st_mode) ? DT_LNK : DT_UNKNOWN;
    }
    if (type == DT_DIR)
      kind = EntryKind::Dir;
    else if (type == DT_REG)
      kind = EntryKind::File;
    else if (type == DT_LNK)
      kind = EntryKind::Link;
    out.push_back(DirEntry{std::filesystem::path(std::string(name)), kind});
  }
  // std::string compares bytes as unsigned, and UTF-8 bytes sort like the code points they encode:
  // "Z" comes before "a", and "é" after "z".
  std::sort(out.begin(), out.end(),
            [](const DirEntry& a, const DirEntry& b) { return a.name.native() < b.name.native(); });
  return out;
}

bool is_dir(const std::filesystem::path& path) noexcept {
  if (auto e = detail::injected_fault(FaultOp::Stat, path)) return false;
  struct stat st;
  // stat follows links, so a link to a folder counts, and a dangling one is false.
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool is_file(const std::filesystem::path& path) noexcept {
  if (auto e = detail::injected_fault(FaultOp::Stat, path)) return false;
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::optional<FileStamp> file_stamp(const std::filesystem::path& path) noexcept {
  if (auto e = detail::injected_fault(FaultOp::Stat, path)) return std::nullopt;
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  // Must stay the same sum as in read_up_to, since stamps from the two are meant to compare equal
  // for an unchanged file.
  return FileStamp{static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec,
                   static_cast<std::uint64_t>(st.st_size)};
}

SysResult<std::filesystem::path> canonical(const std::filesystem::path& path) {
  if (auto e = detail::injected_fault(FaultOp::Stat, path)) return std::unexpected(*e);
  // With a null buffer realpath allocates the result itself, so it has to be freed once the path
  // has copied it. It fails when any part of the path doesn't exist.
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (!resolved) return std::unexpected(last_error());
  std::filesystem::path out(resolved);
  std::free(resolved);
  return out;
}

}  // namespace os
