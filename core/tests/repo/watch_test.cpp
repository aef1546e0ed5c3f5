/*
 * Tests the way from a file change to the list of changed paths that the GUI picks up. The
 * debounce loop runs on the test's own thread against Script, which plays timed messages over a
 * simulated clock, so delivery times can be compared exactly without sleeping. The filter rules
 * and the callback that queues a batch and wakes the GUI are then checked on their own. The last
 * group starts real watchers on temporary folders and gathers their batches in a Collector, which
 * the watcher's thread and the test share under a mutex.
 */
#include "core/src/repo/watch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/src/base/util.h"
#include "core/tests/support/test_support.h"

using testing_support::TempDir;
using namespace std::chrono_literals;

namespace {

using Clock = watch::Clock;
using watch::ChangeBatch;

// ------------------------------------------------------------------ the debounce loop, simulated

// A scripted message source over a simulated clock: time moves only when the loop
// waits, straight to the next scripted message or to the end of the wait.
class Script {
 public:
  // Steps are played in the order they were added, with at counted from the start of the script. A
  // step whose time has already passed is handed over at once, without turning the clock back.
  struct Step {
    Clock::duration at;
    std::optional<os::NotifyMessage> message;  // none: the channel closes
  };
  // at is the simulated time at which the loop called back, counted from the start.
  struct Delivery {
    Clock::duration at;
    ChangeBatch batch;
  };

  explicit Script(std::filesystem::path root) : root_(std::move(root)) {}

  // Puts all the paths into one notification, as opposed to several calls, which the loop receives
  // one by one.
  Script& change(Clock::duration at, std::vector<std::string> rels) {
    os::FsChange c{os::ChangeKind::Modified, {}};
    for (const auto& rel : rels) c.paths.push_back(path(rel));
    steps_.push_back({at, os::NotifyMessage(std::move(c))});
    return *this;
  }
  // Takes a change with its paths already built, for a test that needs a spelling such as
  // "sub/../a.md".
  Script& raw(Clock::duration at, os::FsChange c) {
    steps_.push_back({at, os::NotifyMessage(std::move(c))});
    return *this;
  }
  // An error carries no paths, so the loop learns only that something went wrong.
  Script& error(Clock::duration at) {
    steps_.push_back({at, os::NotifyMessage(os::FsWatchError{"lost some"})});
    return *this;
  }
  Script& close(Clock::duration at) {
    steps_.push_back({at, std::nullopt});
    return *this;
  }

  std::filesystem::path path(const std::string& rel) const {
    auto p = util::join_repo_path(root_, rel);
    // A path that can't be joined fails the test but doesn't end it; the root stands in so that
    // the script can go on.
    EXPECT_TRUE(p.has_value()) << rel;
    return p ? *p : root_;
  }

  // Runs the loop to its end and returns the batches with the simulated time of each.
  std::vector<Delivery> run() {
    std::vector<Delivery> out;
    // Both functions work on this Script's members, so clock and messages move together. The
    // position and the clock aren't reset afterwards: a Script is good for one run.
    watch::DebounceIo io{[this] { return now_; }, [this](Clock::time_point until) { return receive(until); }};
    // The loop is called directly rather than on a thread, so the callback can fill a local vector
    // without a lock. It returns once receive reports the channel closed.
    watch::debounce_thread(std::move(io), root_, [&](ChangeBatch b) { out.push_back({now_ - T0, std::move(b)}); });
    return out;
  }

  // The instants the loop asked to wait up to, from the start.
  const std::vector<Clock::duration>& waits() const { return waits_; }

 private:
  // Plays the part of a blocking receive with a deadline. Either the next step is due by then and
  // the clock jumps to it, or the clock jumps to the deadline and the wait times out.
  conc::Received<os::NotifyMessage> receive(Clock::time_point until) {
    waits_.push_back(until - T0);
    // A script that runs out counts as closed, so the loop ends even without a close step.
    if (next_ == steps_.size()) return conc::Received<os::NotifyMessage>::closed();
    Step& s = steps_[next_];
    // A message due exactly at the deadline wins over the timeout. The test for a notification
    // arriving right at the deadline rests on this.
    if (T0 + s.at <= until) {
      // max keeps the clock from running backwards when a step's time lies before the present.
      now_ = std::max(now_, T0 + s.at);
      ++next_;
      if (!s.message) return conc::Received<os::NotifyMessage>::closed();
      return conc::Received<os::NotifyMessage>::of(*s.message);
    }
    now_ = std::max(now_, until);
    return conc::Received<os::NotifyMessage>::timed_out();
  }

