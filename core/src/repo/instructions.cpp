#include "core/src/repo/instructions.h"

#include <array>
#include <charconv>
#include <cstdint>

#include "core/src/base/util.h"
#include "core/src/os/os.h"
#include "core/src/repo/classify.h"
#include "core/src/repo/status.h"

namespace instructions {
namespace {

// The rules block, one entry a line; the names in braces are filled in by rules_block.
constexpr std::array<std::string_view, 120> RULES_LINES = {
    "{begin} v{version} — written by the Tavrel app; edits inside this block are replaced on upgrade -->",
    "# Tavrel folder: rules for agents",
    "",
    "{intro}",
    "",
    "Follow these rules exactly. When a rule and an item's own text disagree, the rule wins; ask the user if you are "
    "unsure.",
    "",
    "## 1. Layout",
    "",
    "- Every item is its own folder named `<ID>-<slug>`, for example `BUG-brave-otter-7K2M-login-crash/`.",
    "- The item's text is `README.md` in that folder. Never rename `README.md`.",
    "- Images go in the item's `images/` folder; every other file (Word, Excel, PowerPoint, PDF, Markdown, zip, text, "
    "logs) goes in its `attachments/` folder.",
    "- Link images from `README.md` with relative paths: `![Login screen](images/login.png)`. Link files the same way: "
    "`[crash log](attachments/crash.log)`.",
    "- `AGENTS.md`, `CLAUDE.md`, `README.md` and `.tavrel.toml` at the top of this folder are not items. Do not edit "
    "`.tavrel.toml`.",
    "- Older items may be single `.md` files directly in this folder. Treat them as items too; do not move them unless "
    "asked.",
    "",
    "## 2. Front matter",
    "",
    "Every item's `README.md` starts with YAML front matter. Keys, in this order:",
    "",
    "```yaml",
    "---",
    "id: BUG-brave-otter-7K2M   # required, unique in the whole repo, never changed once assigned",
    "type: bug               # required: feature | bug | task",
    "title: Login crashes on an empty password   # required; the first \"# \" heading repeats it",
    "status: open            # required, see section 4",
    "fix: none               # bugs: {fix values}",
    "verified: no            # bugs: no | yes",
    "approved: no            # no | yes — set by people only, see section 4",
    "priority: medium        # {priorities}",
    "created: 2026-11-16     # YYYY-MM-DD, set once",
    "updated: 2026-11-16     # YYYY-MM-DD, set to today on every change you make",
    "attachments: []         # list of files, see section 5",
    "---",
    "```",
    "",
    "- Features have `implementation: {implementation values}` instead of `fix` and `verified`.",
    "- Tasks have `done: no | yes` instead of `fix` and `verified`.",
    "- Keep keys you don't know about exactly as they are.",
    "- Quote a value with double quotes when it contains `: `, starts with a special character, or looks like a number "
    "or `yes`/`no`.",
    "",
    "## 3. IDs",
    "",
    "- Format: the prefix `FEAT-`, `BUG-` or `TASK-`, two random lowercase words (an adjective, then an animal or "
    "other noun) and a four-character code, joined by `-`: `FEAT-sweet-salmon-46TF`, `BUG-brave-otter-7K2M`, "
    "`TASK-calm-heron-9XQ2`. Random names keep ids made on different branches from colliding.",
    "- The code is four characters from `23456789ABCDEFGHJKMNPQRSTUVWXYZ` and has at least one digit.",
    "- Older items have numbered ids (`FEAT-0007`, `BUG-0123`). They stay valid; never change them.",
    "- To create an item, make up a new id this way and check that no item in **any** tavrel folder in the repo uses "
    "it (front matter `id:` values and item folder names). Do not number new items.",
    "- Never reuse or change an existing id. If you find two items with the same id, tell the user; the Tavrel app "
    "gives the newer one a new id.",
    "- Refer to other items by id (`see BUG-brave-otter-7K2M`), not by path.",
    "",
    "## 4. Status and progress",
    "",
    "Feature `status` values, in order: `{feature statuses}`.",
    "- `proposed`: written down, not agreed. `planned`: agreed, not started. `in-progress`: being worked on.",
    "- `partial`: some requirements are implemented and merged, others are not. `done`: every requirement and "
    "acceptance criterion is checked. `dropped`: will not be done (say why in the log).",
    "",
    "Bug `status` values, in order: `{bug statuses}`.",
    "- `open`: reported. `confirmed`: reproduced. `in-progress`: being fixed. `fixed`: the fix is implemented. "
    "`verified`: the steps to reproduce no longer fail. `wont-fix` / `duplicate`: closed without a fix (for "
    "`duplicate`, name the other id in the log).",
    "",
    "Task `status` values, in order: `{task statuses}`.",
    "- `todo`: written down, not started. `in-progress`: being worked on. `done`: every step and \"done when\" box is "
    "checked. `dropped`: will not be done (say why in the log).",
    "",
    "**Approval.** Only items with `approved: yes` may be implemented. `approved` is set by people (in the Tavrel app, "
    "which also writes `approved-on: <date>`); never set or change it yourself.",
    "- For an item that isn't approved, you may write or refine its text when asked (requirements, acceptance "
    "criteria, design notes), but do not write code for it, do not check its boxes, and do not move its status past "
    "`planned` (features), `confirmed` (bugs) or `todo` (tasks). Say that it needs approval instead.",
    "- If approval is withdrawn (`approved: no`) while work is under way, stop and tell the user.",
    "",
    "Implementation and fixes are recorded on their own, so \"done\" is never hidden behind another status:",
    "- Features: `implementation: none` (nothing built), `partial` (some requirements built), `done` (all built).",
    "- Bugs: `fix: none`, `in-progress`, `fixed` or `wont-fix`; and `verified: yes` only once the steps to reproduce "
    "no longer fail. A verified bug still says `fix: fixed`.",
    "- Tasks: `done: no` until every box is checked, then `done: yes`.",
    "- Status and these fields must agree: feature `partial` ↔ `implementation: partial`, `done` ↔ `implementation: "
    "done`; bug `fixed` ↔ `fix: fixed`, `verified: no`; bug `verified` ↔ `fix: fixed`, `verified: yes`; bug `wont-fix` "
    "↔ `fix: wont-fix`; task `done` ↔ `done: yes`, any other task status ↔ `done: no`.",
    "",
    "Checklists are the source of truth for progress:",
    "- Each requirement, acceptance criterion, fix step and task step is one `- [ ]` line.",
    "- When you implement something, check its box (`- [x]`) **in the same change** as the code, and only when it is "
    "fully implemented and tested. Never check a box for partial work; split the line into smaller boxes instead.",
    "- Never delete an unchecked box to make an item look finished. If a requirement is dropped, keep it, leave it "
    "unchecked and add ` — dropped: <reason>` to the line.",
    "- After updating boxes, set `status`:",
    "  - Feature: no boxes checked → leave the status as it was (or `in-progress` if you started work); some checked → "
    "`partial` and `implementation: partial`; all checked → `done` and `implementation: done`.",
    "  - Bug: fix implemented → `fixed` and `fix: fixed`; verified with the steps to reproduce → `verified` and "
    "`verified: yes` (keep `fix: fixed`).",
    "  - Task: some checked → `in-progress`; all checked → `done` and `done: yes`.",
    "- Set `updated` to today's date.",
    "- Append one entry to `## Implementation log` (create the section at the end if it is missing):",
    "",
    "  ```markdown",
    "  ### 2026-11-16",
    "  - Implemented: <what, by checkbox text>",
    "  - Not done: <what is left, or \"nothing\">",
    "  - Files: <main files changed>",
    "  - Commit/PR: <hash or link, if known>",
    "  ```",
    "",
    "## 5. Attachments",
    "",
    "- Add a file by copying it into `images/` or `attachments/` and adding an entry to `attachments:` in the front "
    "matter:",
    "",
    "  ```yaml",
    "  attachments:",
    "    - file: attachments/crash.log   # path relative to the item folder",
    "      kind: log                     # image | word | excel | powerpoint | pdf | markdown | archive | text | log | "
    "other",
    "      size: 18233                   # bytes",
    "      added: 2026-11-16",
    "      description: Crash log from the first launch",
    "  ```",
    "",
    "- Never delete or overwrite an attachment unless the user asks. Read attachments for context when they help.",
    "",
    "## 6. Writing items",
    "",
    "- Keep the headings of the item's template, and remove its placeholder comments once the sections they describe "
    "are written; finished text holds no placeholders.",
    "- Features need concrete, testable requirements and acceptance criteria, one per checkbox.",
    "- Bugs need numbered steps to reproduce, the expected result and the actual result.",
    "- Tasks need concrete steps and \"done when\" checks, one per checkbox.",
    "- Write so that another agent could implement the item without asking: spell out file names, inputs, outputs and "
    "edge cases.",
    "",
    "## 7. Specs",
    "",
    "- A `spec.md` at the top of the repo, or in a component folder such as `backend/spec.md`, describes the product "
    "or that component as a whole: goals, users, requirements and architecture. It has no front matter and no id, and "
    "it is not an item.",
    "- Read the nearest `spec.md` before writing or implementing an item. Items are the units of work; the spec is the "
    "big picture they fit into.",
    "- When an item changes something the spec describes, say so in the item's Design notes. Edit `spec.md` itself "
    "only when the user asks.",
    "{end}",
};

std::string_view intro_for(FolderKind kind) {
  switch (kind) {
    case FolderKind::features:
      return "This folder holds **feature specs** only (`type: feature`, ids `FEAT-…`). Bug reports and tasks "
             "belong in their own or a mixed tavrel folder.";
    case FolderKind::bugs:
      return "This folder holds **bug reports** only (`type: bug`, ids `BUG-…`). Feature specs and tasks belong "
             "in their own or a mixed tavrel folder.";
    case FolderKind::tasks:
      return "This folder holds **tasks** only (`type: task`, ids `TASK-…`): work that needs doing but is neither "
             "a feature nor a bug, such as upgrading a dependency or setting up CI. Features and bugs belong in "
             "their own or a mixed tavrel folder.";
    case FolderKind::mixed:
    case FolderKind::other:
      break;
  }
  return "This folder can hold **feature specs** (`type: feature`, ids `FEAT-…`), **bug reports** (`type: bug`, "
         "ids `BUG-…`) and **tasks** (`type: task`, ids `TASK-…`: work that is neither a feature nor a bug).";
}

std::string joined_statuses(ItemType type) {
  std::string out;
  for (std::string_view s : status::item_statuses(type)) {
    if (!out.empty()) out += "`, `";
    out += s;
  }
  return out;
}

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (std::size_t pos = text.find(from); pos != std::string::npos; pos = text.find(from, pos + to.size())) {
    text.replace(pos, from.size(), to);
  }
}

// An existing file that can't be read is reported rather than overwritten, so
// the users' text in it is never lost.
struct Existing {
  bool present = false;
  std::string text;
};

Result<Existing> read_existing(const std::filesystem::path& path) {
  if (!os::exists(path)) return Existing{};
  auto text = util::read_file_text(path);
  if (!text) return error::fail(std::move(text.error()));
  return Existing{true, std::move(*text)};
}

constexpr std::string_view BOM = "\xEF\xBB\xBF";

// The first occurrence of a marker that stands at the start of a line, after nothing but
// spaces or tabs; a marker quoted in a sentence or a code span doesn't count. A byte-order
// mark at the start of the text is no part of its first line.
std::size_t find_marker(std::string_view text, std::string_view marker) {
  const std::size_t first_line = text.starts_with(BOM) ? BOM.size() : 0;
  for (std::size_t at = text.find(marker, first_line); at != std::string_view::npos; at = text.find(marker, at + 1)) {
    std::size_t start = at;
    while (start > first_line && (text[start - 1] == ' ' || text[start - 1] == '\t')) --start;
    if (start == first_line || text[start - 1] == '\n' || text[start - 1] == '\r') return at;
  }
  return std::string_view::npos;
}

}  // namespace

