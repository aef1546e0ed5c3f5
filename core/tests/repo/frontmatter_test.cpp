/*
 * Checks reading and editing of a document's YAML front matter: where the block starts and ends,
 * what its values read as, and which bytes an edit may change. The early tests compare fixed
 * inputs with exact outputs. The later ones test a property instead: fault_cases, item_edits and
 * FrontMatterGen supply documents and edits, and expect_reads_back_or_refused applies each edit,
 * parses the text before and after, and compares them. The parameterized suites then fix the exact
 * refusal reason or the exact bytes. The tests share no mutable state, but the stamp tests that
 * depend on the current date set TAVREL_TODAY for their own scope.
 */
#include "core/src/repo/frontmatter.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "core/src/base/util.h"
#include "core/tests/support/test_support.h"

using testing_support::ScopedEnv;

namespace {

// Offsets are byte positions into the original text, so the test cuts the same string with substr.
// yaml_end lies past the last YAML line's newline, and body_start lies past the closing marker's
// line break.
TEST(FrontMatterSplit, FindsTheBlockBetweenMarkers) {
  auto s = frontmatter::split("---\ntitle: A\n---\nBody");
  ASSERT_TRUE(s);
  std::string_view t = "---\ntitle: A\n---\nBody";
  EXPECT_EQ(t.substr(s->yaml_start, s->yaml_end - s->yaml_start), "title: A\n");
  EXPECT_EQ(t.substr(s->body_start), "Body");
  // A CRLF document works, and "..." closes a block as well as "---" does.
  EXPECT_TRUE(frontmatter::split("---\r\ntitle: A\r\n...\r\n"));
  // An opening marker needs a line break after it, nothing else on its line and no indent. A block
  // without a closing marker isn't a block at all, so the whole text counts as body.
  EXPECT_FALSE(frontmatter::split("---"));
  EXPECT_FALSE(frontmatter::split("--- x\n"));
  EXPECT_FALSE(frontmatter::split("---\ntitle: A\n"));
  EXPECT_FALSE(frontmatter::split("  ---\na: 1\n---\n"));
  auto bom = frontmatter::split("\xEF\xBB\xBF---\na: 1\n---\n");
  ASSERT_TRUE(bom);
  // The byte-order mark takes 3 bytes and "---\n" takes 4, so the YAML starts at byte 7.
  EXPECT_EQ(bom->yaml_start, 7u);
}

// has_block and yaml_error are separate answers: a block can be present yet unreadable, and then
// map is empty. Callers have to look at yaml_error to tell an unreadable block from an empty one.
TEST(FrontMatterParse, ReadsTheMappingOrFlagsTheError) {
  auto fm = frontmatter::parse("---\ntitle: A\nstatus: open\n---\nBody\n");
  EXPECT_TRUE(fm.has_block);
  EXPECT_FALSE(fm.yaml_error);
  ASSERT_EQ(fm.map.size(), 2u);
  EXPECT_EQ(fm.map[0].key.text, "title");
  // 4 bytes of opening marker, 9 of the title line, 13 of the status line and 4 of closing marker
  // make 30.
  EXPECT_EQ(fm.body_start, 30u);

  // A duplicate key, a list or bare text at the top level, a value ending in a colon and an
  // unclosed bracket all count as errors. Valid YAML isn't enough: the top level must be a
  // mapping.
  for (const char* bad : {"---\na: 1\na: 2\n---\n", "---\n- a\n---\n", "---\njust text\n---\n",
                          "---\ntitle: Fix login:\n---\n", "---\na: [\n---\n"}) {
    auto b = frontmatter::parse(bad);
    EXPECT_TRUE(b.has_block) << bad;
    EXPECT_TRUE(b.yaml_error) << bad;
    EXPECT_TRUE(b.map.empty()) << bad;
  }
  // Nothing, white space, an explicit null or only a comment reads as an empty mapping, not as an
  // error.
  for (const char* empty : {"---\n---\n", "---\n  \n\n---\nx", "---\n~\n---\n", "---\n# c\n---\n"}) {
    auto e = frontmatter::parse(empty);
    EXPECT_TRUE(e.has_block);
    EXPECT_FALSE(e.yaml_error) << empty;
    EXPECT_TRUE(e.map.empty());
  }
  auto none = frontmatter::parse("no block");
  EXPECT_FALSE(none.has_block);
  // With no block the body starts at 0, so the body is the whole text.
  EXPECT_EQ(none.body_start, 0u);
  // The value comes back as "open" without the carriage return of its CRLF line.
  auto crlf = frontmatter::parse("\xEF\xBB\xBF---\r\nstatus: open\r\n---\r\nBody");
  EXPECT_EQ(frontmatter::get_str(crlf, "status"), "open");
}

// get_str gives trimmed text for scalars and nothing for null, lists, maps, tagged values and
// absent keys. get_word gives a comparable lower-case word, where true and Yes both become "yes".
// map_string doesn't trim, and gives nothing for a boolean.
TEST(FrontMatterGet, TextsAndWordsOfValues) {
  auto fm = frontmatter::parse(
      "---\nid: 42\ntitle:   \nrate: 1.5\ninf: -.inf\nflag: true\nnothing: ~\nlist: [a]\nmap: {a: 1}\n"
      "done: Yes \nnum: 1\nname: '  padded '\ntagged: !x y\nhex: 0x10\n---\n");
  ASSERT_FALSE(fm.yaml_error);
  EXPECT_EQ(frontmatter::get_str(fm, "id"), "42");
  EXPECT_EQ(frontmatter::get_str(fm, "title"), std::nullopt);
  EXPECT_EQ(frontmatter::get_str(fm, "rate"), "1.5");
  EXPECT_EQ(frontmatter::get_str(fm, "inf"), "-.inf");
  EXPECT_EQ(frontmatter::get_str(fm, "flag"), "true");
  EXPECT_EQ(frontmatter::get_str(fm, "nothing"), std::nullopt);
  EXPECT_EQ(frontmatter::get_str(fm, "list"), std::nullopt);
  EXPECT_EQ(frontmatter::get_str(fm, "map"), std::nullopt);
  EXPECT_EQ(frontmatter::get_str(fm, "tagged"), std::nullopt);
  EXPECT_EQ(frontmatter::get_str(fm, "name"), "padded");
  // Numbers are given by value where the notation differs: 0x10 reads as "16", while 1.5 and -.inf
  // keep their spelling.
  EXPECT_EQ(frontmatter::get_str(fm, "hex"), "16");
  EXPECT_EQ(frontmatter::get_str(fm, "missing"), std::nullopt);
  EXPECT_EQ(frontmatter::get_word(fm, "flag"), "yes");
  EXPECT_EQ(frontmatter::get_word(fm, "done"), "yes");
  EXPECT_EQ(frontmatter::get_word(fm, "num"), "1");
  // get_word also answers for values get_str rejects: a list is written out in block form, so [a]
  // becomes "- a", and null becomes "null". Only an absent key gives nothing.
  EXPECT_EQ(frontmatter::get_word(fm, "list"), "- a");
  EXPECT_EQ(frontmatter::get_word(fm, "nothing"), "null");
  EXPECT_EQ(frontmatter::get_word(fm, "missing"), std::nullopt);
  ASSERT_NE(frontmatter::get(fm, "map"), nullptr);
  EXPECT_EQ(frontmatter::map_string(*frontmatter::get(fm, "map"), "a"), "1");
  EXPECT_EQ(frontmatter::map_string(fm.map, "name"), "  padded ");
  EXPECT_EQ(frontmatter::map_string(fm.map, "flag"), std::nullopt);
  EXPECT_EQ(frontmatter::get_word(frontmatter::parse("---\ndone: true\n---\n"), "done"), "yes");
}

TEST(FrontMatterBody, DropsTheBlockOrOneByteOrderMark) {
  EXPECT_EQ(frontmatter::body("---\na: 1\n---\nBody"), "Body");
  // A closing marker at the very end of the text needs no line break, and the body is then empty.
  EXPECT_EQ(frontmatter::body("---\na: 1\n---"), "");
  // Only the first of two byte-order marks is dropped; the second belongs to the text.
  EXPECT_EQ(frontmatter::body("\xEF\xBB\xBF\xEF\xBB\xBFtext"), "\xEF\xBB\xBFtext");
  EXPECT_EQ(frontmatter::body("plain"), "plain");
}

// Replacing a key must also remove the lines that continue its value, or they would be left behind
// as stray YAML. For notes that means the indented lines and the blank line between them, up to
// priority.
TEST(FrontMatterSetLine, ReplacesTheKeyAndItsContinuationLines) {
  const std::string doc = "---\nstatus: open\nnotes: |\n  a\n\n  b\npriority: high\n---\nBody\n";
  EXPECT_EQ(frontmatter::set_line(doc, "status", "status: done"),
            "---\nstatus: done\nnotes: |\n  a\n\n  b\npriority: high\n---\nBody\n");
  EXPECT_EQ(frontmatter::set_line(doc, "notes", "notes: x"),
            "---\nstatus: open\nnotes: x\npriority: high\n---\nBody\n");
  // List items at column 0 still belong to tags, but the blank line after the last item doesn't,
  // so it stays in front of title.
  EXPECT_EQ(frontmatter::set_line("---\ntags:\n- a\n- b\n\ntitle: T\n---\n", "tags", "tags: []"),
            "---\ntags: []\n\ntitle: T\n---\n");
  // With no new line given, the key is removed. Only the first of two matching lines goes, so the
  // second status line survives.
  EXPECT_EQ(frontmatter::set_line("---\na: 1\nstatus: x\nstatus: y\n---\n", "status", std::nullopt),
            "---\na: 1\nstatus: y\n---\n");
  const std::string untouched = "---\r\n# comment\r\na: 1\r\n---\r\nbody\r\n";
  // Removing an absent key returns the input byte for byte, comment and CRLF line ends included.
  EXPECT_EQ(frontmatter::set_line(untouched, "missing", std::nullopt), untouched);
  // Only lines that begin with the key itself count.
  EXPECT_EQ(frontmatter::set_line("---\n  status: a\nStatus: b\nstatus : c\n---\n", "status", "status: d"),
            "---\n  status: a\nStatus: b\nstatus : c\nstatus: d\n---\n");
}

// A new key goes after a related key that is present, not simply at the end: approved lands after
// fix, and approved-on after approved. The insertion point is the end of the anchor's whole value,
// before the blank line that follows it. A key with no anchor present goes last in the block, as
// priority does here.
TEST(FrontMatterSetLine, InsertsAfterTheAnchorKeys) {
  std::string doc = "---\ntitle: T\nstatus: open\nfix: |\n  patched\n\npriority: low\n---\nBody";
  std::string with_approved = frontmatter::set_line(doc, "approved", "approved: yes");
  EXPECT_EQ(with_approved, "---\ntitle: T\nstatus: open\nfix: |\n  patched\napproved: yes\n\npriority: low\n---\nBody");
  std::string with_on = frontmatter::set_line(with_approved, "approved-on", "approved-on: 2024-01-01");
  EXPECT_EQ(with_on,
            "---\ntitle: T\nstatus: open\nfix: |\n  patched\napproved: yes\napproved-on: 2024-01-01\n\npriority: "
            "low\n---\nBody");
  EXPECT_EQ(frontmatter::set_line("---\na: 1\n---\n", "priority", "priority: high"),
            "---\na: 1\npriority: high\n---\n");
  EXPECT_EQ(frontmatter::set_line("---\n---\n", "a", "a: 1"), "---\na: 1\n---\n");
}

// Only the edited or added line is written with a plain "\n". The other lines keep their CRLF, and
// the byte-order mark, quotes and comments stay as they were.
TEST(FrontMatterSetLine, KeepsEveryUntouchedByteOfACrlfDocument) {
  const std::string doc = "\xEF\xBB\xBF---\r\ntitle: \"Quoted\"  # c\r\nstatus: open\r\nz: 1\r\n---\r\nBody\r\n";
  std::string out = frontmatter::set_line(doc, "status", "status: done");
  EXPECT_EQ(out, "\xEF\xBB\xBF---\r\ntitle: \"Quoted\"  # c\r\nstatus: done\nz: 1\r\n---\r\nBody\r\n");
  std::string added = frontmatter::set_line(doc, "done", "done: yes");
  EXPECT_EQ(added, "\xEF\xBB\xBF---\r\ntitle: \"Quoted\"  # c\r\nstatus: open\r\ndone: yes\nz: 1\r\n---\r\nBody\r\n");
}

// Without a block, one is put in front, with a blank line before the text. That blank line isn't
// added when the text is empty or already starts with a line break. A leading byte-order mark is
// dropped, since it would otherwise end up in the middle of the document. Removing a key creates
// no block.
TEST(FrontMatterSetLine, CreatesABlockWhenThereIsNone) {
  EXPECT_EQ(frontmatter::set_line("Just a body", "status", "status: open"), "---\nstatus: open\n---\n\nJust a body");
  EXPECT_EQ(frontmatter::set_line("", "status", "status: open"), "---\nstatus: open\n---\n");
  EXPECT_EQ(frontmatter::set_line("\nx", "status", "status: open"), "---\nstatus: open\n---\n\nx");
  EXPECT_EQ(frontmatter::set_line("\xEF\xBB\xBFtext", "a", "a: 1"), "---\na: 1\n---\n\ntext");
  EXPECT_EQ(frontmatter::set_line("text", "a", std::nullopt), "text");
}

// Quoting depends on the key as well as the value: "yes" is written bare under done but quoted
// under title. "true" is quoted even under done, so that it reads back as a string. Keys that are
// absent are added after status.
TEST(FrontMatterSetValue, QuotesWhatNeedsQuoting) {
  const std::string doc = "---\nstatus: open\n---\n";
  EXPECT_EQ(frontmatter::set_value(doc, "status", "in-progress"), "---\nstatus: in-progress\n---\n");
  EXPECT_EQ(frontmatter::set_value(doc, "status", ""), "---\nstatus: \"\"\n---\n");
  EXPECT_EQ(frontmatter::set_value(doc, "title", "A: B"), "---\nstatus: open\ntitle: \"A: B\"\n---\n");
  EXPECT_EQ(frontmatter::set_value(doc, "done", "yes"), "---\nstatus: open\ndone: yes\n---\n");
  EXPECT_EQ(frontmatter::set_value(doc, "done", "true"), "---\nstatus: open\ndone: \"true\"\n---\n");
  EXPECT_EQ(frontmatter::set_value(doc, "title", "yes"), "---\nstatus: open\ntitle: \"yes\"\n---\n");
}

// Text stays bare unless a YAML reader could take it for something else: a number, boolean, null,
// comment, nested mapping or special first character. Quotes and backslashes in the middle of a
// text need no quoting, and neither does a colon without a space after it, as in a:b. Control
// characters and line separators are escaped inside double quotes.
TEST(YamlScalar, FollowsTheQuotingRules) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"", "\"\""},
      {"plain text", "plain text"},
      {"-x", "\"-x\""},
      {"#tag", "\"#tag\""},
      {" lead", "\" lead\""},
      {"trail ", "\"trail \""},
      {"a: b", "\"a: b\""},
      {"a #b", "\"a #b\""},
      {"a\nb", "\"a\\nb\""},
      {"a\tb", "\"a\\tb\""},
      {"back\\slash \"q\" -", "back\\slash \"q\" -"},
      {"'q", "\"'q\""},
      {"\"q\\", "\"\\\"q\\\\\""},
      {"No", "\"No\""},
      {"~", "\"~\""},
      {"42", "\"42\""},
      {"-1.5", "\"-1.5\""},
      {"1e3", "\"1e3\""},
      {".5", "\".5\""},
      {"NaN", "\"NaN\""},
      {"1_000", "1_000"},
      {"2024-05-01", "2024-05-01"},
      {"a:b", "a:b"},
      // Mended: these were written bare and read back as something else.
      {"Fix login:", "\"Fix login:\""},
      {"0x10", "\"0x10\""},
      {"0o17", "\"0o17\""},
      {".inf", "\".inf\""},
      {"a\rb", "\"a\\rb\""},
      {"bell\x07", "\"bell\\x07\""},
      {"line\xE2\x80\xA8sep", "\"line\\u2028sep\""},
  };
  for (const auto& c : cases) EXPECT_EQ(frontmatter::yaml_scalar(c.in), c.out) << c.in;
}