  static constexpr Clock::time_point T0 = Clock::time_point(std::chrono::hours(100000));
  std::filesystem::path root_;
  std::vector<Step> steps_;
  std::size_t next_ = 0;
  Clock::time_point now_ = T0;
  std::vector<Clock::duration> waits_;
};

// A root that doesn't exist, so no reported path can be canonicalised: paths are
// taken as reported and made relative to the root as given.
std::filesystem::path missing_root(const TempDir& dir) {
  return dir.path() / "no-such-repo";
}

ChangeBatch batch(std::vector<std::string> paths) {
  return ChangeBatch{std::move(paths)};
}

TEST(Debounce, NotificationsEvery200MsForTwoSecondsGiveOneBatch300MsAfterTheLast) {
  TempDir dir;
  Script s(missing_root(dir));
  // The gaps of 200 ms are shorter than the quiet period of 300 ms, so each notification moves the
  // deadline on. The last comes at 2000 ms, which puts delivery at 2300 ms.
  for (int k = 0; k <= 10; ++k) s.change(k * 200ms, {k % 2 ? "b.md" : "a.md"});
  s.close(60s);
  auto got = s.run();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].at, 2300ms);
  EXPECT_EQ(got[0].batch, batch({"a.md", "b.md"}));
}

TEST(Debounce, DroppedPathsRestartTheQuietPeriodOnlyWhileSomethingIsPending) {
  TempDir dir;
  Script s(missing_root(dir));
  // The second notification holds nothing but ignored paths, yet it moves the deadline from 300 to
  // 500 ms because a.md is still waiting.
  s.change(0ms, {"a.md"}).change(200ms, {".git/index", "x/node_modules/y.js"});
  s.change(2000ms, {".git/index"});  // nothing pending: starts nothing
  s.close(60s);
  auto got = s.run();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].at, 500ms);
  EXPECT_EQ(got[0].batch, batch({"a.md"}));
  ASSERT_FALSE(s.waits().empty());
  // After the dropped-only notification at 2 s the loop goes back to an idle wait.
  EXPECT_EQ(s.waits().back(), 2000ms + watch::IDLE_WAIT);
}

TEST(Debounce, ANotifierErrorNeitherRestartsNorCancelsTheQuietPeriod) {
  TempDir dir;
  Script s(missing_root(dir));
  // The deadline set at 0 ms stays at 300 ms. Had the error restarted the quiet period, the batch
  // would come at 500 ms.
  s.change(0ms, {"a.md"}).error(200ms).close(60s);
  auto got = s.run();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].at, 300ms);
  EXPECT_EQ(got[0].batch, batch({"a.md"}));
}

TEST(Debounce, AnErrorWhileIdleStartsNothing) {
  TempDir dir;
  Script s(missing_root(dir));
  s.error(100ms).close(60s);
  EXPECT_TRUE(s.run().empty());
  // The error ends the first wait at 100 ms, and the loop begins a fresh idle wait from there.
  EXPECT_EQ(s.waits(), (std::vector<Clock::duration>{watch::IDLE_WAIT, 100ms + watch::IDLE_WAIT}));
}

TEST(Debounce, APathReportedAgainAfterItsBatchStartsANewBatch) {
  TempDir dir;
  Script s(missing_root(dir));
  // Delivery empties the pending list, so a.md isn't taken for a duplicate at 1000 ms and gets its
  // own quiet period, up to 1300 ms.
  s.change(0ms, {"a.md"}).change(1000ms, {"a.md"}).close(60s);
  auto got = s.run();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].at, 300ms);
  EXPECT_EQ(got[1].at, 1300ms);
  EXPECT_EQ(got[0].batch, batch({"a.md"}));
  EXPECT_EQ(got[1].batch, batch({"a.md"}));
}

TEST(Debounce, ANotificationArrivingRightAtTheDeadlineJoinsTheBatch) {
  TempDir dir;
  Script s(missing_root(dir));
  // With a quiet period of 300 ms, b.md arrives at 300 ms just as a.md falls due. It is taken in
  // first and the deadline moves to 600 ms, so both go out together.
  s.change(0ms, {"a.md"}).change(watch::QUIET_PERIOD, {"b.md"}).close(60s);
  auto got = s.run();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].at, 2 * watch::QUIET_PERIOD);
  EXPECT_EQ(got[0].batch, batch({"a.md", "b.md"}));
}

