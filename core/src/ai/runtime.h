// The engine's runtime and the few primitives its threads meet through:
//  - `WorkerPool`: a fixed set of named worker threads running queued tasks. Shutting it
//    down drops the tasks that never started and joins every worker.
//  - `StopFlag`: a latest-value broadcast of one boolean. It keeps the value last stored;
//    every store moves its version on, so a subscription taken earlier sees it as a change
//    whether or not anyone was listening when it happened.
//  - `OneShot`: one value handed from one side to the other; a sender dropped unsent means
//    the waiting side is cancelled.
//  - `sleep_for`: a sleep that the engine's shutdown signal ends early.
// Waits never sit on a lock another thread needs to wake them: wake-ups go through callbacks
// that only set a flag and notify.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/src/ai/http.h"

namespace ai {

// ---------------------------------------------------------------- worker pool

class WorkerPool {
 public:
  // Starts `count` workers, each named `name`; the platform's error text on failure.
  [[nodiscard]] static std::expected<std::unique_ptr<WorkerPool>, std::string> start(std::size_t count,
                                                                                     const std::string& name);
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Queues a task; false (the task dropped) once the pool is shutting down.
  bool spawn(std::function<void()> task);
  // Drops queued tasks, lets running ones finish and joins every worker. Idempotent; must
  // not be called from a worker.
  void shutdown();
  [[nodiscard]] bool on_worker_thread() const;

 private:
  WorkerPool() = default;
  void run();

  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> queue_;  // guarded by mutex_
  bool closing_ = false;                     // guarded by mutex_
  std::vector<std::thread> threads_;
  std::vector<std::thread::id> ids_;
};

// ---------------------------------------------------------------- stop flag

class StopFlag {
 public:
  // Where a reader stands: the version it has seen.
  struct Subscription {
    StopFlag* flag = nullptr;
    std::uint64_t seen = 0;
    // A store happened after this subscription was taken.
    [[nodiscard]] bool changed() const noexcept { return flag && flag->version() != seen; }
  };

  explicit StopFlag(bool value = false) : value_(value) {}
  StopFlag(const StopFlag&) = delete;
  StopFlag& operator=(const StopFlag&) = delete;

  void store(bool value);
  [[nodiscard]] bool load() const noexcept { return value_.load(std::memory_order_acquire); }
  [[nodiscard]] std::uint64_t version() const noexcept { return version_.load(std::memory_order_acquire); }
  [[nodiscard]] Subscription subscribe() noexcept { return Subscription{this, version()}; }

  // `wake` runs after every later store (on the storing thread). `forget` returns only
  // after a running `wake` ended. `wake` must not call into this flag's watchers.
  [[nodiscard]] std::uint64_t on_change(std::function<void()> wake);
  void forget(std::uint64_t id);

 private:
  std::atomic<bool> value_;
  std::atomic<std::uint64_t> version_{0};
  std::mutex watchers_mutex_;
  std::map<std::uint64_t, std::function<void()>> watchers_;  // guarded by watchers_mutex_
  std::uint64_t next_watcher_ = 1;                           // guarded by watchers_mutex_
};

// Registers `wake` on a flag for the life of the guard.
class StopWatch {
 public:
  StopWatch(StopFlag& flag, std::function<void()> wake) : flag_(&flag), id_(flag.on_change(std::move(wake))) {}
  ~StopWatch() { flag_->forget(id_); }
  StopWatch(const StopWatch&) = delete;
  StopWatch& operator=(const StopWatch&) = delete;

 private:
  StopFlag* flag_;
  std::uint64_t id_;
};

// ---------------------------------------------------------------- one-shot channel

template <class T>
struct OneShotState {
  std::mutex mutex;
  std::condition_variable ready;
  std::optional<T> value;      // guarded by mutex
  bool sender_alive = true;    // guarded by mutex
  bool receiver_alive = true;  // guarded by mutex
  bool interrupted = false;    // guarded by mutex
};

template <class T>
class OneShotSender {
 public:
  OneShotSender() = default;
  explicit OneShotSender(std::shared_ptr<OneShotState<T>> state) : state_(std::move(state)) {}
  OneShotSender(OneShotSender&&) noexcept = default;
  OneShotSender& operator=(OneShotSender&& other) noexcept {
    drop();
    state_ = std::move(other.state_);
    return *this;
  }
  OneShotSender(const OneShotSender&) = delete;
  OneShotSender& operator=(const OneShotSender&) = delete;
  ~OneShotSender() { drop(); }

  // False when the receiving side is already gone; the value is then dropped.
  bool send(T value) {
    if (!state_) return false;
    bool delivered = false;
    {
      std::lock_guard lock(state_->mutex);
      if (state_->receiver_alive) {
        state_->value = std::move(value);
        delivered = true;
      }
      state_->sender_alive = false;
    }
    state_->ready.notify_all();
    state_.reset();
    return delivered;
  }

 private:
  void drop() noexcept {
    if (!state_) return;
    {
      std::lock_guard lock(state_->mutex);
      state_->sender_alive = false;
    }
    state_->ready.notify_all();
    state_.reset();
  }
  std::shared_ptr<OneShotState<T>> state_;
};

enum class OneShotEnd { Value, Dropped, Interrupted };

template <class T>
class OneShotReceiver {
 public:
  explicit OneShotReceiver(std::shared_ptr<OneShotState<T>> state) : state_(std::move(state)) {}
  OneShotReceiver(OneShotReceiver&&) noexcept = default;
  OneShotReceiver(const OneShotReceiver&) = delete;
  OneShotReceiver& operator=(const OneShotReceiver&) = delete;
  ~OneShotReceiver() {
    if (!state_) return;
    std::lock_guard lock(state_->mutex);
    state_->receiver_alive = false;
  }

  // Ends a wait in progress (and every later one); safe from any thread.
  void interrupt() const {
    {
      std::lock_guard lock(state_->mutex);
      state_->interrupted = true;
    }
    state_->ready.notify_all();
  }

  // Waits for the value, the sender's drop or an interrupt. A value already sent wins.
  [[nodiscard]] std::pair<OneShotEnd, std::optional<T>> wait() {
    std::unique_lock lock(state_->mutex);
    state_->ready.wait(lock, [&] { return state_->value || !state_->sender_alive || state_->interrupted; });
    if (state_->value) return {OneShotEnd::Value, std::exchange(state_->value, std::nullopt)};
    if (!state_->sender_alive) return {OneShotEnd::Dropped, std::nullopt};
    return {OneShotEnd::Interrupted, std::nullopt};
  }

 private:
  std::shared_ptr<OneShotState<T>> state_;
};

template <class T>
[[nodiscard]] std::pair<OneShotSender<T>, OneShotReceiver<T>> one_shot() {
  auto state = std::make_shared<OneShotState<T>>();
  return {OneShotSender<T>(state), OneShotReceiver<T>(state)};
}

// ---------------------------------------------------------------- sleeping

// Sleeps for `duration` or until `abort` triggers, whichever is first; true when the whole
// time passed.
bool sleep_for(std::chrono::milliseconds duration, const http::Abort& abort);

}  // namespace ai