// Every value yaml_scalar writes must read back through parse as the same string.
void expect_round_trip(const std::string& value) {
  // The starting text has no title, so each value arrives as an added line. The status line before
  // it and the body after it would show whether the value spilled out of its own line.
  std::string doc = frontmatter::set_value("---\nstatus: open\n---\nBody\n", "title", value);
  auto fm = frontmatter::parse(doc);
  ASSERT_FALSE(fm.yaml_error) << "value " << ::testing::PrintToString(value) << " wrote " << doc;
  const yaml::Value* v = frontmatter::get(fm, "title");
  ASSERT_NE(v, nullptr);
  // The kind is checked before the text because a value written bare could come back as a number,
  // boolean or null with matching text. An ASSERT failure leaves only this helper, so a caller
  // that loops has to check for failure itself.
  ASSERT_EQ(v->kind, yaml::Value::Kind::String) << ::testing::PrintToString(value) << " wrote " << doc;
  EXPECT_EQ(v->text, value) << "wrote " << doc;
  EXPECT_EQ(frontmatter::get_str(fm, "status"), "open");
}

TEST(YamlScalar, AwkwardStringsReadBackUnchanged) {
  // The byte-order mark before "bom" is a literal of its own because a hex escape takes every hex
  // digit that follows: written together, the "b" would become part of the \xBF escape.
  const std::vector<std::string> fixed = {"Fix login:",
                                          "0x10",
                                          "0o17",
                                          "0xFF",
                                          ".inf",
                                          "-.inf",
                                          "+.INF",
                                          ".NaN",
                                          "TRUE",
                                          "False",
                                          "Null",
                                          "NULL",
                                          "~",
                                          "yes",
                                          "no",
                                          "On",
                                          "OFF",
                                          "12",
                                          "+12",
                                          "-0",
                                          "1.",
                                          "1e-3",
                                          "inf",
                                          "-Infinity",
                                          "a\rb",
                                          "\r\n",
                                          "\xC2\x85",
                                          "x\xE2\x80\xA8y",
                                          "\xE2\x80\xA9",
                                          "\xEF\xBB\xBF"
                                          "bom",
                                          "mid\xEF\xBB\xBF",
                                          "tab\t",
                                          "\t",
                                          "key: value",
                                          "a #b",
                                          "#",
                                          "-",
                                          "- item",
                                          "--- doc",
                                          "...",
                                          "? q",
                                          ": x",
                                          "[a]",
                                          "{a}",
                                          "a, b",
                                          "a]b",
                                          "&anchor",
                                          "*alias",
                                          "!tag",
                                          "|",
                                          ">",
                                          "'",
                                          "\"",
                                          "%YAML",
                                          "@at",
                                          "`tick`",
                                          "\\",
                                          "\\n",
                                          "caf\xC3\xA9",
                                          "\xF0\x9F\x93\x9D emoji",
                                          "x\x7Fy",
                                          "\xC2\x9F",
                                          "\x01",
                                          "a\x1B[0m",
                                          "ends with colon:",
                                          "::",
                                          "a:\tb",
                                          "a :b",
                                          "a\n\nb",
                                          " ",
                                          "  two  ",
                                          "\xE3\x80\x80",
                                          "x #",
                                          "# x",
                                          "a# b",
                                          "http://x.y/z?a=1#f",
                                          "<<",
                                          "=",
                                          "0",
                                          "00",
                                          "0.0",
                                          "1_0",
                                          "0b101",
                                          "2024-05-01T10:00:00Z",
                                          "\xEF\xBF\xBE",
                                          "null ",
                                          " null"};
  for (const auto& s : fixed) expect_round_trip(s);
}

