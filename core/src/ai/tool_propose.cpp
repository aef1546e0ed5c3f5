// The tools that propose changes (write_file, edit_file, new_item) and ask_user. None
// of them writes a file: a proposal only goes into the conversation's staging map,
// and a failed call leaves the map as it was.
#include "core/src/ai/staging.h"
#include "core/src/ai/tool_paths.h"
#include "core/src/ai/tools.h"
#include "core/src/base/unicode.h"
#include "core/src/base/util.h"
#include "core/src/os/os.h"
#include "core/src/repo/create.h"
#include "core/src/repo/frontmatter.h"
#include "core/src/repo/setup.h"
#include "core/src/repo/templates.h"

namespace tools {

namespace {

using nlohmann::json;

std::string in_quotes(std::string_view text) {
  return "\u201C" + std::string(text) + "\u201D";
}

ToolOutcome reply(std::string text) {
  return ToolOutcome::Reply{std::move(text), {}};
}

// Falls back to the root as given when it can't be made canonical. `staging::check_target`
// resolves its root by the same rule, so the keys it returns join back onto the root used here.
std::filesystem::path canonical_root(const ToolContext& context) {
  return os::canonical(context.root).value_or(context.root);
}

// Non-overlapping occurrences, from the start; the first one's offset.
std::size_t count_occurrences(std::string_view text, std::string_view needle, std::size_t& first) {
  // `first` is npos when nothing matches. The search resumes after the whole match, so "aa" in
  // "aaa" counts once. The needle must not be empty: the position would then never advance and the
  // loop never end, which is why `edit_file` turns an empty `old` away first.
  std::size_t count = 0;
  std::size_t at = text.find(needle);
  first = at;
  while (at != std::string_view::npos) {
    ++count;
    at = text.find(needle, at + needle.size());
  }
  return count;
}

}  // namespace

namespace arms {

ToolOutcome write_file(ToolContext& context, const json& arguments) {
  std::string content = str_arg(arguments, "content").value_or("");
  auto key = staging::check_target(context, str_arg(arguments, "path").value_or(""));
  if (!key) return failure(key.error());
  const std::filesystem::path root = canonical_root(context);
  // A path that is already staged needs no file on disk, because a proposed new item exists only
  // in the map. For other paths the target must be a regular file, so this tool can't bring a new
  // file into being.
  if (!context.staging.contains(*key)) {
    auto target = util::join_repo_path(root, *key);
    if (!target || !os::is_file(*target))
      return failure(in_quotes(*key) + " doesn't exist. Use new_item to propose a new item.");
  }
  if (auto staged = staging::stage_write(context.staging, root, *key, std::move(content)); !staged)
    return failure(staged.error());
  return reply("Proposed new content for " + *key + ". It will be shown to the user for review when you finish.");
}

// Turns one exact replacement into a whole new text and hands that to `stage_write`, so an edit
// passes through the same staging step as a full rewrite.
ToolOutcome edit_file(ToolContext& context, const json& arguments) {
  auto key = staging::check_target(context, str_arg(arguments, "path").value_or(""));
  if (!key) return failure(key.error());
  const std::filesystem::path root = canonical_root(context);

  // Successive edits build on each other: the staged text is the base of the next one.
  std::string base;
  if (auto staged = context.staging.find(*key); staged != context.staging.end()) {
    base = staged->second.proposed;
  } else {
    // Only a regular file is read: a pipe would block until someone writes to it.
    auto target = util::join_repo_path(root, *key);
    // The empty message only gives both branches the same type. It never reaches the model, since
    // a failure of either branch is answered with the text below.
    Result<std::string> text =
        target && os::is_file(*target) ? util::read_file_text(*target) : Result<std::string>(error::fail_message(""));
    if (!text) return failure(in_quotes(*key) + " doesn't exist.");
    base = std::move(*text);
  }

  const std::string old_text = str_arg(arguments, "old").value_or("");
  const std::string new_text = str_arg(arguments, "new").value_or("");
  if (old_text.empty()) return failure("`old` is empty. Give the exact text to replace.");
  std::size_t first = 0;
  const std::size_t count = count_occurrences(base, old_text, first);
  if (count == 0) return failure("`old` wasn't found in " + *key + ". Read the file again and copy the text exactly.");
  // The replacement uses only the first offset, so the match has to be unique. With "a b a" and
  // `old` "a" the count is 2 and the edit is refused rather than applied to a guessed place.
  if (count > 1)
    return failure("`old` appears " + std::to_string(count) + " times in " + *key +
                   ". Include more surrounding text so it appears once.");
  // `base` is a copy, so the text already staged stays as it was if the guards refuse the result.
  base.replace(first, old_text.size(), new_text);

  if (auto staged = staging::stage_write(context.staging, root, *key, std::move(base)); !staged)
    return failure(staged.error());
  return reply("Proposed the edit to " + *key + ". It will be shown to the user for review when you finish.");
}

ToolOutcome new_item(ToolContext& context, const json& arguments) {
  const std::string type_word = str_arg(arguments, "type").value_or("");
  const std::optional<ItemType> type = ItemType::parse(type_word);
  if (!type) return failure(in_quotes(type_word) + " isn't an item type. Use feature, bug or task.");
  const std::string title_arg = str_arg(arguments, "title").value_or("");
  const std::string title(unicode::trim(title_arg));
  if (title.empty()) return failure("Give the new item a title.");
  const std::filesystem::path root = canonical_root(context);

  std::optional<std::string_view> selection;
  if (context.current_document) selection = *context.current_document;
  const NewItemTarget target = setup::new_item_target(root, selection, *type);

  // Ids of the repository's items and of the items proposed so far in this conversation.
  IdPool pool;
  // Ids go into the pool in upper case from both sources, so two that differ only in case count as
  // the same one.
  for (const IdRecord& record : create::collect_item_ids(context.repo.path))
    pool.taken.insert(unicode::ascii_upper(record.id));
  for (const auto& [path, file] : context.staging) {
    // Edits of existing files are skipped; only proposed items carry ids that the scan of the
    // repository can't find.
    if (!file.new_item) continue;
    if (auto id = frontmatter::get_str(frontmatter::parse(file.proposed), "id"))
      pool.taken.insert(unicode::ascii_upper(*id));
  }
  auto id = items::generate_id(pool, *type);
  if (!id) return failure(id.error().text);

  // The key has the same form as `check_target` returns, which lets a later `edit_file` on this
  // path find the entry.
  const std::string key = target.target + "/" + items::slugify(*id, title) + "/README.md";
  // The key is where accepting will write: it must be a plain path inside the repository.
  if (auto joined = util::join_repo_path(root, key); !joined) return failure(joined.error().text);

  const std::string body(unicode::trim(str_arg(arguments, "body").value_or("")));
  std::string body_part;
  // For the title "Fix login", the body "Steps" becomes "# Fix login", a blank line and "Steps". A
  // body starting with "# " keeps its own heading, while one starting with "## " still gets the
  // title above it.
  if (body.empty())
    body_part = items::body_template(*type, title);
  else if (body.starts_with("# "))
    body_part = body + "\n";
  else
    body_part = "# " + title + "\n\n" + body + "\n";
  std::string text = items::new_item_front_matter(*id, *type, title, util::today()) + body_part;

  // This tool inserts into the map itself instead of going through `stage_write`, so it has to run
  // the approval guard here, before the insertion.
  if (auto verdict = staging::check_item_edit(std::nullopt, text); !verdict) return failure(verdict.error());
  context.staging.insert_or_assign(key, StagedFile{std::move(text), std::nullopt, StagedNewItem{target.target, *type}});
  return reply("Proposed new item " + *id + " at " + key +
               ". It will be created only if the user accepts it in the review. You can refine it with edit_file on "
               "that path.");
}

// Success returns questions instead of a reply text. One bad question refuses the whole call, so
// the user never gets part of a list.
ToolOutcome ask_user(ToolContext& /*context*/, const json& arguments) {
  const json* list = nullptr;
  if (arguments.is_object()) {
    auto found = arguments.find("questions");
    if (found != arguments.end() && found->is_array()) list = &*found;
  }
  if (!list) return reply("Error: `questions` must be a list.");

  std::vector<UserQuestion> questions;
  // Elements after the fourth are ignored without being checked.
  for (std::size_t i = 0; i < list->size() && i < 4; ++i) {
    const json& element = (*list)[i];
    UserQuestion question;
    if (element.is_object()) {
      if (auto text = element.find("question"); text != element.end() && text->is_string())
        question.question = std::string(unicode::trim(text->get_ref<const std::string&>()));
      if (auto options = element.find("options"); options != element.end() && options->is_array()) {
        for (const json& option : *options) {
          // Entries that aren't text or are blank don't count: "Yes", " ", 3, "No" leaves two
          // options, which is enough. Usable options after the fourth are dropped.
          if (!option.is_string()) continue;
          std::string_view trimmed = unicode::trim(option.get_ref<const std::string&>());
          if (trimmed.empty()) continue;
          if (question.options.size() < 4) question.options.emplace_back(trimmed);
        }
      }
    }
    // An element that isn't an object also ends here, because its question text stayed empty.
    if (question.question.empty() || question.options.size() < 2)
      return reply("Error: each question needs text and 2\u20134 options.");
    questions.push_back(std::move(question));
  }
  // Reached with nothing only when the list itself was empty, since a bad element has already
  // returned above.
  if (questions.empty()) return reply("Error: ask at least one question.");
  return ToolOutcome::Questions{std::move(questions)};
}

}  // namespace arms

}  // namespace tools