TEST(Debounce, ClosingWhilePathsArePendingDeliversNothing) {
  TempDir dir;
  Script s(missing_root(dir));
  // The close comes 200 ms before a.md would be due. Pending paths are dropped, not flushed, which
  // is what lets a stopped watcher stay silent.
  s.change(0ms, {"a.md"}).close(100ms);
  EXPECT_TRUE(s.run().empty());
}

TEST(Debounce, AnIdleLoopWaitsAnHourAtATime) {
  TempDir dir;
  Script s(missing_root(dir));
  // The first two idle waits time out and the third, begun at twice IDLE_WAIT, is ended by the
  // close one second in. A timeout with nothing pending makes no batch.
  s.close(2 * watch::IDLE_WAIT + 1s);
  EXPECT_TRUE(s.run().empty());
  EXPECT_EQ(s.waits(), (std::vector<Clock::duration>{watch::IDLE_WAIT, 2 * watch::IDLE_WAIT, 3 * watch::IDLE_WAIT}));
}

TEST(Debounce, WaitsUpToTheDeadlineWhilePathsArePendingAndAnHourAfterwards) {
  TempDir dir;
  Script s(missing_root(dir));
  s.change(50ms, {"a.md"}).change(100ms, {"b.md"}).close(60s);
  auto got = s.run();
  ASSERT_EQ(got.size(), 1u);
  // The first change ends the idle wait at 50 ms and sets the deadline to 350; the second, at 100
  // ms, moves it to 400. That wait times out, the batch goes out, and the next idle wait counts
  // from 400 ms.
  EXPECT_EQ(s.waits(), (std::vector<Clock::duration>{watch::IDLE_WAIT, 350ms, 400ms, 400ms + watch::IDLE_WAIT}));
}

TEST(Debounce, KeepsTheFirstSeenOrderWithoutDuplicates) {
  TempDir dir;
  Script s(missing_root(dir));
  // Repeats are dropped both within a notification and across the two, and the temporary name is
  // filtered out. Order is by first sighting, not by name, so b.md stays ahead of a.md.
  s.change(0ms, {"b.md", "a.md", "b.md", ".a.md.1234abcd.tavrel-tmp", "a.md"});
  s.change(10ms, {"c/d.md", "a.md", "b.md"});
  s.close(60s);
  auto got = s.run();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].batch, batch({"b.md", "a.md", "c/d.md"}));
}

TEST(Debounce, ReportedPathsAreCanonicalisedWhenTheyExist) {
  TempDir dir;
  dir.write("repo/sub/keep.txt", "x");
  dir.write("repo/a.md", "x");
  // The root has to be canonical as well: a resolved path wouldn't lie under a root that is
  // spelled through a link.
  auto root = os::canonical(dir.at("repo"));
  ASSERT_TRUE(root.has_value());
  Script s(*root);
  // Resolved to the real file, so the detour through "sub" goes away (taken as
  // reported, util::rel_slash_path would give "sub/a.md").
  s.raw(0ms, os::FsChange{os::ChangeKind::Modified, {dir.at("repo") / "sub" / ".." / "a.md"}}).close(60s);
  auto got = s.run();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].batch, batch({"a.md"}));
}

TEST(WatchFilter, DropsTheRootGitFolderDependencyAndBuildFoldersAndTemporaries) {
  // The rules the rows pin down: .git counts only at the root, target, node_modules and
  // DerivedData count as a whole path component at any depth with exact case, and the temporary
  // suffix counts only on the last component. That is why "x.tavrel-tmp/y" is kept.
  struct Case {
    const char* rel;
    bool dropped;
  } cases[] = {
      {".git", true},
      {".git/index", true},
      {".git/refs/heads/main", true},
      {".gitignore", false},
      {".github/x.yml", false},
      {"sub/.git/index", false},
      {"target", true},
      {"src/target/x.o", true},
      {"a/node_modules/b", true},
      {"node_modules", true},
      {"ios/DerivedData/x", true},
      {"a/DerivedData", true},
      {"targets/x", false},
      {"Target/x", false},
      {"node_modules2/x", false},
      {"derivedData/x", false},
      {".plans/features/.FEAT-x.md.0a1b2c3d.tavrel-tmp", true},
      {"x.tavrel-tmp", true},
      {"x.tavrel-tmp/y", false},
      {".plans/features/FEAT-x.md", false},
  };
  TempDir dir;
  for (const auto& c : cases) {
    EXPECT_EQ(watch::is_ignored(c.rel), c.dropped) << c.rel;
    // The same through the loop, from a full path.
    Script s(missing_root(dir));
    // The root doesn't exist, so the loop has to strip it from the full path and arrive at the
    // same relative path that is_ignored was given above.
    s.change(0ms, {c.rel}).close(60s);
    auto got = s.run();
    if (c.dropped) {
      EXPECT_TRUE(got.empty()) << c.rel;
    } else {
      ASSERT_EQ(got.size(), 1u) << c.rel;
      EXPECT_EQ(got[0].batch, batch({c.rel}));
    }
  }
}