TEST(YamlScalar, RandomStringsReadBackUnchanged) {
  // Characters that carry meaning somewhere in YAML, mixed with ordinary ones.
  const std::vector<std::string> pieces = {"a",
                                           "Z",
                                           "0",
                                           "9",
                                           " ",
                                           "  ",
                                           ":",
                                           ": ",
                                           "#",
                                           " #",
                                           "-",
                                           "- ",
                                           "?",
                                           ",",
                                           "[",
                                           "]",
                                           "{",
                                           "}",
                                           "&",
                                           "*",
                                           "!",
                                           "|",
                                           ">",
                                           "'",
                                           "\"",
                                           "%",
                                           "@",
                                           "`",
                                           "\\",
                                           "\n",
                                           "\r",
                                           "\t",
                                           ".",
                                           "e",
                                           "x",
                                           "o",
                                           "+",
                                           "~",
                                           "_",
                                           "true",
                                           "null",
                                           "inf",
                                           "nan",
                                           "0x",
                                           "0o",
                                           "\xC3\xA9",
                                           "\xC2\x85",
                                           "\xE2\x80\xA8",
                                           "\xEF\xBB\xBF",
                                           "\xF0\x9F\x98\x80",
                                           "\x01",
                                           "\x7F",
                                           "---",
                                           "...",
                                           "<<",
                                           "="};
  // The fixed seed makes each run test the same strings. Taking the generator's output with %
  // rather than through a distribution keeps the sequence the same across standard libraries, so a
  // failure can be repeated elsewhere.
  std::mt19937 rng(12345);
  for (int n = 0; n < 5000; ++n) {
    std::string s;
    // Each string has 0 to 6 pieces, so the empty string occurs too. Multi-byte characters are
    // single pieces, so no combination splits one and produces invalid UTF-8.
    int len = static_cast<int>(rng() % 7);
    for (int k = 0; k < len; ++k) s += pieces[rng() % pieces.size()];
    expect_round_trip(s);
    // Stops at the first bad string, so that one cause doesn't print thousands of failures.
    if (::testing::Test::HasFailure()) break;
  }
}