std::string marker_text(FolderKind kind) {
  std::string out;
  out += "# This folder is managed by the Tavrel app. See AGENTS.md for the rules.\n";
  out += "# kind: features | bugs | tasks | mixed\n";
  out += "kind = \"";
  out += kind.fmt();
  out += "\"\n";
  out += "format = " + std::to_string(RULES_VERSION) + "\n";
  return out;
}

std::string rules_block(FolderKind kind) {
  const std::string version = std::to_string(RULES_VERSION);
  const std::string features = joined_statuses(ItemType::Feature);
  const std::string bugs = joined_statuses(ItemType::Bug);
  const std::string tasks = joined_statuses(ItemType::Task);
  std::string out;
  for (std::string_view entry : RULES_LINES) {
    std::string line(entry);
    if (line.find('{') != std::string::npos) {
      replace_all(line, "{begin}", BEGIN_MARKER);
      replace_all(line, "{version}", version);
      replace_all(line, "{intro}", intro_for(kind));
      replace_all(line, "{fix values}", "none | in-progress | fixed | wont-fix");
      replace_all(line, "{priorities}", "low | medium | high | critical");
      replace_all(line, "{implementation values}", "none | partial | done");
      replace_all(line, "{feature statuses}", features);
      replace_all(line, "{bug statuses}", bugs);
      replace_all(line, "{task statuses}", tasks);
      replace_all(line, "{end}", END_MARKER);
    }
    out += line;
    out += '\n';
  }
  return out;
}

