/*
 * Writes the accepted part of a proposal to disk, one staged file at a time. Each file passes a
 * fixed order of gates: something accepted, disk unchanged, path usable, text rebuilt, guards
 * content. The first gate that fails puts the path in one list of the outcome, and the loop goes
 * on with the next file. Only a failed folder or write ends the loop, and the outcome so far then
 * travels with the error.
 */
#include "core/src/ai/accept.h"

#include <filesystem>
#include <optional>
#include <span>
#include <string_view>

#include "core/src/base/util.h"
#include "core/src/os/os.h"
#include "core/src/repo/setup.h"
#include "core/src/text/line_diff.h"

namespace ai {

namespace {

constexpr std::string_view REJECTED_PREFIX = "Rejected: ";

// "a/b/c.md" gives "a/b"; a name without a slash gives an empty view, which stands for the root.
// The result points into `rel` and must not outlive it.
std::string_view parent_of(std::string_view rel) {
  const std::size_t slash = rel.rfind('/');
  return slash == std::string_view::npos ? std::string_view() : rel.substr(0, slash);
}

std::string without_prefix(std::string message) {
  if (std::string_view(message).starts_with(REJECTED_PREFIX)) message.erase(0, REJECTED_PREFIX.size());
  return message;
}

// Gives a new item the Tavrel folder it goes into, running Set Up first in a
// repository that has no plans folder at all.
Status make_item_folder(const RepoRoot& repo, const std::string& path, const StagedNewItem& item) {
  const std::filesystem::path& root = repo.path;
  Result<std::filesystem::path> folder = util::join_repo_path(root, item.folder);
  if (!folder) return error::fail(std::move(folder.error()));
  if (os::is_dir(*folder)) return {};
  if (setup::new_item_target(root, path, item.item_type).defaulted) {
    Result<SetUpReport> report = setup::set_up_repo(repo, std::nullopt);
    if (!report) return error::fail(std::move(report.error()));
  }
  // Looks again because Set Up may just have made this very folder.
  if (os::is_dir(*folder)) return {};
  // Only the parent is taken from `item.folder`; the new folder's own name comes from the item's
  // type.
  Result<TavrelFolder> made = setup::create_tavrel_folder(root, parent_of(item.folder), item.item_type.folder_name(),
                                                          FolderKind::of_type(item.item_type));
  if (!made) return error::fail(std::move(made.error()));
  return {};
}

}  // namespace

AcceptResult accept_review(StagingOwner& owner, const std::vector<ReviewDecision>& decisions) {
  const StagingMap staged = owner.take_staging();
  return accept_staged(owner.repo(), staged, decisions);
}

AcceptResult accept_staged(const RepoRoot& repo, const StagingMap& staged,
                           const std::vector<ReviewDecision>& decisions) {
  const std::filesystem::path& root = repo.path;
  AcceptOutcome outcome;
  // Moves `outcome` away, so a call must be returned at once and nothing may be added to the lists
  // after it.
  auto stop = [&outcome](Error error) { return std::unexpected(AcceptFailure{std::move(error), std::move(outcome)}); };

  for (const FileDiff& file : staging::diff_staged(staged, root)) {
    // Relies on the diff naming only paths that are keys of `staged`.
    const StagedFile& entry = staged.find(file.path)->second;

    // A view into `decisions`, not a copy. It stays empty when no decision names the file, which
    // counts as nothing accepted; of two decisions for one path the first wins.
    std::span<const std::uint32_t> accepted;
    for (const ReviewDecision& decision : decisions) {
      if (decision.path == file.path) {
        accepted = decision.accepted;
        break;
      }
    }
    if (accepted.empty()) {
      outcome.unchanged.push_back(file.path);
      continue;
    }
    // Comes after the check for accepted hunks, so a file that changed on disk but had nothing
    // accepted is listed as unchanged.
    if (file.changed_on_disk) {
      outcome.changed_on_disk.push_back(file.path);
      continue;
    }
    Result<std::filesystem::path> target = util::join_repo_path(root, file.path);
    if (!target) {
      outcome.rejected.emplace_back(file.path, target.error().text);
      continue;
    }
    // A file that appeared at a new item's path since the run is someone else's.
    if (entry.new_item && os::exists(*target)) {
      outcome.changed_on_disk.push_back(file.path);
      continue;
    }

    // The same line diff as the review's, so the numbers name the same hunks.
    std::string text =
        entry.base ? line_diff::rebuild(line_diff::diff(*entry.base, entry.proposed), accepted) : entry.proposed;
    // A file without a base never ends here: any non-empty list of hunks accepts its whole
    // proposed text.
    if (entry.base && text == *entry.base) {
      outcome.unchanged.push_back(file.path);
      continue;
    }
    // The guards see the rebuilt text, not the proposal: with one of two hunks accepted it equals
    // neither the base nor the proposal.
    if (staging::Verdict verdict = staging::check_item_edit(entry.base, text); !verdict) {
      outcome.rejected.emplace_back(file.path, without_prefix(std::move(verdict.error())));
      continue;
    }
    if (staging::Verdict verdict = staging::check_item_consistency(text); !verdict) {
      // An item that was already out of step may stay so; the change didn't cause it.
      const bool base_out_of_step = entry.base && !staging::check_item_consistency(*entry.base);
      // A new item has no base to excuse it, so an inconsistent one is always rejected.
      if (!base_out_of_step) {
        outcome.rejected.emplace_back(file.path,
                                      "The accepted changes together leave the item out of step: " + verdict.error() +
                                          " Accept the matching changes too, or none of them.");
        continue;
      }
    }
    // The folder is made only after every check, so a rejected item leaves none behind.
    if (entry.new_item) {
      if (Status made = make_item_folder(repo, file.path, *entry.new_item); !made) return stop(std::move(made.error()));
    }
    if (Status wrote = util::write_atomic(*target, text); !wrote) return stop(std::move(wrote.error()));
    // Listed only once the write succeeded, so a file whose write failed is not among those
    // reported as done.
    outcome.written.push_back(file.path);
    if (entry.new_item) outcome.created.push_back(file.path);
  }
  return outcome;
}

}  // namespace ai
