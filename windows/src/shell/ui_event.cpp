/*
 * Empties the window thread's pending work in one fixed pass, each source cleared before its work
 * is handed to the target.
 */
#include "windows/src/shell/ui_event.h"

#include <algorithm>

namespace shell {

std::optional<UiEvent> UiEventQueue::pop() {
  if (events_.empty()) return std::nullopt;
  UiEvent front = std::move(events_.front());
  events_.pop_front();
  return front;
}

bool batch_needs_reload(const watch::ChangeBatch& batch) noexcept {
  return std::any_of(batch.paths.begin(), batch.paths.end(),
                     [](const std::string& path) { return !path.starts_with(".git/"); });
}

void run_pump(PumpSources sources, PumpTarget& target) {
  // The flag is cleared before the call, so a layout requested while layout() runs stays pending
  // for the next run.
  if (std::exchange(sources.layout_pending, false)) target.layout();

  // Reading and resetting in one atomic step keeps a height that another thread stores just
  // afterwards.
  const std::int32_t height = sources.pending_composer_height.exchange(-1);
  if (height >= 0) target.set_composer_height(height, true);

  // take_all gives nothing when a holder failed while holding the lock.
  for (const auto& batch : sources.batches.take_all()) {
    if (!batch_needs_reload(batch)) continue;
    target.note_changes(batch.paths);
    target.reload_documents();
  }

  while (auto event = sources.queue.pop()) target.handle(std::move(*event));
}

}  // namespace shell
