/*
 * Checks how item ids are read, formatted and drawn, how folder names map to kinds, and how
 * Markdown files are found and turned into Item records. The id cases go from text to canonical
 * form, then to generate_id, which is fed fixed number sequences so that each draw can be traced
 * to a word or character. The file cases build small trees in a temporary folder, walk them with
 * scan_markdown_files and pass single files to parse_item, where front matter, headings, names and
 * the folder's kind each supply a value when a better source is absent. The last cases cover
 * completion, sorting and reserved names.
 */
#include "core/src/repo/items.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <thread>

#include "core/src/repo/classify.h"
#include "core/tests/support/test_support.h"

using testing_support::ScopedEnv;
using testing_support::TempDir;
using testing_support::try_link;

namespace {

// ---------------------------------------------------------------- types and ids

TEST(ItemTypeWords, PrefixesAndTypeWords) {
  EXPECT_EQ(ItemType::from_id_prefix("FEAT"), ItemType::Feature);
  EXPECT_EQ(ItemType::from_id_prefix("feat"), ItemType::Feature);
  EXPECT_EQ(ItemType::from_id_prefix("Bug"), ItemType::Bug);
  EXPECT_EQ(ItemType::from_id_prefix("task"), ItemType::Task);
  // The prefix has to match in full: letter case is ignored, but spaces aren't trimmed.
  // ItemType::parse below does trim, and accepts several words for each type.
  EXPECT_EQ(ItemType::from_id_prefix(" FEAT"), std::nullopt);
  EXPECT_EQ(ItemType::from_id_prefix("FEATURE"), std::nullopt);
  EXPECT_EQ(ItemType::parse(" Bug Report "), ItemType::Bug);
  EXPECT_EQ(ItemType::parse("TO-DO"), ItemType::Task);
  EXPECT_EQ(ItemType::parse("Enhancement"), ItemType::Feature);
  // An underscore doesn't stand for the space in "bug report", and the plural isn't a type word.
  EXPECT_EQ(ItemType::parse("bug_report"), std::nullopt);
  EXPECT_EQ(ItemType::parse("bugs"), std::nullopt);
  EXPECT_EQ(ItemType::parse(""), std::nullopt);
  ItemType bug = ItemType::Bug;
  EXPECT_EQ(bug.word(), "bug");
  EXPECT_EQ(bug.id_prefix(), "BUG");
  EXPECT_EQ(bug.folder_name(), "bugs");
  EXPECT_EQ(bug.default_status(), "open");
  EXPECT_EQ(ItemType(ItemType::Feature).default_status(), "proposed");
  EXPECT_EQ(ItemType(ItemType::Task).default_status(), "todo");
}

// Different spellings of one number give one canonical text: surrounding spaces go, the prefix is
// upper-cased, and the number is padded to four digits or stripped of extra zeros.
TEST(ItemIdParse, NumericIds) {
  for (const char* text : {"feat-7", " FEAT-0007 ", "FEAT-000007", "Feat-07"}) {
    auto id = ItemId::parse(text);
    ASSERT_TRUE(id) << text;
    EXPECT_EQ(id->text, "FEAT-0007");
    EXPECT_EQ(id->number, 7u);
    EXPECT_EQ(id->item_type, ItemType::Feature);
  }
  EXPECT_EQ(ItemId::parse("BUG-123456789")->text, "BUG-123456789");
  EXPECT_EQ(ItemId::parse("TASK-0")->text, "TASK-0000");
  // Nine digits are the limit. This ten-digit number would still fit in 32 bits, so it is the
  // count of digits that refuses it.
  EXPECT_EQ(ItemId::parse("BUG-1234567890"), std::nullopt);
}

TEST(ItemIdParse, WordIdsAndRefusals) {
  auto id = ItemId::parse("Feat-Brave-OTTER-7k2m");
  ASSERT_TRUE(id);
  // The canonical form has the words in lower case and the prefix and code in upper case, whatever
  // the input had. Word ids have no number.
  EXPECT_EQ(id->text, "FEAT-brave-otter-7K2M");
  EXPECT_EQ(id->number, std::nullopt);
  // Each entry breaks one rule: text after the code, a word of one letter, a code without a digit,
  // a missing code, a word of thirteen letters, a digit inside a word, or an empty word.
  // ItemId::parse needs the whole text to be an id, unlike from_name.
  for (const char* bad :
       {"FEAT-brave-otter-7K2M-login", "FEAT-b-otter-7K2M", "FEAT-brave-otter-ABCD", "FEAT-brave-otter", "FEAT-",
        "XYZ-1", "FEAT7", "", "FEAT-abcdefghijklm-otter-7K2M", "FEAT-br4ve-otter-7K2M", "FEAT--otter-7K2M"}) {
    EXPECT_EQ(ItemId::parse(bad), std::nullopt) << bad;
  }
}

TEST(ItemIdFromName, ReadsTheIdAtTheStartOfAName) {
  struct Case {
    const char* name;
    // The expected canonical text, so "BUG-7.md" is compared with BUG-0007.
    const char* id;  // nullptr: none
  } cases[] = {
      {"FEAT-brave-otter-7K2M-login-page.md", "FEAT-brave-otter-7K2M"},
      {"BUG-7.md", "BUG-0007"},
      {"BUG-7 crash.md", "BUG-0007"},
      {"BUG-0007-crash", "BUG-0007"},
      {"TASK-12_notes.md", "TASK-0012"},
      {"FEAT-0031-login", "FEAT-0031"},
      {"TASK-quiet-heron-M7PX", "TASK-quiet-heron-M7PX"},
      {"task-quiet-heron-m7px.md", "TASK-quiet-heron-M7PX"},
      {"BUG-7crash.md", nullptr},
      {"notes-BUG-7.md", nullptr},
      {"README.md", nullptr},
      {"FEAT-12abc.md", nullptr},
      {" FEAT-7.md", nullptr},
      {"FEAT-brave-otter.md", nullptr},
  };
  // The id has to stand at the very start and be followed by the end of the name, a dot, a space,
  // a hyphen or an underscore. That is why "BUG-7 crash.md" has an id while "BUG-7crash.md" and "
  // FEAT-7.md" have none.
  for (const auto& c : cases) {
    auto id = ItemId::from_name(c.name);
    if (c.id) {
      ASSERT_TRUE(id) << c.name;
      EXPECT_EQ(id->text, c.id) << c.name;
    } else {
      EXPECT_EQ(id, std::nullopt) << c.name;
    }
  }
}

TEST(ItemIdFormat, CanonicalCasingAndPadding) {
  // Four digits are a minimum width, not a limit: 120 gets one zero, and 123456 stays as it is.
  EXPECT_EQ(ItemId::format_numeric(ItemType::Bug, 120).text, "BUG-0120");
  EXPECT_EQ(ItemId::format_numeric(ItemType::Task, 123456).text, "TASK-123456");
  auto w = ItemId::format_words(ItemType::Feature, "BRAVE", "Otter", "7k2m");
  EXPECT_EQ(w.text, "FEAT-brave-otter-7K2M");
  EXPECT_EQ(w.number, std::nullopt);
  EXPECT_TRUE(items::is_id_code("7K2M"));
  EXPECT_TRUE(items::is_id_code("0000"));
  EXPECT_TRUE(items::is_id_code("ab1c"));
  // A code is four ASCII letters or digits with at least one digit among them. ABCD fails for want
  // of a digit, the others for their length or the hyphen.
  for (const char* bad : {"ABCD", "7K2", "7K-M", "7K2MX", ""}) EXPECT_FALSE(items::is_id_code(bad)) << bad;
}

// ---------------------------------------------------------------- drawing ids

std::function<std::uint64_t()> sequence(std::vector<std::uint64_t> values) {
  // The position lives in shared state, so copies of the returned function continue one sequence
  // instead of each starting over. The list wraps round at its end and mustn't be empty, since its
  // size is the divisor.
  auto state = std::make_shared<std::pair<std::vector<std::uint64_t>, std::size_t>>(std::move(values), 0);
  return [state] {
    auto& [v, i] = *state;
    std::uint64_t x = v[i % v.size()];
    ++i;
    return x;
  };
}

// An id takes one draw for the adjective, one for the noun and four for the code, each reduced
// modulo the length of its list. Changing that order, or the order of the word lists, changes
// every expected id here.
TEST(GenerateId, FollowsTheDrawOrder) {
  EXPECT_EQ(items::ID_ADJECTIVES.front(), "able");
  EXPECT_EQ(items::ID_ADJECTIVES.back(), "zesty");
  EXPECT_EQ(items::ID_NOUNS.front(), "alpaca");
  EXPECT_EQ(items::ID_NOUNS.back(), "zebra");
  EXPECT_EQ(items::ID_CODE_ALPHABET.size(), 31u);

  IdPool zeros(sequence({0}));
  EXPECT_EQ(items::generate_id(zeros, ItemType::Feature), "FEAT-able-alpaca-2222");

  // The draws are 0, 1, 2, 3, 4, 5: adjective 0 is able, noun 1 is apple, and code characters 2 to
  // 5 are 4, 5, 6 and 7.
  std::uint64_t n = 0;
  IdPool counting([&n] { return n++; });
  EXPECT_EQ(items::generate_id(counting, ItemType::Feature), "FEAT-able-apple-4567");

  // Draws 10 to 13 are all letters, so that code is thrown away. Just the code is drawn again,
  // from 2, 3, 4, 5; the words stay able and alpaca.
  IdPool redraw(sequence({0, 0, 10, 11, 12, 13, 2, 3, 4, 5}));
  EXPECT_EQ(items::generate_id(redraw, ItemType::Feature), "FEAT-able-alpaca-4567");

  // 104 modulo 99 adjectives is 5, brave; 219 modulo 85 nouns is 49, otter. In the alphabet of 31
  // characters, 31, 32 and 33 wrap to 0, 1 and 2, and 30 is the last one, Z.
  IdPool wraps(sequence({99 + 5, 85 * 2 + 49, 31, 32, 33, 30}));
  EXPECT_EQ(items::generate_id(wraps, ItemType::Task), "TASK-brave-otter-234Z");
}

// The first six draws give the taken id, so the words and the code are all drawn again from the
// six ones.
TEST(GenerateId, NeverHandsOutATakenId) {
  IdPool pool(sequence({0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1}));
  // Ids are kept in upper case in this set, so entries put in by hand have to be upper-cased too,
  // or a clash would go unnoticed.
  pool.taken.insert("FEAT-ABLE-ALPACA-2222");
  auto id = items::generate_id(pool, ItemType::Feature);
  ASSERT_TRUE(id);
  EXPECT_EQ(*id, "FEAT-amber-apple-3333");
  EXPECT_TRUE(pool.taken.contains("FEAT-AMBER-APPLE-3333"));

  // Without a sequence the pool uses its own source. Each id handed out also goes into taken,
  // which keeps the 200 draws distinct.
  IdPool real;
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    auto next = items::generate_id(real, ItemType::Bug);
    ASSERT_TRUE(next);
    EXPECT_TRUE(seen.insert(*next).second);
    EXPECT_TRUE(ItemId::parse(*next)) << *next;
    EXPECT_TRUE(real.taken.contains(unicode::ascii_upper(*next)));
  }
}