std::string new_agents_text(FolderKind kind) {
  std::string out = rules_block(kind);
  out += '\n';
  out += NOTES_LINE;
  out += '\n';
  return out;
}

std::string new_claude_text() {
  return "<!-- Written by the Tavrel app. Claude Code loads the tavrel rules from AGENTS.md. -->\n"
         "@AGENTS.md\n";
}

std::string merge_rules_block(std::string_view old_text, std::string_view block) {
  const std::size_t begin = find_marker(old_text, BEGIN_MARKER);
  const std::size_t end = find_marker(old_text, END_MARKER);
  std::string out;
  if (begin != std::string_view::npos && end != std::string_view::npos && begin < end) {
    std::string_view after = old_text.substr(end + END_MARKER.size());
    // The old end marker's line end goes with it, so a blank line after the block survives.
    if (after.starts_with("\r\n")) {
      after.remove_prefix(2);
    } else if (after.starts_with('\n')) {
      after.remove_prefix(1);
    }
    out.reserve(old_text.size() + block.size());
    out += old_text.substr(0, begin);
    out += block;
    out += after;
  } else {
    // The block goes on top, behind a byte-order mark that must stay first.
    const std::size_t bom = old_text.starts_with(BOM) ? BOM.size() : 0;
    out.reserve(old_text.size() + block.size() + 1);
    out += old_text.substr(0, bom);
    out += block;
    out += '\n';
    out += old_text.substr(bom);
  }
  return out;
}

