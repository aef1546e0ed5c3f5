#include "core/src/repo/frontmatter.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "core/src/base/util.h"
#include "core/tests/support/test_support.h"

using testing_support::ScopedEnv;

namespace {

TEST(FrontMatterSplit, FindsTheBlockBetweenMarkers) {
  auto s = frontmatter::split("---\ntitle: A\n---\nBody");
  ASSERT_TRUE(s);
  std::string_view t = "---\ntitle: A\n---\nBody";
  EXPECT_EQ(t.substr(s->yaml_start, s->yaml_end - s->yaml_start), "title: A\n");
  EXPECT_EQ(t.substr(s->body_start), "Body");
  EXPECT_TRUE(frontmatter::split("---\r\ntitle: A\r\n...\r\n"));
  EXPECT_FALSE(frontmatter::split("---"));
  EXPECT_FALSE(frontmatter::split("--- x\n"));
  EXPECT_FALSE(frontmatter::split("---\ntitle: A\n"));
  EXPECT_FALSE(frontmatter::split("  ---\na: 1\n---\n"));
  auto bom = frontmatter::split("\xEF\xBB\xBF---\na: 1\n---\n");
  ASSERT_TRUE(bom);
  EXPECT_EQ(bom->yaml_start, 7u);
}

TEST(FrontMatterParse, ReadsTheMappingOrFlagsTheError) {
  auto fm = frontmatter::parse("---\ntitle: A\nstatus: open\n---\nBody\n");
  EXPECT_TRUE(fm.has_block);
  EXPECT_FALSE(fm.yaml_error);
  ASSERT_EQ(fm.map.size(), 2u);
  EXPECT_EQ(fm.map[0].key.text, "title");
  EXPECT_EQ(fm.body_start, 30u);

  for (const char* bad : {"---\na: 1\na: 2\n---\n", "---\n- a\n---\n", "---\njust text\n---\n",
                          "---\ntitle: Fix login:\n---\n", "---\na: [\n---\n"}) {
    auto b = frontmatter::parse(bad);
    EXPECT_TRUE(b.has_block) << bad;
    EXPECT_TRUE(b.yaml_error) << bad;
    EXPECT_TRUE(b.map.empty()) << bad;
  }
  for (const char* empty : {"---\n---\n", "---\n  \n\n---\nx", "---\n~\n---\n", "---\n# c\n---\n"}) {
    auto e = frontmatter::parse(empty);
    EXPECT_TRUE(e.has_block);
    EXPECT_FALSE(e.yaml_error) << empty;
    EXPECT_TRUE(e.map.empty());
  }
  auto none = frontmatter::parse("no block");
  EXPECT_FALSE(none.has_block);
  EXPECT_EQ(none.body_start, 0u);
  auto crlf = frontmatter::parse("\xEF\xBB\xBF---\r\nstatus: open\r\n---\r\nBody");
  EXPECT_EQ(frontmatter::get_str(crlf, "status"), "open");
}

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
  EXPECT_EQ(frontmatter::get_str(fm, "hex"), "16");
  EXPECT_EQ(frontmatter::get_str(fm, "missing"), std::nullopt);
  EXPECT_EQ(frontmatter::get_word(fm, "flag"), "yes");
  EXPECT_EQ(frontmatter::get_word(fm, "done"), "yes");
  EXPECT_EQ(frontmatter::get_word(fm, "num"), "1");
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
  EXPECT_EQ(frontmatter::body("---\na: 1\n---"), "");
  EXPECT_EQ(frontmatter::body("\xEF\xBB\xBF\xEF\xBB\xBFtext"), "\xEF\xBB\xBFtext");
  EXPECT_EQ(frontmatter::body("plain"), "plain");
}

TEST(FrontMatterSetLine, ReplacesTheKeyAndItsContinuationLines) {
  const std::string doc = "---\nstatus: open\nnotes: |\n  a\n\n  b\npriority: high\n---\nBody\n";
  EXPECT_EQ(frontmatter::set_line(doc, "status", "status: done"),
            "---\nstatus: done\nnotes: |\n  a\n\n  b\npriority: high\n---\nBody\n");
  EXPECT_EQ(frontmatter::set_line(doc, "notes", "notes: x"),
            "---\nstatus: open\nnotes: x\npriority: high\n---\nBody\n");
  EXPECT_EQ(frontmatter::set_line("---\ntags:\n- a\n- b\n\ntitle: T\n---\n", "tags", "tags: []"),
            "---\ntags: []\n\ntitle: T\n---\n");
  EXPECT_EQ(frontmatter::set_line("---\na: 1\nstatus: x\nstatus: y\n---\n", "status", std::nullopt),
            "---\na: 1\nstatus: y\n---\n");
  const std::string untouched = "---\r\n# comment\r\na: 1\r\n---\r\nbody\r\n";
  EXPECT_EQ(frontmatter::set_line(untouched, "missing", std::nullopt), untouched);
  // Only lines that begin with the key itself count.
  EXPECT_EQ(frontmatter::set_line("---\n  status: a\nStatus: b\nstatus : c\n---\n", "status", "status: d"),
            "---\n  status: a\nStatus: b\nstatus : c\nstatus: d\n---\n");
}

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