TEST(WatchFilter, WholeFoldersAreIgnoredOnlyWhenNothingInsideCanMatter) {
  // Stricter than is_ignored, since a whole folder is written off here. "x.tavrel-tmp" is ignored
  // as a file name, but as a folder it could hold files that are reported, so it must not be
  // skipped. The empty path, the root itself, isn't skipped either.
  struct Case {
    const char* rel;
    bool ignored;
  } cases[] = {
      {".git", true},
      {".git/refs", true},
      {"a/node_modules", true},
      {"target", true},
      {"ios/DerivedData", true},
      {"sub/.git", false},
      {".github", false},
      {"x.tavrel-tmp", false},
      {"targets", false},
      {".plans/features", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(watch::is_ignored_tree(c.rel), c.ignored) << c.rel;
}

// ------------------------------------------------------------------ the batch queue and callback

TEST(ChangedPathBatches, TheCallbackQueuesEachBatchAndThenWakesTheGui) {
  watch::BatchQueue queue;
  // Holds the queue's length at each wake-up. The values 1 and 2 show that a batch is in the list
  // before the GUI is woken; the other way round, the GUI could find nothing and not be told
  // again.
  std::vector<std::size_t> queued_when_woken;
  auto callback = watch::queue_batches(
      [&] {
        auto locked = queue.lock();  // not held by the callback any more
        queued_when_woken.push_back(locked->size());
      },
      queue);
  callback(batch({"a.md"}));
  callback(batch({"b.md", "c.md"}));
  EXPECT_EQ(queued_when_woken, (std::vector<std::size_t>{1, 2}));
  EXPECT_EQ(queue.take_all(), (std::vector<ChangeBatch>{batch({"a.md"}), batch({"b.md", "c.md"})}));
  // Taking the batches empties the list, so a batch is handed out once.
  EXPECT_TRUE(queue.take_all().empty());
}

TEST(ChangedPathBatches, APoisonedQueueDropsTheBatchButStillWakesTheGui) {
  watch::BatchQueue queue;
  // The guard is destroyed while the exception unwinds, and that marks the queue as poisoned for
  // later users.
  EXPECT_THROW(
      {
        auto locked = queue.lock();
        throw std::runtime_error("the pump failed while holding the list");
      },
      std::runtime_error);
  int woken = 0;
  auto callback = watch::queue_batches([&] { ++woken; }, queue);
  callback(batch({"a.md"}));
  callback(batch({"b.md"}));
  // Both wake-ups still come although neither batch was stored, and the poisoned mark stays set
  // afterwards.
  EXPECT_EQ(woken, 2);
  EXPECT_TRUE(queue.lock().poisoned());
  EXPECT_TRUE(queue.take_all().empty());
}

TEST(ChangedPathBatches, TheProcessWideQueueIsTheDefault) {
  (void)watch::CHANGED_PATH_BATCHES.take_all();
  // The queue is shared by the whole process, so it is emptied first: batches left by another test
  // would spoil the comparison below.
  int woken = 0;
  auto callback = watch::queue_batches([&] { ++woken; });
  callback(batch({"x.md"}));
  {
    // The inner scope lets go of the lock before take_all is called on the same queue.
    auto locked = watch::lock_changed_paths();
    EXPECT_FALSE(locked.poisoned());
    EXPECT_EQ(*locked, (std::vector<ChangeBatch>{batch({"x.md"})}));
  }
  EXPECT_EQ(watch::CHANGED_PATH_BATCHES.take_all(), (std::vector<ChangeBatch>{batch({"x.md"})}));
  EXPECT_EQ(woken, 1);
}

// ------------------------------------------------------------------ real files

// Collects batches from the watcher's thread; waits are bounded.
class Collector {
 public:
  // The returned function keeps a pointer to this Collector, which must therefore outlive the
  // watcher. The tests declare it before the watcher, so it is destroyed after it, even when an
  // ASSERT leaves the test early.
  watch::ChangeCallback callback() {
    return [this](ChangeBatch b) {
      {
        // The lock covers the push alone and is released before the notify, so a woken test
        // doesn't run straight into a held mutex.
        std::lock_guard lock(mutex_);
        batches_.push_back(std::move(b));
      }
      changed_.notify_all();
    };
  }

  // Waits until every one of `rels` has appeared in some batch.
  bool wait_for(const std::vector<std::string>& rels, std::chrono::milliseconds limit = 10s) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] {
      return std::all_of(rels.begin(), rels.end(), [&](const std::string& r) { return seen_locked(r); });
    });
  }

  // Returns a copy, because the watcher's thread may still be adding to the list.
  std::vector<ChangeBatch> batches() {
    std::lock_guard lock(mutex_);
    return batches_;
  }

  // Counts batches, not mentions: a path listed twice in one batch would add one.
  std::size_t batches_holding(const std::string& rel) {
    std::lock_guard lock(mutex_);
    return std::count_if(batches_.begin(), batches_.end(),
                         [&](const ChangeBatch& b) { return util::contains_string(b.paths, rel); });
  }

 private:
  // The caller must hold mutex_. In wait_for the condition variable holds it whenever the
  // condition is evaluated; locking again here would deadlock.
  bool seen_locked(const std::string& rel) const {
    return std::any_of(batches_.begin(), batches_.end(),
                       [&](const ChangeBatch& b) { return util::contains_string(b.paths, rel); });
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<ChangeBatch> batches_;
};

