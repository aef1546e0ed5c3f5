/*
 * Checks how the window's state becomes menu and toolbar state. The tests fill an input struct,
 * leave the other fields at their defaults, pass it to menu_state or toolbar_state and look up the
 * enabled and checked results by command id. as_map and buttons turn the returned lists into maps,
 * so the order of those lists doesn't matter to the assertions. The parsing of view words has its
 * own test. Nothing is shared between tests, so they can run in any order.
 */
#include "windows/src/shell/menu_state.h"

#include <gtest/gtest.h>

#include <map>

namespace {

using shell::DocumentKind;
using shell::ViewMode;

// emplace keeps the first entry and reports false for a repeated id, so a duplicate fails the test
// but the map stays usable. It has to be EXPECT, since gtest's ASSERT macros return without a
// value and this function returns a map.
std::map<std::uint16_t, bool> as_map(const std::vector<shell::CommandState>& states) {
  std::map<std::uint16_t, bool> out;
  for (const auto& s : states) {
    EXPECT_TRUE(out.emplace(s.id, s.on).second) << "command " << s.id << " listed twice";
  }
  return out;
}

TEST(MenuState, NothingOpenGreysRepositoryDocumentAndItemCommands) {
  const auto m = shell::menu_state({});
  const auto enabled = as_map(m.enabled);
  for (std::uint16_t id : {1401, 1402, 1403, 1501, 1502, 1407, 1007, 1006, 1008, 1409, 1306, 1412, 1002, 1003,
                           1207, 1208, 1209, 1210, 1211, 1408, 1410, 1414, 1311, 1312, 1404, 1405, 1411, 1406}) {
    // at() throws on a missing key, so a missing id stops the test here with its number instead of
    // an exception.
    ASSERT_TRUE(enabled.contains(id)) << id;
    EXPECT_FALSE(enabled.at(id)) << id;
  }
  // The loop shows that the 28 ids are present; the size shows that there are no others.
  EXPECT_EQ(enabled.size(), 28u);
  EXPECT_FALSE(m.status_and_priority_enabled);
  EXPECT_EQ(m.status_type, ItemType::Feature);
}

TEST(MenuState, RepositoryOpenWithoutLegacyPlans) {
  const auto enabled = as_map(shell::menu_state({.repo_open = true}).enabled);
  for (std::uint16_t id : {1401, 1402, 1403, 1501, 1407, 1007, 1006, 1008, 1409, 1306, 1412}) {
    EXPECT_TRUE(enabled.at(id)) << id;
  }
  // 1502 needs two flags, an open repository and legacy plans, so it is tried with either one
  // alone and with both.
  EXPECT_FALSE(enabled.at(1502));
  EXPECT_TRUE(as_map(shell::menu_state({.repo_open = true, .legacy_plans = true}).enabled).at(1502));
  // A legacy folder without an open repository can't be moved.
  EXPECT_FALSE(as_map(shell::menu_state({.legacy_plans = true}).enabled).at(1502));
}

// A spec enables the document commands, but status and priority stay grey and the status type
// falls back to Feature, the same value as with nothing open.
TEST(MenuState, SpecDocumentGreysStatusAndPriority) {
  const auto m = shell::menu_state({.repo_open = true, .document = DocumentKind::Spec});
  const auto enabled = as_map(m.enabled);
  for (std::uint16_t id : {1002, 1003, 1207, 1208, 1209}) EXPECT_TRUE(enabled.at(id)) << id;
  EXPECT_FALSE(m.status_and_priority_enabled);
  EXPECT_EQ(m.status_type, ItemType::Feature);
}

// Here the open document is itself the one target. The status type comes from item_type, while
// 1406 depends on targets_include_bug, so a bug has to set both fields.
TEST(MenuState, BugDocumentTakesBugStatuses) {
  const auto m = shell::menu_state({.repo_open = true,
                                    .document = DocumentKind::Item,
                                    .item_type = ItemType::Bug,
                                    .target_items = 1,
                                    .targets_include_bug = true});
  EXPECT_TRUE(m.status_and_priority_enabled);
  EXPECT_EQ(m.status_type, ItemType::Bug);
  const auto enabled = as_map(m.enabled);
  EXPECT_TRUE(enabled.at(1404));
  EXPECT_TRUE(enabled.at(1405));
  EXPECT_TRUE(enabled.at(1411));
  EXPECT_TRUE(enabled.at(1406));
}

// No document is open, only three targets: 1404 follows the number of targets. 1406 also needs
// targets_include_bug, which is false by default.
TEST(MenuState, VerifyNeedsABugAmongTheTargets) {
  const auto enabled = as_map(shell::menu_state({.repo_open = true, .target_items = 3}).enabled);
  EXPECT_TRUE(enabled.at(1404));
  EXPECT_FALSE(enabled.at(1406));
}

TEST(MenuState, CheckMarks) {
  const auto a = as_map(shell::menu_state({}).checked);
  // Comparing the whole map fixes the set of checkable commands as well as their marks. By default
  // one view (1301) and one filter (1307) are marked.
  EXPECT_EQ(a, (std::map<std::uint16_t, bool>{{1301, true},
                                              {1302, false},
                                              {1303, false},
                                              {1306, false},
                                              {1307, true},
                                              {1308, false},
                                              {1309, false},
                                              {1310, false},
                                              {1006, false}}));
  const auto b = as_map(shell::menu_state({.repo_open = true,
                                           .view = ViewMode::Split,
                                           .filter = ItemFilter::Open,
                                           .assistant_visible = true,
                                           .repo_in_favorites = true})
                            .checked);
  EXPECT_TRUE(b.at(1302));
  EXPECT_FALSE(b.at(1301));
  // The Open filter marks two commands, 1306 and 1308, and takes the mark off 1307.
  EXPECT_TRUE(b.at(1306));
  EXPECT_TRUE(b.at(1308));
  EXPECT_FALSE(b.at(1307));
  EXPECT_TRUE(b.at(1310));
  EXPECT_TRUE(b.at(1006));
  EXPECT_TRUE(as_map(shell::menu_state({.filter = ItemFilter::Done}).checked).at(1309));
  EXPECT_TRUE(as_map(shell::menu_state({.view = ViewMode::Preview}).checked).at(1303));
  // Favourites are checked only with a repository open.
  EXPECT_FALSE(as_map(shell::menu_state({.repo_in_favorites = true}).checked).at(1006));
}

// The match is exact in case and spacing, and whatever doesn't match becomes Source: "Split" and "
// preview" end there just like the empty word.
TEST(MenuState, ViewWordsAreExact) {
  EXPECT_EQ(shell::view_mode_from_word("split"), ViewMode::Split);
  EXPECT_EQ(shell::view_mode_from_word("preview"), ViewMode::Preview);
  EXPECT_EQ(shell::view_mode_from_word("Split"), ViewMode::Source);
  EXPECT_EQ(shell::view_mode_from_word(" preview"), ViewMode::Source);
  EXPECT_EQ(shell::view_mode_from_word("source"), ViewMode::Source);
  EXPECT_EQ(shell::view_mode_from_word(""), ViewMode::Source);
}

// Maps a button id to its enabled and checked flags, in that order. With a repeated id the last
// entry wins, so a duplicate shows up only as a smaller map.
std::map<std::uint16_t, std::pair<bool, bool>> buttons(const shell::ToolbarState& s) {
  std::map<std::uint16_t, std::pair<bool, bool>> out;
  for (const auto& b : s.buttons) out[b.id] = {b.enabled, b.checked};
  return out;
}

TEST(ToolbarState, NoRepository) {
  const auto s = shell::toolbar_state({});
  const auto b = buttons(s);
  // The eight ids looked up below are the whole result; separators have no entry. The view buttons
  // and 1310 stay enabled without a repository.
  EXPECT_EQ(b.size(), 8u);
  EXPECT_EQ(b.at(1400), std::make_pair(false, false));
  EXPECT_EQ(b.at(1701), std::make_pair(false, false));
  EXPECT_EQ(b.at(1406), std::make_pair(false, false));
  EXPECT_EQ(b.at(1301), std::make_pair(true, true));
  EXPECT_EQ(b.at(1302), std::make_pair(true, false));
  EXPECT_EQ(b.at(1303), std::make_pair(true, false));
  EXPECT_EQ(b.at(1306), std::make_pair(false, false));
  EXPECT_EQ(b.at(1310), std::make_pair(true, false));
  EXPECT_EQ(s.approve_caption, "Approve");
}

// An open item decides by its own approval. With no document the selected rows enable the button,
// but it never shows as checked: the last case sets item_approved with two rows and still expects
// an unchecked "Approve".
TEST(ToolbarState, ApproveFollowsTheDocumentOrTheSelection) {
  struct Case {
    const char* name;
    shell::ToolbarInput in;
    bool enabled;
    bool checked;
    const char* caption;
  };
  const Case cases[] = {
      {"approved item",
       {.repo_open = true, .document = DocumentKind::Item, .item_approved = true},
       true,
       true,
       "Approved"},
      {"unapproved item", {.repo_open = true, .document = DocumentKind::Item}, true, false, "Approve"},
      {"unreadable document", {.repo_open = true, .document = DocumentKind::Other}, true, false, "Approve"},
      {"spec without selection", {.repo_open = true, .document = DocumentKind::Spec}, false, false, "Approve"},
      {"two rows, no document, even when approved",
       {.repo_open = true, .item_approved = true, .selected_rows = 2},
       true,
       false,
       "Approve"},
  };
  for (const auto& c : cases) {
    const auto s = shell::toolbar_state(c.in);
    EXPECT_EQ(buttons(s).at(1701), std::make_pair(c.enabled, c.checked)) << c.name;
    EXPECT_EQ(s.approve_caption, c.caption) << c.name;
  }
}

TEST(ToolbarState, ViewFilterAndAssistantChecks) {
  const auto b = buttons(shell::toolbar_state(
      {.repo_open = true, .view = ViewMode::Preview, .filter = ItemFilter::Open, .assistant_visible = true}));
  EXPECT_EQ(b.at(1301), std::make_pair(true, false));
  EXPECT_EQ(b.at(1303), std::make_pair(true, true));
  EXPECT_EQ(b.at(1306), std::make_pair(true, true));
  EXPECT_EQ(b.at(1310), std::make_pair(true, true));
  EXPECT_EQ(b.at(1400), std::make_pair(true, false));
  // 1306 is checked for the Open filter only; Done is also a filter other than the default, yet
  // leaves it unchecked.
  EXPECT_EQ(buttons(shell::toolbar_state({.repo_open = true, .filter = ItemFilter::Done})).at(1306),
            std::make_pair(true, false));
}

}  // namespace
