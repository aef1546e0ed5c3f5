/*
 * Checks the numbering of the UiEvent alternatives, which batches of changed paths call for a
 * reload, and how run_pump works through what is pending: layout, composer height, batches, then
 * events. PumpFixture holds the four inputs that run_pump reads and resets. Recorder takes the
 * program's place and notes each call as a string, so one comparison covers both the calls and
 * their order.
 */
#include "windows/src/shell/ui_event.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

using shell::UiEvent;
namespace ev = shell::ui_event;

// Records what the pump hands over, in order; can queue more work while handling.
class Recorder : public shell::PumpTarget {
 public:
  // Keeps only a reference, so the queue must outlive the recorder.
  explicit Recorder(shell::UiEventQueue& queue) : queue_(queue) {}
  std::vector<std::string> calls;
  bool queue_on_first_command = false;

  void layout() override { calls.push_back("layout"); }
  void set_composer_height(std::int32_t h, bool save) override {
    calls.push_back("composer " + std::to_string(h) + (save ? " saved" : ""));
  }
  void reload_documents() override { calls.push_back("reload"); }
  void handle(UiEvent event) override {
    // The event's number in the variant goes into the text, so the expected strings depend on the
    // order of the alternatives: "event 4 1002" is Command 1002.
    calls.push_back("event " + std::to_string(event.index()));
    if (auto* c = std::get_if<ev::Command>(&event)) {
      calls.back() += " " + std::to_string(c->id);
      if (queue_on_first_command) {
        // Cleared before the push, so only the first command queues extra work.
        queue_on_first_command = false;
        queue_.push(ev::SplitterReleased{194});
      }
    }
  }

 private:
  shell::UiEventQueue& queue_;
};

TEST(UiEvent, VariantNumbersFollowTheFixedOrder) {
  EXPECT_EQ(UiEvent(ev::WebViewEnvironment{}).index(), 0u);
  EXPECT_EQ(UiEvent(ev::WebViewController{}).index(), 1u);
  EXPECT_EQ(UiEvent(ev::WebMessage{}).index(), 2u);
  EXPECT_EQ(UiEvent(ev::ScriptResult{}).index(), 3u);
  EXPECT_EQ(UiEvent(ev::Command{}).index(), 4u);
  EXPECT_EQ(UiEvent(ev::CloseTab{}).index(), 5u);
  EXPECT_EQ(UiEvent(ev::Dropped{}).index(), 6u);
  EXPECT_EQ(UiEvent(ev::EditorPaste{}).index(), 7u);
  EXPECT_EQ(UiEvent(ev::SplitterMoved{}).index(), 8u);
  EXPECT_EQ(UiEvent(ev::SplitterReleased{}).index(), 9u);
  EXPECT_EQ(UiEvent(ev::SplitterReset{}).index(), 10u);
  EXPECT_EQ(UiEvent(ev::SplitterNudged{}).index(), 11u);
  EXPECT_EQ(UiEvent(ev::ApplyReview{}).index(), 12u);
  // The size makes a newly added alternative fail here until it has its own line above.
  EXPECT_EQ(std::variant_size_v<UiEvent>, 13u);
}

