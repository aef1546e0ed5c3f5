/*
 * Checks pure string helpers that prepare paths for the shell and names from labels, with no
 * window or file involved.
 */
#include "windows/src/base/strings.h"

#include <gtest/gtest.h>

namespace {

TEST(Strings, ShellPathsDropTheVerbatimPrefix) {
  EXPECT_EQ(util::shell_path("\\\\?\\C:\\Users\\me\\repo"), "C:\\Users\\me\\repo");
  // A network path needs its two leading backslashes put back after the prefix is removed; the
  // next case shows that "unc" matches in either case.
  EXPECT_EQ(util::shell_path("\\\\?\\UNC\\server\\share\\repo"), "\\\\server\\share\\repo");
  EXPECT_EQ(util::shell_path("\\\\?\\unc\\server\\share"), "\\\\server\\share");
  EXPECT_EQ(util::shell_path("C:\\plain"), "C:\\plain");
  EXPECT_EQ(util::shell_path("\\\\server\\share"), "\\\\server\\share");
  EXPECT_EQ(util::shell_path("https://example.org/a?b"), "https://example.org/a?b");
}

TEST(Strings, RevealParametersQuoteThePathWhole) {
  EXPECT_EQ(util::reveal_parameters("C:\\My Repo\\a file.md"), "/select,\"C:\\My Repo\\a file.md\"");
  EXPECT_EQ(util::reveal_parameters("\\\\?\\C:\\r\\x.md"), "/select,\"C:\\r\\x.md\"");
}

TEST(Strings, NamesFromLabelsLoseTrailingColons) {
  EXPECT_EQ(util::name_from_label("New name:"), "New name");
  EXPECT_EQ(util::name_from_label("Title::"), "Title");
  // Just the colons at the end go; one inside the label stays.
  EXPECT_EQ(util::name_from_label("Key: value"), "Key: value");
  EXPECT_EQ(util::name_from_label(":"), "");
}

}  // namespace
