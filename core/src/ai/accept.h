// Accepting a reviewed proposal: each staged file is rebuilt from its base text and
// the hunks the user accepted, checked by the guards once more and written.
//
// The proposal leaves its owner first, whatever happens next, so a run that starts
// meanwhile stages into a fresh map. The files are diffed again against the disk as
// it is now: a file that changed after it was staged is never overwritten, and the
// hunk numbers of the decisions find the same hunks the review showed because both
// come from the one line diff.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <utility>
#include <vector>

#include "core/src/ai/staging.h"
#include "core/src/base/error.h"
#include "core/src/repo/scan.h"

// For one file of the review: its path and the numbers of the hunks the user accepted.
struct ReviewDecision {
  std::string path;
  std::vector<std::uint32_t> accepted;

  friend bool operator==(const ReviewDecision&, const ReviewDecision&) = default;
};

// What accepting did, each list in the order the files were handled.
struct AcceptOutcome {
  std::vector<std::string> written;
  std::vector<std::string> unchanged;        // nothing accepted, or the accepted hunks give the base back
  std::vector<std::string> changed_on_disk;  // not written: changed after it was staged
  std::vector<std::string> created;          // new items written (in `written` too)
  std::vector<std::pair<std::string, std::string>> rejected;  // path and the guard's message

  friend bool operator==(const AcceptOutcome&, const AcceptOutcome&) = default;
};

// The error that stopped accepting, with what was done before it: those files stay
// written, and the user needs to hear which they are.
struct AcceptFailure {
  Error error;
  AcceptOutcome so_far;
};

using AcceptResult = std::expected<AcceptOutcome, AcceptFailure>;

namespace ai {

// What accepting needs of whatever owns the staging map (the engine's conversation).
class StagingOwner {
 public:
  [[nodiscard]] virtual const RepoRoot& repo() const = 0;
  // The whole map, taken out under the owner's lock; the owner keeps an empty one.
  [[nodiscard]] virtual StagingMap take_staging() = 0;

 protected:
  ~StagingOwner() = default;
};

// Takes the proposal out of its owner and writes what the decisions accept.
[[nodiscard]] AcceptResult accept_review(StagingOwner& owner, const std::vector<ReviewDecision>& decisions);

// The same for a proposal already taken out.
[[nodiscard]] AcceptResult accept_staged(const RepoRoot& repo, const StagingMap& staged,
                                         const std::vector<ReviewDecision>& decisions);

}  // namespace ai