// The environment variable supplies the current date, so the expected line is fixed. No edit is
// offered when the line already has that date in either quote style, when there is no block, or
// when the key is indented or stands in the body. The result is a small edit of offset, length and
// new line, not a rewritten document.
TEST(UpdatedStamp, ReplacesAnOutdatedLine) {
  ScopedEnv today("TAVREL_TODAY", "2024-03-05");
  EXPECT_EQ(frontmatter::updated_stamp_edit("---\nupdated: '2024-03-05'\n---\n"), std::nullopt);
  EXPECT_EQ(frontmatter::updated_stamp_edit("---\nupdated: \"2024-03-05\"\n---\n"), std::nullopt);
  EXPECT_EQ(frontmatter::updated_stamp_edit("no block"), std::nullopt);
  EXPECT_EQ(frontmatter::updated_stamp_edit("---\n  updated: x\n---\n"), std::nullopt);
  EXPECT_EQ(frontmatter::updated_stamp_edit("---\ntitle: x\n---\nupdated: 1\n"), std::nullopt);
  auto edit = frontmatter::updated_stamp_edit("---\ntitle: x\nupdated: 2024-01-01 # old\r\n---\n");
  ASSERT_TRUE(edit);
  EXPECT_EQ(edit->line, "updated: 2024-03-05");
  // 4 for the opening marker and 9 for "title: x\n" give 13.
  EXPECT_EQ(edit->start, 13u);
  // The range covers the key (9), the old value (10) and its comment (6), which makes 25. It stops
  // before the carriage return, so applying the edit keeps the line ending.
  EXPECT_EQ(edit->length, 25u);
  // Offsets count UTF-16 units: the byte-order mark is one, an emoji two.
  auto wide =
      frontmatter::updated_stamp_edit("\xEF\xBB\xBF---\ntitle: \xF0\x9F\x93\x9D\xC3\xA9\nupdated: \xC3\xA9\n---\n");
  ASSERT_TRUE(wide);
  EXPECT_EQ(wide->start, 1u + 4 + 7 + 3 + 1);
  EXPECT_EQ(wide->length, 10u);
}

// Size and malformed bytes must lead to an ordinary result, either a parsed map, a yaml_error or
// no block, rather than to a crash or a partial map.
TEST(FrontMatterParse, LargeAndOddInputsGiveAResult) {
  std::string many = "---\n";
  for (int i = 0; i < 50000; ++i) many += "key" + std::to_string(i) + ": value\n";
  many += "---\nbody";
  auto fm = frontmatter::parse(many);
  EXPECT_FALSE(fm.yaml_error);
  EXPECT_EQ(fm.map.size(), 50000u);
  auto dup = frontmatter::parse(many.substr(0, many.size() - 9) + "key7: again\n---\n");
  EXPECT_TRUE(dup.yaml_error);
  // The 8 MiB of text has no closing marker, so it is body despite starting like a block. set_line
  // therefore puts a new block in front and leaves the "a: 1" line where it is.
  std::string unclosed = "---\na: 1\n" + std::string(8 << 20, 'x');
  EXPECT_FALSE(frontmatter::parse(unclosed).has_block);
  EXPECT_EQ(frontmatter::set_line(unclosed, "a", "a: 2"), "---\na: 2\n---\n\n" + unclosed);
  // The length 15 is passed explicitly because building the string from the literal alone would
  // stop at the NUL byte.
  auto nul = frontmatter::parse(std::string("---\na: x\0y\n---\n", 15));
  EXPECT_TRUE(nul.yaml_error);
  // 0xC3 starts a two-byte character, but 0x28 can't continue it, so the YAML isn't valid UTF-8.
  auto bad_utf8 = frontmatter::parse("---\na: \xC3\x28\n---\n");
  EXPECT_TRUE(bad_utf8.yaml_error);
  // A carriage return alone doesn't end a marker line, so no opening marker is found.
  auto lone_cr = frontmatter::parse("---\ra: 1\r---\r");
  EXPECT_FALSE(lone_cr.has_block);
}