// Retrying has a limit, so a source that can't give a new id ends in an error instead of an
// endless loop. The first call uses up the one id this source can produce.
TEST(GenerateId, GivesUpOnASourceThatRepeatsItself) {
  IdPool stuck(sequence({0}));
  ASSERT_TRUE(items::generate_id(stuck, ItemType::Feature));
  auto again = items::generate_id(stuck, ItemType::Feature);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().text,
            "Couldn't find a free feature id: the random numbers kept giving ids that are already taken.");
  // Here the limit on redrawing the code is what ends the call.
  IdPool letters(sequence({10}));  // every code is "CCCC", which has no digit
  EXPECT_FALSE(items::generate_id(letters, ItemType::Bug));
}

TEST(GenerateId, SeededDrawsRepeat) {
  std::vector<std::string> first, second;
  for (auto* out : {&first, &second}) {
    // The seed is in place before the thread starts, and the thread is joined inside the same
    // scope, so it covers every draw.
    ScopedEnv seed("SCRIVANA_ID_SEED", "42");
    // Each thread starts the seeded sequence afresh; a new thread gives the same ids.
    std::thread t([out] {
      IdPool pool;
      for (int i = 0; i < 3; ++i) out->push_back(*items::generate_id(pool, ItemType::Task));
    });
    t.join();
  }
  EXPECT_EQ(first, second);
  // The SplitMix64 sequence of seed 42, drawn in the documented order.
  EXPECT_EQ(first,
            (std::vector<std::string>{"TASK-polite-rabbit-X9YR", "TASK-gentle-cougar-AE6M", "TASK-loyal-spruce-3VDA"}));
}