TEST(FrontMatterSetLine, KeepsEveryUntouchedByteOfACrlfDocument) {
  const std::string doc = "\xEF\xBB\xBF---\r\ntitle: \"Quoted\"  # c\r\nstatus: open\r\nz: 1\r\n---\r\nBody\r\n";
  std::string out = frontmatter::set_line(doc, "status", "status: done");
  EXPECT_EQ(out, "\xEF\xBB\xBF---\r\ntitle: \"Quoted\"  # c\r\nstatus: done\nz: 1\r\n---\r\nBody\r\n");
  std::string added = frontmatter::set_line(doc, "done", "done: yes");
  EXPECT_EQ(added, "\xEF\xBB\xBF---\r\ntitle: \"Quoted\"  # c\r\nstatus: open\r\ndone: yes\nz: 1\r\n---\r\nBody\r\n");
}

TEST(FrontMatterSetLine, CreatesABlockWhenThereIsNone) {
  EXPECT_EQ(frontmatter::set_line("Just a body", "status", "status: open"), "---\nstatus: open\n---\n\nJust a body");
  EXPECT_EQ(frontmatter::set_line("", "status", "status: open"), "---\nstatus: open\n---\n");
  EXPECT_EQ(frontmatter::set_line("\nx", "status", "status: open"), "---\nstatus: open\n---\n\nx");
  EXPECT_EQ(frontmatter::set_line("\xEF\xBB\xBFtext", "a", "a: 1"), "---\na: 1\n---\n\ntext");
  EXPECT_EQ(frontmatter::set_line("text", "a", std::nullopt), "text");
}

TEST(FrontMatterSetValue, QuotesWhatNeedsQuoting) {
  const std::string doc = "---\nstatus: open\n---\n";
  EXPECT_EQ(frontmatter::set_value(doc, "status", "in-progress"), "---\nstatus: in-progress\n---\n");
  EXPECT_EQ(frontmatter::set_value(doc, "status", ""), "---\nstatus: \"\"\n---\n");
  EXPECT_EQ(frontmatter::set_value(doc, "title", "A: B"), "---\nstatus: open\ntitle: \"A: B\"\n---\n");
  EXPECT_EQ(frontmatter::set_value(doc, "done", "yes"), "---\nstatus: open\ndone: yes\n---\n");
  EXPECT_EQ(frontmatter::set_value(doc, "done", "true"), "---\nstatus: open\ndone: \"true\"\n---\n");
  EXPECT_EQ(frontmatter::set_value(doc, "title", "yes"), "---\nstatus: open\ntitle: \"yes\"\n---\n");
}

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
  std::string doc = frontmatter::set_value("---\nstatus: open\n---\nBody\n", "title", value);
  auto fm = frontmatter::parse(doc);
  ASSERT_FALSE(fm.yaml_error) << "value " << ::testing::PrintToString(value) << " wrote " << doc;
  const yaml::Value* v = frontmatter::get(fm, "title");
  ASSERT_NE(v, nullptr);
  ASSERT_EQ(v->kind, yaml::Value::Kind::String) << ::testing::PrintToString(value) << " wrote " << doc;
  EXPECT_EQ(v->text, value) << "wrote " << doc;
  EXPECT_EQ(frontmatter::get_str(fm, "status"), "open");
}

TEST(YamlScalar, AwkwardStringsReadBackUnchanged) {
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
  std::mt19937 rng(12345);
  for (int n = 0; n < 5000; ++n) {
    std::string s;
    int len = static_cast<int>(rng() % 7);
    for (int k = 0; k < len; ++k) s += pieces[rng() % pieces.size()];
    expect_round_trip(s);
    if (::testing::Test::HasFailure()) break;
  }
}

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
  EXPECT_EQ(edit->start, 13u);
  EXPECT_EQ(edit->length, 25u);
  // Offsets count UTF-16 units: the byte-order mark is one, an emoji two.
  auto wide =
      frontmatter::updated_stamp_edit("\xEF\xBB\xBF---\ntitle: \xF0\x9F\x93\x9D\xC3\xA9\nupdated: \xC3\xA9\n---\n");
  ASSERT_TRUE(wide);
  EXPECT_EQ(wide->start, 1u + 4 + 7 + 3 + 1);
  EXPECT_EQ(wide->length, 10u);
}

TEST(FrontMatterParse, LargeAndOddInputsGiveAResult) {
  std::string many = "---\n";
  for (int i = 0; i < 50000; ++i) many += "key" + std::to_string(i) + ": value\n";
  many += "---\nbody";
  auto fm = frontmatter::parse(many);
  EXPECT_FALSE(fm.yaml_error);
  EXPECT_EQ(fm.map.size(), 50000u);
  auto dup = frontmatter::parse(many.substr(0, many.size() - 9) + "key7: again\n---\n");
  EXPECT_TRUE(dup.yaml_error);
  std::string unclosed = "---\na: 1\n" + std::string(8 << 20, 'x');
  EXPECT_FALSE(frontmatter::parse(unclosed).has_block);
  EXPECT_EQ(frontmatter::set_line(unclosed, "a", "a: 2"), "---\na: 2\n---\n\n" + unclosed);
  auto nul = frontmatter::parse(std::string("---\na: x\0y\n---\n", 15));
  EXPECT_TRUE(nul.yaml_error);
  auto bad_utf8 = frontmatter::parse("---\na: \xC3\x28\n---\n");
  EXPECT_TRUE(bad_utf8.yaml_error);
  auto lone_cr = frontmatter::parse("---\ra: 1\r---\r");
  EXPECT_FALSE(lone_cr.has_block);
}

}  // namespace
