/* The repository watcher.

   Threads. Each running watcher has two threads of its own:
   - the notifier's thread (os/notify_*.cpp) turns the platform's notifications
     into messages on an unbounded channel; it is the channel's only sender;
   - "tavrel-watch" reads the channel, filters the paths and forms the batches,
     and calls the change callback with each one.
   Stopping destroys the notifier, which joins its thread and drops the sending
   end; the closed channel ends "tavrel-watch", which is then joined too, so no
   thread outlives the slot that started it and no batch arrives after
   stop_watcher returns. Paths still pending at that point are dropped: their
   repository is being closed or replaced.

   Why the debounce. One save is several notifications (the temporary file made
   and written, then renamed over the target), a checkout or an accepted review
   is hundreds. The GUI reloads documents and lists per batch, so the batch only
   goes out once the tree has been quiet for 300 ms; a steady stream holds it
   back until the stream pauses. A notifier error changes nothing here: it
   neither restarts nor cancels the quiet period. When nothing is pending the
   thread sleeps an hour at a time.

   The Wine pitfall. Wine serves a subtree watch only for folders a Wine process
   has enumerated, so folders that existed before the watch report nothing until
   listed. The Windows notifier lists the tree once when the watch starts and
   lists each folder that appears later; see os/notify_windows.cpp. Folders
   whose every change is dropped anyway (the root's .git, node_modules, target,
   DerivedData) are not listed, and inotify gives them no watches: on Windows
   the subtree watch still sees them, elsewhere they stay silent.

   Testing. The loop takes its clock and its message source as functions, so the
   debounce rules are tested with a scripted source and a simulated clock,
   without sleeping. */
#include "core/src/repo/watch.h"

#include <atomic>
#include <mutex>
#include <thread>
#include <unordered_set>
#include <utility>
#include <variant>

#include "core/src/base/util.h"

namespace watch {

BatchQueue CHANGED_PATH_BATCHES;

conc::Guarded<std::vector<ChangeBatch>>::Locked lock_changed_paths() {
  return CHANGED_PATH_BATCHES.lock();
}

ChangeCallback queue_batches(std::function<void()> wake, BatchQueue& queue) {
  return [wake = std::move(wake), &queue](ChangeBatch batch) {
    // A poisoned queue drops the batch; the GUI is still woken and finds nothing.
    queue.push(std::move(batch));
    if (wake) wake();
  };
}

bool is_ignored_tree(std::string_view rel) noexcept {
  if (rel == ".git" || rel.starts_with(".git/")) return true;
  for (std::size_t start = 0;;) {
    std::size_t end = rel.find('/', start);
    std::string_view part = rel.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (part == "node_modules" || part == "DerivedData" || part == "target") return true;
    if (end == std::string_view::npos) return false;
    start = end + 1;
  }
}

bool is_ignored(std::string_view rel) noexcept {
  return is_ignored_tree(rel) || rel.ends_with(".tavrel-tmp");
}

namespace {

std::filesystem::path canonical_or_given(const std::filesystem::path& path) {
  auto canonical = os::canonical(path);
  return canonical ? *canonical : path;
}

// The paths waiting for the quiet period: in the order first reported, each once.
// The set beside the list makes the once-test constant time; a checkout can name
// tens of thousands of paths in one notification.
struct PendingPaths {
  std::vector<std::string> order;
  std::unordered_set<std::string> seen;