TEST(Priorities, FourWordsInOrder) {
  EXPECT_EQ(items::default_priorities(), (std::vector<std::string>{"low", "medium", "high", "critical"}));
}

// ---------------------------------------------------------------- folder kinds and names

TEST(NormalizeWords, LowerCasedWordsJoinedBySpaces) {
  // Each run of separators becomes one space, and those at either end are dropped. Text made up of
  // separators alone becomes empty.
  EXPECT_EQ(classify::normalize_words("Bug_Reports"), "bug reports");
  EXPECT_EQ(classify::normalize_words(" User--Stories. "), "user stories");
  EXPECT_EQ(classify::normalize_words("\xC3\x84NDERUNGEN"), "\xC3\xA4nderungen");
  // The three bytes are U+3000, the ideographic space, which separates words like a plain one. The
  // literal is split in two because b is a hex digit and would otherwise be read as part of the
  // escape before it.
  EXPECT_EQ(classify::normalize_words("a\xE3\x80\x80"
                                      "b"),
            "a b");
  EXPECT_EQ(classify::normalize_words("\xC4\xB0x"), "i\xCC\x87x");
  EXPECT_EQ(classify::normalize_words("--"), "");
}

// A name is normalized first and then has to match as a whole, so ".plans" is accepted while "old
// bugs" isn't, though it contains a known word.
TEST(FolderKindWords, FromNameAndCounts) {
  EXPECT_EQ(FolderKind::from_name("Work.Items"), FolderKind::mixed);
  EXPECT_EQ(FolderKind::from_name("action-items"), FolderKind::tasks);
  EXPECT_EQ(FolderKind::from_name("Bug-Reports"), FolderKind::bugs);
  EXPECT_EQ(FolderKind::from_name("BUG REPORTS"), FolderKind::bugs);
  EXPECT_EQ(FolderKind::from_name("plans"), FolderKind::features);
  EXPECT_EQ(FolderKind::from_name(".plans"), FolderKind::features);
  EXPECT_EQ(FolderKind::from_name("old bugs"), std::nullopt);
  EXPECT_EQ(FolderKind::from_name(""), std::nullopt);
  // The counts are features, bugs and tasks. The fourth argument is the fallback for when all are
  // zero; with a single type present that type wins, and 1 feature with 2 bugs gives mixed.
  EXPECT_EQ(FolderKind::from_counts(0, 0, 0, FolderKind::other), FolderKind::other);
  EXPECT_EQ(FolderKind::from_counts(3, 0, 0, FolderKind::mixed), FolderKind::features);
  EXPECT_EQ(FolderKind::from_counts(1, 2, 0, FolderKind::bugs), FolderKind::mixed);
  EXPECT_EQ(FolderKind::from_counts(0, 0, 5, FolderKind::bugs), FolderKind::tasks);
  const char* words[] = {"features", "bugs", "tasks", "mixed", "other"};
  int i = 0;
  for (FolderKind k : {FolderKind::features, FolderKind::bugs, FolderKind::tasks, FolderKind::mixed, FolderKind::other})
    EXPECT_EQ(k.fmt(), words[i++]);
}

