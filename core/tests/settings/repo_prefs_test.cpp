/*
 * Checks how the filter and split of each repository are kept in repos.toml, from reading and
 * interpreting to writing back. Loading returns the stored values as they are, and separate
 * functions turn them into the filter and split in use, so odd values are handled there and not by
 * the load. Saving reads the file, replaces one entry and writes the whole file anew; a file that
 * can't be read as valid is first set aside as repos.toml.bak. The tests that touch files make
 * their own ScratchConfig, so they share no state and can run in any order.
 */
#include "core/src/settings/repo_prefs.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/tests/settings/settings_support.h"
#include "core/tests/support/test_support.h"

using settings_test::ScratchConfig;

namespace {

const std::string WIN_KEY = "C:\\Users\\me\\repo";

TEST(RepoPrefs, WithoutAFileEveryRepositoryHasTheDefaults) {
  ScratchConfig cfg;
  EXPECT_EQ(settings::repos_path(), cfg.path("repos.toml"));
  // An empty filter and a split of 0.0 stand for nothing stored; a missing file is no error.
  EXPECT_EQ(settings::load_repo_prefs(WIN_KEY), (RepoPrefs{"", 0.0}));
  // which the open turns into All and a split of 0.5
  EXPECT_EQ(settings::applied_filter(""), ItemFilter::All);
  EXPECT_EQ(settings::applied_split(0.0), 0.5);
}

TEST(RepoPrefs, ReadsEntriesByExactKey) {
  ScratchConfig cfg;
  // The keys are TOML literal strings in single quotes, where a backslash is an ordinary
  // character. An unknown key in an entry or at the top is ignored.
  cfg.write("repos.toml",
            "other = 1\n"
            "[repos.'C:\\Users\\me\\repo']\n"
            "filter = \"open\"\n"
            "split_fraction = 0.3\n"
            "extra = { any = \"thing\" }\n"
            "[repos.'c:\\users\\me\\repo']\n"
            "split_fraction = 1\n"
            "[repos.'/only/filter']\n"
            "filter = \" Done \"\n");
  EXPECT_EQ(settings::load_repo_prefs(WIN_KEY), (RepoPrefs{"open", 0.3}));
  // A field that is absent gets its default, and the integer 1 is accepted as 1.0.
  EXPECT_EQ(settings::load_repo_prefs("c:\\users\\me\\repo"), (RepoPrefs{"", 1.0}));
  EXPECT_EQ(settings::load_repo_prefs("/only/filter"), (RepoPrefs{" Done ", 0.0}));
  // Keys are compared as plain text, not as paths, so a trailing backslash makes it another
  // repository.
  EXPECT_EQ(settings::load_repo_prefs("C:\\Users\\me\\repo\\"), RepoPrefs{});
}

TEST(RepoPrefs, ADamagedFileReadsAsNoEntries) {
  ScratchConfig cfg;
  // One fault spoils the whole file: in the first text the entry for C:\r is fine, yet the number
  // used as a filter under D:\r makes it read as the defaults too. The last three are a duplicate
  // key, an unclosed header and a byte that isn't UTF-8.
  for (const char* file : {
           "[repos.'C:\\r']\nfilter = \"open\"\n[repos.'D:\\r']\nfilter = 3\n",  // a wrong type anywhere
           "[repos.'C:\\r']\nfilter = \"open\"\nsplit_fraction = \"0.3\"\n",
           "repos = 5\n",
           "repos = [1]\n",
           "[repos]\n'C:\\r' = \"open\"\n",  // an entry that isn't a table
           "[repos.'C:\\r']\nfilter = \"open\"\nfilter = \"done\"\n",
           "[repos.'C:\\r'\nfilter = \"open\"\n",
           "[repos.'C:\\r']\nfilter = \"op\xFFn\"\n",
       }) {
    cfg.write("repos.toml", file);
    EXPECT_EQ(settings::load_repo_prefs("C:\\r"), RepoPrefs{}) << file;
  }
}

// White space goes from the ends only, so "o pen" matches nothing. A word that isn't known gives
// All and no error.
TEST(RepoPrefs, AppliedFilterTrimsAndFoldsAsciiCase) {
  struct Case {
    const char* word;
    ItemFilter want;
  } cases[] = {
      {" Open ", ItemFilter::Open},   {"OPEN", ItemFilter::Open}, {"open", ItemFilter::Open},
      {"\tdone\n", ItemFilter::Done}, {"Done", ItemFilter::Done}, {"all", ItemFilter::All},
      {"closed", ItemFilter::All},    {"", ItemFilter::All},      {"o pen", ItemFilter::All},
  };
  for (const auto& c : cases) EXPECT_EQ(settings::applied_filter(c.word), c.want) << c.word;
}

// The bounds 0.05 and 0.95 are themselves outside. A value outside isn't moved to the nearer bound
// but replaced by 0.5, so 1.0 gives 0.5 and not 0.95.
TEST(RepoPrefs, AppliedSplitIsKeptOnlyStrictlyInsideTheBounds) {
  struct Case {
    double stored;
    double want;
  } cases[] = {
      {0.3, 0.3},
      {0.0500001, 0.0500001},
      {0.9499, 0.9499},
      {0.05, 0.5},
      {0.95, 0.5},
      {0.0, 0.5},
      {1.0, 0.5},
      {-0.2, 0.5},
      {std::numeric_limits<double>::quiet_NaN(), 0.5},
      {std::numeric_limits<double>::infinity(), 0.5},
  };
  for (const auto& c : cases) EXPECT_EQ(settings::applied_split(c.stored), c.want) << c.stored;
}

TEST(RepoPrefs, WrittenBackValues) {
  EXPECT_EQ(settings::filter_word(ItemFilter::All), "all");
  EXPECT_EQ(settings::filter_word(ItemFilter::Open), "open");
  EXPECT_EQ(settings::filter_word(ItemFilter::Done), "done");
  // Here the value is clamped, to 0.15 to 0.85. That range lies inside the bounds of
  // applied_split, so a split made from a position is applied unchanged after a reload. NaN ends
  // at the lower limit.
  EXPECT_EQ(settings::split_from_position(-3.0), 0.15);  // the far left
  EXPECT_EQ(settings::split_from_position(0.0), 0.15);
  EXPECT_EQ(settings::split_from_position(0.42), 0.42);
  EXPECT_EQ(settings::split_from_position(1.0), 0.85);  // the far right
  EXPECT_EQ(settings::split_from_position(std::numeric_limits<double>::quiet_NaN()), 0.15);
}

TEST(SaveRepoPrefs, ANewEntryHasBothKeysAndTheFileIsInKeyOrder) {
  ScratchConfig cfg;
  // Saved in the order D, C to show that the file is sorted by key and not by time of saving. Keys
  // are written in double quotes, so each backslash is doubled, and 0.0 keeps its decimal point
  // and stays a float.
  ASSERT_TRUE(settings::save_repo_prefs("D:\\b", RepoPrefs{"done", 0.0}).has_value());
  ASSERT_TRUE(settings::save_repo_prefs("C:\\a", RepoPrefs{"open", 0.25}).has_value());
  EXPECT_EQ(cfg.read("repos.toml"),
            "[repos.\"C:\\\\a\"]\n"
            "filter = \"open\"\n"
            "split_fraction = 0.25\n"
            "\n"
            "[repos.\"D:\\\\b\"]\n"
            "filter = \"done\"\n"
            "split_fraction = 0.0\n");
}

TEST(SaveRepoPrefs, KeysThatDifferOnlyInCaseAreTwoRepositories) {
  ScratchConfig cfg;
  ASSERT_TRUE(settings::save_repo_prefs("C:\\Repo", RepoPrefs{"open", 0.4}).has_value());
  ASSERT_TRUE(settings::save_repo_prefs("c:\\repo", RepoPrefs{"done", 0.6}).has_value());
  EXPECT_EQ(settings::load_repo_prefs("C:\\Repo"), (RepoPrefs{"open", 0.4}));
  EXPECT_EQ(settings::load_repo_prefs("c:\\repo"), (RepoPrefs{"done", 0.6}));
}

TEST(SaveRepoPrefs, ReplacesOneEntryKeepsTheOthersAndDropsEverythingElse) {
  ScratchConfig cfg;
  // The file is valid, so its entries survive, but only as the two known fields: the comment, the
  // top-level key and the extra field are lost on the first save. No backup is made for that.
  cfg.write("repos.toml",
            "# comment\n"
            "top = true\n"
            "[repos.'C:\\a']\n"
            "filter = \"open\"\n"
            "split_fraction = 0.3\n"
            "extra = 1\n"
            "[repos.'C:\\b']\n"
            "filter = \"done\"\n");
  ASSERT_TRUE(settings::save_repo_prefs("C:\\b", RepoPrefs{"all", 0.7}).has_value());
  EXPECT_EQ(cfg.read("repos.toml"),
            "[repos.\"C:\\\\a\"]\n"
            "filter = \"open\"\n"
            "split_fraction = 0.3\n"
            "\n"
            "[repos.\"C:\\\\b\"]\n"
            "filter = \"all\"\n"
            "split_fraction = 0.7\n");
  EXPECT_FALSE(cfg.exists("repos.toml.bak"));
}

TEST(SaveRepoPrefs, KeysAndTextsOfEveryKindReadBack) {
  ScratchConfig cfg;
  // Each of these needs care in a table header: quotes, control characters, dots and brackets with
  // a meaning of their own, and an empty key. The byte order mark is a literal of its own because
  // the b of "bom" would otherwise be read as another hex digit.
  const std::string keys[] = {
      "/home/o'brien/repo",
      "\\\\?\\C:\\Users\\me\\repo",
      "\\\\server\\share\\x",
      "tab\tkey",
      "line\nbreak",
      "",
      "a.b",
      "[x]",
      "\xEF\xBB\xBF"
      "bom",
      "caf\xC3\xA9",
      "quote\"d",
      "#hash",
      "\xEF\xBF\xBD",
  };
  // All saves come before the first load, so a later rewrite that harmed an earlier entry would
  // show. 0.125 is exact in binary and can be compared for equality.
  for (const std::string& key : keys)
    ASSERT_TRUE(settings::save_repo_prefs(key, RepoPrefs{key + "!", 0.125}).has_value()) << key;
  for (const std::string& key : keys) EXPECT_EQ(settings::load_repo_prefs(key), (RepoPrefs{key + "!", 0.125})) << key;
}

TEST(SaveRepoPrefs, ASyntaxErrorIsKeptAsACopyAndTheNewFileHoldsOneEntry) {
  ScratchConfig cfg;
  // The filter's closing quote is missing, so the string runs into the line break and the file
  // doesn't parse.
  const std::string broken = "[repos.'C:\\a']\nfilter = \"open\nsplit_fraction = 0.3\n";
  cfg.write("repos.toml", broken);
  EXPECT_EQ(settings::load_repo_prefs("C:\\a"), RepoPrefs{});
  ASSERT_TRUE(settings::save_repo_prefs("C:\\b", RepoPrefs{"done", 0.5}).has_value());
  // The copy has the damaged file byte for byte, which leaves the user's entries recoverable
  // although the new file holds only the saved one.
  EXPECT_EQ(cfg.read("repos.toml.bak"), broken);
  EXPECT_EQ(cfg.read("repos.toml"), "[repos.\"C:\\\\b\"]\nfilter = \"done\"\nsplit_fraction = 0.5\n");
  // The next save finds a valid file and leaves the copy alone.
  ASSERT_TRUE(settings::save_repo_prefs("C:\\c", RepoPrefs{"open", 0.5}).has_value());
  EXPECT_EQ(cfg.read("repos.toml.bak"), broken);
}

TEST(SaveRepoPrefs, AWrongTypeAlsoCountsAsInvalid) {
  ScratchConfig cfg;
  // This parses as TOML, but the split is text. The entry's good filter isn't rescued: the whole
  // file is set aside, just as after a syntax error.
  const std::string typo = "[repos.'C:\\a']\nfilter = \"open\"\nsplit_fraction = \"0.3\"\n";
  cfg.write("repos.toml", typo);
  ASSERT_TRUE(settings::save_repo_prefs("C:\\b", RepoPrefs{"done", 0.5}).has_value());
  EXPECT_EQ(cfg.read("repos.toml.bak"), typo);
  EXPECT_EQ(settings::load_repo_prefs("C:\\a"), RepoPrefs{});
}

TEST(SaveRepoPrefs, AFailureToKeepTheCopyLeavesTheFileAlone) {
  ScratchConfig cfg;
  const std::string broken = "[repos.'C:\\a'\n";
  cfg.write("repos.toml", broken);
  const std::filesystem::path backup = cfg.path("repos.toml.bak");
  // Only a rename reported with the backup's path fails; returning nullopt lets every other
  // operation go ahead. The lambda refers to backup, which therefore has to be declared before the
  // faults and outlive them.
  testing_support::ScopedFaults faults(
      [&](os::FaultOp op, const std::filesystem::path& p) -> std::optional<os::SysError> {
        if (op == os::FaultOp::Rename && p == backup) return testing_support::access_denied();
        return std::nullopt;
      });
  auto saved = settings::save_repo_prefs("C:\\b", RepoPrefs{"done", 0.5});
  ASSERT_FALSE(saved.has_value());
  EXPECT_EQ(saved.error().kind, Error::Kind::Io);
  // The save gives up before it writes, so the only copy of the damaged file is never overwritten.
  EXPECT_EQ(cfg.read("repos.toml"), broken);
}

}  // namespace
