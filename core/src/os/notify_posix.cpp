// POSIX side of the recursive notifier, on Linux's inotify.
//
// inotify watches one folder at a time, so the notifier keeps a watch per folder
// of the tree (watch descriptor -> folder path). A folder created or moved in
// later gets its watches when its event arrives; whatever was made inside it
// before then is reported as created while it is listed, so nothing made in a
// fresh folder goes unseen. A folder moved out loses its watches, so events from
// its new place outside the tree don't come back under its old name.
#include "core/src/os/notify.h"

#include <dirent.h>
#include <errno.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <thread>
#include <unordered_map>

#include "core/src/os/handles.h"

namespace os {
namespace {

constexpr std::uint32_t EVENTS = IN_CREATE | IN_DELETE | IN_MODIFY | IN_ATTRIB | IN_MOVED_FROM | IN_MOVED_TO;

bool is_under(const std::filesystem::path& path, const std::filesystem::path& dir) {
  auto [d, p] = std::mismatch(dir.begin(), dir.end(), path.begin(), path.end());
  return d == dir.end();
}

class InotifyNotifier final : public RecursiveNotifier {
 public:
  InotifyNotifier(handles::Fd fd, handles::Fd wake, conc::Sender<NotifyMessage> sink)
      : fd_(std::move(fd)), wake_(std::move(wake)), sink_(std::move(sink)) {}

  ~InotifyNotifier() override {
    if (thread_.joinable()) {
      std::uint64_t one = 1;
      // A failed write can only mean the counter is full, which wakes the thread anyway.
      [[maybe_unused]] ssize_t n = ::write(wake_.get(), &one, sizeof one);
      thread_.join();
    }
  }

  SysResult<void> watch(const std::filesystem::path& root, FolderFilter skip) override {
    if (thread_.joinable()) return std::unexpected(SysError{0, "already watching a folder"});
    int wd = ::inotify_add_watch(fd_.get(), root.c_str(), EVENTS | IN_ONLYDIR);
    if (wd < 0) return std::unexpected(last_error());
    root_ = root;
    skip_ = std::move(skip);
    folders_[wd] = root;
    list_folder(root, false);
    auto started = start_thread("tavrel-notify", [this] { run(); });
    if (!started) return std::unexpected(started.error());
    thread_ = std::move(*started);
    return {};
  }

 private:
  // Adds watches for every folder below `dir` (not `dir` itself); with `report`,
  // every entry found is sent as created.
  void list_folder(const std::filesystem::path& dir, bool report) {
    handles::Dir d(::opendir(dir.c_str()));
    if (!d) return;  // gone already, or unreadable: its own events say what happened
    std::vector<std::filesystem::path> subfolders;
    while (dirent* e = ::readdir(d.get())) {
      if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
      std::filesystem::path path = dir / e->d_name;
      if (report) sink_.send(FsChange{ChangeKind::Created, {path}});
      bool folder = e->d_type == DT_DIR;
      if (e->d_type == DT_UNKNOWN) {
        struct stat st;
        folder = ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
      }
      if (folder) subfolders.push_back(std::move(path));
    }
    d.reset();  // closed before going deeper, so a deep tree doesn't hold a stream per level
    for (const auto& sub : subfolders) add_tree(sub, report);
  }

  bool skipped(const std::filesystem::path& dir) const { return skip_ && skip_(dir); }

  void add_tree(const std::filesystem::path& dir, bool report) {
    if (skipped(dir)) return;
    int wd = ::inotify_add_watch(fd_.get(), dir.c_str(), EVENTS | IN_ONLYDIR | IN_DONT_FOLLOW);
    if (wd < 0) {
      int err = errno;
      // A folder that vanished or became a file in the meantime is no failure.
      if (err != ENOENT && err != ENOTDIR)
        sink_.send(FsWatchError{"Couldn't watch " + dir.string() + ": " + describe(SysError{err, {}})});
      return;
    }
    folders_[wd] = dir;
    list_folder(dir, report);
  }

  void forget_tree(const std::filesystem::path& dir) {
    for (auto it = folders_.begin(); it != folders_.end();) {
      if (is_under(it->second, dir)) {
        ::inotify_rm_watch(fd_.get(), it->first);
        it = folders_.erase(it);
      } else {
        ++it;
      }
    }
  }

  void handle(const inotify_event& ev) {
    if (ev.mask & IN_Q_OVERFLOW) {
      sink_.send(FsWatchError{"too many changes at once; some were not reported"});
      return;
    }
    if (ev.mask & IN_IGNORED) {
      folders_.erase(ev.wd);
      return;
    }
    auto it = folders_.find(ev.wd);
    // Events about a watched folder itself repeat what its parent reports.
    if (it == folders_.end() || ev.len == 0 || ev.name[0] == '\0') return;
    std::filesystem::path path = it->second / ev.name;
    ChangeKind kind = ChangeKind::Other;
    if (ev.mask & IN_CREATE)
      kind = ChangeKind::Created;
    else if (ev.mask & IN_DELETE)
      kind = ChangeKind::Removed;
    else if (ev.mask & (IN_MOVED_FROM | IN_MOVED_TO))
      kind = ChangeKind::Renamed;
    else if (ev.mask & (IN_MODIFY | IN_ATTRIB))
      kind = ChangeKind::Modified;
    bool folder = (ev.mask & IN_ISDIR) != 0;
    if (folder && (ev.mask & IN_MOVED_FROM)) forget_tree(path);
    sink_.send(FsChange{kind, {path}});
    if (folder && (ev.mask & (IN_CREATE | IN_MOVED_TO))) add_tree(path, true);
  }

  void run() {
    alignas(inotify_event) char buf[64 * 1024];
    for (;;) {
      pollfd fds[2] = {{fd_.get(), POLLIN, 0}, {wake_.get(), POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        sink_.send(FsWatchError{describe(last_error())});
        return;
      }
      if (fds[1].revents) return;
      if (!(fds[0].revents & POLLIN)) continue;
      ssize_t n = ::read(fd_.get(), buf, sizeof buf);
      if (n < 0) {
        if (errno == EINTR || errno == EAGAIN) continue;
        sink_.send(FsWatchError{describe(last_error())});
        return;
      }
      for (ssize_t at = 0; at < n;) {
        const auto* ev = reinterpret_cast<const inotify_event*>(buf + at);
        handle(*ev);
        at += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
      }
    }
  }

  handles::Fd fd_;
  handles::Fd wake_;
  conc::Sender<NotifyMessage> sink_;
  std::filesystem::path root_;
  FolderFilter skip_;
  std::unordered_map<int, std::filesystem::path> folders_;  // only the thread touches it once started
  std::thread thread_;
};

}  // namespace

SysResult<std::unique_ptr<RecursiveNotifier>> RecursiveNotifier::create(conc::Sender<NotifyMessage> sink) {
  handles::Fd fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
  if (!fd) return std::unexpected(last_error());
  handles::Fd wake(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
  if (!wake) return std::unexpected(last_error());
  return std::unique_ptr<RecursiveNotifier>(new InotifyNotifier(std::move(fd), std::move(wake), std::move(sink)));
}

}  // namespace os