// Checks each batch by itself. The same path may turn up again in a later batch, as after a second
// save.
void expect_well_formed(const std::vector<ChangeBatch>& batches) {
  for (const auto& b : batches) {
    EXPECT_FALSE(b.paths.empty());
    std::set<std::string> unique(b.paths.begin(), b.paths.end());
    EXPECT_EQ(unique.size(), b.paths.size()) << "a batch holds each path once";
    for (const auto& p : b.paths) EXPECT_EQ(p.find("tavrel-tmp"), std::string::npos) << p;
  }
}

// Writes that may still be on their way settle; used only after what a test waits for has arrived.
void let_stragglers_arrive() {
  // Three quiet periods, 900 ms, leave time for a further batch to fall due and be delivered, so
  // the counts taken afterwards would show it.
  std::this_thread::sleep_for(watch::QUIET_PERIOD * 3);
}

TEST(Watcher, AnAtomicSaveGivesOneBatchWithTheItemAndNeverTheTemporaryName) {
  TempDir dir;
  // The folder is made before the watcher starts, so its creation isn't mixed up with the save.
  dir.mkdir("repo/.plans/features");
  Collector got;
  auto w = watch::start(dir.at("repo"), got.callback());
  ASSERT_TRUE(w.has_value()) << w.error().text;
  const std::string item = ".plans/features/FEAT-x.md";
  // The atomic write goes through a temporary file that is renamed over the item. Its several
  // events must fold into one batch that names the item alone.
  ASSERT_TRUE(util::write_atomic(dir.at("repo/" + item), "---\nid: FEAT-0001\n---\n").has_value());
  ASSERT_TRUE(got.wait_for({item}));
  let_stragglers_arrive();
  EXPECT_EQ(got.batches_holding(item), 1u);

  // Saving again over the existing file gives exactly one more.
  ASSERT_TRUE(util::write_atomic(dir.at("repo/" + item), "---\nid: FEAT-0001\n---\nmore\n").has_value());
  // wait_for would return at once here, since the first save already put the item in a batch. The
  // count is polled instead, for up to 100 times 50 ms, or 5 seconds.
  for (int k = 0; k < 100 && got.batches_holding(item) < 2; ++k) std::this_thread::sleep_for(50ms);
  let_stragglers_arrive();
  EXPECT_EQ(got.batches_holding(item), 2u);
  watch::stop_watcher(*w);
  expect_well_formed(got.batches());
}