// ---------------------------------------------------------------- edits read back

// The property every front-matter edit keeps, checked with the reader and byte
// comparisons of its own: a refused edit changes nothing; an accepted one leaves a
// readable front matter in which the edited key reads as written (or is gone), every
// other key reads as before and in the same order, and the text around the block is
// as it was. An unreadable front matter is never edited.
struct EditOutcome {
  // True when the checked edit returned an error. Tests that demand success look at this flag,
  // while the others accept both outcomes.
  bool refused = false;
  // Holds the input itself after a refusal and the edited document otherwise.
  std::string text;
};

// Lists the entries in document order without the edited key, so that comparing two such lists
// also catches reordering. Only a string key can match: a null or numeric key stays in the list
// and is compared like the others.
std::vector<std::pair<yaml::Value, yaml::Value>> entries_but(const frontmatter::FrontMatter& fm, std::string_view key) {
  std::vector<std::pair<yaml::Value, yaml::Value>> out;
  for (const yaml::Entry& e : fm.map) {
    if (e.key.kind == yaml::Value::Kind::String && e.key.text == key) continue;
    out.emplace_back(e.key, e.value);
  }
  return out;
}

// A missing value means removal, which goes through set_line_checked with neither a new line nor
// an expected value. The checks are EXPECTs because an ASSERT returns without a value and can't be
// used in a function that returns one.
EditOutcome expect_reads_back_or_refused(const std::string& before, const std::string& key,
                                         const std::optional<std::string>& value) {
  const auto result = value ? frontmatter::set_value_checked(before, key, *value)
                            : frontmatter::set_line_checked(before, key, std::nullopt, std::nullopt);
  const std::string shown = ::testing::PrintToString(before) + " key " + key + " value " +
                            ::testing::PrintToString(value.value_or("(removed)"));
  // A refusal ends the check here. Whether it was justified is for the caller to decide.
  if (!result) return EditOutcome{true, before};
  const std::string& after = *result;
  const frontmatter::FrontMatter old_fm = frontmatter::parse(before);
  const frontmatter::FrontMatter new_fm = frontmatter::parse(after);
  // The old text has to be readable too: without a parsed map from before, nothing could show that
  // the other keys were kept.
  EXPECT_FALSE(old_fm.yaml_error) << "edited an unreadable front matter: " << shown;
  EXPECT_FALSE(new_fm.yaml_error) << shown << " wrote " << ::testing::PrintToString(after);
  // get gives null for an absent key, so the set branch tests the pointer before it looks at kind
  // and text, and the removal branch requires it to be null.
  const yaml::Value* now = frontmatter::get(new_fm, key);
  if (value) {
    EXPECT_TRUE(now && now->kind == yaml::Value::Kind::String && now->text == *value)
        << shown << " wrote " << ::testing::PrintToString(after);
  } else {
    EXPECT_EQ(now, nullptr) << shown << " wrote " << ::testing::PrintToString(after);
  }
  EXPECT_EQ(entries_but(new_fm, key), entries_but(old_fm, key))
      << shown << " wrote " << ::testing::PrintToString(after);
  const auto old_span = frontmatter::split(before);
  const auto new_span = frontmatter::split(after);
  // Removing an absent key from text without a block changes nothing and creates no block, so
  // unchanged text is the one case where the result may lack one.
  EXPECT_TRUE(new_span || after == before) << shown;
  // The surroundings can be compared only if both texts have a block. The two comparisons cover
  // everything up to the YAML, byte-order mark and opening marker included, and everything from
  // the body on.
  if (old_span && new_span) {
    EXPECT_EQ(after.substr(0, new_span->yaml_start), before.substr(0, old_span->yaml_start)) << shown;
    EXPECT_EQ(after.substr(new_span->body_start), before.substr(old_span->body_start)) << shown;
  }
  return EditOutcome{false, after};
}

// The edits the item operations make, with values of the kinds they write.
struct Edit {
  std::string key;
  // Absent means that the key is to be removed, which differs from an empty string, written as "".
  std::optional<std::string> value;
};
// The table is built on first use and then shared by reference. FrontMatterGen::edit picks from it
// by index, so changing its length changes which edits a given seed produces.
const std::vector<Edit>& item_edits() {
  static const std::vector<Edit> edits = {
      {"status", "done"},
      {"status", "in-progress"},
      {"fix", "fixed"},
      {"verified", "yes"},
      {"verified", "no"},
      {"implementation", "partial"},
      {"done", "yes"},
      {"approved", "yes"},
      {"approved", "no"},
      {"approved-on", "2031-02-03"},
      {"approved-on", std::nullopt},
      {"updated", "2031-02-03"},
      {"priority", "high"},
      {"id", "BUG-brave-otter-7K2M"},
      {"title", "Crash: on save"},
      {"type", "bug"},
      {"created", "2031-02-03"},
      {"note", std::nullopt},
  };
  return edits;
}

struct FaultCase {
  // Names the case in failure output, through SCOPED_TRACE.
  const char* name;
  std::string text;
};

