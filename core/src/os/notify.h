// The recursive change notifier: reports every creation, removal, rename and
// content or attribute change below one folder, at any depth, as messages on a
// channel. Windows uses ReadDirectoryChangesW over the subtree; elsewhere inotify,
// with a watch per folder that is added as folders appear.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "core/src/base/sync.h"
#include "core/src/os/os.h"

namespace os {

enum class ChangeKind { Created, Removed, Modified, Renamed, Other };

// One change, naming the full path(s) it concerns.
struct FsChange {
  ChangeKind kind = ChangeKind::Other;
  std::vector<std::filesystem::path> paths;
};

// Something went wrong while watching (events lost, a folder that couldn't be
// watched); watching goes on.
struct FsWatchError {
  std::string text;
};

using NotifyMessage = std::variant<FsChange, FsWatchError>;

class RecursiveNotifier {
 public:
  // Makes the notifier; nothing is watched yet. Its messages go to `sink`.
  [[nodiscard]] static SysResult<std::unique_ptr<RecursiveNotifier>> create(conc::Sender<NotifyMessage> sink);

  // Stops watching, ends the notifier's thread and lets go of the sending end,
  // which closes the channel when it was the last one.
  virtual ~RecursiveNotifier() = default;

  // Tells whether the caller drops every change inside a folder anyway; such a
  // folder may be left unwatched (not listed, no watch of its own).
  using FolderFilter = std::function<bool(const std::filesystem::path& folder)>;

  // Starts watching `root` and its whole tree on a thread of the notifier's own.
  // Once this returns, folders that already existed are watched too. Only one
  // root per notifier.
  [[nodiscard]] virtual SysResult<void> watch(const std::filesystem::path& root, FolderFilter skip = {}) = 0;

 protected:
  RecursiveNotifier() = default;
  RecursiveNotifier(const RecursiveNotifier&) = delete;
  RecursiveNotifier& operator=(const RecursiveNotifier&) = delete;
};

}  // namespace os
