/*
 * Keeps proposed file contents in a map instead of writing them, refuses those that break the
 * approval rules, and turns the rest into diffs for review. stage_write is the way in: it records
 * the file's text at the first write as the base and passes each proposal through check_item_edit.
 * Later proposals and the diffs are measured against that same base, so a series of small edits is
 * judged as one change. check_item_consistency is a separate check that looks at one text alone
 * and is not part of staging.
 */
#include "core/src/ai/staging.h"

#include <span>
#include <utility>

#include "core/src/base/unicode.h"
#include "core/src/base/util.h"
#include "core/src/repo/frontmatter.h"
#include "core/src/repo/items.h"
#include "core/src/repo/status.h"
#include "core/src/text/line_diff.h"

namespace staging {

namespace {

using frontmatter::FrontMatter;

// A front matter key that records progress, with the one value an unapproved item may still set it
// to.
struct ProgressKey {
  std::string_view key;
  std::string_view reset;
};

constexpr ProgressKey FEATURE_PROGRESS[] = {{"implementation", "none"}};
constexpr ProgressKey BUG_PROGRESS[] = {{"fix", "none"}, {"verified", "no"}};
constexpr ProgressKey TASK_PROGRESS[] = {{"done", "no"}};

// What an unapproved item of a type may do: go up to the last status before
// implementation starts, and set its progress keys only to their reset values.
struct TypeLimits {
  std::string_view highest_status;
  std::span<const ProgressKey> progress;
};

// Tasks leave the switch and share the final return, which also gives the function a result on
// every path.
TypeLimits limits(ItemType type) {
  switch (type) {
    case ItemType::Feature:
      return {"planned", FEATURE_PROGRESS};
    case ItemType::Bug:
      return {"confirmed", BUG_PROGRESS};
    case ItemType::Task:
      break;
  }
  return {"todo", TASK_PROGRESS};
}

std::unexpected<std::string> refuse(std::string text) {
  return std::unexpected<std::string>(std::move(text));
}

std::string approval_refusal(std::string_view key) {
  return "Rejected: the change alters `" + std::string(key) +
         "`. Only people approve items; leave `approved` and `approved-on` exactly as they are.";
}

std::optional<ItemType> item_type_of(const FrontMatter& fm) {
  std::optional<std::string> word = frontmatter::get_str(fm, "type");
  if (!word) return std::nullopt;
  return ItemType::parse(*word);
}

// Lower-cased so that `Planned` and `planned` count as the same status when base and proposal are
// compared.
std::optional<std::string> status_of(const FrontMatter& fm) {
  std::optional<std::string> status = frontmatter::get_str(fm, "status");
  if (!status) return std::nullopt;
  return unicode::ascii_lower(*status);
}

// The status rule for one type: a new status past the planning stage is refused;
// a removed status, an unchanged one and a word outside the type's list pass.
Verdict check_status(ItemType type, const std::optional<std::string>& proposed,
                     const std::optional<std::string>& base) {
  // An item that already stands past the limit may keep its status; only a change is judged.
  if (!proposed || proposed == base) return {};
  const std::optional<std::size_t> rank = status::status_rank(type, *proposed);
  if (!rank) return {};
  const TypeLimits limit = limits(type);
  // The highest permitted status itself passes, as its rank is equal and not greater: a feature
  // may become `planned`, but nothing ranked after it.
  if (*rank > status::status_rank(type, limit.highest_status).value_or(0)) {
    return refuse("Rejected: this " + std::string(type.word()) +
                  " isn't approved for implementation, so its status can't move past `" +
                  std::string(limit.highest_status) + "`.");
  }
  return {};
}

}  // namespace

// Checks a proposal and stores it only if it passes; a refusal leaves the map, and any earlier
// proposal for the path, as it was.
Verdict stage_write(StagingMap& map, const std::filesystem::path& root, std::string_view path, std::string proposed) {
  auto found = map.find(path);
  if (found == map.end()) {
    // The key must stay inside the repository, or accepting would write elsewhere.
    Result<std::filesystem::path> target = util::join_repo_path(root, path);
    if (!target) return refuse(target.error().text);
    std::optional<std::string> base;
    // A file that can't be read leaves the base empty, so the proposal is judged by the stricter
    // rules for a new file.
    if (Result<std::string> text = util::read_file_text(*target)) base = std::move(*text);
    if (Verdict verdict = check_item_edit(base, proposed); !verdict) return verdict;
    map.emplace(std::string(path), StagedFile{std::move(proposed), std::move(base), std::nullopt});
    return {};
  }
  // Compared with the stored base and not with the previous proposal, so a later write may also
  // return to what the file said at first.
  if (Verdict verdict = check_item_edit(found->second.base, proposed); !verdict) return verdict;
  found->second.proposed = std::move(proposed);
  return {};
}

// Decides whether an edit is allowed, in an order that matters. The approval fields come first and
// are protected even on approved items. An item whose base says `approved: yes` is then free to
// change, and the remaining checks apply only to unapproved ones. Approval is read from the base,
// so a proposal can't grant it to itself.
Verdict check_item_edit(std::optional<std::string_view> base_text, std::string_view proposed_text) {
  const FrontMatter base = frontmatter::parse(base_text.value_or(""));
  const FrontMatter proposed = frontmatter::parse(proposed_text);

  for (std::string_view key : {std::string_view("approved"), std::string_view("approved-on")}) {
    const std::optional<std::string> now = frontmatter::get_word(proposed, key);
    // An existing file must keep both fields exactly, and a missing one must stay missing. A new
    // file may leave out `approved` or say `no`, but must not have `approved-on` at all.
    bool kept = false;
    if (base_text) {
      kept = now == frontmatter::get_word(base, key);
    } else if (key == "approved") {
      kept = !now || *now == "no";
    } else {
      kept = !now;
    }
    if (!kept) return refuse(approval_refusal(key));
  }

  // People approved it: everything but the approval fields is the assistant's to change.
  if (frontmatter::get_word(base, "approved") == "yes") return {};

  // Front matter that doesn't read can't be checked, and would show its hidden
  // `status: done` or `approved: yes` the moment someone mends the YAML. Only a base
  // that was already unreadable may stay so.
  if (proposed.has_block && proposed.yaml_error && !(base.has_block && base.yaml_error)) {
    return refuse(
        "Rejected: the change leaves the front matter unreadable, so it can't be checked. Keep the YAML between "
        "the `---` lines valid.");
  }

  // A new file has an empty base and so zero checked boxes, which means a single checked one is
  // refused. An existing item with two checked boxes may keep both, but not reach three.
  const CheckboxCounts before = items::checkbox_counts(frontmatter::body(base_text.value_or("")));
  const CheckboxCounts after = items::checkbox_counts(frontmatter::body(proposed_text));
  if (after.checked > before.checked) {
    return refuse(
        "Rejected: this item isn't approved for implementation, so no checklist box may be checked. Ask the user "
        "to approve it first.");
  }

  const std::optional<ItemType> base_type = item_type_of(base);
  std::optional<ItemType> type = item_type_of(proposed);
  // Removing the `type` line doesn't escape the checks, because the base's type is used instead.
  // Text without a type on either side has no status or progress rules to apply.
  if (!type) type = base_type;
  if (!type) return {};

  // The status is checked against the base's type too: changing `type: task` to
  // `bug` together with `status: done` would otherwise pass, "done" being no bug word.
  const std::optional<std::string> proposed_status = status_of(proposed);
  const std::optional<std::string> base_status = status_of(base);
  if (Verdict verdict = check_status(*type, proposed_status, base_status); !verdict) return verdict;
  if (base_text && base_type && *base_type != *type) {
    if (Verdict verdict = check_status(*base_type, proposed_status, base_status); !verdict) return verdict;
  }

  for (const ProgressKey& progress : limits(*type).progress) {
    const std::optional<std::string> now = frontmatter::get_word(proposed, progress.key);
    // A key that is absent, unchanged or set back to its reset value passes. For an unapproved
    // bug, `verified` may go to `no`, but going from `no` to `yes` is refused.
    if (!now || now == frontmatter::get_word(base, progress.key) || *now == progress.reset) continue;
    return refuse("Rejected: this " + std::string(type->word()) + " isn't approved for implementation, so `" +
                  std::string(progress.key) + "` can't change to `" + *now + "`.");
  }
  return {};
}

// Checks that status and progress fields agree, in both directions: first the fields a status
// demands, then the status a finished field demands. Text without a type or status passes, as
// there is nothing to compare.
Verdict check_item_consistency(std::string_view text) {
  const FrontMatter fm = frontmatter::parse(text);
  const std::optional<ItemType> type = item_type_of(fm);
  const std::optional<std::string> status = frontmatter::get_word(fm, "status");
  if (!type || !status) return {};

  for (const auto& [key, value] : items::status_side_fields(*type, *status)) {
    const std::optional<std::string> word = frontmatter::get_word(fm, key);
    // A field that isn't there is no contradiction; only a different value is.
    if (!word || *word == value) continue;
    // A dropped item may keep the progress value that says its work was done.
    if (*status == "dropped" && ((*type == ItemType::Task && key == "done" && *word == "yes") ||
                                 (*type == ItemType::Feature && key == "implementation" && *word == "done"))) {
      continue;
    }
    return refuse("`status: " + *status + "` needs `" + key + ": " + value + "`, but it says `" + key + ": " + *word +
                  "`.");
  }

  // `allowed` decides the outcome, while `required` only names the expected status in the message.
  // `done: yes` on a dropped task therefore passes, although the message for other statuses asks
  // for `done`.
  auto needs = [&](std::string_view field, std::string_view required,
                   std::initializer_list<std::string_view> allowed) -> Verdict {
    for (std::string_view s : allowed) {
      if (*status == s) return {};
    }
    return refuse("`" + std::string(field) + "` needs `status: " + std::string(required) +
                  "`, but it says `status: " + *status + "`.");
  };
  switch (*type) {
    case ItemType::Feature:
      if (frontmatter::get_word(fm, "implementation") == "done") {
        if (Verdict v = needs("implementation: done", "done", {"done", "dropped"}); !v) return v;
      }
      break;
    case ItemType::Bug:
      if (frontmatter::get_word(fm, "verified") == "yes") {
        if (Verdict v = needs("verified: yes", "verified", {"verified"}); !v) return v;
      }
      break;
    case ItemType::Task:
      if (frontmatter::get_word(fm, "done") == "yes") {
        if (Verdict v = needs("done: yes", "done", {"done", "dropped"}); !v) return v;
      }
      break;
  }

  if (*type != ItemType::Bug && *status == "done") {
    // A task marked done with two open boxes is refused with "2 are still open"; one without any
    // boxes passes.
    const std::uint32_t open = items::count_open_boxes(frontmatter::body(text));
    if (open > 0) {
      return refuse("`status: done` needs every box checked, but " + std::to_string(open) +
                    (open == 1 ? " is" : " are") + " still open.");
    }
  }
  return {};
}

// A missing base is compared as empty text, so every line of a new file shows as added.
std::vector<DiffHunk> diff_hunks(std::optional<std::string_view> base, std::string_view proposed) {
  const line_diff::LineDiff diff = line_diff::diff(base.value_or(""), proposed);
  std::vector<DiffHunk> out;
  out.reserve(diff.hunks.size());
  for (const line_diff::Hunk& hunk : diff.hunks) {
    DiffHunk h;
    h.header = line_diff::hunk_header(hunk);
    h.index = hunk.index;
    h.lines.reserve(hunk.lines.size());
    // The text is copied into each line, so the result stays valid after `diff` is gone.
    for (const line_diff::HunkLine& line : hunk.lines) h.lines.push_back(DiffLine{line.tag, std::string(line.text)});
    out.push_back(std::move(h));
  }
  return out;
}

// Builds one entry per staged file that really differs from its base, in map order, and leaves the
// map untouched.
std::vector<FileDiff> diff_staged(const StagingMap& map, const std::filesystem::path& root) {
  std::vector<FileDiff> out;
  for (const auto& [path, staged] : map) {
    if (staged.base && *staged.base == staged.proposed) continue;
    // Read again now, since the file may have changed after its base was recorded. It stays empty
    // when the file is missing or unreadable, which counts as a change on disk if there was a
    // base.
    std::optional<std::string> disk;
    if (Result<std::filesystem::path> target = util::join_repo_path(root, path)) {
      if (Result<std::string> text = util::read_file_text(*target)) disk = std::move(*text);
    }
    FileDiff file;
    file.path = path;
    file.hunks = diff_hunks(staged.base, staged.proposed);
    file.proposed = staged.proposed;
    file.is_new = !staged.base;
    // The review marks no new item; accepting checks a new item's path itself.
    file.changed_on_disk = staged.base ? disk != staged.base : disk.has_value() && !staged.new_item;
    out.push_back(std::move(file));
  }
  return out;
}

}  // namespace staging
