/*
 * Joins fixed wording with files read from the repository at call time. system_prompt takes the
 * base text and the date, then adds the nearest rules file and the nearest spec, both found by
 * climbing from the current document's folder and each cut to its own byte limit. A file that
 * can't be read as UTF-8 is left out there, while document_block shows it with an empty text;
 * neither reports an error. Nothing is cached between calls, so an edited file shows in the next
 * prompt.
 */
#include "core/src/ai/prompts.h"

#include <fstream>
#include <iterator>
#include <system_error>

#include "core/src/base/unicode.h"
#include "core/src/base/util.h"
#include "core/src/os/os.h"
#include "core/src/repo/scan.h"
#include "core/src/repo/setup.h"

namespace ai {

namespace fs = std::filesystem;

namespace {

// Non-ASCII characters are spelled as UTF-8 bytes. The literal is broken after \x93 where a 4
// follows, because a hex escape takes in every hex digit after it and "\x934" would be read as one
// number. The text speaks of "the AGENTS.md below", so the rules have to be appended after it.
constexpr std::string_view BASE_PROMPT =
    "You are the assistant in Scrivana, an app for writing a product spec (`spec.md`) and tavrel items (feature "
    "specs, bug reports and tasks stored as Markdown in `.plans/`).\n"
    "\n"
    "Your job: make the spec and the items ready for machine execution. A coding agent will later implement each "
    "approved item by following its text and checklists exactly, so every item must be unambiguous, complete and "
    "testable: concrete behaviour, edge cases, acceptance criteria as checklist boxes, and nothing left to guess.\n"
    "\n"
    "How you work:\n"
    "- Read before you write. Use list_dir, read_file and search to learn the code and the existing items. Read "
    "attachments with read_attachment.\n"
    "- When something important can't be found out by reading, ask the user with ask_user (1\xE2\x80\x93"
    "4 questions, each with 2\xE2\x80\x93"
    "4 short options). Ask before writing, not after.\n"
    "- Propose changes with edit_file (preferred for small changes) or write_file, and new items with new_item. "
    "Nothing is written until the user accepts your proposals in a review, hunk by hunk. Keep proposals focused; "
    "don't rewrite text that is already good.\n"
    "- Finish with a short summary of what you proposed and why.\n"
    "\n"
    "Rules the app enforces (proposals that break them are rejected):\n"
    "- You may only change items (Markdown files in tavrel folders) and spec.md files. Never AGENTS.md, CLAUDE.md, "
    ".tavrel.toml or attachments. You can't run commands or change code.\n"
    "- Never change `approved` or `approved-on`. Only people approve items.\n"
    "- On an item with `approved: no`, never check a checklist box, and never move `status` past `planned` "
    "(features), `confirmed` (bugs) or `todo` (tasks).\n"
    "- Keep the front matter keys, their order and the id exactly as they are. Set `updated:` to today's date when "
    "you change an item.\n"
    "- Paths are relative to the repo root.\n"
    "\n"
    "Tavrel conventions (the full rules are in the AGENTS.md below):\n"
    "- Spec: `spec.md` at the repo root (or in a component folder) describes the product; it has no front matter and "
    "no id.\n"
    "- Items: each item is a folder `<ID>-<slug>/` with `README.md`, `images/` and `attachments/`. Ids look like "
    "`FEAT-brave-otter-7K2M`, `BUG-\xE2\x80\xA6`, `TASK-\xE2\x80\xA6`.\n"
    "- Feature statuses: proposed, planned, in-progress, partial, done, dropped. Bug statuses: open, confirmed, "
    "in-progress, fixed, verified, wont-fix, duplicate. Task statuses: todo, in-progress, done, dropped.\n"
    "- Approved items are implemented by coding agents, which check boxes only when fully implemented and append to "
    "`## Implementation log`.";

// The error_code overload makes a missing or unreachable path count as false instead of throwing.
bool is_regular(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

// The repository-relative path as a path below the root.
fs::path below(const fs::path& root, std::string_view rel) {
  // Parts are appended one at a time and empty ones are skipped, so "a//b/" gives root/a/b. A
  // leading slash matters most: appending an absolute path with /= would replace the root.
  fs::path out = root;
  std::string_view rest = rel;
  while (!rest.empty()) {
    std::size_t slash = rest.find('/');
    // For the last part slash is npos, and substr then takes all that is left.
    std::string_view part = rest.substr(0, slash);
    if (!part.empty()) out /= os::path_from_utf8(part);
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  return out;
}

// rel becomes the section heading in the prompt; text is still uncut.
struct Found {
  std::string rel;
  std::string text;
};

// Searches in two stages: first the folders above the document, then the plans folder that setup
// names for a new feature.
std::optional<Found> find_rules(const fs::path& root, const std::optional<std::string>& document) {
  if (document) {
    std::string_view doc = *document;
    // For "a/b/c.md" this tries a/b and then a. The root itself isn't tried here, and a document
    // without a slash goes straight to the second stage.
    for (;;) {
      std::size_t slash = doc.rfind('/');
      if (slash == std::string_view::npos || slash == 0) break;
      doc = doc.substr(0, slash);
      fs::path folder = below(root, doc);
      // Both files must be present; a folder with AGENTS.md alone is passed over and the climb
      // goes on.
      if (is_regular(folder / ".tavrel.toml") && is_regular(folder / "AGENTS.md")) {
        fs::path file = folder / "AGENTS.md";
        auto text = read_text_file(file);
        // An unreadable nearest file ends the whole search, so rules from a farther folder don't
        // take its place.
        if (!text) return std::nullopt;
        return Found{util::rel_slash_path(root, file), std::move(*text)};
      }
    }
  }
  std::optional<std::string_view> selection;
  if (document) selection = *document;
  NewItemTarget target = setup::new_item_target(root, selection, ItemType::Feature);
  // The features folder's own rules win over the general ones. Here an unreadable first file does
  // fall through to the second.
  for (const std::string& rel : {target.plans_folder + "/features/AGENTS.md", target.plans_folder + "/AGENTS.md"}) {
    if (auto text = read_text_file(below(root, rel))) return Found{rel, std::move(*text)};
  }
  return std::nullopt;
}

// Compares whole path elements without touching the disk, so /repo2 isn't inside /repo. The root
// counts as inside itself.
bool inside(const fs::path& root, const fs::path& folder) {
  auto r = root.lexically_normal();
  auto f = folder.lexically_normal();
  auto [ri, fi] = std::mismatch(r.begin(), r.end(), f.begin(), f.end());
  (void)fi;
  // A root written with a trailing slash normalizes to a path with an empty last element. /repo/
  // against /repo/a first differs at that element, which still counts as inside.
  return ri == r.end() || (std::next(ri) == r.end() && ri->empty());
}

// For "web/ui/notes.md" the folders web/ui, web and the root are tried in that order, and the
// nearest accepted spec wins.
std::optional<fs::path> find_spec(const fs::path& root, const std::optional<std::string>& document) {
  if (document) {
    fs::path folder = below(root, *document).parent_path();
    while (inside(root, folder)) {
      if (auto spec = scan::find_spec_md(folder); spec && scan::is_spec_file(root, *spec)) return spec;
      // The root is tested before the climb stops here. The parent comparison below ends the loop
      // where a path is its own parent.
      if (folder.lexically_normal() == root.lexically_normal() || !folder.has_relative_path()) break;
      fs::path parent = folder.parent_path();
      if (parent == folder) break;
      folder = parent;
    }
  }
  // Reached without a document, or when the climb accepted nothing.
  return scan::find_spec_md(root);
}

}  // namespace

std::string_view base_prompt() {
  return BASE_PROMPT;
}

std::string truncate_for_model(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return std::string(text);
  // text[cut] is the first byte to be dropped. While it is a continuation byte the cut lies inside
  // a character, so it moves back. "a…" has 4 bytes; with limit 3 the cut goes from 3 to 1 and
  // leaves "a". The note comes on top of the limit.
  std::size_t cut = limit;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  std::string out(text.substr(0, cut));
  out += TRUNCATION_NOTE;
  return out;
}

std::optional<std::string> read_text_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  // Binary mode keeps line endings as they are in the file. The extra parentheses stop this from
  // being parsed as a function declaration.
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  if (!unicode::is_valid_utf8(bytes)) return std::nullopt;
  return bytes;
}

std::string system_prompt(const fs::path& root, const std::optional<std::string>& current_document,
                          std::string_view date) {
  std::string out(BASE_PROMPT);
  out += "\n\nToday's date is ";
  out += date;
  out += ".";
  if (auto rules = find_rules(root, current_document)) {
    out += "\n\n# " + rules->rel + "\n\n" + truncate_for_model(rules->text, RULES_LIMIT);
  }
  if (auto spec = find_spec(root, current_document)) {
    std::string rel = util::rel_slash_path(root, *spec);
    // The spec is skipped when it is the current document, whose text document_block supplies. The
    // comparison is by exact text, so both paths must be written the same way.
    if (!(current_document && rel == *current_document)) {
      if (auto text = read_text_file(*spec)) {
        out += "\n\n# " + rel + " (the spec)\n\n" + truncate_for_model(*text, SPEC_LIMIT);
      }
    }
  }
  return out;
}

std::string document_block(const fs::path& root, std::string_view document) {
  fs::path file = below(root, document);
  std::string text = read_text_file(file).value_or(std::string());
  std::string kind = scan::is_spec_file(root, file) ? "spec" : "item";
  // The fence has four backticks so that ordinary three-backtick blocks in the document don't
  // close it. A truncation note ends up inside the fence.
  return "The current " + kind + " is `" + std::string(document) + "`. Its text:\n\n````markdown\n" +
         truncate_for_model(text, DOCUMENT_LIMIT) + "\n````\n\n";
}

// The caller decides the wording through is_spec; the path is only quoted, not examined.
std::string complete_prompt(std::string_view path, bool is_spec) {
  std::string p(path);
  if (is_spec) {
    return "Complete with AI: make `" + p +
           "` complete and unambiguous. First read the repo to learn what exists, then ask me clarifying questions "
           "with ask_user about anything you can't find out. Then propose the filled-in spec (Purpose, Users, "
           "Requirements, Architecture, Milestones), and suggest a first set of features with new_item, one per "
           "coherent piece of work, each with testable checklists. They are created only if I accept them.";
  }
  return "Complete with AI: make `" + p +
         "` ready for machine execution. First read the spec and the relevant code, then ask me clarifying questions "
         "with ask_user about anything you can't find out. Then propose the filled-in item: every section concrete, "
         "edge cases covered, and acceptance criteria as checklist boxes. Don't check any boxes and don't change "
         "approval.";
}

std::string expand_prompt(std::string_view path, std::string_view instruction) {
  std::string first(unicode::trim(instruction));
  // An instruction of blanks alone counts as none and gets this default request. The file name and
  // the tool rules follow in either case.
  if (first.empty()) first = "Expand this spec. Ask any questions in an interactive manner to clarify.";
  return first + "\n\nThe file is `" + std::string(path) +
         "`. Read it, the nearest spec.md and the relevant code first. Ask your questions with ask_user. Propose "
         "changes with edit_file. Don't check any boxes and don't change approval.";
}

// Unlike the other quick actions, this one asks for boxes to be checked, hence the demand to
// confirm each in the code.
std::string check_progress_prompt(std::string_view path) {
  return "Check Progress for `" + std::string(path) +
         "`: compare each checklist box with the code. Check only the boxes that are fully implemented (read the "
         "code to confirm; don't guess). Then update `status`, `updated` and the `## Implementation log` exactly as "
         "AGENTS.md says. Propose the changes with edit_file and finish with a short summary of what is done and "
         "what is missing.";
}

}  // namespace ai