// ---------------------------------------------------------------- item files

std::vector<std::string> rel_names(const TempDir& dir, const std::vector<std::filesystem::path>& paths) {
  // Paths are compared relative to the temporary folder and with forward slashes, so one expected
  // list serves all platforms.
  std::vector<std::string> out;
  for (const auto& p : paths) out.push_back(util::rel_slash_path(dir.path(), p));
  return out;
}

TEST(ScanMarkdownFiles, FindsItemFilesAndItemFolders) {
  TempDir dir;
  // Reserved names, hidden files and other extensions are left out. The extension is matched in
  // any letter case, so b.MARKDOWN is found.
  dir.write("t/README.md", "x");
  dir.write("t/CHANGELOG.md", "x");
  dir.write("t/Template.md", "x");
  dir.write("t/AGENTS.md", "x");
  dir.write("t/notes.md", "x");
  dir.write("t/b.MARKDOWN", "x");
  dir.write("t/.hidden.md", "x");
  dir.write("t/c.txt", "x");
  // A folder with a readme is one item, listed by that readme; inner.md next to it isn't listed
  // separately.
  dir.write("t/docs/README.md", "x");
  dir.write("t/docs/inner.md", "x");
  // A folder without a readme is walked for loose files. In it claude.md is still reserved, and
  // index.md.txt is neither Markdown nor a readme.
  dir.write("t/drafts/x.md", "x");
  dir.write("t/drafts/claude.md", "x");
  dir.write("t/drafts/index.md.txt", "x");
  dir.write("t/drafts/old/y.md", "x");
  // Loose files this deep are no longer collected, but a folder at the same depth with a readme,
  // such as deep below, still counts as an item.
  dir.write("t/drafts/old/older/z.md", "x");
  dir.write("t/drafts/old/deep/INDEX.md", "x");
  // Images, assets, node_modules and names starting with an underscore are skipped with all they
  // contain, in any letter case for Assets.
  dir.write("t/images/i.md", "x");
  dir.write("t/Assets/i.md", "x");
  dir.write("t/_private/p.md", "x");
  dir.write("t/node_modules/n.md", "x");
  // The marker file makes this a managed folder of its own, so the walk of its parent doesn't
  // enter it.
  dir.write("t/bugs/.tavrel.toml", "kind = bugs\n");
  dir.write("t/bugs/nested.md", "x");
  dir.write("t/FEAT-brave-otter-7K2M-login/README.md", "x");
  dir.write("t/FEAT-brave-otter-7K2M-login/images/a.png", "x");
  // The order is by plain character value, which puts the capital F before the lower-case names.
  EXPECT_EQ(rel_names(dir, items::scan_markdown_files(dir.at("t"), 5000)),
            (std::vector<std::string>{"t/FEAT-brave-otter-7K2M-login/README.md", "t/b.MARKDOWN", "t/docs/README.md",
                                      // On a case-insensitive file system the earlier candidate "index.md" exists.
                                      os::WINDOWS_PATHS ? "t/drafts/old/deep/index.md" : "t/drafts/old/deep/INDEX.md",
                                      "t/drafts/old/y.md", "t/drafts/x.md", "t/notes.md"}));
}

