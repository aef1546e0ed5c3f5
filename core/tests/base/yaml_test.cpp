/*
 * Feeds short literal texts to yaml::parse and checks the kind, value and order of what comes
 * back, then sends values through yaml::emit and parses the result again. Tests that need a
 * document go through must_parse, and those that need one entry pass its result to value_of; both
 * record a failure and hand back an empty Value, so the test runs on. Tests of text that must be
 * refused call yaml::parse directly and look at has_value(). The writer tests compare whole Values
 * with ==, so a changed kind counts as a difference just as changed text does.
 */
#include "core/src/base/yaml.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cmath>
#include <string>

namespace {

using Kind = yaml::Value::Kind;

yaml::Value must_parse(std::string_view text) {
  auto v = yaml::parse(text);
  EXPECT_TRUE(v.has_value()) << text << ": " << (v ? "" : v.error().text);
  return v ? *v : yaml::Value{};
}

// Returns a reference into doc, or to a shared empty Value when the key is absent, so doc must
// outlive the result. Passing a temporary from must_parse works while the result is used or copied
// within the same full expression.
const yaml::Value& value_of(const yaml::Value& doc, std::string_view key) {
  static const yaml::Value missing;
  const yaml::Value* v = doc.find(key);
  EXPECT_NE(v, nullptr) << key;
  return v ? *v : missing;
}

TEST(YamlReader, ResolvesPlainScalarsByTheCoreSchema) {
  struct Case {
    const char* text;
    Kind kind;
  } cases[] = {
      {"true", Kind::Bool},
      {"True", Kind::Bool},
      {"FALSE", Kind::Bool},
      {"yes", Kind::String},
      {"no", Kind::String},
      {"on", Kind::String},
      {"off", Kind::String},
      {"~", Kind::Null},
      {"null", Kind::Null},
      {"Null", Kind::Null},
      {"NULL", Kind::Null},
      {"", Kind::Null},
      {"42", Kind::Int},
      {"-7", Kind::Int},
      {"+3", Kind::Int},
      {"0o17", Kind::Int},
      {"0x1F", Kind::Int},
      {"1.5", Kind::Float},
      {"1e3", Kind::Float},
      {".5", Kind::Float},
      {".inf", Kind::Float},
      {"-.Inf", Kind::Float},
      {".NaN", Kind::Float},
      {"1_000", Kind::String},
      {"2024-05-01", Kind::String},
      {"0x", Kind::String},
      {"nan", Kind::String},
      {"tRue", Kind::String},
      {"0o8", Kind::String},
      {"1.2.3", Kind::String},
      {"e5", Kind::String},
      {"-0x10", Kind::String},
  };
  // The empty case becomes "k: \n", a key with no value, which must read as Null rather than as
  // empty text.
  for (const auto& c : cases) {
    yaml::Value doc = must_parse(std::string("k: ") + c.text + "\n");
    EXPECT_EQ(value_of(doc, "k").kind, c.kind) << c.text;
  }
  // Checks the numbers as well as the kinds: 0x10 is 1*16 + 0 = 16 and 0o17 is 1*8 + 7 = 15.
  EXPECT_EQ(value_of(must_parse("k: 0x10\n"), "k").integer, 16);
  EXPECT_EQ(value_of(must_parse("k: 0o17\n"), "k").integer, 15);
  EXPECT_EQ(value_of(must_parse("k: 007\n"), "k").integer, 7);
}

// Quotes, !!str and the bare "!" keep a scalar from being resolved, so "! null" is text. An
// explicit !!int works the other way and makes a number of the quoted "12". An unknown tag gives a
// Tagged value, with the tag in text and the tagged value as its one item.
TEST(YamlReader, QuotedAndTaggedScalarsAreText) {
  yaml::Value doc = must_parse("a: 'true'\nb: \"42\"\nc: !!str 5\nd: ! null\ne: !!int \"12\"\nf: !custom x\n");
  EXPECT_EQ(value_of(doc, "a").kind, Kind::String);
  EXPECT_EQ(value_of(doc, "b").text, "42");
  EXPECT_EQ(value_of(doc, "c").text, "5");
  EXPECT_EQ(value_of(doc, "d").kind, Kind::String);
  EXPECT_EQ(value_of(doc, "e").kind, Kind::Int);
  const yaml::Value& f = value_of(doc, "f");
  ASSERT_EQ(f.kind, Kind::Tagged);
  EXPECT_EQ(f.text, "!custom");
  ASSERT_EQ(f.items.size(), 1u);
  EXPECT_EQ(f.items[0].text, "x");
  // A core tag is a demand, not a hint: text that doesn't fit it fails the whole parse instead of
  // falling back to a string.
  EXPECT_FALSE(yaml::parse("e: !!int abc\n").has_value());
}

TEST(YamlReader, KeepsMapsInDocumentOrder) {
  yaml::Value doc = must_parse("zeta: 1\nalpha: 2\nmid:\n  y: 1\n  b: 2\nlist:\n- a\n- b: 1\n");
  ASSERT_EQ(doc.kind, Kind::Map);
  ASSERT_EQ(doc.entries.size(), 4u);
  EXPECT_EQ(doc.entries[0].key.text, "zeta");
  EXPECT_EQ(doc.entries[1].key.text, "alpha");
  EXPECT_EQ(doc.entries[2].value.entries[0].key.text, "y");
  EXPECT_EQ(doc.entries[3].value.items.size(), 2u);
  EXPECT_TRUE(doc.entries[3].value.items[1].is_map());
}

TEST(YamlReader, RefusesDuplicateKeysAtAnyDepth) {
  EXPECT_FALSE(yaml::parse("a: 1\na: 2\n").has_value());
  // Quoting doesn't make a key different: a and 'a' are both the string "a", so they collide.
  EXPECT_FALSE(yaml::parse("a: 1\n'a': 2\n").has_value());
  EXPECT_FALSE(yaml::parse("top:\n  x: 1\n  x: 1\n").has_value());
  EXPECT_FALSE(yaml::parse("- {k: 1, k: 2}\n").has_value());
  // Equal text of different types is not the same key.
  EXPECT_TRUE(yaml::parse("1: a\n'1': b\n").has_value());
}

TEST(YamlReader, EmptyStreamsAreNullAndBrokenTextFails) {
  EXPECT_EQ(must_parse("").kind, Kind::Null);
  // An empty view may point nowhere; the reader still takes it as an empty stream.
  EXPECT_EQ(must_parse(std::string_view()).kind, Kind::Null);
  EXPECT_EQ(must_parse("# only a comment\n").kind, Kind::Null);
  EXPECT_EQ(must_parse("~\n").kind, Kind::Null);
  // The cases cover an unclosed flow list, mappings where none may stand, a second document, a
  // control character, an alias without an anchor and a byte that can't occur in UTF-8.
  for (const char* bad :
       {"a: [1, 2\n", "title: Fix login:\n", "a: b: c\n", "a: 1\n--- b\n", "k: \x01\n", "k: *nothing\n", "k: \xFF\n"}) {
    EXPECT_FALSE(yaml::parse(bad).has_value()) << bad;
  }
}

TEST(YamlReader, AliasesCopyTheirAnchorButCantExplode) {
  yaml::Value doc = must_parse("a: &x [1, 2]\nb: *x\n");
  EXPECT_EQ(value_of(doc, "b").items.size(), 2u);
  std::string bomb = "a: &a [x, x, x, x, x, x, x, x, x, x]\n";
  char prev = 'a';
  // Each list holds ten aliases of the one before, with prev one letter behind c. a has 10
  // scalars, b would have 100 and j 10^10 if copied in full, so the reader has to give up long
  // before that.
  for (char c = 'b'; c <= 'j'; ++c, ++prev)
    bomb += fmt::format("{}: &{} [*{}, *{}, *{}, *{}, *{}, *{}, *{}, *{}, *{}, *{}]\n", c, c, prev, prev, prev, prev,
                        prev, prev, prev, prev, prev, prev);
  EXPECT_FALSE(yaml::parse(bomb).has_value());
  // The alias stands inside the very list its anchor names, so copying it could never end.
  EXPECT_FALSE(yaml::parse("a: &r [*r]\n").has_value());
}

TEST(YamlReader, DeepNestingFailsInsteadOfOverflowing) {
  // A reader that recursed once per bracket without a limit could run out of stack here; the test
  // wants an ordinary error.
  std::string deep(100000, '[');
  EXPECT_FALSE(yaml::parse("k: " + deep + "\n").has_value());
}

TEST(YamlWriter, PrintsNumbersTheReaderWay) {
  EXPECT_EQ(yaml::number_text(yaml::Value::from_int(3)), "3");
  EXPECT_EQ(yaml::number_text(yaml::Value::from_float(1.5)), "1.5");
  EXPECT_EQ(yaml::number_text(yaml::Value::from_float(INFINITY)), ".inf");
  EXPECT_EQ(yaml::number_text(yaml::Value::from_float(-INFINITY)), "-.inf");
  EXPECT_EQ(yaml::number_text(yaml::Value::from_float(NAN)), ".nan");
  // The ".0" keeps the kind: "1000" would read back as an Int and no longer equal the Float.
  EXPECT_EQ(yaml::number_text(yaml::Value::from_float(1000)), "1000.0");
}

TEST(YamlWriter, EmittedValuesReadBackEqual) {
  for (const char* text : {"k: [a, 'b: c', 1, 2.5, true, ~, {x: [1, {y: z}]}, [], {}]\n",
                           "k: {a: 1, 'yes': [x, y], n: !t v}\n", "k: [[1, 2], [3, [4]]]\n"}) {
    yaml::Value v = value_of(must_parse(text), "k");
    std::string out = yaml::emit(v);
    // The lambda puts two spaces before each emitted line, so that a block value stands nested
    // below "k:". Without them its lines would begin at the column of k itself.
    yaml::Value back = value_of(must_parse("k:\n" +
                                           [&] {
                                             std::string indented;
                                             std::size_t pos = 0;
                                             while (pos <= out.size()) {
                                               std::size_t nl = out.find('\n', pos);
                                               // The last line may have no line end. Then nl
                                               // becomes out.size(), the rest is copied, and pos
                                               // moves to out.size() + 1, which ends the loop.
                                               if (nl == std::string::npos) nl = out.size();
                                               indented += "  " + out.substr(pos, nl - pos) + "\n";
                                               pos = nl + 1;
                                             }
                                             return indented;
                                           }()),
                                "k");
    EXPECT_EQ(back, v) << text << "\n" << out;
  }
  // Whole documents whose writing once didn't read back: a tag the reader had
  // decoded ("%23" is "#"), a flow key holding ":" before "?", and the core tag
  // prefix alone as a tag (once written as "!!", which doesn't read).
  for (const char* text :
       {"title: !12:45678901234567890%234\n", "? e:?:\n", "---\ntitle: !<tag:yaml.org,2002:> ", "k: !e%21x%20y [a]\n",
        "%TAG !e! tag:example.com,2000:\n--- !e!a%2Cb v\n", "k: [a:b, 'c:', d]\n", "  ...\n", "...: x\n"}) {
    yaml::Value v = must_parse(text);
    std::string out = yaml::emit(v);
    auto back = yaml::parse(out);
    ASSERT_TRUE(back.has_value()) << text << "\nwritten as\n" << out << "\n" << back.error().text;
    EXPECT_EQ(*back, v) << text << "\nwritten as\n" << out;
  }
  // Keys longer than the reader takes without "?" (1024 characters), in a block map
  // and in a flow map (found by fuzzing, nested in a list key).
  yaml::Value long_map;
  long_map.kind = Kind::Map;
  // 1500 characters is well past the limit of 1024. The map is tried alone, then as a list item,
  // then inside a list that is itself a key.
  long_map.entries.push_back({yaml::Value::from_string(std::string(1500, 'k')), yaml::Value::from_string("v")});
  yaml::Value in_list;
  in_list.kind = Kind::Seq;
  in_list.items.push_back(long_map);
  yaml::Value list_key;
  list_key.kind = Kind::Map;
  list_key.entries.push_back({in_list, yaml::Value::null()});
  for (const yaml::Value& v : {long_map, in_list, list_key}) {
    std::string out = yaml::emit(v);
    auto back = yaml::parse(out);
    ASSERT_TRUE(back.has_value()) << out << "\n" << back.error().text;
    EXPECT_EQ(*back, v) << out;
  }
  // The "#" in the tag must be written as %23 again, and the missing value comes out as an
  // explicit null.
  EXPECT_EQ(yaml::emit(must_parse("title: !12:45678901234567890%234\n")), "title: !12:45678901234567890%234 null");
  EXPECT_EQ(yaml::emit(must_parse("- a\n- b\n")), "- a\n- b");
  EXPECT_EQ(yaml::emit(yaml::Value::null()), "null");
}

}  // namespace