TEST(Watcher, ABurstOf300FilesArrivesInBatchesWithoutDuplicates) {
  TempDir dir;
  dir.mkdir("repo/burst");
  Collector got;
  auto w = watch::start(dir.at("repo"), got.callback());
  ASSERT_TRUE(w.has_value()) << w.error().text;
  std::vector<std::string> rels;
  for (int k = 0; k < 300; ++k) {
    rels.push_back("burst/f" + std::to_string(k) + ".md");
    ASSERT_TRUE(os::write_file(dir.at("repo/" + rels.back()), "x", false).has_value());
  }
  // The files may be spread over several batches, so the wait is for all names rather than for one
  // large batch.
  ASSERT_TRUE(got.wait_for(rels, 20s));
  watch::stop_watcher(*w);
  auto batches = got.batches();
  expect_well_formed(batches);
  // The bound is loose on purpose, as the number of batches depends on how fast the files are
  // written.
  EXPECT_LT(batches.size(), 300u) << "a burst is folded into few batches";
}

TEST(Watcher, AFolderCreatedAfterTheStartIsWatchedToo) {
  TempDir dir;
  dir.mkdir("repo");
  Collector got;
  auto w = watch::start(dir.at("repo"), got.callback());
  ASSERT_TRUE(w.has_value()) << w.error().text;
  // An inotify watch covers one folder, not its subfolders, so new folders need watches of their
  // own. "inner" follows so quickly that it may exist before "later" is watched, and it still has
  // to be reported.
  dir.mkdir("repo/later/inner");
  ASSERT_TRUE(got.wait_for({"later", "later/inner"}));
  dir.write("repo/later/inner/x.md", "x");
  EXPECT_TRUE(got.wait_for({"later/inner/x.md"}));
  watch::stop_watcher(*w);
}

TEST(Watcher, AFolderMovedInIsWatchedWithItsSubfolders) {
  TempDir dir;
  dir.mkdir("repo");
  dir.write("outside/moved/deep/old.md", "x");
  Collector got;
  auto w = watch::start(dir.at("repo"), got.callback());
  ASSERT_TRUE(w.has_value()) << w.error().text;
  // The move is a single rename, and the system sends no separate event for "deep". The watcher
  // has to look through the moved folder itself to notice changes further down.
  std::filesystem::rename(dir.at("outside/moved"), dir.at("repo/moved"));
  ASSERT_TRUE(got.wait_for({"moved"}));
  dir.write("repo/moved/deep/new.md", "x");
  EXPECT_TRUE(got.wait_for({"moved/deep/new.md"}));
  watch::stop_watcher(*w);
}

TEST(Watcher, FoldersThatExistedBeforeTheStartAreWatchedAtAnyDepth) {
  TempDir dir;
  dir.mkdir("repo/a/b/c");
  Collector got;
  auto w = watch::start(dir.at("repo"), got.callback());
  ASSERT_TRUE(w.has_value()) << w.error().text;
  // One file lies three folders down and the other beside the chain, so neither the deepest folder
  // nor the ones on the way may be left out.
  dir.write("repo/a/b/c/d.md", "x");
  dir.write("repo/a/top.md", "x");
  EXPECT_TRUE(got.wait_for({"a/b/c/d.md", "a/top.md"}));
  watch::stop_watcher(*w);
}

TEST(Watcher, AFolderMovedOutIsNoLongerReported) {
  if (os::running_under_wine())
    GTEST_SKIP() << "Wine keeps reporting a folder moved out of the watched tree under its old name; "
                    "Windows and inotify (with the watches dropped) don't";
  TempDir dir;
  dir.write("repo/leaving/x.md", "x");
  dir.mkdir("outside");
  Collector got;
  auto w = watch::start(dir.at("repo"), got.callback());
  ASSERT_TRUE(w.has_value()) << w.error().text;
  // An inotify watch follows the folder itself, not its path. Unless it is dropped, the write to
  // outside/leaving would be reported under the old name, leaving/y.md.
  std::filesystem::rename(dir.at("repo/leaving"), dir.at("outside/leaving"));
  ASSERT_TRUE(got.wait_for({"leaving"}));
  dir.write("outside/leaving/y.md", "x");
  dir.write("repo/sentinel.md", "x");  // after the write outside, so it arrives after it
  ASSERT_TRUE(got.wait_for({"sentinel.md"}));
  watch::stop_watcher(*w);
  EXPECT_EQ(got.batches_holding("leaving/y.md"), 0u);
}