// The files are written out of order, so the result can't come from the order of creation. Folder
// b is entered before c.md is reached, which makes b/1.md the second file. A missing folder gives
// an empty list, not a failure.
TEST(ScanMarkdownFiles, TheLimitTakesFilesInNameOrder) {
  TempDir dir;
  dir.write("t/b/2.md", "x");
  dir.write("t/a.md", "x");
  dir.write("t/b/1.md", "x");
  dir.write("t/c.md", "x");
  EXPECT_EQ(rel_names(dir, items::scan_markdown_files(dir.at("t"), 2)),
            (std::vector<std::string>{"t/a.md", "t/b/1.md"}));
  EXPECT_TRUE(items::scan_markdown_files(dir.at("t"), 0).empty());
  EXPECT_TRUE(items::scan_markdown_files(dir.at("nothing"), 10).empty());
}

TEST(ScanMarkdownFiles, SkipsLinksAndSurvivesLoops) {
  TempDir dir;
  dir.write("t/real.md", "x");
  dir.write("outside/o.md", "x");
  // One link to a file, one to a folder, and one to the walked folder itself, which would never
  // end if it were followed.
  for (auto [target, link] : {std::pair{"outside/o.md", "t/link.md"}, {"outside", "t/linked"}, {"t", "t/loop"}}) {
    if (auto why = try_link(dir.at(target), dir.at(link))) GTEST_SKIP() << "can't make a link here: " << *why;
  }
  EXPECT_EQ(rel_names(dir, items::scan_markdown_files(dir.at("t"), 5000)), (std::vector<std::string>{"t/real.md"}));
}

TEST(FolderReadme, FirstExistingCandidateAndItemNames) {
  TempDir dir;
  dir.write("f/index.md", "x");
  EXPECT_EQ(items::find_folder_readme(dir.at("f")), dir.at("f") / "index.md");
  dir.write("f/README.md", "x");
  EXPECT_EQ(items::find_folder_readme(dir.at("f")), dir.at("f") / "README.md");
  // A folder that merely bears the readme's name doesn't count as one.
  dir.mkdir("g/README.md");
  EXPECT_EQ(items::find_folder_readme(dir.at("g")), std::nullopt);
  // The second argument is the top folder of the walk. A readme directly in it describes the whole
  // folder and isn't an item's. Once README.md exists, index.md is an ordinary file, which also
  // decides the item_name results below.
  EXPECT_TRUE(items::is_folder_readme(dir.at("f") / "README.md", dir.path()));
  EXPECT_FALSE(items::is_folder_readme(dir.at("f") / "README.md", dir.at("f")));
  EXPECT_FALSE(items::is_folder_readme(dir.at("f") / "index.md", dir.path()));
  EXPECT_EQ(items::item_name(dir.at("f") / "README.md"), "f");
  EXPECT_EQ(items::item_name(dir.at("f") / "index.md"), "index.md");
  EXPECT_EQ(items::item_name("plain.md"), "plain.md");
}

Item parse_at(const TempDir& dir, std::string_view rel, std::string_view text, FolderKind kind = FolderKind::other) {
  // The text is written to disk as well as passed on, because the readme check and the attachment
  // count look at the real folder. The top folder is fixed as t, so rel has to begin with "t/".
  dir.write(rel, text);
  return items::parse_item(dir.path(), dir.at("t"), kind, dir.at(rel), text);
}

