/*
 * Tests three helpers for sharing data between threads: a channel with copyable senders and one
 * receiver, a Guarded value whose lock tells whether an earlier holder failed, and a BatchList
 * that is filled one value at a time and emptied whole. A receiver gets queued values first, then
 * Closed once no sender is left, and TimedOut when neither applies and no time remains. BatchList
 * hands out a lock that is poisoned in the same way as that of Guarded. The threaded tests give
 * every value a distinct number, so a loss or a repeat shows after sorting.
 */
#include "core/src/base/sync.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using Kind = conc::Received<int>::Kind;

TEST(Channel, DeliversInOrderThenReportsClosedWhenTheLastSenderGoes) {
  auto [tx, rx] = conc::channel<int>();
  {
    // The copy counts as a sender of its own, and its end at the closing brace must not close the
    // channel while tx lives.
    conc::Sender<int> second = tx;
    EXPECT_TRUE(tx.send(1));
    EXPECT_TRUE(second.send(2));
  }
  // tx is then moved into a local that dies at once, which ends the last sender before the test
  // does.
  EXPECT_TRUE(tx.send(3));
  { auto gone = std::move(tx); }
  for (int want : {1, 2, 3}) {
    auto got = rx.receive();
    ASSERT_EQ(got.kind, Kind::Value);
    EXPECT_EQ(*got.value, want);
  }
  // Closed comes only after the queued values are used up, and it stays: the second call gets it
  // too.
  EXPECT_EQ(rx.receive().kind, Kind::Closed);
  EXPECT_EQ(rx.try_receive().kind, Kind::Closed);
}

TEST(Channel, AWaitingMessageWinsOverADeadlineThatHasPassed) {
  auto [tx, rx] = conc::channel<int>();
  ASSERT_TRUE(tx.send(7));
  // No time is left to wait, so the 7 can only arrive if the queue is looked at before the clock.
  auto got = rx.receive_until(Clock::now() - std::chrono::hours(1));
  ASSERT_EQ(got.kind, Kind::Value);
  EXPECT_EQ(*got.value, 7);
  EXPECT_EQ(rx.receive_until(Clock::now() - std::chrono::hours(1)).kind, Kind::TimedOut);
  // try_receive has no result kind of its own for an empty open channel: it says TimedOut.
  EXPECT_EQ(rx.try_receive().kind, Kind::TimedOut);
}

TEST(Channel, AClosedChannelWinsOverAPassedDeadline) {
  auto [tx, rx] = conc::channel<int>();
  { auto gone = std::move(tx); }
  // A caller that tries again after each TimedOut would never finish if a passed deadline hid the
  // closing.
  EXPECT_EQ(rx.receive_until(Clock::now() - std::chrono::seconds(1)).kind, Kind::Closed);
}

TEST(Channel, ADeadlineInTheFutureRunsOut) {
  auto [tx, rx] = conc::channel<int>();
  auto got = rx.receive_until(Clock::now() + std::chrono::milliseconds(20));
  EXPECT_EQ(got.kind, Kind::TimedOut);
  // value is empty without a message, so kind has to be checked before value is read.
  EXPECT_FALSE(got.value.has_value());
}

TEST(Channel, SendingAfterTheReceiverIsGoneDropsTheValue) {
  auto [tx, rx] = conc::channel<std::string>();
  { auto gone = std::move(rx); }
  EXPECT_FALSE(tx.send("lost"));
  // A default-made sender belongs to no channel; sending through it returns false, just as when
  // the receiver is gone.
  conc::Sender<std::string> unconnected;
  EXPECT_FALSE(unconnected.connected());
  EXPECT_FALSE(unconnected.send("nowhere"));
}

TEST(Channel, AWaitingReceiverWakesWhenTheLastSenderGoes) {
  auto [tx, rx] = conc::channel<int>();
  // The thread owns the only sender, so receive must return whether the closing comes before or
  // during the wait.
  std::thread closer([sender = std::move(tx)]() mutable { auto gone = std::move(sender); });
  // Without a deadline this only returns because the sender went away.
  EXPECT_EQ(rx.receive().kind, Kind::Closed);
  closer.join();
}

