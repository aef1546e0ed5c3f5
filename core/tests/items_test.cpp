/*
 * Checks how item ids, item types and folder kinds are read from text, and how new ids are drawn.
 * The id tests go from parsing a complete id, through finding one at the start of a file name, to
 * writing its canonical form. The drawing tests feed an IdPool scripted numbers from sequence, so
 * each expected id can be worked out from list positions. A pool also carries the set of taken
 * ids, which generate_id consults and extends, so calls on one pool depend on earlier ones.
 */
#include "core/src/items.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <thread>

#include "core/src/classify.h"
#include "core/tests/test_support.h"

using testing_support::ScopedEnv;
using testing_support::TempDir;

namespace {

// ---------------------------------------------------------------- types and ids

TEST(ItemTypeWords, PrefixesAndTypeWords) {
  EXPECT_EQ(ItemType::from_id_prefix("FEAT"), ItemType::Feature);
  EXPECT_EQ(ItemType::from_id_prefix("feat"), ItemType::Feature);
  EXPECT_EQ(ItemType::from_id_prefix("Bug"), ItemType::Bug);
  EXPECT_EQ(ItemType::from_id_prefix("task"), ItemType::Task);
  EXPECT_EQ(ItemType::from_id_prefix(" FEAT"), std::nullopt);
  EXPECT_EQ(ItemType::from_id_prefix("FEATURE"), std::nullopt);
  EXPECT_EQ(ItemType::parse(" Bug Report "), ItemType::Bug);
  EXPECT_EQ(ItemType::parse("TO-DO"), ItemType::Task);
  EXPECT_EQ(ItemType::parse("Enhancement"), ItemType::Feature);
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

TEST(ItemIdParse, NumericIds) {
  // Leading zeros are dropped on reading and the number is padded to four digits on writing, so
  // these spellings share one canonical text. Unlike from_name, parse accepts surrounding spaces.
  for (const char* text : {"feat-7", " FEAT-0007 ", "FEAT-000007", "Feat-07"}) {
    auto id = ItemId::parse(text);
    ASSERT_TRUE(id) << text;
    EXPECT_EQ(id->text, "FEAT-0007");
    EXPECT_EQ(id->number, 7u);
    EXPECT_EQ(id->item_type, ItemType::Feature);
  }
  EXPECT_EQ(ItemId::parse("BUG-123456789")->text, "BUG-123456789");
  EXPECT_EQ(ItemId::parse("TASK-0")->text, "TASK-0000");
  EXPECT_EQ(ItemId::parse("BUG-1234567890"), std::nullopt);
}

TEST(ItemIdParse, WordIdsAndRefusals) {
  auto id = ItemId::parse("Feat-Brave-OTTER-7k2m");
  ASSERT_TRUE(id);
  EXPECT_EQ(id->text, "FEAT-brave-otter-7K2M");
  EXPECT_EQ(id->number, std::nullopt);
  // The whole text must be an id, so a trailing title is refused here though from_name accepts it.
  // Words of one or thirteen letters, a digit inside a word and a code without a digit also fail.
  for (const char* bad :
       {"FEAT-brave-otter-7K2M-login", "FEAT-b-otter-7K2M", "FEAT-brave-otter-ABCD", "FEAT-brave-otter", "FEAT-",
        "XYZ-1", "FEAT7", "", "FEAT-abcdefghijklm-otter-7K2M", "FEAT-br4ve-otter-7K2M", "FEAT--otter-7K2M"}) {
    EXPECT_EQ(ItemId::parse(bad), std::nullopt) << bad;
  }
}

TEST(ItemIdFromName, ReadsTheIdAtTheStartOfAName) {
  struct Case {
    const char* name;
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
  // A numeric id has to end at a separator: "BUG-7 crash.md" yields BUG-0007, while
  // "BUG-7crash.md" yields nothing. The id must also stand at the very start, so a leading space
  // rules it out.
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
  EXPECT_EQ(ItemId::format_numeric(ItemType::Bug, 120).text, "BUG-0120");
  EXPECT_EQ(ItemId::format_numeric(ItemType::Task, 123456).text, "TASK-123456");
  auto w = ItemId::format_words(ItemType::Feature, "BRAVE", "Otter", "7k2m");
  EXPECT_EQ(w.text, "FEAT-brave-otter-7K2M");
  EXPECT_EQ(w.number, std::nullopt);
  EXPECT_TRUE(items::is_id_code("7K2M"));
  EXPECT_TRUE(items::is_id_code("0000"));
  EXPECT_TRUE(items::is_id_code("ab1c"));
  for (const char* bad : {"ABCD", "7K2", "7K-M", "7K2MX", ""}) EXPECT_FALSE(items::is_id_code(bad)) << bad;
}

// ---------------------------------------------------------------- drawing ids

std::function<std::uint64_t()> sequence(std::vector<std::uint64_t> values) {
  // The list and position sit behind a shared pointer so that copies of the std::function advance
  // one common position. The position wraps at the end of the list; an empty list would make the
  // modulo divide by zero.
  auto state = std::make_shared<std::pair<std::vector<std::uint64_t>, std::size_t>>(std::move(values), 0);
  return [state] {
    auto& [v, i] = *state;
    std::uint64_t x = v[i % v.size()];
    ++i;
    return x;
  };
}

TEST(GenerateId, FollowsTheDrawOrder) {
  EXPECT_EQ(items::ID_ADJECTIVES.front(), "able");
  EXPECT_EQ(items::ID_ADJECTIVES.back(), "zesty");
  EXPECT_EQ(items::ID_NOUNS.front(), "alpaca");
  EXPECT_EQ(items::ID_NOUNS.back(), "zebra");
  EXPECT_EQ(items::ID_CODE_ALPHABET.size(), 31u);

  IdPool zeros(sequence({0}));
  EXPECT_EQ(items::generate_id(zeros, ItemType::Feature), "FEAT-able-alpaca-2222");

  std::uint64_t n = 0;
  // Draws go adjective, noun, then four code characters: 0 gives able, 1 gives apple, and 2 to 5
  // give 4567, because the code alphabet starts at the character 2.
  IdPool counting([&n] { return n++; });
  EXPECT_EQ(items::generate_id(counting, ItemType::Feature), "FEAT-able-apple-4567");

  // Positions 10 to 13 spell a code without a digit, so four more numbers are drawn for the code
  // alone. Redrawing the words too would use up 2 and 3 and change the id.
  IdPool redraw(sequence({0, 0, 10, 11, 12, 13, 2, 3, 4, 5}));
  EXPECT_EQ(items::generate_id(redraw, ItemType::Feature), "FEAT-able-alpaca-4567");

  // Draws wrap at the list length: 104 leaves 5 among 99 adjectives, 219 leaves 49 among 85 nouns,
  // and 31, 32 and 33 become 0, 1 and 2 in the 31-character alphabet.
  IdPool wraps(sequence({99 + 5, 85 * 2 + 49, 31, 32, 33, 30}));
  EXPECT_EQ(items::generate_id(wraps, ItemType::Task), "TASK-brave-otter-234Z");
}

TEST(GenerateId, NeverHandsOutATakenId) {
  IdPool pool(sequence({0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1}));
  // Taken ids are kept in upper case, so the entry has to be written that way to clash. The six
  // zeros go to the rejected id, and the six ones then make a wholly new one.
  pool.taken.insert("FEAT-ABLE-ALPACA-2222");
  auto id = items::generate_id(pool, ItemType::Feature);
  ASSERT_TRUE(id);
  EXPECT_EQ(*id, "FEAT-amber-apple-3333");
  EXPECT_TRUE(pool.taken.contains("FEAT-AMBER-APPLE-3333"));

  IdPool real;
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    auto next = items::generate_id(real, ItemType::Bug);
    ASSERT_TRUE(next);
    EXPECT_TRUE(seen.insert(*next).second);
    EXPECT_TRUE(ItemId::parse(*next)) << *next;
    EXPECT_TRUE(real.taken.contains(util::ascii_upper(*next)));
  }
}

TEST(GenerateId, GivesUpOnASourceThatRepeatsItself) {
  IdPool stuck(sequence({0}));
  // The first call succeeds and marks its own id as taken. The second draws that same id on every
  // try and must stop with an error instead of looping.
  ASSERT_TRUE(items::generate_id(stuck, ItemType::Feature));
  auto again = items::generate_id(stuck, ItemType::Feature);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().text,
            "Couldn't find a free feature id: the random numbers kept giving ids that are already taken.");
  IdPool letters(sequence({10}));  // every code is "CCCC", which has no digit
  EXPECT_FALSE(items::generate_id(letters, ItemType::Bug));
}

TEST(GenerateId, SeededDrawsRepeat) {
  std::vector<std::string> first, second;
  for (auto* out : {&first, &second}) {
    ScopedEnv seed("SCRIVANA_ID_SEED", "42");
    // Each thread starts the seeded sequence afresh; a new thread gives the same ids.
    std::thread t([out] {
      IdPool pool;
      for (int i = 0; i < 3; ++i) out->push_back(*items::generate_id(pool, ItemType::Task));
    });
    // Joining inside the loop body keeps the variable set while the thread draws, and finishes the
    // writes to the vector before it is read.
    t.join();
  }
  EXPECT_EQ(first, second);
  EXPECT_EQ(first.size(), 3u);
  EXPECT_TRUE(first[0].starts_with("TASK-"));
}

TEST(Priorities, FourWordsInOrder) {
  EXPECT_EQ(default_priorities(), (std::vector<std::string>{"low", "medium", "high", "critical"}));
}

// ---------------------------------------------------------------- folder kinds and names

TEST(NormalizeWords, LowerCasedWordsJoinedBySpaces) {
  EXPECT_EQ(classify::normalize_words("Bug_Reports"), "bug reports");
  EXPECT_EQ(classify::normalize_words(" User--Stories. "), "user stories");
  EXPECT_EQ(classify::normalize_words("\xC3\x84NDERUNGEN"), "\xC3\xA4nderungen");
  // The literal is split because a hex escape swallows every hex digit after it, and b is one. The
  // three bytes are the ideographic space U+3000, which separates words too.
  EXPECT_EQ(classify::normalize_words("a\xE3\x80\x80"
                                      "b"),
            "a b");
  EXPECT_EQ(classify::normalize_words("\xC4\xB0x"), "i\xCC\x87x");
  EXPECT_EQ(classify::normalize_words("--"), "");
}

TEST(FolderKindWords, FromNameAndCounts) {
  EXPECT_EQ(FolderKind::from_name("Work.Items"), FolderKind::mixed);
  EXPECT_EQ(FolderKind::from_name("action-items"), FolderKind::tasks);
  EXPECT_EQ(FolderKind::from_name("Bug-Reports"), FolderKind::bugs);
  EXPECT_EQ(FolderKind::from_name("BUG REPORTS"), FolderKind::bugs);
  EXPECT_EQ(FolderKind::from_name("plans"), FolderKind::features);
  EXPECT_EQ(FolderKind::from_name(".plans"), FolderKind::features);
  EXPECT_EQ(FolderKind::from_name("old bugs"), std::nullopt);
  EXPECT_EQ(FolderKind::from_name(""), std::nullopt);
  // The counts are features, bugs and tasks, in that order. A single nonzero count picks its kind
  // and several give mixed; the last argument is the answer when all are zero.
  EXPECT_EQ(FolderKind::from_counts(0, 0, 0, FolderKind::other), FolderKind::other);
  EXPECT_EQ(FolderKind::from_counts(3, 0, 0, FolderKind::mixed), FolderKind::features);
  EXPECT_EQ(FolderKind::from_counts(1, 2, 0, FolderKind::bugs), FolderKind::mixed);
  EXPECT_EQ(FolderKind::from_counts(0, 0, 5, FolderKind::bugs), FolderKind::tasks);
  const char* words[] = {"features", "bugs", "tasks", "mixed", "other"};
  int i = 0;
  for (FolderKind k : {FolderKind::features, FolderKind::bugs, FolderKind::tasks, FolderKind::mixed, FolderKind::other})
    EXPECT_EQ(k.fmt(), words[i++]);
}

}  // namespace