TEST(UiEvent, BatchesOutsideGitReload) {
  struct Case {
    std::vector<std::string> paths;
    bool reload;
  };
  // Only paths that start with exactly ".git/" are ignored, and one other path is enough for a
  // reload. ".git" without the slash, ".GIT/config" and "a/.git/x" therefore all count as outside.
  const Case cases[] = {
      {{".git/index", ".git/HEAD"}, false},
      {{".git/index", "spec.md"}, true},
      {{".gitignore"}, true},
      {{".git"}, true},
      {{".GIT/config"}, true},
      {{".git/"}, false},
      {{"a/.git/x"}, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(shell::batch_needs_reload({c.paths}), c.reload) << c.paths.front();
  }
}

// Members are built in the order they are declared, so queue has to stand before target, which
// refers to it. A composer value of -1 means that no height is waiting.
struct PumpFixture : ::testing::Test {
  bool layout_pending = false;
  std::atomic<std::int32_t> composer{-1};
  watch::BatchQueue batches;
  shell::UiEventQueue queue;
  Recorder target{queue};
  void run() { shell::run_pump({layout_pending, composer, batches, queue}, target); }
};

TEST_F(PumpFixture, RunsEveryKindOfWorkInItsOrder) {
  // Queued first, but events come last.
  queue.push(ev::Command{1002});
  queue.push(ev::SplitterMoved{190, 300});
  ASSERT_TRUE(batches.push({{".git/index", ".git/HEAD"}}));
  ASSERT_TRUE(batches.push({{".git/index", "spec.md"}}));
  ASSERT_TRUE(batches.push({{".gitignore"}}));
  composer = 200;
  layout_pending = true;
  run();
  // Three batches give two reloads: the first lies wholly inside .git/ and is dropped. Batches
  // aren't merged, so each of the others reloads by itself.
  EXPECT_EQ(target.calls,
            (std::vector<std::string>{"layout", "composer 200 saved", "reload", "reload", "event 4 1002", "event 8"}));
  EXPECT_FALSE(layout_pending);
  EXPECT_EQ(composer.load(), -1);
  EXPECT_TRUE(batches.take_all().empty());
  EXPECT_EQ(queue.size(), 0u);
}

TEST_F(PumpFixture, EachReloadingBatchIsNamedJustBeforeItsOwnReload) {
  struct Noting : Recorder {
    using Recorder::Recorder;
    // Recorder doesn't override this call, so the other tests see no notes. The paths arrive
    // unfiltered: .git/HEAD is named because a.md shares its batch.
    void note_changes(const std::vector<std::string>& paths) override {
      std::string line = "note";
      for (const auto& p : paths) line += " " + p;
      calls.push_back(line);
    }
  };
  Noting noting{queue};
  ASSERT_TRUE(batches.push({{".git/index"}}));
  ASSERT_TRUE(batches.push({{"a.md", ".git/HEAD"}}));
  ASSERT_TRUE(batches.push({{"b.md"}}));
  shell::run_pump({layout_pending, composer, batches, queue}, noting);
  EXPECT_EQ(noting.calls, (std::vector<std::string>{"note a.md .git/HEAD", "reload", "note b.md", "reload"}));
}

TEST_F(PumpFixture, NothingPendingDoesNothing) {
  run();
  EXPECT_TRUE(target.calls.empty());
  EXPECT_EQ(composer.load(), -1);
}

TEST_F(PumpFixture, OnlyTheLatestComposerHeightCounts) {
  composer = 150;
  composer = 90;  // a newer request overwrites one not yet taken
  run();
  EXPECT_EQ(target.calls, (std::vector<std::string>{"composer 90 saved"}));
  target.calls.clear();
  // Only -1 stands for no request, so a pump that tested for a positive height would lose this
  // one.
  composer = 0;  // 0 is a height too (the clamp makes it 56 later)
  run();
  EXPECT_EQ(target.calls, (std::vector<std::string>{"composer 0 saved"}));
}

TEST_F(PumpFixture, EventsQueuedByAHandlerRunInTheSameRun) {
  target.queue_on_first_command = true;
  queue.push(ev::Command{1310});
  queue.push(ev::Command{1007});
  run();
  // The handler's event goes to the end of the queue, behind 1007, and the pump goes on until the
  // queue is empty.
  EXPECT_EQ(target.calls, (std::vector<std::string>{"event 4 1310", "event 4 1007", "event 9"}));
}

TEST_F(PumpFixture, PoisonedBatchesAreSkippedAndEventsStillRun) {
  ASSERT_TRUE(batches.push({{"spec.md"}}));
  try {
    // The exception leaves the block while the lock is held, which poisons the batch queue. The
    // spec.md batch would otherwise have caused a reload, so the missing "reload" shows that it
    // was skipped.
    auto locked = batches.lock();
    throw std::runtime_error("a holder fails");
  } catch (const std::runtime_error&) {
  }
  queue.push(ev::Command{1002});
  run();
  EXPECT_EQ(target.calls, (std::vector<std::string>{"event 4 1002"}));
}

}  // namespace
