/*
 * Holds one responder and one observer per thread, which a scope object swaps in and later puts
 * back.
 */
#include "windows/src/base/modal.h"

#include <utility>

namespace modal {
namespace {

thread_local Responder RESPONDER;
thread_local Observer OBSERVER;

}  // namespace

ScopedSeam::ScopedSeam(Responder responder, Observer observer)
    : saved_responder_(std::exchange(RESPONDER, std::move(responder))),
      saved_observer_(std::exchange(OBSERVER, std::move(observer))) {}

// Nested seams must end in reverse order, since each restores what it found when it was made.
ScopedSeam::~ScopedSeam() {
  RESPONDER = std::move(saved_responder_);
  OBSERVER = std::move(saved_observer_);
}

std::optional<Answer> answer(const Request& request) {
  if (!RESPONDER) return std::nullopt;
  // A copy, so a responder that installs another seam doesn't destroy itself mid-call.
  Responder responder = RESPONDER;
  return responder(request);
}

void shown(HWND dialog, const Request& request) {
  if (!OBSERVER) return;
  // Copied for the same reason as the responder in answer().
  Observer observer = OBSERVER;
  observer(dialog, request);
}

bool has_observer() {
  return static_cast<bool>(OBSERVER);
}

}  // namespace modal