TEST(Channel, ManyProducersLoseNothing) {
  auto [tx, rx] = conc::channel<int>();
  // Producer p sends p * 2000 + i, so a value names its origin: 4321 / 2000 = 2 is producer 2, at
  // i = 321.
  constexpr int PRODUCERS = 8, EACH = 2000;
  std::vector<std::thread> threads;
  for (int p = 0; p < PRODUCERS; ++p) {
    // Each thread holds its own copy of the sender. tx itself is dropped after this loop, because
    // the receiving loop ends only on Closed and would otherwise wait for ever.
    threads.emplace_back([p, sender = tx] {
      for (int i = 0; i < EACH; ++i) sender.send(p * EACH + i);
    });
  }
  { auto gone = std::move(tx); }
  std::vector<int> got;
  std::vector<int> last(PRODUCERS, -1);
  for (;;) {
    auto r = rx.receive();
    if (r.kind == Kind::Closed) break;
    ASSERT_EQ(r.kind, Kind::Value);
    int p = *r.value / EACH;
    EXPECT_GT(*r.value, last[p]) << "one producer's values arrive in the order sent";
    last[p] = *r.value;
    got.push_back(*r.value);
  }
  for (auto& t : threads) t.join();
  ASSERT_EQ(got.size(), static_cast<std::size_t>(PRODUCERS * EACH));
  std::sort(got.begin(), got.end());
  // With the size already checked, index and value agree throughout only if each number arrived
  // exactly once.
  for (int i = 0; i < PRODUCERS * EACH; ++i) ASSERT_EQ(got[i], i);
}

TEST(Guarded, AnExceptionThroughTheHolderPoisonsEveryLaterLock) {
  conc::Guarded<int> g(1);
  {
    auto locked = g.lock();
    EXPECT_FALSE(locked.poisoned());
    *locked = 2;
  }
  // Changing the value and leaving the scope normally doesn't poison it.
  EXPECT_FALSE(g.lock().poisoned());
  EXPECT_THROW(
      {
        auto locked = g.lock();
        *locked = 3;
        throw std::runtime_error("holder failed");
      },
      std::runtime_error);
  // The unwinding released the lock as well as poisoning the value, so this call gets through and
  // reports the failure by its flag, not by throwing.
  auto after = g.lock();
  EXPECT_TRUE(after.poisoned());
  EXPECT_EQ(*after, 3) << "the value is still there, as the failing holder left it";
}

TEST(Guarded, AMovedLockStillSaysTheValueIsPoisoned) {
  conc::Guarded<int> g(0);
  EXPECT_THROW(
      {
        auto locked = g.lock();
        throw std::runtime_error("holder failed");
      },
      std::runtime_error);
  auto locked = g.lock();
  ASSERT_TRUE(locked.poisoned());
  // The flag has to travel with the lock, or passing a lock on would hide that the value may be
  // half changed.
  auto moved = std::move(locked);
  EXPECT_TRUE(moved.poisoned());
}

TEST(Guarded, ALockTakenWhileAnotherExceptionUnwindsIsNotBlamedForIt) {
  conc::Guarded<int> g(0);
  struct LocksInDestructor {
    conc::Guarded<int>& g;
    // An exception is already under way when this lock is taken. Only one that starts while the
    // lock is held may poison the value.
    ~LocksInDestructor() { *g.lock() += 1; }
  };
  EXPECT_THROW(
      {
        LocksInDestructor l{g};
        throw std::runtime_error("unrelated");
      },
      std::runtime_error);
  auto locked = g.lock();
  EXPECT_FALSE(locked.poisoned());
  EXPECT_EQ(*locked, 1);
}

TEST(BatchList, PushesOneAtATimeAndTakesAll) {
  conc::BatchList<std::string> list;
  EXPECT_TRUE(list.take_all().empty());
  EXPECT_TRUE(list.push("a"));
  EXPECT_TRUE(list.push("b"));
  EXPECT_EQ(list.take_all(), (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(list.take_all().empty());
  EXPECT_TRUE(list.push("c"));
  EXPECT_EQ(list.take_all(), (std::vector<std::string>{"c"}));
}

TEST(BatchList, APoisonedListDropsPushesAndGivesNothing) {
  conc::BatchList<int> list;
  ASSERT_TRUE(list.push(1));
  EXPECT_THROW(
      {
        auto locked = list.lock();
        throw std::runtime_error("holder failed");
      },
      std::runtime_error);
  EXPECT_FALSE(list.push(2));
  // The 1 that was pushed before the failure is held back too.
  EXPECT_TRUE(list.take_all().empty());
  EXPECT_TRUE(list.lock().poisoned());
}

TEST(BatchList, ConcurrentPushesAllArrive) {
  conc::BatchList<int> list;
  std::vector<std::thread> threads;
  for (int p = 0; p < 4; ++p)
    threads.emplace_back([&list, p] {
      for (int i = 0; i < 500; ++i) list.push(p * 500 + i);
    });
  std::vector<int> got;
  // Taking runs alongside the pushing, so batches vary in size and may be empty. A lost push would
  // keep this loop from ending.
  while (got.size() < 2000) {
    auto some = list.take_all();
    got.insert(got.end(), some.begin(), some.end());
    if (some.empty()) std::this_thread::yield();
  }
  for (auto& t : threads) t.join();
  std::sort(got.begin(), got.end());
  for (int i = 0; i < 2000; ++i) ASSERT_EQ(got[i], i);
}

}  // namespace