bool rules_block_is_current(std::string_view agents_text) noexcept {
  const std::size_t begin = find_marker(agents_text, BEGIN_MARKER);
  if (begin == std::string_view::npos) return false;
  std::string_view rest = unicode::trim_start(agents_text.substr(begin + BEGIN_MARKER.size()));
  if (!rest.starts_with('v')) return false;
  rest.remove_prefix(1);
  std::size_t digits = 0;
  while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9') ++digits;
  if (digits == 0) return false;
  std::uint32_t version = 0;
  auto [ptr, ec] = std::from_chars(rest.data(), rest.data() + digits, version);
  if (ec != std::errc{} || ptr != rest.data() + digits) return false;
  return version >= RULES_VERSION;
}

Status install_rules(const std::filesystem::path& folder, FolderKind kind) {
  if (auto st = util::write_atomic(folder / ".tavrel.toml", marker_text(kind)); !st) return st;

  const std::filesystem::path agents_path = folder / "AGENTS.md";
  auto agents = read_existing(agents_path);
  if (!agents) return error::fail(std::move(agents.error()));
  if (!agents->present) {
    if (auto st = util::write_atomic(agents_path, new_agents_text(kind)); !st) return st;
  } else {
    std::string merged = merge_rules_block(agents->text, rules_block(kind));
    if (merged != agents->text) {
      if (auto st = util::write_atomic(agents_path, merged); !st) return st;
    }
  }

  const std::filesystem::path claude_path = folder / "CLAUDE.md";
  // A CLAUDE.md that is a link to AGENTS.md already gives the rules; replacing it would
  // turn the link into a copy.
  if (auto a = os::canonical(agents_path), c = os::canonical(claude_path); a && c && *a == *c) return {};
  auto claude = read_existing(claude_path);
  if (!claude) return error::fail(std::move(claude.error()));
  if (!claude->present) return util::write_atomic(claude_path, new_claude_text());
  if (claude->text.find("@AGENTS.md") != std::string::npos) return {};
  std::string text = new_claude_text();
  text += '\n';
  text += claude->text;
  return util::write_atomic(claude_path, text);
}

Status refresh_rules_if_outdated(const std::filesystem::path& root, const TavrelFolder& folder) {
  auto path = util::join_repo_path(root, folder.rel_path);
  if (!path) return error::fail(std::move(path.error()));
  bool current = false;
  if (folder.has_rules_block) {
    FolderMarker marker = read_folder_kind(*path);
    if (marker.kind && *marker.kind == folder.kind) {
      if (auto text = os::read_file(*path / "AGENTS.md"); text && unicode::is_valid_utf8(*text)) {
        current = rules_block_is_current(*text);
      }
    }
  }
  if (current) return {};
  return install_rules(*path, folder.kind);
}

}  // namespace instructions
