// The repository watcher: changes on disk below the open repository's root,
// delivered to a callback in debounced batches of repository-relative paths.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/src/base/error.h"
#include "core/src/base/sync.h"
#include "core/src/os/notify.h"

namespace watch {

// Changed repository-relative paths ("/" between parts): never empty, each path
// once, in the order first reported.
struct ChangeBatch {
  std::vector<std::string> paths;
  friend bool operator==(const ChangeBatch&, const ChangeBatch&) = default;
};

// Called on the "tavrel-watch" thread, once per batch, one batch at a time.
using ChangeCallback = std::function<void(ChangeBatch)>;

// How long the tree must stay quiet before the pending paths go out.
inline constexpr std::chrono::milliseconds QUIET_PERIOD{300};
// How long an idle watcher sleeps between wake-ups.
inline constexpr std::chrono::seconds IDLE_WAIT{3600};

// ---- the process-wide queue of batches for the GUI thread ----

using BatchQueue = conc::BatchList<ChangeBatch>;

// Batches go in one at a time (the change callback); the pump takes them all.
extern BatchQueue CHANGED_PATH_BATCHES;
// Holds the queue's lock until the result is released; it says whether a holder
// failed while holding it.
[[nodiscard]] conc::Guarded<std::vector<ChangeBatch>>::Locked lock_changed_paths();

// The application's change callback: appends each batch to `queue` (dropped when
// the queue is poisoned) and then, with the lock released, calls `wake` (which
// in the program posts the pump message to the main window).
[[nodiscard]] ChangeCallback queue_batches(std::function<void()> wake, BatchQueue& queue = CHANGED_PATH_BATCHES);

// ---- the watcher ----

class WatcherSlot;
// The open repository's watcher: a shared slot that holds the running watcher or
// nothing. The last reference going away stops it like stop_watcher does.
using RepoWatcher = std::shared_ptr<WatcherSlot>;

// Starts watching `root` (canonicalised when possible) and its whole tree.
[[nodiscard]] Result<RepoWatcher> start(const std::filesystem::path& root, ChangeCallback on_change);

// Ends watching: the notifier and the debounce thread are stopped and joined;
// paths still pending are dropped, and no batch is delivered after this returns.
// An empty slot is left as it is.
void stop_watcher(const RepoWatcher& watcher);

// Whether the slot still holds a running watcher.
[[nodiscard]] bool is_watching(const RepoWatcher& watcher);

// ---- the debounce loop, with its clock and event source injectable ----

using Clock = std::chrono::steady_clock;

struct DebounceIo {
  std::function<Clock::time_point()> now;
  // The next message, waiting at most up to the given instant.
  std::function<conc::Received<os::NotifyMessage>(Clock::time_point)> receive;
};

// Runs until `io.receive` reports the channel closed; pending paths are dropped then.
void debounce_thread(DebounceIo io, const std::filesystem::path& root, const ChangeCallback& on_change);

// Whether a repository-relative path never matters: the root's ".git", dependency
// and build folders at any depth, and atomic-write temporaries.
[[nodiscard]] bool is_ignored(std::string_view rel) noexcept;
// Whether everything at or below a repository-relative folder never matters.
[[nodiscard]] bool is_ignored_tree(std::string_view rel) noexcept;

}  // namespace watch
