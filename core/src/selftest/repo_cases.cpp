// Cases 1 to 5: Set Up, new items and their ids, approval, and the item views, on the
// repository model's public operations.
#include <algorithm>

#include <fmt/format.h>

#include "core/src/base/util.h"
#include "core/src/repo/create.h"
#include "core/src/repo/load.h"
#include "core/src/repo/setup.h"
#include "core/src/repo/status.h"
#include "core/src/selftest/selftest.h"

namespace selftest {

// Runs Set Up and then looks at the files on disk, not at what the call returned. It comes first
// in the table because the cases after it work in the repository it sets up.
CaseOutcome case_set_up(SelfTestContext& context) {
  SELFTEST_STEP(error_text(setup::set_up_repo(*context.root, std::nullopt)));

  const std::filesystem::path spec = path_in(context.repo, "spec.md");
  SELFTEST_STEP(ensure(is_file(spec), "spec.md missing"));
  auto text = error_text(os::read_file(spec));
  if (!text) return std::unexpected(text.error());
  // A heading may stand anywhere in the text; order and level of detail aren't tested.
  for (const std::string_view heading :
       {"## Purpose", "## Users", "## Requirements", "## Architecture", "## Milestones"}) {
    SELFTEST_STEP(ensure(text->find(heading) != std::string::npos, fmt::format("spec.md has no {} heading", heading)));
  }

  // Three files in each of three folders make nine checks, and the first one missing ends the case
  // with its path.
  for (const std::string_view folder : {"features", "bugs", "tasks"}) {
    for (const std::string_view file : {"AGENTS.md", "CLAUDE.md", ".tavrel.toml"}) {
      const std::filesystem::path path = path_in(context.repo, fmt::format(".plans/{}/{}", folder, file));
      SELFTEST_STEP(ensure(is_file(path), fmt::format(".plans/{}/{} missing", folder, file)));
    }
  }

  // One of the rules files stands for all three. The searched marker names its version, so a new
  // block version needs a change here too.
  auto rules = error_text(os::read_file(path_in(context.repo, ".plans/features/AGENTS.md")));
  if (!rules) return std::unexpected(rules.error());
  return ensure(rules->find("<!-- tavrel:begin v6") != std::string::npos, "AGENTS.md lacks the tavrel:begin v6 block");
}

// Creates one item of each type and keeps it in the context for the later cases. If it stops
// early, the remaining slots stay empty, and the cases that need them fail with a message such as
// "no task".
CaseOutcome case_new_items(SelfTestContext& context) {
  struct Kind {
    ItemType type;
    std::string_view folder;
    std::optional<Item> SelfTestContext::*slot;
  };
  // The last column is a pointer to a member of the context, so one loop can fill three different
  // slots.
  const Kind kinds[] = {
      {ItemType::Feature, ".plans/features", &SelfTestContext::feature},
      {ItemType::Bug, ".plans/bugs", &SelfTestContext::bug},
      {ItemType::Task, ".plans/tasks", &SelfTestContext::task},
  };
  for (const Kind& kind : kinds) {
    const std::string word(kind.type.word());
    // The item is created with "src" as the selected folder, yet the check below expects it in the
    // folder of its type under .plans.
    auto created = error_text(create::create_item(*context.root, kind.type, fmt::format("Self-test {}", word), "src"));
    if (!created) return std::unexpected(created.error());
    const Item& item = created->item;
    SELFTEST_STEP(ensure(item.folder == kind.folder,
                         fmt::format("the {} went to {} instead of {}", word, item.folder, kind.folder)));
    // The slot is filled after the folder check, so an item in the wrong folder isn't handed on.
    context.*kind.slot = item;
  }
  return {};
}

// Checks the ids of the three items one by one, then against each other, then across the whole
// repository.
CaseOutcome case_ids(SelfTestContext& context) {
  std::vector<std::string> ids;
  // An empty slot and an item without an id both add nothing here, so the single count below
  // covers both.
  for (const auto* item : {&context.feature, &context.bug, &context.task}) {
    if (auto id = item_id(*item)) ids.push_back(std::move(*id));
  }
  SELFTEST_STEP(ensure(ids.size() >= 3, "an item has no id"));

  for (const std::string& id : ids) {
    // "TASK-blue-fox-A7K2" would match: a type, two lower-case words of 2 to 12 letters, and a
    // code of four capitals or digits.
    SELFTEST_STEP(ensure(full_match("^(FEAT|BUG|TASK)-[a-z]{2,12}-[a-z]{2,12}-[A-Z0-9]{4}$", id),
                         fmt::format("{} doesn't match the id format", id)));
    // The code is what follows the last hyphen, "A7K2" in that example. The pattern alone would
    // also accept "ABCD", so the digit needs its own check.
    const std::string_view code = std::string_view(id).substr(id.rfind('-') + 1);
    SELFTEST_STEP(ensure(std::ranges::any_of(code, [](char c) { return c >= '0' && c <= '9'; }),
                         fmt::format("{}: the code has no digit", id)));
  }

  // Equal ids must be next to each other before unique can drop them: B, A, B sorts to A, B, B and
  // shrinks to two, which differs from three. Sorting a copy leaves the collected list as it was.
  std::vector<std::string> sorted = ids;
  std::ranges::sort(sorted);
  sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
  SELFTEST_STEP(ensure(sorted.size() == ids.size(), "duplicate ids"));
  // Unlike the comparison above, this one goes through the repository, so an item that was there
  // before the run counts as well.
  return ensure(create::find_duplicate_ids(*context.root).empty(), "the repo reports duplicate ids");
}

// Approves the feature and takes the approval back, checking the returned item after each step and
// the file at the end. It leaves the feature unapproved, which case 8 relies on when it looks for
// "approved: no".
CaseOutcome case_approve_revoke(SelfTestContext& context) {
  const std::optional<Item> feature = context.feature;
  SELFTEST_STEP(ensure(feature.has_value(), "no feature"));
  // The items of case 2 always have an id: a missing one is an abnormal end.
  const std::vector<std::string> targets{feature->id.value()};
  const std::filesystem::path& root = context.root->path;

  // The call takes a list of ids and returns a list of items. One id was passed, so the result is
  // read at index 0; an empty list would throw there and end the case.
  auto approved = error_text(status::set_item_approval(root, targets, true));
  if (!approved) return std::unexpected(approved.error());
  const Item& after_approve = approved->at(0);
  SELFTEST_STEP(ensure(after_approve.approved == TriState::Yes, "approved isn't yes"));
  SELFTEST_STEP(ensure(after_approve.approved_on == util::today(), "approved-on isn't today"));

  auto revoked = error_text(status::set_item_approval(root, targets, false));
  if (!revoked) return std::unexpected(revoked.error());
  const Item& after_revoke = revoked->at(0);
  SELFTEST_STEP(ensure(after_revoke.approved == TriState::No, "approved isn't no after revoke"));
  SELFTEST_STEP(ensure(!after_revoke.approved_on.has_value(), "approved-on is still there after revoke"));

  // The returned item could lack the date while the file still holds it, so the text is searched
  // too. Revoking has to remove the key itself, not just empty its value.
  auto text = error_text(load::read_repo_file(root, feature->path));
  if (!text) return std::unexpected(text.error());
  return ensure(text->find("approved-on") == std::string::npos, "approved-on is still in the file");
}

// Closes a feature and a bug, each with the closing word of its type, and looks for them in all
// three views.
CaseOutcome case_done_filter(SelfTestContext& context) {
  const std::optional<Item> feature = context.feature;
  const std::optional<Item> bug = context.bug;
  SELFTEST_STEP(ensure(feature.has_value(), "no feature"));
  SELFTEST_STEP(ensure(bug.has_value(), "no bug"));
  const std::filesystem::path& root = context.root->path;

  SELFTEST_STEP(error_text(status::set_item_status(root, feature->path, "done")));
  SELFTEST_STEP(error_text(status::set_item_status(root, bug->path, "fixed")));

  // Items are looked up by path and not counted, so other items in the repository don't disturb
  // the check.
  const std::vector<Item> open = load::list_items(root, ItemFilter::Open);
  SELFTEST_STEP(ensure(!item_in_list(open, feature->path), "the done feature is still listed under Open"));
  SELFTEST_STEP(ensure(!item_in_list(open, bug->path), "the fixed bug is still listed under Open"));
  const std::vector<Item> done = load::list_items(root, ItemFilter::Done);
  SELFTEST_STEP(ensure(item_in_list(done, feature->path) && item_in_list(done, bug->path), "Done doesn't list them"));
  // Case 2 created three items, so more than two must be listed even though two of them are
  // closed.
  SELFTEST_STEP(ensure(load::list_items(root, ItemFilter::All).size() > 2, "All lost items"));

  // Later cases use the same items, so both leave their closed state again. A check that fails
  // above skips this step.
  SELFTEST_STEP(error_text(status::set_item_status(root, feature->path, "proposed")));
  SELFTEST_STEP(error_text(status::set_item_status(root, bug->path, "open")));
  return {};
}

}  // namespace selftest
