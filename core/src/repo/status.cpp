/*
 * Changes the status and the approval of work items by editing the frontmatter of their Markdown
 * files. Both setters follow one path: load the item to prove that the file is one, read its text,
 * gather the edits in an EditChain, check for a fault, write atomically and load the item again
 * for the result. The status lists and status_side_fields hold the rules that set_item_status
 * applies, so a new status has to be added to both.
 */
#include "core/src/repo/status.h"

#include <array>

#include "core/src/base/util.h"
#include "core/src/os/os.h"
#include "core/src/repo/classify.h"
#include "core/src/repo/frontmatter.h"
#include "core/src/repo/load.h"

namespace status {

namespace {

// The order matters in these three lists: status_rank gives a word's position as its rank, and
// error messages list the words in the same order.
constexpr std::array<std::string_view, 6> FEATURE_STATUSES = {"proposed", "planned", "in-progress",
                                                              "partial",  "done",    "dropped"};
constexpr std::array<std::string_view, 7> BUG_STATUSES = {"open",     "confirmed", "in-progress", "fixed",
                                                          "verified", "wont-fix",  "duplicate"};
constexpr std::array<std::string_view, 4> TASK_STATUSES = {"todo", "in-progress", "done", "dropped"};

std::string joined(std::span<const std::string_view> words, std::string_view sep) {
  std::string out;
  for (std::string_view w : words) {
    if (!out.empty()) out += sep;
    out += w;
  }
  return out;
}

// Takes either a file path or an item id. A Markdown name without a file behind it isn't an error
// yet; it is still tried as an id.
Result<std::filesystem::path> find_approval_target(const std::filesystem::path& root, const std::string& target) {
  // A target names a file when it ends in one of the Markdown extensions items use.
  if (classify::is_markdown_name(target)) {
    auto path = util::join_repo_path(root, target);
    if (!path) return error::fail(std::move(path.error()));
    if (os::is_file(*path)) return *path;
  }
  std::optional<ItemId> parsed = ItemId::parse(target);
  // A target that parses is compared in the parsed id's own spelling, any other as it stands. Case
  // is ignored, and if two items share an id, the first in the list is taken.
  const std::string wanted = parsed ? parsed->text : target;
  for (const Item& item : load::list_items(root, ItemFilter::All)) {
    if (item.id && unicode::ascii_iequals(*item.id, wanted)) {
      auto path = util::join_repo_path(root, item.path);
      if (!path) return error::fail(std::move(path.error()));
      return *path;
    }
  }
  return error::fail(Error::not_found("No item has the id “" + target + "”."));
}

// An edit that wouldn't read back is refused before anything is written.
Error refused(const std::filesystem::path& root, const std::filesystem::path& file, std::string_view action,
              frontmatter::EditFault fault) {
  return Error::message("Couldn't " + std::string(action) + " " + util::rel_slash_path(root, file) + ": " +
                        std::string(frontmatter::edit_fault_reason(fault)) + ".");
}

}  // namespace

// The spans point at constants that live as long as the program, so callers may keep them.
std::span<const std::string_view> item_statuses(ItemType type) noexcept {
  switch (type) {
    case ItemType::Feature:
      return FEATURE_STATUSES;
    case ItemType::Bug:
      return BUG_STATUSES;
    case ItemType::Task:
      break;
  }
  return TASK_STATUSES;
}

// The comparison is exact, so the caller must trim and lower the word first, as set_item_status
// does. For a feature, "partial" gives 3.
std::optional<std::size_t> status_rank(ItemType type, std::string_view status) noexcept {
  auto list = item_statuses(type);
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (list[i] == status) return i;
  }
  return std::nullopt;
}

}  // namespace status

