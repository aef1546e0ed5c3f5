/*
 * Feeds plain values (flag words, packed menu parameters, strings, timer ids) to the shell's
 * decision functions and compares the results, so these tests need no window. The tests share no
 * state and can run in any order. Together they fix the precedence between flags, the results for
 * out-of-range input and the exact wording of messages.
 */
#include "windows/src/shell/window_rules.h"

#include <gtest/gtest.h>

namespace {

using shell::FindAction;

TEST(WindowRules, FindFlagsInTheirOrder) {
  struct Case {
    std::uint32_t flags;
    FindAction action;
  };
  const Case cases[] = {
      {0, FindAction::None},
      {0x01, FindAction::None},             // FR_DOWN alone asks for nothing
      {0x08 | 0x01, FindAction::FindNext},  // FR_FINDNEXT
      {0x10 | 0x08, FindAction::Replace},   // FR_REPLACE wins over Find Next
      {0x20 | 0x10 | 0x08, FindAction::ReplaceAll},
      {0x40 | 0x20 | 0x08, FindAction::DialogTerm},  // closing wins over everything
  };
  for (const auto& c : cases) EXPECT_EQ(shell::find_action(c.flags), c.action) << c.flags;
  EXPECT_EQ(shell::REPLACE_ALL_LIMIT, 100001);
}

TEST(WindowRules, RepositoryMenuRow) {
  // The row is the low word, and it counts only while the high word is zero: 0x00000003 gives 3,
  // but 0x00010002 gives -1 although its low word is 2.
  EXPECT_EQ(shell::repo_menu_row(0x00000003), 3);
  EXPECT_EQ(shell::repo_menu_row(0x00000000), 0);
  EXPECT_EQ(shell::repo_menu_row(0x00010002), -1);  // the point lies outside every row
  EXPECT_EQ(shell::repo_menu_row(0xFFFFFFFF), -1);
}

TEST(WindowRules, ColorModeChangeIsTheExactText) {
  EXPECT_TRUE(shell::is_color_mode_change(u"ImmersiveColorSet"));
  EXPECT_FALSE(shell::is_color_mode_change(u"immersivecolorset"));
  EXPECT_FALSE(shell::is_color_mode_change(u"ImmersiveColorSet "));
  EXPECT_FALSE(shell::is_color_mode_change(u"Policy"));
  EXPECT_FALSE(shell::is_color_mode_change(std::nullopt));
}

TEST(WindowRules, SevenTimers) {
  const std::uint32_t intervals[] = {150, 150, 1000, 60, 50, 80, 6000};
  for (std::uintptr_t id = 1; id <= 7; ++id) {
    const auto rule = shell::timer_rule(id);
    ASSERT_TRUE(rule.has_value()) << id;
    // Timer ids start at 1 and the table at 0, so id 4 reads intervals[3], which is 60 ms.
    EXPECT_EQ(rule->interval_ms, intervals[id - 1]) << id;
    EXPECT_EQ(rule->one_shot, id != 4) << id;  // only the assistant's poll keeps running
  }
  EXPECT_FALSE(shell::timer_rule(0).has_value());
  EXPECT_FALSE(shell::timer_rule(8).has_value());
}

TEST(WindowRules, CloseQuestionNamesEachDocumentAndItsError) {
  // With no failed documents there is nothing to ask, so the result is an empty optional and not
  // an empty text.
  EXPECT_FALSE(shell::close_question({}).has_value());
  EXPECT_EQ(shell::close_question({{".plans/features/FEAT-1.md", "Access is denied. (os error 5)"}}),
            "\u201c.plans/features/FEAT-1.md\u201d couldn't be saved: Access is denied. (os error 5)\n\n"
            "Close Scrivana anyway and lose its unsaved edits?");
  // Two or more documents switch to the list form and to "their". The order given is kept: spec.md
  // stays before a.md.
  EXPECT_EQ(shell::close_question({{"spec.md", "disk full"}, {"a.md", "locked"}}),
            "These documents couldn't be saved:\n\n\u201cspec.md\u201d: disk full\n\u201ca.md\u201d: locked\n\n"
            "Close Scrivana anyway and lose their unsaved edits?");
}

TEST(WindowRules, AboutTextNamesTheVersion) {
  EXPECT_TRUE(shell::about_text().starts_with("Scrivana 1.0.2\n"));
}

}  // namespace