TEST(Watcher, DependencyFoldersThatExistAtTheStartDontHideOtherChanges) {
  TempDir dir;
  dir.write("repo/node_modules/pkg/index.js", "x");
  dir.write("repo/app/target/debug/out.o", "x");
  dir.mkdir("repo/src");
  Collector got;
  auto w = watch::start(dir.at("repo"), got.callback());
  ASSERT_TRUE(w.has_value()) << w.error().text;
  // There is nothing to wait for after these two writes. src/a.md is written last and serves as
  // the sign that the earlier changes have been through.
  dir.write("repo/node_modules/pkg/index.js", "changed");
  dir.write("repo/app/target/debug/out.o", "changed");
  dir.write("repo/src/a.md", "x");
  ASSERT_TRUE(got.wait_for({"src/a.md"}));
  watch::stop_watcher(*w);
  for (const auto& b : got.batches())
    for (const auto& p : b.paths) EXPECT_TRUE(!watch::is_ignored(p)) << p;
}

TEST(Watcher, ChangesInTheRootGitFolderAreDropped) {
  TempDir dir;
  dir.mkdir("repo/.git/refs/heads");
  Collector got;
  auto w = watch::start(dir.at("repo"), got.callback());
  ASSERT_TRUE(w.has_value()) << w.error().text;
  dir.write("repo/.git/index", "x");
  dir.write("repo/.git/refs/heads/main", "x");
  ASSERT_TRUE(util::write_atomic(dir.at("repo/.git/HEAD"), "ref: refs/heads/main\n").has_value());
  // Begins with the same letters as .git but isn't inside it, so it has to come through.
  dir.write("repo/.gitignore", "x");
  dir.write("repo/notes.md", "x");  // after the .git writes, so it arrives after them
  ASSERT_TRUE(got.wait_for({".gitignore", "notes.md"}));
  watch::stop_watcher(*w);
  // Comparing with ".git/" including the slash keeps .gitignore out of this check.
  for (const auto& b : got.batches())
    for (const auto& p : b.paths) EXPECT_FALSE(p == ".git" || p.starts_with(".git/")) << p;
}

TEST(Watcher, StoppingWhileAChangeIsPendingDeliversNothingMore) {
  TempDir dir;
  dir.mkdir("repo");
  Collector got;
  auto w = watch::start(dir.at("repo"), got.callback());
  ASSERT_TRUE(w.has_value()) << w.error().text;
  dir.write("repo/first.md", "x");
  // The first batch proves that the watcher is running; without it, silence after the stop would
  // prove nothing.
  ASSERT_TRUE(got.wait_for({"first.md"}));
  dir.write("repo/second.md", "x");
  std::this_thread::sleep_for(100ms);  // well inside the quiet period
  watch::stop_watcher(*w);
  EXPECT_FALSE(watch::is_watching(*w));
  // Once stop_watcher has returned, no callback may run, so this number has to hold through the
  // pause that follows.
  std::size_t after_stop = got.batches().size();
  let_stragglers_arrive();
  EXPECT_EQ(got.batches().size(), after_stop);
  EXPECT_EQ(got.batches_holding("second.md"), 0u);
}

TEST(Watcher, StoppingEndsItsThreadsAndAnEmptySlotStaysEmpty) {
  TempDir dir;
  dir.mkdir("repo");
  // The callback holds a copy of the token, which turns its use count into a sign of whether the
  // callback still exists: 2 while it does, 1 once it is gone.
  auto token = std::make_shared<int>(0);
  auto w = watch::start(dir.at("repo"), [token](ChangeBatch) {});
  ASSERT_TRUE(w.has_value()) << w.error().text;
  EXPECT_TRUE(watch::is_watching(*w));
  EXPECT_EQ(token.use_count(), 2);
  watch::stop_watcher(*w);
  // The debounce thread was joined: the callback it held is gone with it.
  EXPECT_EQ(token.use_count(), 1);
  EXPECT_FALSE(watch::is_watching(*w));
  // Stopping a second time, or stopping a watcher that was never started, does nothing.
  watch::stop_watcher(*w);
  EXPECT_FALSE(watch::is_watching(*w));
  watch::stop_watcher(watch::RepoWatcher());
}

TEST(Watcher, LettingGoOfTheLastReferenceStopsItToo) {
  TempDir dir;
  dir.mkdir("repo");
  auto token = std::make_shared<int>(0);
  {
    auto w = watch::start(dir.at("repo"), [token](ChangeBatch) {});
    ASSERT_TRUE(w.has_value()) << w.error().text;
    EXPECT_EQ(token.use_count(), 2);
  }
  // The count is read right after the scope ends, so destroying the watcher has to wait for its
  // thread rather than leave it to finish later.
  EXPECT_EQ(token.use_count(), 1);
}

