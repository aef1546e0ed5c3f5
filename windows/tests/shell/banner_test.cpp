/*
 * Checks how the shell picks, words and refreshes its single banner. choose_banner turns the input
 * flags into one kind, in the order set up, move plans, missing WebView2, message. The first two
 * need a repository, and the WebView2 one does not. The kind then decides the text and the button,
 * and banner_changed compares two banners.
 */
#include "windows/src/shell/banner.h"

#include <gtest/gtest.h>

namespace {

using shell::Banner;
using Kind = shell::Banner::Kind;

TEST(Banner, Priorities) {
  struct Case {
    const char* name;
    // The flags are positional: repository, set up, move plans, WebView2 missing, then the note.
    // Swapping two of them still compiles.
    shell::BannerInput in;
    Kind expected;
  };
  const Case cases[] = {
      {"nothing", {}, Kind::None},
      {"set up wins over everything", {true, true, true, true, "note"}, Kind::SetUp},
      {"move plans over webview", {true, false, true, true, "note"}, Kind::MovePlans},
      {"webview over the note", {true, false, false, true, "note"}, Kind::WebView2Missing},
      {"the note last", {true, false, false, false, "note"}, Kind::Message},
      {"set up needs a repository", {false, true, true, false, std::nullopt}, Kind::None},
      {"webview without a repository", {false, true, true, true, std::nullopt}, Kind::WebView2Missing},
  };
  for (const auto& c : cases) EXPECT_EQ(shell::choose_banner(c.in).kind, c.expected) << c.name;
}

TEST(Banner, TextsAndActions) {
  EXPECT_EQ(shell::banner_text({Kind::SetUp, {}}),
            "This repo has no spec.md or .plans folder yet. Set Up creates spec.md and .plans/ with features, bugs "
            "and tasks.");
  EXPECT_EQ(shell::banner_text({Kind::MovePlans, {}}),
            "This repo keeps its items in plans/. Scrivana now uses .plans/; moving keeps every item.");
  EXPECT_EQ(shell::banner_text({Kind::WebView2Missing, {}}),
            "The Microsoft Edge WebView2 Runtime is missing, so Preview and Split can't show. Everything else works.");
  // Message is the kind that shows its own text; the three above have fixed wording and ignore
  // theirs.
  EXPECT_EQ(shell::banner_text({Kind::Message, "Created FEAT-x."}), "Created FEAT-x.");
  EXPECT_EQ(shell::banner_text({}), "");
  EXPECT_EQ(shell::banner_action_caption(Kind::SetUp), "Set Up");
  EXPECT_EQ(shell::banner_action_caption(Kind::MovePlans), "Move to .plans");
  EXPECT_EQ(shell::banner_action_caption(Kind::WebView2Missing), "Get WebView2");
  // An empty caption goes together with banner_has_action being false below.
  EXPECT_EQ(shell::banner_action_caption(Kind::Message), "");
  EXPECT_TRUE(shell::banner_has_action(Kind::WebView2Missing));
  EXPECT_FALSE(shell::banner_has_action(Kind::Message));
  EXPECT_FALSE(shell::banner_has_action(Kind::None));
}

TEST(Banner, ChangeDetection) {
  EXPECT_FALSE(shell::banner_changed({}, {}));
  EXPECT_TRUE(shell::banner_changed({}, {Kind::SetUp, {}}));
  EXPECT_FALSE(shell::banner_changed({Kind::Message, "a"}, {Kind::Message, "a"}));
  // The kind alone is not enough: a new note under the same kind must count as a change.
  EXPECT_TRUE(shell::banner_changed({Kind::Message, "a"}, {Kind::Message, "b"}));
  EXPECT_TRUE(shell::banner_changed({Kind::SetUp, {}}, {Kind::MovePlans, {}}));
}

}  // namespace