// With no front matter, heading or id, the title falls back to the file name without its
// extension, and the type to the folder's kind.
TEST(ParseItem, ASingleFileWithoutFrontMatter) {
  TempDir dir;
  Item item = parse_at(dir, "t/notes.md", "just text\n", FolderKind::tasks);
  EXPECT_EQ(item.title, "notes");
  EXPECT_EQ(item.path, "t/notes.md");
  EXPECT_EQ(item.folder, "t");
  EXPECT_EQ(item.item_dir, std::nullopt);
  EXPECT_EQ(item.id, std::nullopt);
  EXPECT_EQ(item.status, std::nullopt);
  EXPECT_FALSE(item.has_front_matter);
  EXPECT_EQ(item.checked, 0u);
  EXPECT_EQ(item.total, 0u);
  EXPECT_EQ(item.attachments, 0u);
  EXPECT_EQ(item.item_type, ItemType::Task);
  EXPECT_EQ(item.verified, TriState::Unset);
}

TEST(ParseItem, AnItemFolderGetsItsTypeFromItsName) {
  TempDir dir;
  dir.write("t/FEAT-brave-otter-7K2M-login/images/a.png", "x");
  dir.write("t/FEAT-brave-otter-7K2M-login/attachments/sub/b.pdf", "x");
  // A hidden file isn't an attachment, so the count is 2: a.png, and b.pdf from the subfolder.
  dir.write("t/FEAT-brave-otter-7K2M-login/images/.DS_Store", "x");
  Item item = parse_at(dir, "t/FEAT-brave-otter-7K2M-login/README.md", "# Login page\n\n- [x] a\n- [ ] b\n");
  EXPECT_EQ(item.path, "t/FEAT-brave-otter-7K2M-login/README.md");
  EXPECT_EQ(item.item_dir, "t/FEAT-brave-otter-7K2M-login");
  EXPECT_EQ(item.item_type, ItemType::Feature);
  EXPECT_EQ(item.title, "Login page");
  EXPECT_EQ(item.checked, 1u);
  EXPECT_EQ(item.total, 2u);
  EXPECT_EQ(item.attachments, 2u);
  // A list in the front matter takes precedence over the files on disk. The two files are still
  // there, yet an empty list gives 0 and a list of three gives 3.
  Item listed = parse_at(dir, "t/FEAT-brave-otter-7K2M-login/README.md", "---\nattachments: []\n---\n");
  EXPECT_EQ(listed.attachments, 0u);
  Item two = parse_at(dir, "t/FEAT-brave-otter-7K2M-login/README.md", "---\nattachments:\n- a\n- b\n- c\n---\n");
  EXPECT_EQ(two.attachments, 3u);
}

// A byte-order mark and CRLF line ends don't hide the front matter. The id becomes canonical, the
// title is trimmed, status words are lower-cased, and the key approved-on is read with its hyphen.
// The title field wins over the heading, and the type follows from the id.
TEST(ParseItem, ReadsTheFrontMatterFields) {
  TempDir dir;
  Item item =
      parse_at(dir, "t/x.md",
               "\xEF\xBB\xBF---\r\nid: feat-7\r\ntitle: '  Title  '\r\nstatus: In-Progress\r\npriority: HIGH\r\n"
               "created: 2024-01-02\r\nupdated: 2024-02-03\r\nimplementation: Partial\r\nfix: NONE\r\n"
               "approved-on: 2024-03-04\r\nverified: yes\r\ndone: 'Yes '\r\napproved: true\r\n---\r\n# H\r\n");
  EXPECT_EQ(item.id, "FEAT-0007");
  EXPECT_EQ(item.title, "Title");
  EXPECT_EQ(item.status, "in-progress");
  EXPECT_EQ(item.priority, "high");
  EXPECT_EQ(item.created, "2024-01-02");
  EXPECT_EQ(item.updated, "2024-02-03");
  EXPECT_EQ(item.implementation, "partial");
  EXPECT_EQ(item.fix, "none");
  EXPECT_EQ(item.approved_on, "2024-03-04");
  EXPECT_EQ(item.verified, TriState::Yes);
  EXPECT_EQ(item.done, TriState::Yes);
  EXPECT_EQ(item.approved, TriState::Yes);
  EXPECT_TRUE(item.has_front_matter);
  EXPECT_EQ(item.item_type, ItemType::Feature);
}

