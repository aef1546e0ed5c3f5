/*
 * Pins down the text given to a new item: the folder name built from its id and title, the front
 * matter block, and the Markdown body for features, bugs and tasks. Expected strings are written
 * out in full or searched for as runs of neighbouring lines, so a changed field order, blank line
 * or trailing space shows up here. Two tests feed generated text back to its readers,
 * frontmatter::parse and items::checkbox_counts, to show that both sides agree. The tests share no
 * state and can run in any order.
 */
#include "core/src/repo/templates.h"

#include <gtest/gtest.h>

#include "core/src/repo/frontmatter.h"

// expected holds just the part after the id and its dash; the test adds that prefix itself. Both
// pointers refer to string literals, so a case owns nothing.
struct SlugCase {
  const char* title;
  const char* expected;
};

class Slugify : public ::testing::TestWithParam<SlugCase> {};

TEST_P(Slugify, FolderNameFromIdAndTitle) {
  EXPECT_EQ(items::slugify("FEAT-brave-otter-7K2M", GetParam().title),
            std::string("FEAT-brave-otter-7K2M-") + GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Titles, Slugify,
    ::testing::Values(SlugCase{"Login page", "login-page"}, SlugCase{"Crème brûlée: 2nd try!", "creme-brulee-2nd-try"},
                      SlugCase{"   ", "item"}, SlugCase{"???", "item"}, SlugCase{"", "item"},
                      SlugCase{"R&D / Q&A", "r-d-q-a"}, SlugCase{"--Leading and trailing--", "leading-and-trailing"},
                      SlugCase{"ÀÉÎÕÜ Ñç øØ", "aeiou-nc-oo"},
                      // Letters outside the folding table are separators.
                      SlugCase{"Æther straße Ýes ÿ", "ther-stra-e-es"}, SlugCase{"日本 語 v2", "v2"},
                      SlugCase{"Tab\tand\nnewline", "tab-and-newline"}));

// The limit applies to the title's part alone: the id and the dash after it come on top of the 48.
TEST(Slugify, StopsAtFortyEightCharacters) {
  const std::string sixty(60, 'A');
  EXPECT_EQ(items::slugify("X", sixty), "X-" + std::string(48, 'a'));
  // At 47 characters there is still room, so the dash and the c go in together and the slug ends
  // one over the limit; d, e and f then find it full.
  const std::string title = std::string(47, 'b') + " cdef";
  // 47 letters, then "-" and one more letter: 49 characters.
  EXPECT_EQ(items::slugify("X", title), "X-" + std::string(47, 'b') + "-c");
}

TEST(Slugify, CutAfterASeparatorLeavesNoTrailingDash) {
  // The slug is already full when the space is reached, so neither a dash nor the m of "more" is
  // added.
  const std::string title = std::string(48, 'q') + " more";
  EXPECT_EQ(items::slugify("X", title), "X-" + std::string(48, 'q'));
}

TEST(NewItemFrontMatter, FeatureBlock) {
  // The one date argument fills both created and updated. The empty line after the closing dashes
  // belongs to the returned text.
  EXPECT_EQ(items::new_item_front_matter("FEAT-brave-otter-7K2M", ItemType::Feature, "Login page", "2026-11-16"),
            "---\n"
            "id: FEAT-brave-otter-7K2M\n"
            "type: feature\n"
            "title: Login page\n"
            "status: proposed\n"
            "implementation: none\n"
            "approved: no\n"
            "priority: medium\n"
            "created: 2026-11-16\n"
            "updated: 2026-11-16\n"
            "attachments: []\n"
            "---\n"
            "\n");
}

TEST(NewItemFrontMatter, BugAndTaskProgressLines) {
  const std::string bug = items::new_item_front_matter("BUG-calm-heron-9XQ2", ItemType::Bug, "Crash", "2024-01-02");
  EXPECT_NE(
      bug.find("type: bug\ntitle: Crash\nstatus: open\nfix: none\nverified: no\napproved: no\npriority: medium\n"),
      std::string::npos);
  const std::string task = items::new_item_front_matter("TASK-calm-heron-9XQ2", ItemType::Task, "CI", "2024-01-02");
  EXPECT_NE(task.find("type: task\ntitle: CI\nstatus: todo\ndone: no\napproved: no\npriority: medium\n"),
            std::string::npos);
}

TEST(NewItemFrontMatter, TitleThatNeedsQuotingIsQuotedButHeadingIsNot) {
  // A colon followed by a space can't stand in a plain YAML value, and the inner quotes need
  // escaping once the value is quoted, so this title exercises both.
  const std::string title = "Login: \"remember me\"";
  const std::string fm = items::new_item_front_matter("FEAT-a-b-2222", ItemType::Feature, title, "2024-01-02");
  EXPECT_NE(fm.find("\ntitle: \"Login: \\\"remember me\\\"\"\n"), std::string::npos) << fm;
  // The heading is Markdown, not YAML, so the title goes in exactly as typed.
  EXPECT_TRUE(items::body_template(ItemType::Feature, title).starts_with("# Login: \"remember me\"\n\n"));
  // The quoted title reads back as the title.
  const auto parsed = frontmatter::parse(fm);
  EXPECT_EQ(frontmatter::get_str(parsed, "title"), title);
}

TEST(BodyTemplate, FeatureExactly) {
  // The empty boxes end in a space, so an editor that strips trailing blanks would break this
  // test. Adjacent literals are joined, which makes the hint split before its closing arrow one
  // line.
  EXPECT_EQ(items::body_template(ItemType::Feature, "Login page"),
            "# Login page\n"
            "\n"
            "## Summary\n"
            "\n"
            "<!-- One or two sentences: what this feature does and who it is for. -->\n"
            "\n"
            "## Motivation\n"
            "\n"
            "<!-- Why it is needed. Link related items by id, for example BUG-brave-otter-7K2M. -->\n"
            "\n"
            "## Requirements\n"
            "\n"
            "<!-- One checkbox per requirement. Agents check a box only when that requirement is fully implemented. "
            "-->\n"
            "- [ ] \n"
            "\n"
            "## Acceptance criteria\n"
            "\n"
            "- [ ] \n"
            "\n"
            "## Design notes\n"
            "\n"
            "## Out of scope\n"
            "\n"
            "## Implementation log\n"
            "\n"
            "<!-- Agents append one dated entry per work session, newest last. -->\n");
}

TEST(BodyTemplate, BugExactly) {
  // The environment lines and the first numbered step also end in a space. Unlike the other two
  // templates, the boxes here come with text.
  EXPECT_EQ(items::body_template(ItemType::Bug, "Crash on save"),
            "# Crash on save\n"
            "\n"
            "## Summary\n"
            "\n"
            "<!-- One or two sentences describing the problem. -->\n"
            "\n"
            "## Environment\n"
            "\n"
            "- App version: \n"
            "- OS: \n"
            "\n"
            "## Steps to reproduce\n"
            "\n"
            "1. \n"
            "\n"
            "## Expected result\n"
            "\n"
            "## Actual result\n"
            "\n"
            "## Fix checklist\n"
            "\n"
            "- [ ] Root cause identified\n"
            "- [ ] Fix implemented\n"
            "- [ ] Regression test added\n"
            "- [ ] Verified with the steps to reproduce\n"
            "\n"
            "## Implementation log\n"
            "\n"
            "<!-- Agents append one dated entry per work session, newest last. -->\n");
}

TEST(BodyTemplate, TaskExactly) {
  EXPECT_EQ(items::body_template(ItemType::Task, "Upgrade CI"),
            "# Upgrade CI\n"
            "\n"
            "## Summary\n"
            "\n"
            "<!-- One or two sentences: what needs doing and why. Tasks are work that is neither a feature nor a bug. "
            "-->\n"
            "\n"
            "## Steps\n"
            "\n"
            "<!-- One checkbox per step. Agents check a box only when that step is fully done. -->\n"
            "- [ ] \n"
            "\n"
            "## Done when\n"
            "\n"
            "- [ ] \n"
            "\n"
            "## Notes\n"
            "\n"
            "## Implementation log\n"
            "\n"
            "<!-- Agents append one dated entry per work session, newest last. -->\n");
}

TEST(BodyTemplate, BoxesCountedByTheChecklistReader) {
  // A box with no text after it isn't counted. Feature and task bodies hold two blank boxes each,
  // so a new item shows 0 of 0.
  EXPECT_EQ(items::checkbox_counts(items::body_template(ItemType::Feature, "x")).total, 0u);
  EXPECT_EQ(items::checkbox_counts(items::body_template(ItemType::Task, "x")).total, 0u);
  // The four labelled boxes of the fix checklist do count, and none is ticked: 0 of 4.
  const auto bug = items::checkbox_counts(items::body_template(ItemType::Bug, "x"));
  EXPECT_EQ(bug.total, 4u);
  EXPECT_EQ(bug.checked, 0u);
}
