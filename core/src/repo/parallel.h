// Running the independent steps of a listing (reading files, walking folders) on a few
// threads. At most eight threads at once, one of them the caller's; under Wine one server
// process answers every file call, so there more threads only wait and the steps run in
// turn; and while a test's fault hook is installed they run in turn too, so that the
// hook sees the calls in one order on one thread. Results go wherever the steps put
// them (each step its own slot), so their order never depends on the threads.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <thread>
#include <vector>

#include "core/src/os/os.h"

namespace parallel {

// The threads a listing may use (the caller's included).
[[nodiscard]] inline unsigned listing_threads() {
  static const unsigned threads =
      os::running_under_wine() ? 1U : std::clamp(std::thread::hardware_concurrency(), 1U, 8U);
  return threads;
}

// Runs fn(0) … fn(n - 1), on several threads once there are at least `min_steps` of
// them (below that a thread costs more than it saves). The first exception a step
// throws stops the others from starting new steps and is thrown again here.
template <class Fn>
void for_each_index(std::size_t n, std::size_t min_steps, const Fn& fn) {
  const unsigned threads = static_cast<unsigned>(std::min<std::size_t>(listing_threads(), n));
  if (n < std::max<std::size_t>(min_steps, 2) || threads <= 1 || os::fault_hook_installed()) {
    for (std::size_t i = 0; i < n; ++i) fn(i);
    return;
  }
  std::atomic<std::size_t> next{0};
  std::exception_ptr failure;
  std::atomic<bool> failed{false};
  auto work = [&] {
    try {
      for (std::size_t i; (i = next.fetch_add(1, std::memory_order_relaxed)) < n;) fn(i);
    } catch (...) {
      if (!failed.exchange(true)) failure = std::current_exception();
      next.store(n);
    }
  };
  std::vector<std::thread> pool;
  pool.reserve(threads - 1);
  try {
    for (unsigned t = 1; t < threads; ++t) pool.emplace_back(work);
  } catch (...) {
    // A thread the system won't start: the ones running and this one do the rest.
  }
  work();
  for (auto& t : pool) t.join();
  if (failure) std::rethrow_exception(failure);
}

}  // namespace parallel