TEST(ParseItem, BrokenYamlStillGivesAnItem) {
  TempDir dir;
  // The second colon makes the YAML invalid, so no field can be read, status included. The block
  // still counts as front matter, and the title and type come from the file name.
  Item item = parse_at(dir, "t/crash-report.md", "---\ntitle: Fix login:\nstatus: open\n---\nBody\n");
  EXPECT_TRUE(item.has_front_matter);
  EXPECT_EQ(item.status, std::nullopt);
  EXPECT_EQ(item.title, "crash-report");
  EXPECT_EQ(item.item_type, ItemType::Bug);
  // An empty title and a malformed id count as absent. The first heading has no text and ends the
  // search, so "# Later" isn't used and the title is the file name.
  Item blank = parse_at(dir, "t/y.md", "---\ntitle: ''\nid: banana\n---\n#   ##\n# Later\n", FolderKind::bugs);
  EXPECT_EQ(blank.title, "y");
  EXPECT_EQ(blank.id, std::nullopt);
  EXPECT_EQ(blank.item_type, ItemType::Bug);
  Item heading = parse_at(dir, "t/z.tar.md", "---\ntitle:\n---\nintro\n# The Title ##\n");
  EXPECT_EQ(heading.title, "The Title");
  // A leading dot doesn't start an extension, so the whole name stays as the title.
  Item stem = parse_at(dir, "t/.plain", "");
  EXPECT_EQ(stem.title, ".plain");
}

TEST(YesNo, ReadsTriStates) {
  // Passes the word through the real front matter parser, so quoted text, booleans and lists
  // arrive as that parser delivers them.
  auto word = [](std::string_view yaml_text) {
    auto fm = frontmatter::parse("---\nv: " + std::string(yaml_text) + "\n---\n");
    return items::yes_no(frontmatter::get(fm, "v"));
  };
  EXPECT_EQ(word("yes"), TriState::Yes);
  EXPECT_EQ(word("\"Yes \""), TriState::Yes);
  EXPECT_EQ(word("true"), TriState::Yes);
  EXPECT_EQ(word("y"), TriState::Yes);
  EXPECT_EQ(word("N"), TriState::No);
  EXPECT_EQ(word("false"), TriState::No);
  // A number, an unknown word, a list and a missing value all give Unset rather than No.
  EXPECT_EQ(word("1"), TriState::Unset);
  EXPECT_EQ(word("maybe"), TriState::Unset);
  EXPECT_EQ(word("[yes]"), TriState::Unset);
  EXPECT_EQ(items::yes_no(nullptr), TriState::Unset);
}

// A box needs a list marker, a space and some text after it, so the two empty boxes aren't
// counted. A fence closes with the same character at no less than its opening length: the tildes
// don't close the backtick fence, and three tildes don't close four.
TEST(Checklists, CountsBoxesOutsideFences) {
  std::string body =
      "- [x] done\n"
      "  - [x] indented\n"
      "- [ ]\n"
      "- [ ]   \n"
      "3) [X] step\n"
      "12. [ ]no space\n"
      "* [ ] star\n"
      "+ [ ] Dropped: old idea\n"
      "-[ ] not a list\n"
      "- [y] not a box\n"
      "```\n- [ ] fenced\n~~~\n- [ ] still fenced\n````\n- [x] after\n"
      "~~~~\n- [ ] tilde fenced\n~~~\n- [ ] still\n~~~~~\n"
      "- [x] crlf\r\n";
  auto entries = items::parse_checklist(body);
  ASSERT_EQ(entries.size(), 8u);
  EXPECT_EQ(entries[0], (ChecklistEntry{true, " done"}));
  EXPECT_EQ(entries[2], (ChecklistEntry{true, " step"}));
  EXPECT_EQ(entries[3], (ChecklistEntry{false, "no space"}));
  EXPECT_EQ(entries[6], (ChecklistEntry{true, " after"}));
  // The entry keeps its text as found, with the leading space and the carriage return.
  EXPECT_EQ(entries[7], (ChecklistEntry{true, " crlf\r"}));
  // Checked are done, indented, step, after and crlf: 5 of 8. Of the 3 others, the one beginning
  // with "Dropped:" isn't counted as open, which leaves 2.
  EXPECT_EQ(items::checkbox_counts(body), (CheckboxCounts{5, 8}));
  EXPECT_EQ(items::count_open_boxes(body), 2u);
}

