/*
 * Drives the decision functions behind the window's commands with plain values, so no window is
 * needed. An id and notification code are first tried as a control notification; when that gives
 * nothing, the source check and then the command table take over, and the row's condition is
 * weighed against the current document, repository and recents. Later tests take the steps a
 * handler needs: which items it acts on, whether it approves or takes back, how repository paths
 * are trimmed and shown, and the exact sentences the user reads. The tests share no state, only
 * the helpers item and paths.
 */
#include "windows/src/commands/command_rules.h"

#include <gtest/gtest.h>

#include <set>

#include "windows/src/settings/prefs.h"

namespace {

using commands::Condition;
using commands::Handler;
using commands::Notice;

// ---------------------------------------------------------------- control notifications

struct NoticeCase {
  std::uint16_t id;
  std::uint16_t code;
  // Empty means that no row matched and the command goes on to the next check. Notice::Ignore is
  // different: a row did match, and handling ends there without an action.
  std::optional<Notice> expected;
};

// Row order matters because ranges overlap. Id 169 lies inside 161 to 182, which gives
// AssistantCommand, yet with code 0x300 it must give ComposerChange, so that narrower row has to
// be tried first. With code 0x100 the same id falls through to the range. Ids on both sides of a
// range's end, such as 182 and 183 or 2999 and 3000, pin the limits.
TEST(ControlNotifications, FirstMatchingRowDecides) {
  const NoticeCase cases[] = {
      {105, 0, Notice::BannerAction},
      {105, 1, std::nullopt},  // goes on; the source check then drops it
      {106, 0, Notice::BannerDismiss},
      {113, 1, Notice::RepoListSelect},
      {114, 1, Notice::RepoListSelect},
      {113, 0, std::nullopt},
      {122, 1, Notice::ItemFilterSelect},
      {122, 0, std::nullopt},
      {141, 0x300, Notice::EditorChange},
      {141, 0x602, Notice::EditorScroll},
      {141, 0x100, Notice::Ignore},  // EN_SETFOCUS: nothing, and no further
      {3001, 0, Notice::AttachByType},
      {3007, 0, Notice::AttachByType},
      {3008, 0, std::nullopt},
      {135, 1, Notice::DocumentStatus},
      {135, 7, Notice::Ignore},
      {137, 1, Notice::DocumentPriority},
      {137, 0, Notice::Ignore},
      {169, 0x300, Notice::ComposerChange},
      {169, 0x100, Notice::AssistantCommand},
      {151, 0, Notice::AttachmentCommand},
      {157, 0, Notice::AttachmentCommand},
      {158, 0, std::nullopt},
      {161, 5, Notice::AssistantCommand},
      {182, 0, Notice::AssistantCommand},
      {183, 0, std::nullopt},
      {2000, 1, Notice::AssistantCommand},
      {2999, 0, Notice::AssistantCommand},
      {3000, 0, std::nullopt},
      {1401, 0, std::nullopt},
      {1701, 1, std::nullopt},
  };
  // The id and code are printed on failure because several cases share an id and differ only in
  // the code.
  for (const auto& c : cases) {
    EXPECT_EQ(commands::control_notification(c.id, c.code), c.expected) << c.id << " code " << c.code;
  }
}

// The first flag says that a control sent the command, the second that this control is the
// toolbar. Only the pair "a control, but not the toolbar" is refused, which keeps a panel button
// whose id matches no notification row from reaching the command table.
TEST(ControlNotifications, SourceCheck) {
  EXPECT_TRUE(commands::command_source_ok(false, false));  // menu, accelerator, web view key
  EXPECT_TRUE(commands::command_source_ok(true, true));    // the toolbar
  EXPECT_FALSE(commands::command_source_ok(true, false));  // a button in some panel
}

// ---------------------------------------------------------------- the command table

struct RowCase {
  std::uint16_t id;
  Handler handler;
  // What must hold before the handler runs. The table only names it; condition_met evaluates it,
  // as the Conditions test below shows.
  Condition condition;
};

// Ranges are checked at both ends: 1100 and 1109 for recent entries, 1450 and 1459 for statuses,
// 1480 and 1489 for priorities. One handler can need several rows: Edit covers 1201 to 1211, but
// 1207 to 1209 also require a current document, so merging those rows would lose that condition.
TEST(CommandTable, IdsReachTheirHandlers) {
  const RowCase cases[] = {
      {1001, Handler::OpenRepository, Condition::None},
      {1002, Handler::Save, Condition::None},
      {1003, Handler::CloseTab, Condition::DocumentCurrent},
      {1004, Handler::Settings, Condition::None},
      {1005, Handler::Exit, Condition::None},
      {1006, Handler::AddToFavorites, Condition::RepoOpen},
      {1007, Handler::Refresh, Condition::None},
      {1008, Handler::ShowRepositoryInExplorer, Condition::RepoOpen},
      {1100, Handler::OpenRecent, Condition::RecentEntry},
      {1109, Handler::OpenRecent, Condition::RecentEntry},
      {1201, Handler::Edit, Condition::None},
      {1206, Handler::Edit, Condition::None},
      {1207, Handler::Edit, Condition::DocumentCurrent},
      {1208, Handler::Edit, Condition::DocumentCurrent},
      {1209, Handler::Edit, Condition::DocumentCurrent},
      {1210, Handler::Edit, Condition::None},
      {1211, Handler::Edit, Condition::None},
      {1301, Handler::ViewSource, Condition::None},
      {1302, Handler::ViewSplit, Condition::None},
      {1303, Handler::ViewPreview, Condition::None},
      {1304, Handler::TogglePreview, Condition::None},
      {1305, Handler::ToggleSplit, Condition::None},
      {1306, Handler::HideDone, Condition::None},
      {1307, Handler::FilterAll, Condition::None},
      {1308, Handler::FilterOpen, Condition::None},
      {1309, Handler::FilterDone, Condition::None},
      {1310, Handler::ToggleAssistant, Condition::None},
      {1311, Handler::ShowAttachments, Condition::None},
      {1312, Handler::ShowDocument, Condition::None},
      {1400, Handler::NewDropDown, Condition::None},
      {1401, Handler::NewFeature, Condition::None},
      {1402, Handler::NewBug, Condition::None},
      {1403, Handler::NewTask, Condition::None},
      {1404, Handler::Approve, Condition::None},
      {1405, Handler::Revoke, Condition::None},
      {1406, Handler::MarkVerified, Condition::None},
      {1407, Handler::OpenSpec, Condition::None},
      {1408, Handler::ShowInExplorer, Condition::DocumentAndRepo},
      {1409, Handler::RenumberDuplicates, Condition::None},
      {1410, Handler::CompleteWithAi, Condition::None},
      {1411, Handler::CheckProgress, Condition::None},
      {1412, Handler::CheckFolder, Condition::None},
      {1413, Handler::OpenSelectedItem, Condition::None},
      {1414, Handler::ExpandSpec, Condition::None},
      {1450, Handler::SetStatus, Condition::None},
      {1459, Handler::SetStatus, Condition::None},
      {1480, Handler::SetPriority, Condition::None},
      {1489, Handler::SetPriority, Condition::None},
      {1501, Handler::SetUp, Condition::None},
      {1502, Handler::MovePlans, Condition::None},
      {1503, Handler::RepoListCommand, Condition::None},
      {1504, Handler::RepoListCommand, Condition::None},
      {1505, Handler::RepoListCommand, Condition::None},
      {1601, Handler::Licenses, Condition::None},
      {1602, Handler::About, Condition::None},
      {1701, Handler::ApproveToggle, Condition::None},
  };
  for (const auto& c : cases) {
    const auto row = commands::command_row(c.id);
    // ASSERT rather than EXPECT, because the next two lines dereference the optional, which is
    // undefined when it is empty. A missing id therefore ends this test and the cases after it
    // don't run.
    ASSERT_TRUE(row.has_value()) << c.id;
    EXPECT_EQ(row->handler, c.handler) << c.id;
    EXPECT_EQ(row->condition, c.condition) << c.id;
  }
}

// Most of these ids are direct neighbours of a valid one, so a range that grows by one at either
// end is caught: 1099 and 1110 enclose the recent entries, 1449 and 1460 the statuses. A new
// command that takes one of these ids must be removed from this list.
TEST(CommandTable, IdsOutsideTheTableDoNothing) {
  for (std::uint16_t id : {0,    1000, 1009, 1099, 1110, 1200, 1212, 1300, 1313, 1399, 1415,
                           1449, 1460, 1479, 1490, 1500, 1506, 1600, 1603, 1700, 1702, 9101}) {
    EXPECT_FALSE(commands::command_row(id).has_value()) << id;
  }
}

// Each row must start after the previous one ended, so an id can match at most one row. A row for
// 1100 to 1109 followed by one that starts at 1109 fails, since 1109 is not greater than 1109.
// Starting from 0 also keeps id 0 out of the table.
TEST(CommandTable, RowsAreOrderedAndDisjoint) {
  std::uint16_t last = 0;
  for (const auto& row : commands::command_table()) {
    EXPECT_LE(row.first, row.last);
    EXPECT_GT(row.first, last);
    last = row.last;
  }
}

// A default ConditionInput stands for no document, no repository and no recent entries; each
// variant below sets just what it needs. DocumentAndRepo is tried with each half alone as well, so
// a test for either one instead of both would fail.
TEST(CommandTable, Conditions) {
  commands::ConditionInput none;
  commands::ConditionInput doc;
  doc.document_current = true;
  commands::ConditionInput repo;
  repo.repo_open = true;
  commands::ConditionInput both = doc;
  both.repo_open = true;
  EXPECT_TRUE(commands::condition_met(Condition::None, 1001, none));
  EXPECT_FALSE(commands::condition_met(Condition::DocumentCurrent, 1003, none));  // Close Tab with no document
  EXPECT_TRUE(commands::condition_met(Condition::DocumentCurrent, 1003, doc));
  EXPECT_FALSE(commands::condition_met(Condition::RepoOpen, 1006, doc));
  EXPECT_TRUE(commands::condition_met(Condition::RepoOpen, 1006, repo));
  EXPECT_FALSE(commands::condition_met(Condition::DocumentAndRepo, 1408, doc));
  EXPECT_FALSE(commands::condition_met(Condition::DocumentAndRepo, 1408, repo));
  EXPECT_TRUE(commands::condition_met(Condition::DocumentAndRepo, 1408, both));
  // The id picks the recent entry, counted from 1100. With three entries, 1102 is index 2 and
  // passes, while 1103 is index 3 and fails. With none, even 1100 fails.
  commands::ConditionInput three;
  three.recents = 3;
  EXPECT_TRUE(commands::condition_met(Condition::RecentEntry, 1100, three));
  EXPECT_TRUE(commands::condition_met(Condition::RecentEntry, 1102, three));
  EXPECT_FALSE(commands::condition_met(Condition::RecentEntry, 1103, three));
  EXPECT_FALSE(commands::condition_met(Condition::RecentEntry, 1100, none));
}

// ---------------------------------------------------------------- targets

Item item(std::string path, std::optional<ItemType> type, TriState approved = TriState::Unset,
          std::optional<std::string> status = std::nullopt) {
  // The defaults of the parameters leave approval unset and the status absent, so a test passes
  // only the fields its rule looks at.
  Item i;
  i.path = std::move(path);
  i.item_type = type;
  i.approved = approved;
  i.status = std::move(status);
  return i;
}

// Reduces items to their paths in the same order, so one comparison checks which items were chosen
// and how they are ordered.
std::vector<std::string> paths(const std::vector<Item>& items) {
  std::vector<std::string> out;
  for (const auto& i : items) out.push_back(i.path);
  return out;
}

// Two or more selected rows are a deliberate group and win over the open document. doc.md must not
// appear in either result, not even while the editor has the focus.
TEST(Targets, TwoRowsWhereverTheFocusIs) {
  commands::TargetInput in;
  in.selected = {item("a.md", ItemType::Feature), item("b.md", ItemType::Bug)};
  in.current_item = item("doc.md", ItemType::Task);
  in.list_has_focus = false;  // the editor has it
  EXPECT_EQ(paths(commands::target_items(in)), (std::vector<std::string>{"a.md", "b.md"}));
  in.list_has_focus = true;
  EXPECT_EQ(paths(commands::target_items(in)), (std::vector<std::string>{"a.md", "b.md"}));
}

// A single selected row is ambiguous, since a row can stay selected while the user works in the
// editor. The focus settles it: the row when the list has it, otherwise the open document.
TEST(Targets, OneRowFollowsTheFocus) {
  commands::TargetInput in;
  in.selected = {item("row.md", ItemType::Feature)};
  in.current_item = item("doc.md", ItemType::Task);
  in.list_has_focus = false;
  EXPECT_EQ(paths(commands::target_items(in)), std::vector<std::string>{"doc.md"});
  in.list_has_focus = true;
  EXPECT_EQ(paths(commands::target_items(in)), std::vector<std::string>{"row.md"});
}

// An item without a type is dropped from the result, whether it came from the rows or from the
// document. Of three selected rows only b.md is left, and when nothing typed remains the result is
// empty.
TEST(Targets, UnknownTypesAreNeverTargets) {
  commands::TargetInput in;
  in.selected = {item("a.md", std::nullopt), item("b.md", ItemType::Bug), item("c.md", std::nullopt)};
  EXPECT_EQ(paths(commands::target_items(in)), std::vector<std::string>{"b.md"});
  in.selected = {item("a.md", std::nullopt), item("c.md", std::nullopt)};
  EXPECT_TRUE(commands::target_items(in).empty());
  // One unknown row with the focus in the list, and no document: nothing.
  in.selected = {item("a.md", std::nullopt)};
  in.list_has_focus = true;
  EXPECT_TRUE(commands::target_items(in).empty());
  // An untyped open document with no row: nothing either.
  in.selected.clear();
  // The focus flag is still true from the step above. With the selection cleared the document is
  // the only candidate, and its missing type rules it out.
  in.current_item = item("doc.md", std::nullopt);
  EXPECT_TRUE(commands::target_items(in).empty());
}

TEST(Targets, NoRowFallsBackToTheDocumentEvenWithTheFocusInTheList) {
  commands::TargetInput in;
  in.list_has_focus = true;
  in.current_item = item("doc.md", ItemType::Bug);
  EXPECT_EQ(paths(commands::target_items(in)), std::vector<std::string>{"doc.md"});
}

// Filtering keeps the order of the input, so b1.md stays ahead of b2.md.
TEST(Targets, BugsOnly) {
  const std::vector<Item> mixed{item("f.md", ItemType::Feature), item("b1.md", ItemType::Bug),
                                item("t.md", ItemType::Task), item("b2.md", ItemType::Bug)};
  EXPECT_EQ(paths(commands::bugs_of(mixed)), (std::vector<std::string>{"b1.md", "b2.md"}));
}

// True means approve, false means revoke. Both No and Unset count as not approved, so one such
// item is enough to approve the whole group. The empty list needs its own decision: a plain "all
// are approved" test holds for no items and would answer revoke.
TEST(ApproveToggle, ApprovesUnlessEveryTargetIsApproved) {
  EXPECT_TRUE(commands::approve_toggle_approves({}));  // and set_approval says there is nothing
  EXPECT_TRUE(commands::approve_toggle_approves(
      {item("a", ItemType::Feature, TriState::Yes), item("b", ItemType::Feature, TriState::No)}));
  EXPECT_TRUE(commands::approve_toggle_approves({item("a", ItemType::Feature, TriState::Unset)}));
  EXPECT_FALSE(commands::approve_toggle_approves(
      {item("a", ItemType::Feature, TriState::Yes), item("b", ItemType::Bug, TriState::Yes)}));
}

// ---------------------------------------------------------------- opening a repository

TEST(RepoPath, TrimKeepsTheSeparatorOfARoot) {
  const std::pair<const char*, const char*> cases[] = {
      {"  C:\\work\\repo  ", "C:\\work\\repo"},
      {"C:\\work\\repo\\\\//", "C:\\work\\repo"},
      {"/home/u/repo/", "/home/u/repo"},
      {"D:\\", "D:\\"},
      {"D:\\\\", "D:\\"},
      {"d:/", "d:/"},
      {"D:", "D:"},
      {"/", "/"},
      {"///", "/"},
      {"\\", "\\"},
      {"\\\\?\\C:\\", "\\\\?\\C:\\"},
      {"\\\\?\\C:\\repo\\", "\\\\?\\C:\\repo"},
      {"\\\\server\\share\\", "\\\\server\\share\\"},
      {"\\\\server\\share\\x\\", "\\\\server\\share\\x"},
      {"\\\\?\\UNC\\server\\share\\", "\\\\?\\UNC\\server\\share\\"},
      {"\\\\?\\UNC\\server\\share\\x\\", "\\\\?\\UNC\\server\\share\\x"},
      {"\\\\.\\D:\\", "\\\\.\\D:\\"},
      {"\\\\server\\", "\\\\server"},  // no share: not a root of its own
      {"\t\n", ""},
      {"", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(commands::trim_repo_path(in), out) << in;
}

TEST(RepoPath, TitleShowsTheLastComponentInTheShellsForm) {
  const std::pair<const char*, const char*> cases[] = {
      {"\\\\?\\C:\\work\\my repo", "my repo"},
      {"\\\\?\\C:\\work\\repo\\", "repo"},
      {"\\\\?\\D:\\", "D:\\"},
      {"\\\\?\\UNC\\server\\share", "\\\\server\\share"},
      {"\\\\?\\UNC\\server\\share\\proj", "proj"},
      {"/home/u/repo", "repo"},
      {"/", "/"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(commands::repo_title_name(in), out) << in;
  EXPECT_EQ(commands::window_title("\\\\?\\C:\\w\\alpha"), "alpha \u2014 Scrivana");
}

TEST(Recents, DeduplicatedIgnoringCaseNewestFirstAtMostTwelve) {
  Prefs p;
  p.recents = {"C:\\A", "C:\\Repo", "C:\\B"};
  // The match ignores case, but the spelling just pushed replaces the stored one. The entry moves
  // to the front and the others keep their order.
  p.push_recent("c:\\repo");
  EXPECT_EQ(p.recents, (std::vector<std::string>{"c:\\repo", "C:\\A", "C:\\B"}));
  p.recents.clear();
  for (int i = 1; i <= 13; ++i) p.push_recent("C:\\r" + std::to_string(i));
  ASSERT_EQ(p.recents.size(), 12u);
  EXPECT_EQ(p.recents.front(), "C:\\r13");
  EXPECT_EQ(p.recents.back(), "C:\\r2");  // the oldest, r1, went
}

// The open repository is recognised by its whole path without regard to case, so "One2" is not
// taken for "One". An empty result means there is nothing to open.
TEST(RepoList, TheOpenRepositorysOwnRowDoesNothing) {
  const std::vector<std::string> list{"\\\\?\\C:\\One", "\\\\?\\C:\\Two"};
  EXPECT_EQ(commands::repo_list_choice(list, 1, std::string_view("\\\\?\\C:\\one")), "\\\\?\\C:\\Two");
  EXPECT_EQ(commands::repo_list_choice(list, 0, std::string_view("\\\\?\\c:\\ONE")), std::nullopt);
  EXPECT_EQ(commands::repo_list_choice(list, 0, std::string_view("\\\\?\\C:\\One2")), "\\\\?\\C:\\One");
  EXPECT_EQ(commands::repo_list_choice(list, 0, std::nullopt), "\\\\?\\C:\\One");
  EXPECT_EQ(commands::repo_list_choice(list, -1, std::nullopt), std::nullopt);  // LB_ERR: no selection
  // Index 2 is one past the end of this list, so the index has to be checked against both limits
  // before the list is read.
  EXPECT_EQ(commands::repo_list_choice(list, 2, std::nullopt), std::nullopt);
}

// ---------------------------------------------------------------- texts

TEST(Texts, FixedSentences) {
  EXPECT_EQ(commands::NO_REPO_FOR_NEW_ITEM, "Open a repository first (File \u203a Open Repository).");
  EXPECT_EQ(commands::NOTHING_TO_APPROVE, "Select or open an item to approve.");
  EXPECT_EQ(commands::NO_BUG_TO_VERIFY, "Mark a bug as verified: open or select a bug first.");
  EXPECT_EQ(commands::NO_DUPLICATES, "No two items share an id.");
  EXPECT_EQ(commands::SET_UP_DONE, "Set Up created spec.md and .plans/ with features, bugs and tasks.");
  EXPECT_EQ(commands::PLANS_MOVED, "Moved plans/ to .plans/. Commit the rename when you're ready.");
  EXPECT_EQ(commands::NO_SPEC_QUESTION, "This repo has no spec.md yet. Run Set Up to create it?");
  EXPECT_EQ(commands::FOLDER_PICKER_TITLE, "Open a repository");
  // The path appears twice because the error text passed in already begins with it; the function
  // joins the two without looking for a repeat.
  EXPECT_EQ(commands::open_failed_text("C:\\x", "C:\\x: not found"), "Couldn't open C:\\x: C:\\x: not found");
  EXPECT_EQ(commands::no_plans_folder_text("plans"), "There is no \u201cplans\u201d tavrel folder to move.");
  EXPECT_EQ(commands::target_exists_text(".plans"),
            "\u201c.plans\u201d already exists. Move the items across by hand.");
  EXPECT_EQ(commands::renumbered_status(2), "Gave 2 item(s) a new id.");
  EXPECT_EQ(commands::created_status("FEAT-brave-otter-7K2M", ".plans/features"),
            "Created FEAT-brave-otter-7K2M in .plans/features.");
  // An empty id is inserted as it is, which leaves two spaces after "Created".
  EXPECT_EQ(commands::created_status("", "notes"), "Created  in notes.");
}

TEST(Texts, ApprovalByCount) {
  // Only a count of exactly 1 gets the short sentence; 0 takes the plural form with its number.
  const std::tuple<bool, std::size_t, const char*> cases[] = {
      {true, 1, "Approved for implementation."},         {true, 2, "Approved 2 items for implementation."},
      {true, 0, "Approved 0 items for implementation."}, {false, 1, "Approval revoked."},
      {false, 3, "Revoked approval of 3 items."},
  };
  for (const auto& [approve, n, text] : cases) EXPECT_EQ(commands::approval_status(approve, n), text);
}

// The status is the one that was written, as verify_target_status returns it: "fixed" means the
// verification was taken back, and its sentences say so.
TEST(Texts, VerificationByCount) {
  const std::tuple<const char*, std::size_t, const char*> cases[] = {
      {"verified", 1, "Marked as verified."},         {"verified", 2, "Marked 2 bugs as verified."},
      {"verified", 0, "Marked 0 bugs as verified."},  {"fixed", 1, "Marked as fixed, not verified."},
      {"fixed", 2, "Marked 2 bugs as not verified."},
  };
  for (const auto& [status, n, text] : cases) EXPECT_EQ(commands::verified_status(status, n), text);
}

// Returns the status to write to all the bugs. One that isn't verified yet makes the whole group
// verified, as in the approval toggle; only a fully verified group goes back to "fixed".
TEST(Verification, TakesBackOnlyWhenEveryBugIsVerified) {
  EXPECT_EQ(commands::verify_target_status({item("a", ItemType::Bug, TriState::Unset, "fixed"),
                                            item("b", ItemType::Bug, TriState::Unset, "verified")}),
            "verified");
  EXPECT_EQ(commands::verify_target_status({item("a", ItemType::Bug, TriState::Unset, "verified"),
                                            item("b", ItemType::Bug, TriState::Unset, "verified")}),
            "fixed");
  // The comparison is case-sensitive: "Verified" doesn't count as verified, so the bug is given
  // the lower-case value instead of going back to "fixed".
  EXPECT_EQ(commands::verify_target_status({item("a", ItemType::Bug, TriState::Unset, "Verified")}), "verified");
  EXPECT_EQ(commands::verify_target_status({item("a", ItemType::Bug)}), "verified");  // no status
}

TEST(Texts, NewItemPromptTitles) {
  EXPECT_EQ(commands::new_item_title(ItemType::Feature), "New Feature");
  EXPECT_EQ(commands::new_item_title(ItemType::Bug), "New Bug");
  EXPECT_EQ(commands::new_item_title(ItemType::Task), "New Task");
}

// The number after each id is the count of its paths, so three paths give "(3 items)". The paths
// themselves are not shown, and the ids keep the order of the input.
TEST(Texts, RenumberQuestionListsEveryId) {
  const std::vector<DuplicateId> dups{{"FEAT-0001", {"a.md", "b.md", "c.md"}}, {"BUG-0002", {"x.md", "y.md"}}};
  EXPECT_EQ(commands::renumber_question(dups),
            "These ids are used more than once:\n\nFEAT-0001 (3 items)\nBUG-0002 (2 items)\n\nGive every copy except "
            "the oldest a new id?");
}

// With no failed document there is no question, and the caller can go ahead without asking. One
// failure is named within the sentence, several get a line each, and "its" becomes "their". The
// step only selects the closing question, so a new DropStep needs its own wording there.
TEST(Texts, LoseEditsQuestionNamesEachDocumentAndItsError) {
  EXPECT_EQ(commands::lose_edits_question({}, commands::DropStep::OpenRepository), std::nullopt);
  EXPECT_EQ(commands::lose_edits_question({{".plans/features/a.md", "Access is denied. (os error 5)"}},
                                          commands::DropStep::OpenRepository),
            "\u201c.plans/features/a.md\u201d couldn't be saved: Access is denied. (os error 5)\n\nOpen the other "
            "repository anyway and lose its unsaved edits?");
  EXPECT_EQ(commands::lose_edits_question({{"a.md", "e1"}, {"spec.md", "e2"}}, commands::DropStep::MovePlans),
            "These documents couldn't be saved:\n\n\u201ca.md\u201d: e1\n\u201cspec.md\u201d: e2\n\nMove the folder "
            "anyway and lose their unsaved edits?");
  EXPECT_EQ(commands::lose_edits_question({{"a.md", "e"}}, commands::DropStep::Renumber),
            "\u201ca.md\u201d couldn't be saved: e\n\nGive the new ids anyway and lose its unsaved edits?");
}

}  // namespace
