// Small concurrency primitives shared by the core's background threads:
//  - `Channel`: an unbounded multi-producer queue with one receiver. It closes when
//    the last `Sender` goes away; a receive can wait up to an instant.
//  - `Guarded`: a value behind a mutex that remembers whether a holder left by an
//    exception (the lock is then "poisoned" for everyone after).
//  - `BatchList`: a guarded list used by one discipline only: producers push one
//    item at a time, the consumer takes the whole list at once.
// Header-only and generic: nothing here knows about files or windows. The
// namespace is `conc`, not `sync`, because POSIX declares a global sync().
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace conc {

// ---------------------------------------------------------------- channel

template <class T>
struct Received {
  enum class Kind { Value, TimedOut, Closed };
  Kind kind = Kind::Closed;
  std::optional<T> value;  // set exactly when kind is Value

  [[nodiscard]] static Received of(T v) { return Received{Kind::Value, std::move(v)}; }
  [[nodiscard]] static Received timed_out() { return Received{Kind::TimedOut, std::nullopt}; }
  [[nodiscard]] static Received closed() { return Received{Kind::Closed, std::nullopt}; }
};

namespace detail {

template <class T>
struct ChannelState {
  std::mutex mutex;
  std::condition_variable ready;
  std::deque<T> queue;
  std::size_t senders = 0;
  bool receiver_alive = true;
};

}  // namespace detail

template <class T>
class Receiver;

// One producing end. Copies are further producers; the channel closes when the
// last one is destroyed. Sending never blocks.
template <class T>
class Sender {
 public:
  Sender() = default;
  Sender(const Sender& other) : state_(other.state_) { attach(); }
  Sender(Sender&& other) noexcept : state_(std::move(other.state_)) {}
  Sender& operator=(Sender other) noexcept {
    std::swap(state_, other.state_);
    return *this;
  }
  ~Sender() { detach(); }

  // False when the receiver is gone; the value is then dropped.
  bool send(T value) const {
    if (!state_) return false;
    {
      std::lock_guard lock(state_->mutex);
      if (!state_->receiver_alive) return false;
      state_->queue.push_back(std::move(value));
    }
    state_->ready.notify_one();
    return true;
  }

  [[nodiscard]] bool connected() const noexcept { return state_ != nullptr; }

 private:
  template <class U>
  friend std::pair<Sender<U>, Receiver<U>> channel();

  explicit Sender(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) { attach(); }

  void attach() {
    if (!state_) return;
    std::lock_guard lock(state_->mutex);
    ++state_->senders;
  }
  void detach() noexcept {
    if (!state_) return;
    bool closed = false;
    {
      std::lock_guard lock(state_->mutex);
      closed = --state_->senders == 0;
    }
    if (closed) state_->ready.notify_all();
    state_.reset();
  }

  std::shared_ptr<detail::ChannelState<T>> state_;
};

// The one consuming end. Messages sent before the channel closed are still
// received, in order, before it reports Closed.
template <class T>
class Receiver {
 public:
  using Clock = std::chrono::steady_clock;

  Receiver() = default;
  Receiver(Receiver&&) noexcept = default;
  Receiver& operator=(Receiver&& other) noexcept {
    release();
    state_ = std::move(other.state_);
    return *this;
  }
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;
  ~Receiver() { release(); }

  // Waits up to `deadline`. A message already waiting wins over a deadline that
  // has passed, and a closed channel wins over the deadline too.
  [[nodiscard]] Received<T> receive_until(Clock::time_point deadline) { return wait(deadline); }
  // Waits for a message or the channel's end, however long it takes.
  [[nodiscard]] Received<T> receive() { return wait(std::nullopt); }
  [[nodiscard]] Received<T> try_receive() { return wait(Clock::time_point::min()); }

 private:
  template <class U>
  friend std::pair<Sender<U>, Receiver<U>> channel();

  explicit Receiver(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {}

  // No time_point::max() stand-in for "forever": some condition variables add it
  // to another clock's now and overflow.
  Received<T> wait(std::optional<Clock::time_point> deadline) {
    if (!state_) return Received<T>::closed();
    std::unique_lock lock(state_->mutex);
    for (;;) {
      if (!state_->queue.empty()) {
        T v = std::move(state_->queue.front());
        state_->queue.pop_front();
        return Received<T>::of(std::move(v));
      }
      if (state_->senders == 0) return Received<T>::closed();
      if (!deadline) {
        state_->ready.wait(lock);
      } else if (Clock::now() >= *deadline || state_->ready.wait_until(lock, *deadline) == std::cv_status::timeout) {
        if (!state_->queue.empty() || state_->senders == 0) continue;
        return Received<T>::timed_out();
      }
    }
  }

  void release() noexcept {
    if (!state_) return;
    std::deque<T> dropped;  // destroyed outside the lock, after the state may be gone
    {
      std::lock_guard lock(state_->mutex);
      state_->receiver_alive = false;
      dropped.swap(state_->queue);
    }
    state_.reset();
  }

  std::shared_ptr<detail::ChannelState<T>> state_;
};

template <class T>
[[nodiscard]] std::pair<Sender<T>, Receiver<T>> channel() {
  auto state = std::make_shared<detail::ChannelState<T>>();
  Receiver<T> rx(state);
  Sender<T> tx(std::move(state));
  return {std::move(tx), std::move(rx)};
}

// ---------------------------------------------------------------- guarded value

template <class T>
class Guarded {
 public:
  // Holds the lock for its lifetime. When it is destroyed by an exception passing
  // through the holder, the value may be half-changed: every later lock says so.
  class Locked {
   public:
    Locked(Locked&& other) noexcept
        : owner_(std::exchange(other.owner_, nullptr)),
          lock_(std::move(other.lock_)),
          unwinding_(other.unwinding_),
          was_poisoned_(other.was_poisoned_) {}
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;
    Locked& operator=(Locked&&) = delete;
    ~Locked() {
      if (owner_ && std::uncaught_exceptions() > unwinding_) owner_->poisoned_ = true;
    }

    [[nodiscard]] bool poisoned() const noexcept { return was_poisoned_; }
    T& operator*() noexcept { return owner_->value_; }
    T* operator->() noexcept { return &owner_->value_; }

   private:
    friend class Guarded;
    explicit Locked(Guarded& owner)
        : owner_(&owner), lock_(owner.mutex_), unwinding_(std::uncaught_exceptions()), was_poisoned_(owner.poisoned_) {}

    Guarded* owner_;
    std::unique_lock<std::mutex> lock_;
    int unwinding_;
    bool was_poisoned_ = false;
  };

  Guarded() = default;
  explicit Guarded(T value) : value_(std::move(value)) {}
  Guarded(const Guarded&) = delete;
  Guarded& operator=(const Guarded&) = delete;

  [[nodiscard]] Locked lock() { return Locked(*this); }

 private:
  std::mutex mutex_;
  bool poisoned_ = false;  // guarded by mutex_
  T value_;
};

// ---------------------------------------------------------------- batch list

template <class T>
class BatchList {
 public:
  // Appends one item; false (the item dropped) when the list is poisoned.
  bool push(T item) {
    auto locked = list_.lock();
    if (locked.poisoned()) return false;
    locked->push_back(std::move(item));
    return true;
  }

  // Everything pushed so far, leaving the list empty; nothing when poisoned.
  [[nodiscard]] std::vector<T> take_all() {
    auto locked = list_.lock();
    if (locked.poisoned()) return {};
    return std::exchange(*locked, std::vector<T>());
  }

  // The raw lock, for callers that decide themselves what a poisoned list means.
  [[nodiscard]] typename Guarded<std::vector<T>>::Locked lock() { return list_.lock(); }

 private:
  Guarded<std::vector<T>> list_;
};

}  // namespace conc