TEST(FirstHeading, OnlyTheFirstLevelOneHeading) {
  EXPECT_EQ(items::first_heading_title("intro\n# Title #\n# Second\n"), "Title");
  EXPECT_EQ(items::first_heading_title("## Two\n#NoSpace\n"), std::nullopt);
  EXPECT_EQ(items::first_heading_title(" # Indented\n"), std::nullopt);
  // The first level-one heading decides even when it is empty; the search doesn't go on to the
  // next one.
  EXPECT_EQ(items::first_heading_title("#   ##\n# Later\n"), std::nullopt);
  EXPECT_EQ(items::first_heading_title("# CRLF\r\n"), "CRLF");
}

Item typed(std::optional<ItemType> type) {
  Item i;
  i.item_type = type;
  return i;
}

// Each type has its own field for completion: fix for a bug, implementation for a feature, done
// for a task. Status "done" doesn't finish a bug, and an item without a type isn't done.
TEST(IsDone, ByType) {
  Item bug = typed(ItemType::Bug);
  bug.status = "done";
  EXPECT_FALSE(bug.is_done());
  bug.fix = "wont-fix";
  EXPECT_TRUE(bug.is_done());
  Item feature = typed(ItemType::Feature);
  feature.implementation = "done";
  feature.status = "planned";
  EXPECT_TRUE(feature.is_done());
  Item task = typed(ItemType::Task);
  task.done = TriState::Yes;
  task.status = "todo";
  EXPECT_TRUE(task.is_done());
  Item none = typed(std::nullopt);
  none.status = "done";
  EXPECT_FALSE(none.is_done());
  auto fm = frontmatter::parse("---\nimplementation: Done\ndone: yes\n---\n");
  // The capitalized Done with status planned isn't accepted from raw front matter, while the
  // lower-case word in the Item above is. For the bug it is the status duplicate that decides.
  EXPECT_FALSE(items::front_matter_is_done(ItemType::Feature, fm, "planned"));
  EXPECT_TRUE(items::front_matter_is_done(ItemType::Task, fm, "planned"));
  EXPECT_TRUE(items::front_matter_is_done(ItemType::Bug, fm, "duplicate"));
}

// A null id or date leaves that field unset, which the sorting treats differently from a value.
Item with_id(const char* id, const char* created = nullptr, const char* title = "") {
  Item i;
  if (id) i.id = id;
  if (created) i.created = created;
  i.title = title;
  return i;
}

TEST(ItemOrder, IdsThenCreatedThenTitles) {
  std::vector<Item> list = {
      with_id(nullptr, nullptr, "beta"),
      with_id("BUG-0001"),
      with_id("FEAT-brave-otter-7K2M"),
      with_id("FEAT-0010"),
      with_id(nullptr, nullptr, "Alpha"),
      with_id("FEAT-able-apple-2222", "2024-01-01"),
      with_id("FEAT-0002"),
      with_id("TASK-0001"),
      with_id("FEAT-zesty-zebra-2222", "2023-01-01"),
  };
  // Features come before bugs and tasks. Within a type, numbered ids go first by number, then word
  // ids by creation date: 2023, 2024, then the undated one. Items without an id come last, by
  // title.
  std::stable_sort(list.begin(), list.end(), items::item_order);
  std::vector<std::string> got;
  for (const auto& i : list) got.push_back(i.id.value_or(i.title));
  EXPECT_EQ(got, (std::vector<std::string>{"FEAT-0002", "FEAT-0010", "FEAT-zesty-zebra-2222", "FEAT-able-apple-2222",
                                           "FEAT-brave-otter-7K2M", "BUG-0001", "TASK-0001", "Alpha", "beta"}));
  // Equal items mustn't come before each other, or std::stable_sort would have no valid ordering
  // to work with.
  EXPECT_FALSE(items::item_order(with_id("FEAT-0002"), with_id("FEAT-0002")));
  EXPECT_EQ(items::item_order_key(with_id(nullptr)).has_value(), false);
  // A missing date becomes "9999", which as text sorts after ordinary dates.
  EXPECT_EQ(items::item_order_key(with_id("FEAT-0002"))->created, "9999");
}

// The one list of names that are never items at a Tavrel folder's top (the walk and the scan's contents test).
TEST(IsReservedName, SevenNamesAnyAsciiCase) {
  for (const char* name :
       {"agents.md", "CLAUDE.md", "README.md", "Index.md", "changelog.md", "Template.md", "_TEMPLATE.md"})
    EXPECT_TRUE(items::is_reserved_name(name)) << name;
  // The match is on the whole name with its exact extension, so a path, a longer extension or no
  // extension at all isn't reserved.
  for (const char* name : {"notes.md", "readme.markdown", "template", "_template.mdx", "docs/README.md", ""})
    EXPECT_FALSE(items::is_reserved_name(name)) << name;
}

}  // namespace