TEST(Watcher, OpeningAnotherRepositoryReportsOnlyTheNewOne) {
  TempDir dir;
  dir.mkdir("one");
  dir.mkdir("two");
  Collector first, second;
  auto a = watch::start(dir.at("one"), first.callback());
  ASSERT_TRUE(a.has_value()) << a.error().text;
  watch::stop_watcher(*a);
  auto b = watch::start(dir.at("two"), second.callback());
  ASSERT_TRUE(b.has_value()) << b.error().text;
  // Written after the first watcher was stopped and before new.md. Seeing new.md in the second
  // Collector is the sign that enough time has passed to check both.
  dir.write("one/old.md", "x");
  dir.write("two/new.md", "x");
  ASSERT_TRUE(second.wait_for({"new.md"}));
  watch::stop_watcher(*b);
  EXPECT_TRUE(first.batches().empty());
  EXPECT_EQ(second.batches_holding("old.md"), 0u);
}

TEST(Watcher, PathsAreRelativeToTheCanonicalRoot) {
  TempDir dir;
  dir.mkdir("repo/sub");
  Collector got;
  // The same folder, spelled with a detour.
  auto w = watch::start(dir.path() / "repo" / "sub" / "..", got.callback());
  ASSERT_TRUE(w.has_value()) << w.error().text;
  dir.write("repo/sub/a.md", "x");
  // The detour is resolved before the watch begins; a prefix taken from the root as spelled
  // wouldn't match and would give another relative path.
  EXPECT_TRUE(got.wait_for({"sub/a.md"}));
  watch::stop_watcher(*w);
}

TEST(Watcher, DeletionsAndRenamesAreReported) {
  TempDir dir;
  dir.write("repo/doomed.md", "x");
  dir.write("repo/old-name.md", "x");
  Collector got;
  auto w = watch::start(dir.at("repo"), got.callback());
  ASSERT_TRUE(w.has_value()) << w.error().text;
  ASSERT_TRUE(os::remove_file(dir.at("repo/doomed.md")));
  ASSERT_TRUE(os::rename_replace(dir.at("repo/old-name.md"), dir.at("repo/new-name.md")).has_value());
  // A rename has to report both names: the old one so that its entry can go, the new one so that
  // it can be read.
  EXPECT_TRUE(got.wait_for({"doomed.md", "old-name.md", "new-name.md"}));
  watch::stop_watcher(*w);
}

TEST(Watcher, AFolderRenamedInsideTheTreeReportsUnderItsNewName) {
  if (os::running_under_wine())
    GTEST_SKIP() << "Wine keeps reporting the subfolders of a renamed folder under their old names; "
                    "Windows and inotify (with the watches moved) report the new ones";
  TempDir dir;
  dir.write("repo/old/sub/a.md", "x");
  Collector got;
  auto w = watch::start(dir.at("repo"), got.callback());
  ASSERT_TRUE(w.has_value()) << w.error().text;
  // The watch on "sub" survives the rename but still carries its old path. It has to be renamed
  // too, or b.md would be reported as old/sub/b.md.
  std::filesystem::rename(dir.at("repo/old"), dir.at("repo/new"));
  ASSERT_TRUE(got.wait_for({"old", "new"}));
  dir.write("repo/new/sub/b.md", "x");
  ASSERT_TRUE(got.wait_for({"new/sub/b.md"}));
  watch::stop_watcher(*w);
  EXPECT_EQ(got.batches_holding("old/sub/b.md"), 0u);
}

TEST(Watcher, AMissingRootCantBeWatched) {
  TempDir dir;
  dir.write("file.txt", "x");
  // A root that is missing and one that is a plain file fail in the same way, with an error
  // instead of a watcher.
  for (const auto& root : {dir.at("missing"), dir.at("file.txt")}) {
    auto w = watch::start(root, [](ChangeBatch) {});
    ASSERT_FALSE(w.has_value()) << root;
    EXPECT_EQ(w.error().kind, Error::Kind::Message);
    EXPECT_TRUE(w.error().text.starts_with("Couldn't watch the repo: ")) << w.error().text;
    // The fixed opening must be followed by a reason, so the text has to be longer than the
    // opening alone.
    EXPECT_GT(w.error().text.size(), std::string("Couldn't watch the repo: ").size());
  }
}

}  // namespace
