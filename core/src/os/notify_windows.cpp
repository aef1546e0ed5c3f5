// Windows side of the recursive notifier, on ReadDirectoryChangesW over the
// whole subtree of one folder handle.
//
// The thread keeps one overlapped read pending and waits on its event and on a
// stop event; on stop it cancels the read and waits for the cancellation to land
// before the buffer goes away. A zero-byte completion means the system's buffer
// overflowed and changes were lost; that is reported as an error.
//
// Wine: Wine serves a subtree watch with host notifications on folders it has
// looked at, so a folder that existed before the watch stays silent until some
// Wine process enumerates it. So the tree is listed once right after the watch
// starts, and each folder that a "created" or "renamed to" change names is listed
// when it arrives, its entries reported as created (files made in it before the
// listing would otherwise go unseen). On Windows this costs one listing and
// repeats a few names, which the watcher folds together.
//
// Wine 8's server has a further gap that no listing closes: when a subtree watch
// ends it keeps its records of the folders two or more levels down, and while some
// other watch keeps the server's table alive, a folder that later gets one of
// those inode numbers (ext4 hands them out again at once) is never watched. The
// table is reset only when the server's last watch ends, so this bites when
// several Wine processes watch trees at the same time (parallel test runs).
#include "core/src/os/notify.h"

#include <windows.h>

#include <thread>
#include <vector>

#include "core/src/os/handles.h"

namespace os {
namespace {

constexpr DWORD FILTER = FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME | FILE_NOTIFY_CHANGE_ATTRIBUTES |
                         FILE_NOTIFY_CHANGE_SIZE | FILE_NOTIFY_CHANGE_LAST_WRITE | FILE_NOTIFY_CHANGE_CREATION |
                         FILE_NOTIFY_CHANGE_SECURITY;
constexpr DWORD BUFFER_BYTES = 64 * 1024;  // the largest a network share accepts

bool is_plain_folder(DWORD attrs) {
  return attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY) &&
         !(attrs & FILE_ATTRIBUTE_REPARSE_POINT);
}

// Lists `dir` and every plain folder below it (links and junctions aren't
// entered, nor folders the caller skips); with `report`, sends each entry found
// as created.
void list_tree(const std::filesystem::path& dir, const RecursiveNotifier::FolderFilter& skip,
               const conc::Sender<NotifyMessage>* report) {
  std::vector<std::filesystem::path> todo{dir};
  while (!todo.empty()) {
    std::filesystem::path here = std::move(todo.back());
    todo.pop_back();
    WIN32_FIND_DATAW fd;
    std::wstring pattern = here.native() + L"\\*";
    handles::Find h(::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &fd, FindExSearchNameMatch, nullptr,
                                       FIND_FIRST_EX_LARGE_FETCH));
    if (!h) continue;
    do {
      std::wstring_view name(fd.cFileName);
      if (name == L"." || name == L"..") continue;
      std::filesystem::path path = here / std::wstring(name);
      if (report) report->send(FsChange{ChangeKind::Created, {path}});
      if (is_plain_folder(fd.dwFileAttributes) && !(skip && skip(path))) todo.push_back(std::move(path));
    } while (::FindNextFileW(h.get(), &fd));
  }
}