// Front matter that line edits used to break or silently change, each a few bytes.
std::vector<FaultCase> fault_cases() {
  // In these texts, what a line starts with and what YAML reads differ. In one, "status: open"
  // stands at column 0 but is part of note's quoted value; in another, "status:: x" starts like
  // status but its key is "status:". A line editor that trusts the line start would damage another
  // value or add a duplicate key.
  return {
      {"flow map", "---\n{id: BUG-0001, type: bug, status: proposed}\n---\n"},
      {"quoted key", "---\n\"status\": proposed\nfix: none\n---\n"},
      {"single-quoted key", "---\n'status': proposed\n---\n"},
      {"space before colon", "---\nstatus : open\nfix : none\n---\n"},
      {"double colon", "---\ntitle:: double\nstatus:: x\n---\n"},
      {"colon in key", "---\nstatus:x: y\nfix:a: b\n---\n"},
      {"key inside a quoted value", "---\nnote: 'a\nstatus: open\nfix: none'\n---\n"},
      {"null document", "---\n~\n---\n"},
      {"indented mapping", "---\n  status: open\n  fix: none\n---\n"},
      {"byte-order mark after the opening line", "---\n\xEF\xBB\xBFstatus: open\n---\n"},
      {"anchor and alias", "---\ntitle: &t T\nstatus: &s open\nalias: *t\nagain: *s\n---\n"},
      {"lone carriage return", "---\nnote: a\rstatus: open\rfix: none\n---\n"},
      {"next line", "---\nnote: a\xC2\x85status: open\n---\n"},
      {"line separator", "---\nnote: a\xE2\x80\xA8status: open\n---\n"},
      {"paragraph separator", "---\nnote: a\xE2\x80\xA9status: open\n---\n"},
      {"unindented quoted continuation", "---\ntitle: \"Multi\nline\"\nstatus: \"open\nnow\"\n---\n"},
      {"column-0 comment in a list", "---\nfix:\n  - a\n# note\n  - b\nstatus:\n  - x\n# c\n  - y\n---\n"},
  };
}

// Runs every edit on every fault text. The returned outcome is ignored because a refusal is as
// acceptable as a correct edit; the only failure is an accepted edit that does damage.
TEST(FrontMatterReadBack, EditsOfAwkwardFrontMatterReadBackOrAreRefused) {
  for (const FaultCase& c : fault_cases()) {
    SCOPED_TRACE(c.name);
    for (const Edit& e : item_edits()) expect_reads_back_or_refused(c.text, e.key, e.value);
  }
}

struct RefusedEdit {
  const char* name;
  std::string text;
  std::string key;
  // Absent for a removal, as in Edit.
  std::optional<std::string> value;
  frontmatter::EditFault fault;
};

using frontmatter::EditFault;

class RefusedEdits : public ::testing::TestWithParam<RefusedEdit> {};

// The fault is part of the contract, so each case names the exact reason and not just that the
// edit failed. The message can dereference result because it is evaluated only when the assertion
// fails, which is when result holds a value.
TEST_P(RefusedEdits, SayWhy) {
  const RefusedEdit& c = GetParam();
  const auto result = c.value ? frontmatter::set_value_checked(c.text, c.key, *c.value)
                              : frontmatter::set_line_checked(c.text, c.key, std::nullopt, std::nullopt);
  ASSERT_FALSE(result) << c.name << " gave " << ::testing::PrintToString(*result);
  EXPECT_EQ(result.error(), c.fault) << c.name;
}

// Two traces show the pattern. With a quoted "status" key no line starts with status:, so the edit
// adds a second status, and the duplicate makes the block unreadable: BecameUnreadable. With
// "title:: double" the line does start with title:, so it is replaced, and the key "title:"
// disappears: OtherKeyChanged. Inserting after the block scalar separates it from its last white
// line, which changes its value. A block that was unreadable beforehand gives Unreadable, even for
// removing an absent key.
INSTANTIATE_TEST_SUITE_P(
    Faults, RefusedEdits,
    ::testing::Values(
        RefusedEdit{"flow map", "---\n{id: BUG-0001, type: bug, status: proposed}\n---\n", "status", "done",
                    EditFault::BecameUnreadable},
        RefusedEdit{"quoted key", "---\n\"status\": proposed\n---\n", "status", "done", EditFault::BecameUnreadable},
        RefusedEdit{"space before colon", "---\nstatus : proposed\n---\n", "status", "done",
                    EditFault::BecameUnreadable},
        RefusedEdit{"double colon", "---\ntitle:: double\n---\n", "title", "x", EditFault::OtherKeyChanged},
        RefusedEdit{"colon in key", "---\nstatus:x: y\n---\n", "status", "open", EditFault::OtherKeyChanged},
        RefusedEdit{"key inside a quoted value", "---\nnote: 'a\nstatus: open'\n---\n", "status", "done",
                    EditFault::BecameUnreadable},
        RefusedEdit{"null document", "---\n~\n---\n", "status", "open", EditFault::BecameUnreadable},
        RefusedEdit{"anchor", "---\ntitle: &t T\nalias: *t\n---\n", "title", "U", EditFault::BecameUnreadable},
        RefusedEdit{"line separator", "---\nnote: a\xE2\x80\xA8status: open\n---\n", "status", "done",
                    EditFault::BecameUnreadable},
        RefusedEdit{"unindented continuation", "---\ntitle: \"Multi\nline\"\n---\n", "title", "x",
                    EditFault::BecameUnreadable},
        RefusedEdit{"removed key inside a quoted value", "---\nnote: 'a\nstatus: open'\n---\n", "status", std::nullopt,
                    EditFault::BecameUnreadable},
        RefusedEdit{"white line that belongs to a block scalar", "---\napproved: |\n  a\n   \n---\n", "approved-on",
                    "2031-02-03", EditFault::OtherKeyChanged},
        RefusedEdit{"unreadable before", "---\na: 1\na: 2\n---\n", "status", "open", EditFault::Unreadable},
        RefusedEdit{"unreadable before, key absent", "---\na: [\n---\n", "approved-on", std::nullopt,
                    EditFault::Unreadable},
        RefusedEdit{"value that can't be written", "---\na: 1\n---\n", "title", "caf\xE9",
                    EditFault::KeyNotAsWritten}));

TEST(FrontMatterReadBack, LineThatClosesTheBlockIsRefused) {
  // A replacement line of several lines (an attachments list, say) must not move the body.
  const std::string doc = "---\nstatus: open\n---\nBody\n";
  // The "---" in the new text closes the block early. attachments then reads as null, just as the
  // caller said it would, so the check on the key finds nothing wrong; only the comparison of the
  // body, which now starts at "- x", catches it.
  auto edited = frontmatter::set_line_checked(doc, "attachments", "attachments:\n---\n- x", yaml::Value::null());
  ASSERT_FALSE(edited);
  EXPECT_EQ(edited.error(), EditFault::OutsideChanged);
  // set_line_checked takes the raw line and, separately, the value that it must read back as. Here
  // that is a list with one string.
  yaml::Value list;
  list.kind = yaml::Value::Kind::Seq;
  list.items.push_back(yaml::Value::from_string("a.png"));
  auto fine = frontmatter::set_line_checked(doc, "attachments", "attachments:\n  - a.png", list);
  ASSERT_TRUE(fine);
  EXPECT_EQ(*fine, "---\nstatus: open\nattachments:\n  - a.png\n---\nBody\n");
}

