/*
 * Moves queued tasks to worker threads, wakes whoever watches the stop flag, and sleeps in a way
 * an abort can cut short. Workers block on one condition variable and leave as soon as the pool is
 * closing. Tasks run without the pool's lock, while watcher callbacks run under the watchers' lock
 * and must stay short.
 */
#include "core/src/ai/runtime.h"

#include <algorithm>

#include "core/src/os/os.h"

namespace ai {

std::expected<std::unique_ptr<WorkerPool>, std::string> WorkerPool::start(std::size_t count, const std::string& name) {
  std::unique_ptr<WorkerPool> pool(new WorkerPool());
  for (std::size_t i = 0; i < count; ++i) {
    auto started = os::start_thread(name, [p = pool.get()] { p->run(); });
    if (!started) {
      // If the third thread fails to start, the two already running are joined before the error is
      // returned.
      pool->shutdown();
      return std::unexpected(os::describe(started.error()));
    }
    // Ids are kept apart from the threads because shutdown empties `threads_`, and
    // on_worker_thread must still recognise a worker that was detached.
    pool->ids_.push_back(started->get_id());
    pool->threads_.push_back(std::move(*started));
  }
  return pool;
}

WorkerPool::~WorkerPool() {
  shutdown();
}

bool WorkerPool::spawn(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    if (closing_) return false;
    queue_.push_back(std::move(task));
  }
  ready_.notify_one();
  return true;
}

void WorkerPool::shutdown() {
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard lock(mutex_);
    closing_ = true;
    dropped.swap(queue_);
  }
  ready_.notify_all();
  dropped.clear();  // the tasks' captures let go outside the lock
  for (auto& t : threads_) {
    // A worker can't wait for itself; it ends right after its task returns.
    if (t.get_id() == std::this_thread::get_id()) {
      t.detach();
    } else if (t.joinable()) {
      t.join();
    }
  }
  threads_.clear();
}

bool WorkerPool::on_worker_thread() const {
  return std::find(ids_.begin(), ids_.end(), std::this_thread::get_id()) != ids_.end();
}

void WorkerPool::run() {
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock lock(mutex_);
      ready_.wait(lock, [&] { return closing_ || !queue_.empty(); });
      // Closing is tested before the queue is touched: shutdown has emptied it by then, and
      // front() on an empty queue is undefined.
      if (closing_) return;
      task = std::move(queue_.front());
      queue_.pop_front();
    }
    task();
  }
}

void StopFlag::store(bool value) {
  // Value first, then the version: a reader that sees the new version also sees the value.
  value_.store(value, std::memory_order_release);
  version_.fetch_add(1, std::memory_order_acq_rel);
  std::lock_guard lock(watchers_mutex_);
  for (auto& [id, wake] : watchers_) wake();
}

std::uint64_t StopFlag::on_change(std::function<void()> wake) {
  std::lock_guard lock(watchers_mutex_);
  std::uint64_t id = next_watcher_++;
  watchers_.emplace(id, std::move(wake));
  return id;
}

void StopFlag::forget(std::uint64_t id) {
  std::lock_guard lock(watchers_mutex_);
  watchers_.erase(id);
}

bool sleep_for(std::chrono::milliseconds duration, const http::Abort& abort) {
  struct Waiter {
    std::mutex mutex;
    std::condition_variable cv;
    bool woken = false;
  };
  // Shared with the callback, so the mutex and condition variable live as long as either side uses
  // them.
  auto waiter = std::make_shared<Waiter>();
  std::uint64_t id = abort.on_trigger([waiter] {
    {
      std::lock_guard lock(waiter->mutex);
      waiter->woken = true;
    }
    waiter->cv.notify_all();
  });
  bool full = false;
  {
    std::unique_lock lock(waiter->mutex);
    // The predicate ignores spurious wake-ups and catches an abort that fired before the wait
    // began.
    full = !waiter->cv.wait_for(lock, duration, [&] { return waiter->woken; });
  }
  abort.forget(id);
  return full;
}

}  // namespace ai