// A manual-reset event, not signalled.
handles::Kernel new_event() {
  return handles::Kernel(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
}

class RdcwNotifier final : public RecursiveNotifier {
 public:
  explicit RdcwNotifier(conc::Sender<NotifyMessage> sink)
      : sink_(std::move(sink)), buffer_(BUFFER_BYTES / 4), io_(new_event()), stop_(new_event()) {}

  bool ready() const { return io_ && stop_; }

  ~RdcwNotifier() override {
    if (thread_.joinable()) {
      ::SetEvent(stop_.get());
      thread_.join();
    }
    // The read must be cancelled and landed before the folder handle and the buffer go.
    if (dir_ && pending_) {
      ::CancelIoEx(dir_.get(), &ov_);
      DWORD n = 0;
      ::GetOverlappedResult(dir_.get(), &ov_, &n, TRUE);
    }
    dir_.reset();
  }

  SysResult<void> watch(const std::filesystem::path& root, FolderFilter skip) override {
    if (dir_) return std::unexpected(SysError{0, "already watching a folder"});
    dir_.reset(::CreateFileW(root.c_str(), FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OVERLAPPED, nullptr));
    if (!dir_) return std::unexpected(last_error());
    root_ = root;
    skip_ = std::move(skip);
    if (!issue_read()) return std::unexpected(last_error());
    list_tree(root_, skip_, nullptr);
    auto started = start_thread("tavrel-notify", [this] { run(); });
    if (!started) return std::unexpected(started.error());
    thread_ = std::move(*started);
    return {};
  }

 private:
  bool issue_read() {
    ov_ = OVERLAPPED{};
    ov_.hEvent = io_.get();
    ::ResetEvent(io_.get());
    pending_ =
        ::ReadDirectoryChangesW(dir_.get(), buffer_.data(), BUFFER_BYTES, TRUE, FILTER, nullptr, &ov_, nullptr) != 0;
    return pending_;
  }

  void run() {
    HANDLE waits[2] = {stop_.get(), io_.get()};
    while (pending_) {
      DWORD w = ::WaitForMultipleObjects(2, waits, FALSE, INFINITE);
      if (w != WAIT_OBJECT_0 + 1) return;  // stop (or a broken wait): the destructor cancels the read
      DWORD bytes = 0;
      BOOL ok = ::GetOverlappedResult(dir_.get(), &ov_, &bytes, FALSE);
      pending_ = false;
      std::vector<FsChange> changes;
      std::vector<std::filesystem::path> new_folders;
      if (!ok) {
        sink_.send(FsWatchError{describe(last_error())});
      } else if (bytes == 0) {
        sink_.send(FsWatchError{"too many changes at once; some were not reported"});
      } else {
        parse(bytes, changes, new_folders);
      }
      // Read again before anything slow, so the system keeps collecting meanwhile.
      if (!issue_read()) sink_.send(FsWatchError{"Watching stopped: " + describe(last_error())});
      for (auto& c : changes) sink_.send(std::move(c));
      for (const auto& folder : new_folders) {
        if (!(skip_ && skip_(folder))) list_tree(folder, skip_, &sink_);
      }
    }
  }

  void parse(DWORD bytes, std::vector<FsChange>& changes, std::vector<std::filesystem::path>& new_folders) {
    const auto* base = reinterpret_cast<const std::byte*>(buffer_.data());
    for (DWORD at = 0; at < bytes;) {
      const auto* info = reinterpret_cast<const FILE_NOTIFY_INFORMATION*>(base + at);
      std::wstring name(info->FileName, info->FileNameLength / sizeof(wchar_t));
      std::filesystem::path path = root_ / name;
      ChangeKind kind = ChangeKind::Other;
      switch (info->Action) {
        case FILE_ACTION_ADDED:
          kind = ChangeKind::Created;
          break;
        case FILE_ACTION_REMOVED:
          kind = ChangeKind::Removed;
          break;
        case FILE_ACTION_MODIFIED:
          kind = ChangeKind::Modified;
          break;
        case FILE_ACTION_RENAMED_OLD_NAME:
        case FILE_ACTION_RENAMED_NEW_NAME:
          kind = ChangeKind::Renamed;
          break;
        default:
          break;
      }
      if (info->Action == FILE_ACTION_ADDED || info->Action == FILE_ACTION_RENAMED_NEW_NAME) {
        if (is_plain_folder(::GetFileAttributesW(path.c_str()))) new_folders.push_back(path);
      }
      changes.push_back(FsChange{kind, {std::move(path)}});
      if (info->NextEntryOffset == 0) break;
      at += info->NextEntryOffset;
    }
  }

  conc::Sender<NotifyMessage> sink_;
  std::vector<DWORD> buffer_;  // DWORD-aligned, as the records require
  handles::Kernel io_;
  handles::Kernel stop_;
  handles::File dir_;
  OVERLAPPED ov_{};
  bool pending_ = false;
  std::filesystem::path root_;
  FolderFilter skip_;
  std::thread thread_;
};

}  // namespace

SysResult<std::unique_ptr<RecursiveNotifier>> RecursiveNotifier::create(conc::Sender<NotifyMessage> sink) {
  auto n = std::make_unique<RdcwNotifier>(std::move(sink));
  if (!n->ready()) return std::unexpected(last_error());
  return std::unique_ptr<RecursiveNotifier>(std::move(n));
}

}  // namespace os