// The chain carries its text from edit to edit. The first edit succeeds. The second would replace
// the line that holds the closing quote of note, so it is refused. The third would be fine alone
// but is skipped, so the text keeps the first edit only, and the fault remains that of the second.
TEST(FrontMatterReadBack, EditChainStopsAtTheFirstRefusal) {
  frontmatter::EditChain chain("---\nstatus: open\nnote: 'a\nfix: none'\n---\n");
  chain.set_value("status", "fixed");
  EXPECT_EQ(chain.fault(), std::nullopt);
  chain.set_value("fix", "fixed");
  chain.set_value("verified", "no");
  EXPECT_EQ(chain.fault(), std::optional<EditFault>(EditFault::BecameUnreadable));
  EXPECT_EQ(chain.text(), "---\nstatus: fixed\nnote: 'a\nfix: none'\n---\n");
}

// Random front matter from pieces that YAML reads in more than one way. Simple documents
// use only forms the line editor is made for, and every edit of them must succeed.
class FrontMatterGen {
 public:
  // A seed repeats the same documents within one build. Other builds may differ, since
  // std::shuffle and the order in which the operands of + are evaluated vary between
  // implementations.
  explicit FrontMatterGen(std::uint32_t seed) : rng_(seed) {}

  std::string simple() {
    std::vector<std::string> keys = {"id",   "type",    "title", "status",   "fix",         "verified", "approved",
                                     "done", "updated", "notes", "priority", "approved-on", "tags",     "x-custom"};
    // Taking the first n keys of a shuffled list gives a random order without repeats; a repeated
    // key would make the block unreadable and every edit of it a refusal.
    std::shuffle(keys.begin(), keys.end(), rng_);
    // Listing an option twice doubles its odds, so two documents in three use plain newlines. The
    // same ending is used for the whole block, inside multi-line values too.
    const std::string nl = pick({"\n", "\n", "\r\n"});
    std::string doc = pick({"", "", "\xEF\xBB\xBF"}) + "---" + nl;
    // n runs from 0 to one less than the number of keys, so empty blocks occur and at least one
    // key is always absent. That way edits both replace and insert.
    const std::size_t n = rng_() % keys.size();
    for (std::size_t i = 0; i < n; ++i) {
      // About one key in six has a comment or a blank line before it.
      if (rng_() % 6 == 0) doc += pick({"# a comment", ""}) + nl;
      doc += keys[i] + ":" + simple_value(nl) + nl;
    }
    // The last tail starts with a second "---" block, which has to stay part of the body.
    doc += pick({"---", "..."}) + nl + pick({"", "Body\n", "# T\n\n[a](b.md)\n", "---\nnot: yaml\n"});
    return doc;
  }

  // Keys may repeat and line endings may mix, so many of these documents can't be read at all.
  // That is wanted here, because an edit of them must be refused.
  std::string awkward() {
    std::string doc = pick({"---\n", "---\r\n", "\xEF\xBB\xBF---\n", "---  \n"});
    const std::size_t n = 1 + rng_() % 6;
    for (std::size_t i = 0; i < n; ++i) {
      // About a third of the pieces come from the list of odd forms. Some only matter together:
      // "*v" reads only if an earlier piece defined "&v".
      if (rng_() % 3 == 0) {
        doc += pick({"{status: open, fix: none}",
                     "~",
                     "- a",
                     "  status: open",
                     "\"status\": open",
                     "'fix': x",
                     "status : open",
                     "title:: double",
                     "status:x: y",
                     "note: 'a\nstatus: open'",
                     "title: &t T\nalias: *t",
                     "note: a\rstatus: open",
                     "note: a\xC2\x85status: open",
                     "note: a\xE2\x80\xA8status: open",
                     "note: a\xE2\x80\xA9status: open",
                     "title: \"Multi\nline\"",
                     "fix:\n  - a\n# note\n  - b",
                     "fix: |\n  first\n\n  second",
                     "\xEF\xBB\xBFstatus: open",
                     "status: open\nstatus: done",
                     "? status\n: open",
                     "status: !!str open",
                     "verified: &v yes",
                     "approved: *v",
                     "fix: >\n  folded\n\n  text",
                     "notes: |-\n\n  gap",
                     "done:\n\n  - x",
                     "notes: |\n  a\n   \n",
                     "   "});
      } else {
        // The key is drawn anew each time, so duplicates are likely in longer documents.
        doc += pick({"status", "fix", "verified", "approved", "title", "notes", "updated", "approved-on", "id"}) + ":" +
               simple_value("\n");
      }
      doc += pick({"\n", "\n", "\r\n", "\n\n"});
    }
    // The last closing marker has no newline. With an empty tail it ends the document, but with
    // "Body\n" it becomes "---Body".
    doc += pick({"---\n", "...\n", "---"}) + pick({"", "Body\n", "\nmore\n"});
    return doc;
  }

  Edit edit() {
    Edit e = item_edits()[rng_() % item_edits().size()];
    // A quarter of the edits that set a value get an awkward one instead, such as a lone "~" or
    // text with a newline. Removals are left as they are. Even these values must succeed on simple
    // documents, since quoting makes them single-line strings.
    if (e.value && rng_() % 4 == 0)
      e.value = pick({"", "a: b", "yes", "true", "42", "#x", "- y", "x # y", "caf\xC3\xA9", "multi\nline", "  ", "~"});
    return e;
  }

 private:
  // Returns a std::string so that callers can join the result with +, which two C string pointers
  // don't allow. The list must not be empty, since its size is the divisor.
  std::string pick(std::initializer_list<const char*> options) { return *(options.begin() + rng_() % options.size()); }