namespace items {

// Gives the fields that have to change along with a status so that they don't contradict it. An
// empty list means that the other fields stay as they are.
std::vector<std::pair<std::string, std::string>> status_side_fields(ItemType type, std::string_view s) {
  using Fields = std::vector<std::pair<std::string, std::string>>;
  switch (type) {
    case ItemType::Feature:
      if (s == "proposed" || s == "planned" || s == "dropped") return Fields{{"implementation", "none"}};
      if (s == "partial") return Fields{{"implementation", "partial"}};
      if (s == "done") return Fields{{"implementation", "done"}};
      // A feature's "in-progress" ends here too: its implementation field keeps its value, be it
      // none or partial.
      return {};
    case ItemType::Bug:
      // Going back to an early status also clears the later ones: a bug moved from "verified" to
      // "open" gets fix "none" and verified "no".
      if (s == "open" || s == "confirmed") return Fields{{"fix", "none"}, {"verified", "no"}};
      if (s == "in-progress") return Fields{{"fix", "in-progress"}, {"verified", "no"}};
      if (s == "fixed") return Fields{{"fix", "fixed"}, {"verified", "no"}};
      if (s == "verified") return Fields{{"fix", "fixed"}, {"verified", "yes"}};
      if (s == "wont-fix") return Fields{{"fix", "wont-fix"}, {"verified", "no"}};
      // "duplicate" comes here and leaves both fields alone.
      return {};
    case ItemType::Task:
      break;
  }
  if (s == "todo" || s == "in-progress" || s == "dropped") return Fields{{"done", "no"}};
  if (s == "done") return Fields{{"done", "yes"}};
  return {};
}

}  // namespace items

namespace status {

Result<Item> set_item_status(const std::filesystem::path& root, std::string_view rel_path, std::string_view status) {
  auto path = util::join_repo_path(root, rel_path);
  if (!path) return error::fail(std::move(path.error()));
  auto item = load::load_item(root, *path);
  if (!item) return error::fail(std::move(item.error()));

  const std::string new_status = unicode::ascii_lower(unicode::trim(status));
  // An item without a known type has no list to check against, so any word is accepted and no side
  // fields are set for it.
  if (item->item_type && !status_rank(*item->item_type, new_status)) {
    return error::fail_message("“" + new_status + "” isn't a " + std::string(item->item_type->word()) +
                               " status. Use one of: " + joined(item_statuses(*item->item_type), ", ") + ".");
  }

  auto text = util::read_file_text(*path);
  if (!text) return error::fail(std::move(text.error()));
  // The edits change only the text in memory. A fault is asked for once, after the last edit, so
  // the file gets the status, its side fields and the date together or stays untouched.
  frontmatter::EditChain edits(std::move(*text));
  edits.set_value("status", new_status);
  if (item->item_type) {
    for (const auto& [key, value] : items::status_side_fields(*item->item_type, new_status)) {
      edits.set_value(key, value);
    }
  }
  edits.set_value("updated", util::today());
  if (auto fault = edits.fault()) return error::fail(refused(root, *path, "change the status of", *fault));
  if (auto st = util::write_atomic(*path, edits.text()); !st) return error::fail(std::move(st.error()));
  // Loaded from the disk again, so the caller gets the item as it now reads.
  return load::load_item(root, *path);
}

// Handles the targets one after another and stops at the first error. With three targets and a
// failure at the third, the first two files stay changed, but the caller gets the error instead of
// their items.
Result<std::vector<Item>> set_item_approval(const std::filesystem::path& root, const std::vector<std::string>& targets,
                                            bool approve) {
  std::vector<Item> changed;
  for (const std::string& target : targets) {
    auto found = find_approval_target(root, target);
    if (!found) return error::fail(std::move(found.error()));
    auto path = util::join_repo_path(root, util::rel_slash_path(root, *found));
    if (!path) return error::fail(std::move(path.error()));
    // Only an item's file is changed: a Markdown file outside every Tavrel folder is refused first.
    if (auto is_item = load::load_item(root, *path); !is_item) return error::fail(std::move(is_item.error()));
    // Read afresh for each target, so a file named twice builds on its first edit; it is then in
    // the result twice.
    auto text = util::read_file_text(*path);
    if (!text) return error::fail(std::move(text.error()));
    frontmatter::EditChain edits(std::move(*text));
    if (approve) {
      edits.set_value("approved", "yes");
      edits.set_value("approved-on", util::today());
    } else {
      edits.set_value("approved", "no");
      // Revoking writes an explicit "no" and removes the date, so that no approval date stays
      // behind on an unapproved item.
      edits.remove("approved-on");
    }
    edits.set_value("updated", util::today());
    if (auto fault = edits.fault()) {
      return error::fail(refused(root, *path, approve ? "approve" : "revoke the approval of", *fault));
    }
    if (auto st = util::write_atomic(*path, edits.text()); !st) return error::fail(std::move(st.error()));
    auto item = load::load_item(root, *path);
    if (!item) return error::fail(std::move(item.error()));
    changed.push_back(std::move(*item));
  }
  return changed;
}

}  // namespace status