  void add(std::string rel) {
    if (!seen.insert(rel).second) return;
    order.push_back(std::move(rel));
  }
  [[nodiscard]] bool empty() const noexcept { return order.empty(); }
  [[nodiscard]] std::vector<std::string> take() {
    seen.clear();
    return std::exchange(order, {});
  }
};

// The path filter: one reported path into the pending paths, or nowhere.
void offer(const std::filesystem::path& root, const std::filesystem::path& reported, PendingPaths& pending) {
  std::string rel = util::rel_slash_path(root, canonical_or_given(reported));
  if (is_ignored(rel)) return;
  pending.add(std::move(rel));
}

}  // namespace

void debounce_thread(DebounceIo io, const std::filesystem::path& root, const ChangeCallback& on_change) {
  PendingPaths pending;
  std::optional<Clock::time_point> deadline;
  for (;;) {
    Clock::time_point until = deadline ? *deadline : io.now() + IDLE_WAIT;
    conc::Received<os::NotifyMessage> got = io.receive(until);
    switch (got.kind) {
      case conc::Received<os::NotifyMessage>::Kind::Closed:
        return;
      case conc::Received<os::NotifyMessage>::Kind::TimedOut:
        deadline.reset();
        if (!pending.empty()) on_change(ChangeBatch{pending.take()});
        break;
      case conc::Received<os::NotifyMessage>::Kind::Value:
        if (const auto* change = std::get_if<os::FsChange>(&*got.value)) {
          for (const auto& path : change->paths) offer(root, path, pending);
          if (!pending.empty()) deadline = io.now() + QUIET_PERIOD;
        }
        break;
    }
  }
}

// ---------------------------------------------------------------- the slot

class WatcherSlot {
 public:
  struct Running {
    std::unique_ptr<os::RecursiveNotifier> notifier;
    std::shared_ptr<std::atomic<bool>> stopping;
    std::thread debounce;
  };

  explicit WatcherSlot(Running running) : running_(std::move(running)) {}
  WatcherSlot(const WatcherSlot&) = delete;
  WatcherSlot& operator=(const WatcherSlot&) = delete;
  ~WatcherSlot() { stop(); }

  void stop() {
    std::thread debounce;
    {
      std::lock_guard lock(mutex_);
      if (!running_) return;
      Running r = std::move(*running_);
      running_.reset();
      r.stopping->store(true);
      r.notifier.reset();  // joins the notifier's thread and closes the channel
      debounce = std::move(r.debounce);
    }
    // Joined outside the lock, so a callback that asks about the slot can't deadlock us.
    if (debounce.get_id() == std::this_thread::get_id()) {
      debounce.detach();  // stopped from its own callback: it ends as soon as the callback returns
    } else if (debounce.joinable()) {
      debounce.join();
    }
  }

  bool watching() {
    std::lock_guard lock(mutex_);
    return running_.has_value();
  }

 private:
  std::mutex mutex_;
  std::optional<Running> running_;
};

void stop_watcher(const RepoWatcher& watcher) {
  if (watcher) watcher->stop();
}

bool is_watching(const RepoWatcher& watcher) {
  return watcher && watcher->watching();
}

Result<RepoWatcher> start(const std::filesystem::path& root_in, ChangeCallback on_change) {
  std::filesystem::path root = canonical_or_given(root_in);
  auto [tx, rx] = conc::channel<os::NotifyMessage>();
  auto notifier = os::RecursiveNotifier::create(std::move(tx));
  if (!notifier) return error::fail_message("Couldn't watch the repo: " + os::describe(notifier.error()));
  // Folders whose every change is dropped needn't be listed or watched one by one
  // (node_modules alone can hold a hundred thousand files).
  auto skip = [root](const std::filesystem::path& folder) {
    return is_ignored_tree(util::rel_slash_path(root, folder));
  };
  if (auto watching = (*notifier)->watch(root, skip); !watching)
    return error::fail_message("Couldn't watch the repo: " + os::describe(watching.error()));

  auto stopping = std::make_shared<std::atomic<bool>>(false);
  auto receiver = std::make_shared<conc::Receiver<os::NotifyMessage>>(std::move(rx));
  DebounceIo io{
      [] { return Clock::now(); },
      [receiver, stopping](Clock::time_point until) {
        // Once stopping has begun, nothing more is delivered, even a batch that just fell due.
        if (stopping->load()) return conc::Received<os::NotifyMessage>::closed();
        auto got = receiver->receive_until(until);
        if (stopping->load()) return conc::Received<os::NotifyMessage>::closed();
        return got;
      },
  };
  auto debounce = os::start_thread("tavrel-watch", [io = std::move(io), root, on_change = std::move(on_change)] {
    debounce_thread(io, root, on_change);
  });
  if (!debounce) return error::fail_message(os::describe(debounce.error()));
  return std::make_shared<WatcherSlot>(WatcherSlot::Running{std::move(*notifier), stopping, std::move(*debounce)});
}

}  // namespace watch
