/*
 * Decides what a command or a control's message means, whether it may run and on which items, and
 * words the texts shown about it. A command id is looked up in one constant table for its handler
 * and condition, and the condition is then tested against values the caller supplies. The chosen
 * items in turn decide the direction of the approve and verify commands. The path functions share
 * one test for bare roots, so that trimming and titles agree on what a root is. Results depend on
 * the arguments and the constant table, with no state kept between calls.
 */
#include "windows/src/commands/command_rules.h"

#include <algorithm>
#include <array>

#include "core/src/base/unicode.h"
#include "windows/src/base/commands.h"
#include "windows/src/base/strings.h"

namespace commands {

// ---------------------------------------------------------------- the dispatcher

std::optional<Notice> control_notification(std::uint16_t id, std::uint16_t code) noexcept {
  const bool clicked = code == CODE_CLICKED;
  const bool selchange = code == CODE_SELCHANGE;
  switch (id) {
    case 105:
      if (clicked) return Notice::BannerAction;
      break;
    case 106:
      if (clicked) return Notice::BannerDismiss;
      break;
    case 113:
    case 114:
      if (selchange) return Notice::RepoListSelect;
      break;
    case 122:
      if (selchange) return Notice::ItemFilterSelect;
      break;
    case 141:
      if (code == CODE_EN_CHANGE) return Notice::EditorChange;
      if (code == CODE_EN_VSCROLL) return Notice::EditorScroll;
      // For the editor and the status and priority boxes, a code of no interest ends here as
      // Ignore. The ids above break out instead and go on to the range tests.
      return Notice::Ignore;
    case 135:
      return selchange ? Notice::DocumentStatus : Notice::Ignore;
    case 137:
      return selchange ? Notice::DocumentPriority : Notice::Ignore;
    case 169:
      // This id also lies in the range 161 to 182 below. It has its own case so that a text change
      // is told apart; its other codes give the same result as the range.
      return code == CODE_EN_CHANGE ? Notice::ComposerChange : Notice::AssistantCommand;
    default:
      break;
  }
  if (id >= ATTACH_IMAGE && id <= EXPAND_SPEC_BUTTON && clicked) return Notice::AttachByType;
  if (id >= ATTACHMENT_ADD && id <= ATTACHMENT_REMOVE && clicked) return Notice::AttachmentCommand;
  // Unlike the two ranges above, these ids count with any notification code, not just a click.
  if ((id >= 161 && id <= 182) || (id >= 2000 && id <= 2999)) return Notice::AssistantCommand;
  return std::nullopt;
}

// A command without a control, such as one from a menu or an accelerator key, passes. One that
// names a control passes when that control is the toolbar.
bool command_source_ok(bool has_control, bool from_toolbar) noexcept {
  return !has_control || from_toolbar;
}

namespace {

constexpr CommandRow row(std::uint16_t id, Handler handler, Condition condition = Condition::None) {
  return {id, id, handler, condition};
}

// command_row takes the first row whose range holds the id, so ranges shouldn't overlap: the
// earlier row would win. A row with two different ids covers all ids between them, so a command
// numbered inside such a range gets that row's handler and condition.
constexpr std::array TABLE{
    row(OPEN_REPOSITORY, Handler::OpenRepository),
    row(SAVE, Handler::Save),
    row(CLOSE_TAB, Handler::CloseTab, Condition::DocumentCurrent),
    row(SETTINGS, Handler::Settings),
    row(EXIT, Handler::Exit),
    row(ADD_TO_FAVORITES, Handler::AddToFavorites, Condition::RepoOpen),
    row(REFRESH, Handler::Refresh),
    row(SHOW_REPOSITORY_IN_EXPLORER, Handler::ShowRepositoryInExplorer, Condition::RepoOpen),
    CommandRow{RECENT_FIRST, RECENT_LAST, Handler::OpenRecent, Condition::RecentEntry},
    CommandRow{UNDO, SELECT_ALL, Handler::Edit, Condition::None},
    CommandRow{FIND, FIND_NEXT, Handler::Edit, Condition::DocumentCurrent},
    CommandRow{TOGGLE_CHECKBOX, ADD_ATTACHMENT, Handler::Edit, Condition::None},
    row(VIEW_SOURCE, Handler::ViewSource),
    row(VIEW_SPLIT, Handler::ViewSplit),
    row(VIEW_PREVIEW, Handler::ViewPreview),
    row(TOGGLE_PREVIEW, Handler::TogglePreview),
    row(TOGGLE_SPLIT, Handler::ToggleSplit),
    row(HIDE_DONE_ITEMS, Handler::HideDone),
    row(FILTER_ALL, Handler::FilterAll),
    row(FILTER_OPEN, Handler::FilterOpen),
    row(FILTER_DONE, Handler::FilterDone),
    row(ASSISTANT, Handler::ToggleAssistant),
    row(SHOW_ATTACHMENTS, Handler::ShowAttachments),
    row(SHOW_DOCUMENT, Handler::ShowDocument),
    row(NEW_ITEM, Handler::NewDropDown),
    row(NEW_FEATURE, Handler::NewFeature),
    row(NEW_BUG, Handler::NewBug),
    row(NEW_TASK, Handler::NewTask),
    row(APPROVE, Handler::Approve),
    row(REVOKE_APPROVAL, Handler::Revoke),
    row(MARK_VERIFIED, Handler::MarkVerified),
    row(OPEN_SPEC, Handler::OpenSpec),
    row(SHOW_IN_EXPLORER, Handler::ShowInExplorer, Condition::DocumentAndRepo),
    row(NEW_ID_FOR_DUPLICATES, Handler::RenumberDuplicates),
    row(COMPLETE_WITH_AI, Handler::CompleteWithAi),
    row(CHECK_PROGRESS, Handler::CheckProgress),
    row(CHECK_FOLDER, Handler::CheckFolder),
    row(OPEN_ITEM, Handler::OpenSelectedItem),
    row(EXPAND_SPEC, Handler::ExpandSpec),
    CommandRow{STATUS_FIRST, STATUS_LAST, Handler::SetStatus, Condition::None},
    CommandRow{PRIORITY_FIRST, PRIORITY_LAST, Handler::SetPriority, Condition::None},
    row(SET_UP, Handler::SetUp),
    row(MOVE_PLANS_FOLDER, Handler::MovePlans),
    CommandRow{REMOVE_FROM_FAVORITES, CLEAR_RECENTS, Handler::RepoListCommand, Condition::None},
    row(THIRD_PARTY_LICENSES, Handler::Licenses),
    row(ABOUT, Handler::About),
    row(APPROVE_TOGGLE, Handler::ApproveToggle),
};

}  // namespace

std::span<const CommandRow> command_table() noexcept {
  // The table has static storage, so the span stays valid for the whole run.
  return TABLE;
}

std::optional<CommandRow> command_row(std::uint16_t id) noexcept {
  for (const CommandRow& r : TABLE) {
    if (id >= r.first && id <= r.last) return r;
  }
  return std::nullopt;
}

bool condition_met(Condition condition, std::uint16_t id, const ConditionInput& in) noexcept {
  switch (condition) {
    case Condition::None:
      return true;
    case Condition::DocumentCurrent:
      return in.document_current;
    case Condition::RepoOpen:
      return in.repo_open;
    case Condition::DocumentAndRepo:
      return in.document_current && in.repo_open;
    case Condition::RecentEntry:
      // The menu's entry k has the id RECENT_FIRST + k. With 3 recents the offsets 0, 1 and 2
      // pass, and offset 3 is refused although its id may lie in the table's range.
      return id >= RECENT_FIRST && static_cast<std::size_t>(id - RECENT_FIRST) < in.recents;
  }
  return false;
}

bool approve_toggle_approves(const std::vector<Item>& targets) noexcept {
  // Needed because any_of over nothing is false, which would mean revoking.
  if (targets.empty()) return true;
  // One item that isn't approved is enough to approve; revoking needs all of them approved. Each
  // state other than Yes counts as not approved.
  return std::any_of(targets.begin(), targets.end(), [](const Item& i) { return i.approved != TriState::Yes; });
}

// ---------------------------------------------------------------- targets

std::vector<Item> target_items(const TargetInput& in) {
  // Items without a recognised type are left out of every result.
  const auto known = [](const Item& i) { return i.item_type.has_value(); };
  std::vector<Item> out;
  // Two or more selected rows win over the open document, wherever the focus is. If none of them
  // has a type the result is empty, with no falling back to the document.
  if (in.selected.size() >= 2) {
    std::copy_if(in.selected.begin(), in.selected.end(), std::back_inserter(out), known);
    return out;
  }
  // At most one row is selected from here on. The open document is the target unless the list has
  // the focus and a selected row. A document without a type falls through to that row.
  if ((!in.list_has_focus || in.selected.empty()) && in.current_item && known(*in.current_item)) {
    out.push_back(*in.current_item);
    return out;
  }
  if (!in.selected.empty() && known(in.selected.front())) out.push_back(in.selected.front());
  return out;
}

std::vector<Item> bugs_of(const std::vector<Item>& targets) {
  std::vector<Item> out;
  // item_type is optional, and an empty one doesn't compare equal to Bug, so untyped items drop
  // out.
  std::copy_if(targets.begin(), targets.end(), std::back_inserter(out),
               [](const Item& i) { return i.item_type == ItemType::Bug; });
  return out;
}

// ---------------------------------------------------------------- opening a repository

namespace {

bool is_separator(char c) {
  return c == '\\' || c == '/';
}
bool is_drive(std::string_view s) {
  return s.size() == 2 && s[1] == ':' && ((s[0] >= 'A' && s[0] <= 'Z') || (s[0] >= 'a' && s[0] <= 'z'));
}

// Whether `s` (no trailing separator) is a root that needs its separator to stay one: a
// drive ("D:", "\\?\D:", "\\.\D:") or a share ("\\server\share", "\\?\UNC\server\share").
bool is_bare_root(std::string_view s) {
  if (is_drive(s)) return true;
  // Both slash directions are accepted, so "//?/D:" is treated like its backslash form.
  if (s.size() >= 4 && is_separator(s[0]) && is_separator(s[1]) && (s[2] == '?' || s[2] == '.') && is_separator(s[3])) {
    std::string_view rest = s.substr(4);
    if (is_drive(rest)) return true;
    // More than four characters, so that something follows "UNC" and its separator. After the cut,
    // rest begins with the server's name.
    if (rest.size() > 4 && unicode::ascii_iequals(rest.substr(0, 3), "UNC") && is_separator(rest[3])) {
      rest = rest.substr(4);
    } else {
      return false;
    }
    const auto sep = rest.find_first_of("\\/");
    // Exactly two non-empty parts make a share. In "server\share" the separator is at 6 of 12
    // characters and no other follows. "server\share\dir" has a second one and is an ordinary
    // folder; "server\" has nothing after the first.
    return sep != std::string_view::npos && sep > 0 && sep + 1 < rest.size() &&
           rest.find_first_of("\\/", sep + 1) == std::string_view::npos;
  }
  // A third separator at the start rules the path out, since the server's name would be empty.
  if (s.size() > 2 && is_separator(s[0]) && is_separator(s[1]) && !is_separator(s[2])) {
    const std::string_view rest = s.substr(2);
    const auto sep = rest.find_first_of("\\/");
    return sep != std::string_view::npos && sep > 0 && sep + 1 < rest.size() &&
           rest.find_first_of("\\/", sep + 1) == std::string_view::npos;
  }
  return false;
}

}  // namespace

std::string trim_repo_path(std::string_view path) {
  const std::string_view text = unicode::trim(path);
  // For "D:\\" end goes from 4 to 2, "D:" is a bare root, and "D:\" is returned. "D:\work\"
  // becomes "D:\work". A path of separators alone reaches 0 and keeps its first one.
  std::size_t end = text.size();
  while (end > 0 && is_separator(text[end - 1])) --end;
  // Also the way out for blank input, which gives an empty string and so never reaches the end + 1
  // below.
  if (end == text.size()) return std::string(text);
  // The first separator of the trailing run stays when dropping it would leave a root bare.
  if (end == 0 || is_bare_root(text.substr(0, end))) return std::string(text.substr(0, end + 1));
  return std::string(text.substr(0, end));
}

std::string repo_title_name(std::string_view key) {
  const std::string shown = util::shell_path(trim_repo_path(key));
  // A view into shown, which has to live until the result has been copied out of it.
  std::string_view s = shown;
  // After trimming, a separator at the end is left on roots alone, so they are shown whole;
  // cutting at the last separator would leave an empty name.
  if (s.empty() || is_separator(s.back())) return shown;  // a drive root or "/"
  // Catches a share written without a closing separator, whose last part alone would hide the
  // server.
  if (is_bare_root(s)) return shown;                      // a share
  const auto sep = s.find_last_of("\\/");
  return std::string(sep == std::string_view::npos ? s : s.substr(sep + 1));
}

std::string window_title(std::string_view key) {
  // The escape in a narrow string becomes UTF-8 only if the compiler's execution character set is
  // UTF-8. The quotation marks in the texts below depend on it too.
  return repo_title_name(key) + " \u2014 Scrivana";
}

std::optional<std::string> repo_list_choice(const std::vector<std::string>& list, long row,
                                            std::optional<std::string_view> open_key) {
  // A list box reports -1 when no row is selected, so the sign is tested before the cast, which
  // would turn it into a huge index.
  if (row < 0 || static_cast<std::size_t>(row) >= list.size()) return std::nullopt;
  const std::string& path = list[static_cast<std::size_t>(row)];
  // The repository that is already open is no choice, with ASCII case ignored as in
  // opens_repository.
  if (open_key && unicode::ascii_iequals(path, *open_key)) return std::nullopt;
  return path;
}

// ---------------------------------------------------------------- texts

std::string open_failed_text(std::string_view path, std::string_view error) {
  return "Couldn't open " + std::string(path) + ": " + std::string(error);
}

std::string approval_status(bool approve, std::size_t count) {
  if (approve) {
    return count == 1 ? "Approved for implementation."
                      : "Approved " + std::to_string(count) + " items for implementation.";
  }
  return count == 1 ? "Approval revoked." : "Revoked approval of " + std::to_string(count) + " items.";
}

std::string_view verify_target_status(const std::vector<Item>& bugs) {
  // The test for empty comes first because all_of over nothing is true. A single bug that isn't
  // verified, or has no status, sends them all to "verified"; when all are verified the command
  // takes them back to "fixed".
  const bool all_verified = !bugs.empty() && std::all_of(bugs.begin(), bugs.end(), [](const Item& i) {
    return i.status && *i.status == "verified";
  });
  return all_verified ? "fixed" : "verified";
}

std::string verified_status(std::string_view new_status, std::size_t count) {
  // Any other status gets the "not verified" wording; verify_target_status supplies just "fixed"
  // besides this one.
  if (new_status == "verified") {
    return count == 1 ? "Marked as verified." : "Marked " + std::to_string(count) + " bugs as verified.";
  }
  return count == 1 ? "Marked as fixed, not verified." : "Marked " + std::to_string(count) + " bugs as not verified.";
}

std::string new_item_title(ItemType type) {
  // There is no default, so a compiler can warn when a new type lacks a title. The return after
  // the switch serves values outside the enumeration.
  switch (type) {
    case ItemType::Feature:
      return "New Feature";
    case ItemType::Bug:
      return "New Bug";
    case ItemType::Task:
      return "New Task";
  }
  return "New";
}

std::string created_status(std::string_view id, std::string_view folder) {
  return "Created " + std::string(id) + " in " + std::string(folder) + ".";
}

std::string renumber_question(const std::vector<DuplicateId>& duplicates) {
  std::string lines;
  for (const DuplicateId& d : duplicates) {
    if (!lines.empty()) lines += '\n';
    // The number counts all items with the id, including the oldest, which keeps it: 3 items mean
    // 2 new ids.
    lines += d.id + " (" + std::to_string(d.paths.size()) + " items)";
  }
  return "These ids are used more than once:\n\n" + lines + "\n\nGive every copy except the oldest a new id?";
}

std::string renumbered_status(std::uint32_t count) {
  return "Gave " + std::to_string(count) + " item(s) a new id.";
}

std::string no_plans_folder_text(std::string_view name) {
  return "There is no \u201c" + std::string(name) + "\u201d tavrel folder to move.";
}

std::string target_exists_text(std::string_view name) {
  return "\u201c" + std::string(name) + "\u201d already exists. Move the items across by hand.";
}

std::optional<std::string> lose_edits_question(const std::vector<shell::SaveFailure>& failures, DropStep step) {
  // None means there is nothing to ask, so the step can go ahead without a question.
  if (failures.empty()) return std::nullopt;
  // The view points at string literals, so it stays valid after the switch. A new step needs a
  // case here, or the question would begin with an empty action.
  std::string_view action;
  switch (step) {
    case DropStep::OpenRepository:
      action = "Open the other repository anyway";
      break;
    case DropStep::Renumber:
      action = "Give the new ids anyway";
      break;
    case DropStep::MovePlans:
      action = "Move the folder anyway";
      break;
  }
  std::string text;
  if (failures.size() == 1) {
    text = "\u201c" + failures.front().path + "\u201d couldn't be saved: " + failures.front().error + "\n\n";
    text += std::string(action) + " and lose its unsaved edits?";
    return text;
  }
  text = "These documents couldn't be saved:\n";
  // Each entry brings its own line break in front. With the one that ends the heading, the first
  // makes a blank line.
  for (const auto& f : failures) text += "\n\u201c" + f.path + "\u201d: " + f.error;
  text += "\n\n" + std::string(action) + " and lose their unsaved edits?";
  return text;
}

}  // namespace commands