  // Gives what follows the colon, with its leading space or line break but without the final line
  // ending, which the caller adds. Cases 0 to 7 have one chance in ten each, and the default
  // covers the remaining two.
  std::string simple_value(const std::string& nl) {
    switch (rng_() % 10) {
      case 0:
        return " |" + nl + "  first" + nl + nl + "  second";
      case 1:
        return nl + "  - a" + nl + "  - b";
      case 2:
        // Items at column 0 with a blank line between them: the editor has to treat the blank line
        // as inside the value, though a blank line after the last item is outside it.
        return nl + "- a" + nl + nl + "- b";
      case 3:
        return pick({" \"quoted: text\"", " 'it''s'", " \"a # b\"  # c"});
      case 4:
        return pick({" [a, b]", " {k: v}", " []"});
      case 5:
        return pick({" value   # a note", " 2024-05-01 # date", "   # empty"});
      case 6:
        // Nested keys are indented, so they must never be taken for keys of the block itself.
        return nl + "  k: v" + nl + "  other:" + nl + "    - deep";
      case 7:
        return pick({"", " ~", " true", " 12"});
      default:
        return pick({" open", " done", " none", " no", " Crash on save", " caf\xC3\xA9"});
    }
  }

  std::mt19937 rng_;
};

// Stricter than the other generated test: the forms are ordinary ones, so a refusal is a failure
// too. Otherwise an editor that refused everything would pass the read-back check.
TEST(FrontMatterReadBack, GeneratedSimpleFrontMatterIsAlwaysEdited) {
  FrontMatterGen gen(20310203);
  for (int n = 0; n < 3000; ++n) {
    const std::string doc = gen.simple();
    const Edit e = gen.edit();
    const EditOutcome out = expect_reads_back_or_refused(doc, e.key, e.value);
    EXPECT_FALSE(out.refused) << ::testing::PrintToString(doc) << " key " << e.key;
    if (::testing::Test::HasFailure()) break;
  }
}

TEST(FrontMatterReadBack, GeneratedAwkwardFrontMatterReadsBackOrIsRefused) {
  FrontMatterGen gen(7);
  // Each round adds to one of the two counters. A failure leaves the loop early, so the count
  // checks at the end may then fail as well; the first failure is the one to look at.
  int refused = 0;
  int edited = 0;
  for (int n = 0; n < 5000; ++n) {
    const std::string doc = gen.awkward();
    const Edit e = gen.edit();
    (expect_reads_back_or_refused(doc, e.key, e.value).refused ? refused : edited)++;
    if (::testing::Test::HasFailure()) break;
  }
  // Both outcomes occur, so the generator reaches each side of the check.
  EXPECT_GT(refused, 100);
  EXPECT_GT(edited, 100);
}

struct KeptEdit {
  const char* name;
  std::string text;
  std::string key;
  // A plain string, since this suite only sets values and never removes a key.
  std::string value;
  std::string expected;
};

class KeptEdits : public ::testing::TestWithParam<KeptEdit> {};

// Reading back correctly isn't enough here: the expected text fixes spacing and comments that the
// YAML reader doesn't see. The ASSERT comes first because a refused edit has no text to compare.
TEST_P(KeptEdits, ByteForByte) {
  const KeptEdit& c = GetParam();
  auto edited = frontmatter::set_value_checked(c.text, c.key, c.value);
  ASSERT_TRUE(edited) << c.name << ": refused";
  EXPECT_EQ(*edited, c.expected) << c.name;
}

// A trailing comment survives together with the exact white space before it. Changing none to
// fixed therefore moves the comment one column to the right rather than realigning it. A # inside
// quotes isn't a comment, so "a # b" is replaced whole. When tags loses its list items, the
// comment on its first line stays. Blank lines inside a block scalar or list count as part of the
// value, so verified goes after the last item.
INSTANTIATE_TEST_SUITE_P(
    CommentsAndBlocks, KeptEdits,
    ::testing::Values(
        KeptEdit{"comment after a plain value", "---\nstatus: proposed   # PM owns this\n---\n", "status", "done",
                 "---\nstatus: done   # PM owns this\n---\n"},
        KeptEdit{"comment after a quoted value", "---\ntitle: \"a # b\"\t# c\r\n---\n", "title", "New: x",
                 "---\ntitle: \"New: x\"\t# c\n---\n"},
        KeptEdit{"comment after a single-quoted value", "---\ntitle: 'it''s # not' # c\n---\n", "title", "N",
                 "---\ntitle: N # c\n---\n"},
        KeptEdit{"comment after no value", "---\ntags:   # list\n- a\n---\n", "tags", "x",
                 "---\ntags: x   # list\n---\n"},
        KeptEdit{"the rules block's own example",
                 "---\nid: BUG-brave-otter-7K2M   # required\nstatus: open            # required, see section 4\n"
                 "fix: none               # bugs: none | in-progress | fixed | wont-fix\n---\n",
                 "fix", "fixed",
                 "---\nid: BUG-brave-otter-7K2M   # required\nstatus: open            # required, see section 4\n"
                 "fix: fixed               # bugs: none | in-progress | fixed | wont-fix\n---\n"},
        KeptEdit{"after a block scalar with a blank line", "---\nstatus: open\nfix: |\n  first\n\n  second\n---\n",
                 "verified", "no", "---\nstatus: open\nfix: |\n  first\n\n  second\nverified: no\n---\n"},
        KeptEdit{"after a list with a blank line", "---\nfix:\n- a\n\n- b\n\ntitle: T\n---\n", "verified", "no",
                 "---\nfix:\n- a\n\n- b\nverified: no\n\ntitle: T\n---\n"}));

// In a readable block, the stamp is withheld where replacing the line would do damage: in the
// first text it would remove the closing quote of note, and in the second the anchor that seen
// refers to.
TEST(UpdatedStamp, LineThatOnlyLooksLikeTheKeyIsLeftAlone) {
  ScopedEnv today("TAVREL_TODAY", "2024-03-05");
  EXPECT_EQ(frontmatter::updated_stamp_edit("---\nnote: 'a\nupdated: 2024-01-01'\n---\n"), std::nullopt);
  EXPECT_EQ(frontmatter::updated_stamp_edit("---\nupdated: &u 2024-01-01\nseen: *u\n---\n"), std::nullopt);
  // Front matter that can't be read yet (typing in progress) is stamped as before.
  auto broken = frontmatter::updated_stamp_edit("---\nupdated: 2024-01-01\ntitle: [\n---\n");
  ASSERT_TRUE(broken);
  // The updated line is the first after the 4 bytes of the opening marker, and its 9 characters of
  // key and 10 of date give the length 19.
  EXPECT_EQ(broken->start, 4u);
  EXPECT_EQ(broken->length, 19u);
}

}  // namespace
