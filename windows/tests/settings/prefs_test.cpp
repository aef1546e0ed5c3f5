/*
 * Checks how the window preferences are stored as JSON and how the lists of paths in them are
 * edited. Most storage tests point the configuration variable at a scratch folder, put bytes there
 * or save a record, and then compare what load, parse_json or the file itself gives back. Two
 * rules run through them: a file is taken whole or not at all, and a damaged one is copied to a
 * .bak file before a save replaces it. The UI-test mode shares the same file but reads and writes
 * only three of its values. The list tests at the end work on plain vectors and need no file.
 */
#include "windows/src/settings/prefs.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iostream>
#include <string>

#include "core/tests/support/test_support.h"
#include "core/tests/support/write_faults.h"

using testing_support::ScopedEnv;
using testing_support::TempDir;

namespace {

// A scratch configuration folder while it lives.
struct PrefsFileTest : ::testing::Test {
  TempDir dir;
  // The folder must be declared before the variable, because members are initialised in the order
  // of declaration and this one uses dir.path(). They are destroyed in reverse, so the variable
  // goes first.
  ScopedEnv env{"SCRIVANA_CONFIG_DIR", os::path_to_display_string(dir.path() / "config")};

  void write(std::string_view bytes) const { (void)dir.write("config/windows-app.json", bytes); }
  std::string read() const { return dir.read("config/windows-app.json"); }
  bool has_backup() const { return dir.exists("config/windows-app.json.bak"); }
  std::string backup() const { return dir.read("config/windows-app.json.bak"); }
};

// The exact bytes matter: the order of the keys, two spaces of indent, empty lists on one line,
// null for a window that was never stored, and no line break at the end.
const std::string DEFAULT_FILE =
    "{\n"
    "  \"favorites\": [],\n"
    "  \"recents\": [],\n"
    "  \"sidebar_width\": 240,\n"
    "  \"list_width\": 360,\n"
    "  \"assistant_width\": 360,\n"
    "  \"assistant_visible\": false,\n"
    "  \"view\": \"source\",\n"
    "  \"window\": null,\n"
    "  \"maximized\": false,\n"
    "  \"reopen_last_repo\": true,\n"
    "  \"composer_height\": 120\n"
    "}";

// Every field differs from its default, so a field lost on the way to the file or back shows up in
// a comparison. The paths hold backslashes and quotes to exercise the escaping, and the widths
// reach both ends of the 32-bit range.
Prefs sample() {
  Prefs p;
  p.favorites = {"C:\\Users\\me\\repo", "D:\\w \"q\"\\x"};
  p.recents = {"C:\\a"};
  p.sidebar_width = -5;
  p.list_width = 2147483647;
  // The smallest 32-bit value is written as a subtraction because 2147483648 doesn't fit an int,
  // so the plain negative literal would have a wider type.
  p.assistant_width = -2147483647 - 1;
  p.assistant_visible = true;
  p.view = "preview";
  p.window = Prefs::WindowRect{-8, 10, 1400, 900};
  p.maximized = true;
  p.reopen_last_repo = false;
  p.composer_height = 300;
  return p;
}

// Lists with entries take one line per element, and the window becomes a plain array of four
// numbers in the order of its fields.
const std::string SAMPLE_FILE =
    "{\n"
    "  \"favorites\": [\n"
    "    \"C:\\\\Users\\\\me\\\\repo\",\n"
    "    \"D:\\\\w \\\"q\\\"\\\\x\"\n"
    "  ],\n"
    "  \"recents\": [\n"
    "    \"C:\\\\a\"\n"
    "  ],\n"
    "  \"sidebar_width\": -5,\n"
    "  \"list_width\": 2147483647,\n"
    "  \"assistant_width\": -2147483648,\n"
    "  \"assistant_visible\": true,\n"
    "  \"view\": \"preview\",\n"
    "  \"window\": [\n"
    "    -8,\n"
    "    10,\n"
    "    1400,\n"
    "    900\n"
    "  ],\n"
    "  \"maximized\": true,\n"
    "  \"reopen_last_repo\": false,\n"
    "  \"composer_height\": 300\n"
    "}";

TEST_F(PrefsFileTest, NoFileGivesTheDefaultsAndTheFirstSaveWritesThemExactly) {
  EXPECT_EQ(prefs::prefs_path(), dir.path() / "config" / "windows-app.json");
  EXPECT_EQ(prefs::load(false), Prefs::defaults());
  prefs::save(prefs::load(false));
  EXPECT_EQ(read(), DEFAULT_FILE);
  // With no earlier file there is nothing to preserve, so the first save must not produce a copy.
  EXPECT_FALSE(has_backup());
}

TEST_F(PrefsFileTest, ARecordRoundTripsByteForByte) {
  prefs::save(sample());
  EXPECT_EQ(read(), SAMPLE_FILE);
  EXPECT_EQ(prefs::load(false), sample());
  // Saving the loaded record again over a valid file must change nothing, so loading and saving
  // can alternate without the bytes drifting.
  prefs::save(prefs::load(false));
  EXPECT_EQ(read(), SAMPLE_FILE);
}

TEST_F(PrefsFileTest, TextsWithEveryEscapeReadBack) {
  Prefs p;
  // The first text mixes control characters that have a short escape with ones that don't. The
  // second holds two-, three- and four-byte UTF-8 sequences, which have to come back unchanged.
  p.favorites = {"tab\tline\nret\r\x01\x1F\x7F", "caf\xC3\xA9 \xE2\x80\xA8 \xF0\x9F\x94\x91", "/", "", "\\\\?\\C:\\x"};
  p.view = "\"quoted\"";
  prefs::save(p);
  EXPECT_NE(read().find("\"tab\\tline\\nret\\r\\u0001\\u001f\x7F\""), std::string::npos) << read();
  EXPECT_EQ(prefs::load(false), p);
}

TEST_F(PrefsFileTest, ATextThatIsntUtf8IsWrittenSoThatTheFileStillReads) {
  Prefs p;
  p.recents = {"C:\\caf\xE9"};
  prefs::save(p);
  const Prefs back = prefs::load(false);
  // A lone 0xE9 isn't valid UTF-8, so it is stored as the replacement character, EF BF BD. The
  // path no longer names the same folder, but one bad entry doesn't make the whole file
  // unreadable, which would cost every other value.
  EXPECT_EQ(back.recents, (std::vector<std::string>{"C:\\caf\xEF\xBF\xBD"}));
}

TEST_F(PrefsFileTest, KnownKeysInAnyOrderMissingOnesDefaultUnknownOnesSkipped) {
  // The repeated "a" sits inside an unknown value and is tolerated, whereas a key repeated at the
  // top level makes the file invalid. "Split " keeps its capital and its space, and the doubled
  // favourite stays doubled, so loading neither checks the view's name nor removes duplicates. A
  // null window is accepted as "none".
  write(
      " \r\n\t{\"composer_height\": 200, \"extra\": {\"a\": [1, {\"b\": null}], \"a\": 2}, \"view\": \"Split \","
      "\"favorites\": [\"x\", \"x\"], \"more\": [[], {}], \"zz\": 1.5, \"window\": null, \"nul\": null}\n\t ");
  Prefs want;
  want.composer_height = 200;
  want.view = "Split ";
  want.favorites = {"x", "x"};
  EXPECT_EQ(prefs::load(false), want);
  // The extra keys are gone after the next save.
  prefs::save(prefs::load(false));
  EXPECT_EQ(read().find("extra"), std::string::npos);
  EXPECT_FALSE(has_backup());
}

TEST_F(PrefsFileTest, AnythingDamagedGivesTheWholeDefaultRecord) {
  const char* files[] = {
      "{\"sidebar_width\": 300.5, \"view\": \"split\"}",
      "{\"sidebar_width\": 3e2}",
      "{\"sidebar_width\": 300.0}",
      "{\"sidebar_width\": 2147483648}",
      "{\"sidebar_width\": -2147483649}",
      "{\"sidebar_width\": 99999999999999999999}",
      "{\"sidebar_width\": null}",
      "{\"sidebar_width\": \"300\"}",
      "{\"assistant_visible\": 1}",
      "{\"maximized\": \"true\"}",
      "{\"reopen_last_repo\": null}",
      "{\"view\": 3}",
      "{\"view\": null}",
      "{\"favorites\": \"C:\\\\a\"}",
      "{\"favorites\": [\"a\", 1]}",
      "{\"recents\": [[\"a\"]]}",
      "{\"recents\": null}",
      "{\"window\": [1, 2, 3]}",
      "{\"window\": [1, 2, 3, 4, 5]}",
      "{\"window\": [1, 2, 3, 4.5]}",
      "{\"window\": [1, 2, 3, null]}",
      "{\"window\": {\"x\": 1}}",
      "{\"window\": []}",
      "{\"view\": \"split\", \"view\": \"preview\"}",  // a known key twice
      "{\"extra\": 1, \"extra\": 2}",                  // an unknown key twice
      "{\"view\": \"split\"} x",
      "{\"view\": \"split\"}{}",
      "{\"view\": \"split\",}",
      "{\"view\": 'split'}",
      "{\"view\": \"split\"",
      "[]",
      "null",
      "\"text\"",
      "",
      "   ",
      "{\"view\": \"sp\xFFlit\"}",
      "{\"view\": \"\\ud800\"}",
      "{\"view\": \"split\"} // comment",
  };
  for (const char* file : files) {
    write(file);
    EXPECT_EQ(prefs::load(false), Prefs::defaults()) << file;
    // load turns a failure into the defaults, so only parse_json shows that the text was refused
    // and not read as a record that happens to equal them.
    EXPECT_EQ(prefs::parse_json(file), std::nullopt) << file;
  }
}

// Trailing white space is any of Unicode's, before the object only JSON's own.
TEST_F(PrefsFileTest, WhiteSpaceAroundTheObject) {
  Prefs split;
  split.view = "split";
  // The bytes are a no-break space, U+00A0, and an ideographic space, U+3000. Neither is white
  // space in JSON, so they pass only after the object.
  EXPECT_EQ(prefs::parse_json("{\"view\": \"split\"}\xC2\xA0\xE3\x80\x80\n"), split);
  EXPECT_EQ(prefs::parse_json("\r\n {\"view\": \"split\"}"), split);
  EXPECT_EQ(prefs::parse_json("\xC2\xA0{\"view\": \"split\"}"), std::nullopt);
  // A byte-order mark at the start, as older editors write it, is no part of the JSON.
  EXPECT_EQ(prefs::parse_json("\xEF\xBB\xBF{\"view\": \"split\"}"), split);
  // The byte-order mark is dropped only at the start. At the end it counts as text after the
  // object and makes the file invalid.
  EXPECT_EQ(prefs::parse_json("{\"view\": \"split\"}\xEF\xBB\xBF"), std::nullopt);
}

TEST_F(PrefsFileTest, ComposerHeightIsClampedWhenRead) {
  // The limits are 56 and 4000, both included. Values outside are moved to the nearer limit and
  // don't count as damage: 10 gives 56 and 4001 gives 4000, as long as the number fits 32 bits.
  struct Case {
    const char* file;
    std::int32_t want;
  } cases[] = {
      {"{}", 120},
      {"{\"composer_height\": 10}", 56},
      {"{\"composer_height\": 56}", 56},
      {"{\"composer_height\": 57}", 57},
      {"{\"composer_height\": -2147483648}", 56},
      {"{\"composer_height\": 4000}", 4000},
      {"{\"composer_height\": 4001}", 4000},
      {"{\"composer_height\": 50000}", 4000},
  };
  for (const auto& c : cases) {
    write(c.file);
    EXPECT_EQ(prefs::load(false).composer_height, c.want) << c.file;
    EXPECT_EQ(prefs::load(true).composer_height, c.want) << c.file;
  }
}

TEST_F(PrefsFileTest, UiTestModeTakesOnlyFavoritesRecentsAndComposerHeight) {
  write(
      "{\"favorites\": [\"C:\\\\f\"], \"recents\": [\"C:\\\\r1\", \"C:\\\\r2\"], \"view\": \"preview\","
      " \"reopen_last_repo\": false, \"sidebar_width\": 500, \"window\": [1, 2, 300, 400], \"maximized\": true,"
      " \"assistant_visible\": true, \"composer_height\": 20}");
  Prefs want;
  want.favorites = {"C:\\f"};
  want.recents = {"C:\\r1", "C:\\r2"};
  want.composer_height = 56;
  // The view, sidebar, window and flags from the file are ignored and keep their defaults. The
  // height of 20 is still raised to 56, so clamping applies in this mode too.
  EXPECT_EQ(prefs::load(true), want);
  EXPECT_EQ(prefs::load(true).view, "source");
  EXPECT_TRUE(prefs::load(true).reopen_last_repo);
  // A damaged file means the defaults in UI-test mode too.
  write("{\"favorites\": [\"C:\\\\f\"], \"view\": 1}");
  // The view isn't used in this mode, but its wrong type still voids the file, and the valid
  // favourite is lost with it.
  EXPECT_EQ(prefs::load(true), Prefs::defaults());
}

TEST_F(PrefsFileTest, TheUiTestSaveReplacesOnlyTheThreeValues) {
  prefs::save(sample());
  // The live record holds the sample's lists and height, with defaults for everything else. Saving
  // it in the ordinary way would overwrite the user's view and window with those defaults.
  Prefs live = prefs::load(true);
  ASSERT_EQ(live.view, "source");
  live.favorites.push_back("E:\\new");
  live.push_recent("E:\\opened");
  live.composer_height = 222;
  live.sidebar_width = 999;  // changed in the session, never stored in this mode
  prefs::save_ui_test(live);
  // The expectation starts from what was on disk and takes only the three values from the session.
  // The sidebar width therefore remains -5 and doesn't become 999.
  Prefs want = sample();
  want.favorites = live.favorites;
  want.recents = live.recents;
  want.composer_height = 222;
  EXPECT_EQ(prefs::load(false), want);
}

TEST_F(PrefsFileTest, TheUiTestSaveWithoutAFileWritesDefaultsForTheRest) {
  Prefs live;
  live.recents = {"C:\\r"};
  live.view = "split";
  prefs::save_ui_test(live);
  // The view was "split" in the session, but with no file to merge into it is stored as the
  // default.
  Prefs want;
  want.recents = {"C:\\r"};
  EXPECT_EQ(prefs::load(false), want);
}

TEST_F(PrefsFileTest, ADamagedFileIsKeptBesideItBeforeASave) {
  // The comma before the closing brace makes the text invalid. The favourite in it is what the
  // copy is meant to preserve.
  const std::string damaged = "{\"favorites\": [\"C:\\\\precious\"], \"view\": \"split\",}\r\n";
  write(damaged);
  (void)dir.write("config/windows-app.json.bak", "older copy");
  ASSERT_EQ(prefs::load(false), Prefs::defaults());
  prefs::save(Prefs::defaults());
  // The copy holds the damaged bytes exactly, line end included, and has replaced the older one.
  // Only one copy is kept.
  EXPECT_EQ(backup(), damaged);
  EXPECT_EQ(read(), DEFAULT_FILE);
  // The next save finds a valid file and makes no new copy.
  prefs::save(sample());
  EXPECT_EQ(backup(), damaged);

  const std::string not_utf8 = "{\"view\": \"\xFF\"}";
  write(not_utf8);
  // The UI-test save keeps a damaged file in the same way. The copy must be made of raw bytes,
  // because the 0xFF would not survive a pass through text.
  prefs::save_ui_test(Prefs::defaults());
  EXPECT_EQ(backup(), not_utf8);
  EXPECT_EQ(read(), DEFAULT_FILE);
}

TEST_F(PrefsFileTest, AFileThatCantBeReadIsLeftAlone) {
  prefs::save(sample());
  const std::filesystem::path file = prefs::prefs_path();
  {
    // Only reads of this one file fail, and only inside this block, so the checks after it see the
    // real state again. A save that can't read the file can't tell whether it is damaged, and so
    // it must neither copy nor replace it.
    testing_support::ScopedFaults faults(
        [&](os::FaultOp op, const std::filesystem::path& p) -> std::optional<os::SysError> {
          if (op == os::FaultOp::Read && p == file) return testing_support::access_denied();
          return std::nullopt;
        });
    prefs::save(Prefs::defaults());
    prefs::save_ui_test(Prefs::defaults());
  }
  EXPECT_FALSE(has_backup());
  EXPECT_EQ(read(), SAMPLE_FILE);
}

// Every failure of the file system while a save replaces a damaged file: the copy and the
// file each hold their old bytes or their new ones, and the failure is dropped silently.
TEST(PrefsSave, EveryFailureLeavesOldOrNewBytesAndNoVisibleTemporaryFile) {
  const std::string damaged = "{\"view\": ";
  write_faults::WritePath p;
  p.name = "saving windows-app.json over a damaged one";
  p.arrange = [&](const std::filesystem::path& root) {
    std::ofstream(root / "windows-app.json", std::ios::binary) << damaged;
  };
  // The variable is set inside the action because each run gets its root folder from the driver.
  // save reports nothing, so the action returns a plain Outcome whether or not a call failed.
  p.act = [](const std::filesystem::path& root) {
    ScopedEnv dir("SCRIVANA_CONFIG_DIR", os::path_to_display_string(root));
    prefs::save(sample());
    return write_faults::Outcome{};
  };
  // These are the files that change and their final bytes. The copy has to be complete before the
  // preferences are replaced, since afterwards the damaged text would exist nowhere else.
  p.changes = {{"windows-app.json.bak", damaged}, {"windows-app.json", SAMPLE_FILE}};
  p.on_failure = [](const write_faults::FailedCall&) { return write_faults::Outcome{}; };
  const write_faults::Coverage coverage = write_faults::drive(p);
  std::cout << "[ coverage ] " << p.name << ": " << coverage.summary() << "\n";
  // Both the copy and the new file are put in place by a rename, which makes two. Another count
  // would mean that one of them is written in a different way, or that the save stopped early.
  EXPECT_EQ(coverage.points.at(os::FaultOp::Rename), 2u);
}

// ---- the list operations ----

TEST(PrefsPaths, ContainsPathFoldsOnlyAsciiLetters) {
  // The second path contains an accented capital and an accented small letter around a plain t.
  // Changing the case of d and t still matches, but changing that of the accented capital doesn't.
  const std::vector<std::string> list = {"C:\\Users\\Me\\Repo", "D:\\\xC3\x89t\xC3\xA9"};
  struct Case {
    const char* path;
    bool want;
  } cases[] = {
      {"C:\\Users\\Me\\Repo", true},    {"c:\\users\\me\\repo", true},
      {"C:\\USERS\\ME\\REPO", true},    {"C:\\Users\\Me\\Repo\\", false},
      {"C:/Users/Me/Repo", false},      {"D:\\\xC3\x89t\xC3\xA9", true},
      {"d:\\\xC3\x89T\xC3\xA9", true},  // the ASCII letters differ in case
      {"D:\\\xC3\xA9t\xC3\xA9", false}, {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(prefs::contains_path(list, c.path), c.want) << c.path;
}

TEST(PrefsPaths, TogglePathRemovesEveryMatchOrAppends) {
  std::vector<std::string> list = {"C:\\Repo", "D:\\other", "c:\\REPO"};
  // Two entries match when case is ignored, and both go in one call. The second call finds none
  // and appends the path in the spelling it was given.
  prefs::toggle_path(list, "c:\\repo");
  EXPECT_EQ(list, (std::vector<std::string>{"D:\\other"}));
  prefs::toggle_path(list, "c:\\repo");
  EXPECT_EQ(list, (std::vector<std::string>{"D:\\other", "c:\\repo"}));
  // The argument refers to an element that is about to be erased, so the function must not depend
  // on it after the list has begun to change.
  prefs::toggle_path(list, list[0]);  // a path that lives in the list itself
  EXPECT_EQ(list, (std::vector<std::string>{"c:\\repo"}));
}

TEST(PrefsPaths, PushRecentMovesToTheFrontAndKeepsTwelve) {
  Prefs p;
  // Thirteen distinct paths are pushed into a list that holds twelve, so r1 falls off the end.
  for (int i = 1; i <= 13; ++i) p.push_recent("C:\\r" + std::to_string(i));
  ASSERT_EQ(p.recents.size(), 12u);
  EXPECT_EQ(p.recents.front(), "C:\\r13");
  EXPECT_EQ(p.recents.back(), "C:\\r2");  // the oldest went

  // The list starts r13, r12, r11, so the match is taken out of the third place. The entry at the
  // front has the new spelling, and the length stays at twelve.
  p.push_recent("c:\\R11");  // third in the list, in other ASCII case
  ASSERT_EQ(p.recents.size(), 12u);
  EXPECT_EQ(p.recents[0], "c:\\R11");
  EXPECT_EQ(p.recents[1], "C:\\r13");
  EXPECT_EQ(p.recents[2], "C:\\r12");
  EXPECT_EQ(p.recents[3], "C:\\r10");
  EXPECT_FALSE(std::find(p.recents.begin(), p.recents.end(), "C:\\r11") != p.recents.end());

  // The order is now R11, r13, r12, r10, r9, r8, so index 5 is r8. The argument refers into the
  // list that is being rearranged, yet its own text must arrive at the front.
  p.push_recent(p.recents[5]);  // a path that lives in the list itself
  EXPECT_EQ(p.recents[0], "C:\\r8");
  EXPECT_EQ(p.recents.size(), 12u);
}

TEST(PrefsPaths, PushFrontUniqueHasNoBound) {
  std::vector<std::string> list;
  for (int i = 0; i < 20; ++i) prefs::push_front_unique(list, "p" + std::to_string(i));
  // P3 matches p3, so the old entry is removed and the new spelling goes to the front. The count
  // stays at 20, well past the twelve that push_recent keeps.
  prefs::push_front_unique(list, "P3");
  EXPECT_EQ(list.size(), 20u);
  EXPECT_EQ(list.front(), "P3");
}

}  // namespace
