// What the command dispatcher and the item commands decide without a window system:
// which handler a control notification or a command id reaches and what it needs
// first, which items a command applies to, how a repository path is trimmed and
// titled, the recent list, and every status line and question the commands show.
// shell/commands.cpp and commands/*.cpp apply these with Win32 calls.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/src/repo/create.h"
#include "core/src/repo/items.h"
#include "windows/src/shell/window_rules.h"

namespace commands {

// ---------------------------------------------------------------- the dispatcher

// Notification codes the dispatcher reads (the platform's values).
inline constexpr std::uint16_t CODE_CLICKED = 0;    // BN_CLICKED, also a menu's
inline constexpr std::uint16_t CODE_SELCHANGE = 1;  // LBN_SELCHANGE and CBN_SELCHANGE
inline constexpr std::uint16_t CODE_EN_CHANGE = 0x300;
inline constexpr std::uint16_t CODE_EN_VSCROLL = 0x602;

// What a control's notification does (the first matching row decides).
enum class Notice : std::uint8_t {
  BannerAction,       // 105: by the banner shown
  BannerDismiss,      // 106
  RepoListSelect,     // 113, 114: open the chosen entry
  ItemFilterSelect,   // 122
  EditorChange,       // 141 EN_CHANGE: mark the document modified
  EditorScroll,       // 141 EN_VSCROLL: arm the scroll sync timer
  Ignore,             // a matched id with another code: nothing, and no further
  AttachByType,       // 3001-3007
  DocumentStatus,     // 135 CBN_SELCHANGE
  DocumentPriority,   // 137 CBN_SELCHANGE
  ComposerChange,     // 169 EN_CHANGE
  AssistantCommand,   // 169 with another code; 161-182 and 2000-2999 (step 2)
  AttachmentCommand,  // 151-157
};

// The row of the control-notification table, then the assistant's ranges; none when the
// id goes on to the source check and the command table.
[[nodiscard]] std::optional<Notice> control_notification(std::uint16_t id, std::uint16_t code) noexcept;

// A command id counts only from a menu, an accelerator, a web view's key (no control)
// or the toolbar.
[[nodiscard]] bool command_source_ok(bool has_control, bool from_toolbar) noexcept;

enum class Condition : std::uint8_t { None, DocumentCurrent, RepoOpen, DocumentAndRepo, RecentEntry };

enum class Handler : std::uint8_t {
  OpenRepository,
  Save,
  CloseTab,
  Settings,
  Exit,
  AddToFavorites,
  Refresh,
  ShowRepositoryInExplorer,
  OpenRecent,
  Edit,  // 1201-1211: the documents area's own commands
  ViewSource,
  ViewSplit,
  ViewPreview,
  TogglePreview,
  ToggleSplit,
  HideDone,
  FilterAll,
  FilterOpen,
  FilterDone,
  ToggleAssistant,
  ShowAttachments,
  ShowDocument,
  NewDropDown,
  NewFeature,
  NewBug,
  NewTask,
  Approve,
  Revoke,
  MarkVerified,
  OpenSpec,
  ShowInExplorer,
  RenumberDuplicates,
  CompleteWithAi,
  CheckProgress,
  CheckFolder,
  OpenSelectedItem,
  ExpandSpec,
  SetStatus,
  SetPriority,
  SetUp,
  MovePlans,
  RepoListCommand,
  Licenses,
  About,
  ApproveToggle,
};

struct CommandRow {
  std::uint16_t first = 0;
  std::uint16_t last = 0;
  Handler handler = Handler::Exit;
  Condition condition = Condition::None;
};

// Every row of the command table, in id order.
[[nodiscard]] std::span<const CommandRow> command_table() noexcept;
// The row that holds the id; none for an id that does nothing.
[[nodiscard]] std::optional<CommandRow> command_row(std::uint16_t id) noexcept;

struct ConditionInput {
  bool document_current = false;
  bool repo_open = false;
  std::size_t recents = 0;
};
[[nodiscard]] bool condition_met(Condition condition, std::uint16_t id, const ConditionInput& in) noexcept;

// The approve toggle's choice: approve unless there are targets and every one is approved.
[[nodiscard]] bool approve_toggle_approves(const std::vector<Item>& targets) noexcept;

// ---------------------------------------------------------------- targets

struct TargetInput {
  std::vector<Item> selected;        // the item list's selected rows, in row order
  bool list_has_focus = false;       // the item list has the keyboard focus
  std::optional<Item> current_item;  // the current document's item
};
// The items a command applies to: several selected rows wherever the focus is; else the
// current document's item unless the list has the focus with a row selected; else the
// selected row. Only items of a known type.
[[nodiscard]] std::vector<Item> target_items(const TargetInput& in);
[[nodiscard]] std::vector<Item> bugs_of(const std::vector<Item>& targets);

// ---------------------------------------------------------------- opening a repository

// The path as given, trimmed of white space and of trailing separators, a root's own
// separator kept: "D:\\" stays "D:\\" (a bare "D:" would name the drive's current folder),
// "/" stays "/", "\\\\server\\share\\" stays so, "\\\\?\\C:\\" stays so.
[[nodiscard]] std::string trim_repo_path(std::string_view path);
// The title's name for a repository key: its last component, or for a drive or share
// root the root itself, in the form the shell shows (no "\\?\" prefix).
[[nodiscard]] std::string repo_title_name(std::string_view key);
// "{} — Scrivana".
[[nodiscard]] std::string window_title(std::string_view key);
// The list entry at `row` when it names a repository other than the open one (the key
// compared with equal length and ASCII case ignored); none for the open one or no row.
[[nodiscard]] std::optional<std::string> repo_list_choice(const std::vector<std::string>& list, long row,
                                                          std::optional<std::string_view> open_key);

inline constexpr std::string_view VIEW_WORDS[] = {"source", "split", "preview"};
inline constexpr std::string_view FILTER_WORDS[] = {"all", "open", "done"};

// ---------------------------------------------------------------- texts

inline constexpr std::string_view NO_REPO_FOR_NEW_ITEM = "Open a repository first (File \u203a Open Repository).";
inline constexpr std::string_view NOTHING_TO_APPROVE = "Select or open an item to approve.";
inline constexpr std::string_view NO_BUG_TO_VERIFY = "Mark a bug as verified: open or select a bug first.";
inline constexpr std::string_view NO_DUPLICATES = "No two items share an id.";
inline constexpr std::string_view SET_UP_DONE = "Set Up created spec.md and .plans/ with features, bugs and tasks.";
inline constexpr std::string_view PLANS_MOVED = "Moved plans/ to .plans/. Commit the rename when you're ready.";
inline constexpr std::string_view NO_SPEC_QUESTION = "This repo has no spec.md yet. Run Set Up to create it?";
inline constexpr std::string_view FOLDER_PICKER_TITLE = "Open a repository";
inline constexpr std::string_view ASSISTANT_START_FAILED = "The assistant couldn't start: ";

[[nodiscard]] std::string open_failed_text(std::string_view path, std::string_view error);
[[nodiscard]] std::string approval_status(bool approve, std::size_t count);
// "fixed" when every targeted bug is exactly "verified" (taking verification back), else "verified".
[[nodiscard]] std::string_view verify_target_status(const std::vector<Item>& bugs);
[[nodiscard]] std::string verified_status(std::string_view new_status, std::size_t count);
// "New Feature", "New Bug", "New Task".
[[nodiscard]] std::string new_item_title(ItemType type);
[[nodiscard]] std::string created_status(std::string_view id, std::string_view folder);
[[nodiscard]] std::string renumber_question(const std::vector<DuplicateId>& duplicates);
[[nodiscard]] std::string renumbered_status(std::uint32_t count);
[[nodiscard]] std::string no_plans_folder_text(std::string_view name);
[[nodiscard]] std::string target_exists_text(std::string_view name);

// The step that would drop every open document.
enum class DropStep : std::uint8_t { OpenRepository, Renumber, MovePlans };
// What to ask before that step loses edits that couldn't be saved; none when every save
// succeeded.
[[nodiscard]] std::optional<std::string> lose_edits_question(const std::vector<shell::SaveFailure>& failures,
                                                             DropStep step);

}  // namespace commands
