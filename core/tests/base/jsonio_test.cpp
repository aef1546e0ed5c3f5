/*
 * Checks what the strict JSON reader refuses and how it words it, what it records for accepted
 * text, and the exact bytes the writers produce. parse_strict gives either a Node tree or an error
 * string, so the failure tests compare messages while the success tests walk kind, members, items
 * and positions. The writer tests go the other way, from nlohmann values to text, where key order
 * and the spelling of floats are part of the expectation.
 */
#include "core/src/base/jsonio.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

using jsonio::Node;
using Kind = Node::Kind;

TEST(JsonStrict, RefusesWhatTheLenientReaderLetsThrough) {
  // The column is that of the repeated key's closing quote: in {"a":1,"a":2} the second "a" spans
  // columns 8 to 10.
  struct Case {
    const char* text;
    const char* message;  // exact
  } cases[] = {
      {R"({"a":1,"a":2})", "duplicate field `a` at line 1 column 10"},
      {R"({"a":{"b":1,"b":2}})", "duplicate field `b` at line 1 column 15"},
      {"{\n  \"x\": 1,\n  \"x\": 2\n}", "duplicate field `x` at line 3 column 5"},
      {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
  };
  for (const auto& c : cases) {
    auto got = jsonio::parse_strict(c.text);
    ASSERT_FALSE(got.has_value()) << c.text;
    EXPECT_EQ(got.error(), c.message) << c.text;
  }
  // The same texts are fine for the lenient reader: the later key wins.
  auto lenient = jsonio::parse(R"({"a":1,"a":2})");
  ASSERT_TRUE(lenient.has_value());
  EXPECT_EQ((*lenient)["a"], 2);
}

TEST(JsonStrict, SyntaxErrorsNameTheLineAndColumn) {
  // The position is where the text stops making sense: in " nul]" that is the "]" in column 5,
  // where another "l" was due, and after the unfinished 0xC3 it is the quote in column 6.
  struct Case {
    const char* text;
    const char* where;
  } cases[] = {
      {"{} x", "line 1, column 4"},       {"[1,\n 2,\n nul]", "line 3, column 5"},
      {"{\"a\":1,}", "line 1, column 8"}, {"\f{}", "line 1, column 1"},
      {"", "line 1, column 1"},           {"\"caf\xC3\"", "line 1, column 6"},
  };
  for (const auto& c : cases) {
    auto got = jsonio::parse_strict(c.text);
    ASSERT_FALSE(got.has_value()) << c.text;
    // Only the position is searched for, so the rest of the message may be reworded without
    // breaking this test.
    EXPECT_NE(got.error().find(c.where), std::string::npos) << c.text << " -> " << got.error();
  }
  // 1e400 is well-formed but larger than any finite double, so it has to be an error and not
  // infinity.
  auto overflow = jsonio::parse_strict("[1e400]");
  ASSERT_FALSE(overflow.has_value());
  EXPECT_NE(overflow.error().find("at line 1 column"), std::string::npos) << overflow.error();
}

TEST(JsonStrict, NestingDeeperThan128LevelsIsRefused) {
  std::string ok = std::string(128, '[') + std::string(128, ']');
  EXPECT_TRUE(jsonio::parse_strict(ok).has_value());
  std::string deep = std::string(129, '[') + std::string(129, ']');
  auto got = jsonio::parse_strict(deep);
  ASSERT_FALSE(got.has_value());
  // Column 129 is the first bracket past the limit, so the reader stops there and never gets to
  // the closing ones.
  EXPECT_EQ(got.error(), "recursion limit exceeded at line 1 column 129");
}

TEST(JsonStrict, KeepsNumberKindsApartAndPositionsOfValues) {
  auto got = jsonio::parse_strict(
      " \t\r\n{\"n\": [1, -1, 1.0, 18446744073709551615, 1e2, \"s\", true, null],\n  \"k\":\n    12}\n");
  ASSERT_TRUE(got.has_value()) << got.error();
  ASSERT_EQ(got->kind, Kind::Object);
  EXPECT_EQ(got->at.line, 2u);
  EXPECT_EQ(got->at.column, 1u);
  ASSERT_EQ(got->members.size(), 2u);
  const Node& n = got->members[0].value;
  ASSERT_EQ(n.items.size(), 8u);
  // The spelling decides the kind: 1 is Unsigned, -1 is Integer, and 1.0 and 1e2 are Float
  // although both are whole.
  const Kind kinds[] = {Kind::Unsigned, Kind::Integer, Kind::Float, Kind::Unsigned,
                        Kind::Float,    Kind::String,  Kind::Bool,  Kind::Null};
  for (std::size_t i = 0; i < 8; ++i) EXPECT_EQ(n.items[i].kind, kinds[i]) << i;
  // This is 2^64 - 1, too large for a signed 64-bit integer and not exact as a double, so it shows
  // that the unsigned path was taken.
  EXPECT_EQ(n.items[3].unsigned_, 18446744073709551615u);
  EXPECT_EQ(n.items[1].integer, -1);
  // Each scalar is placed at its last character, an array at its opening bracket.
  EXPECT_EQ(n.at.column, 7u);
  EXPECT_EQ(n.items[0].at.column, 8u);
  // 1.0 fills columns 15 to 17 and "s" with its quotes 47 to 49.
  EXPECT_EQ(n.items[2].at.column, 17u);
  EXPECT_EQ(n.items[5].at.column, 49u);
  const Node& k = got->members[1].value;
  EXPECT_EQ(k.at.line, 4u);
  EXPECT_EQ(k.at.column, 6u);
  EXPECT_EQ(got->end.line, 4u);
  EXPECT_EQ(got->end.column, 7u);
}

TEST(JsonStrict, DescribesValuesForMessages) {
  struct Case {
    const char* text;
    const char* shown;
  } cases[] = {
      {"null", "null"},
      {"true", "boolean `true`"},
      {"-3", "integer `-3`"},
      {"7", "integer `7`"},
      {"1.5", "floating point `1.5`"},
      {"2.0", "floating point `2.0`"},
      {"\"x\"", "string \"x\""},
      {"[]", "sequence"},
      {"{}", "map"},
  };
  for (const auto& c : cases) {
    auto got = jsonio::parse_strict(c.text);
    ASSERT_TRUE(got.has_value()) << c.text;
    EXPECT_EQ(jsonio::describe(*got), c.shown);
  }
}

TEST(JsonWrite, CompactSortsKeysByBytes) {
  // The keys go in unsorted. By bytes "Z" (0x5A) comes before "a" (0x61), and the key that starts
  // with 0xC3 comes after the ASCII ones.
  nlohmann::json j = nlohmann::json::object();
  j["b"] = 1;
  j["\xC3\xA9"] = 2.5;
  j["a"] = nlohmann::json::array({true, nullptr, "x\"y\n"});
  j["Z"] = 3.0;
  j["n"] = -4;
  EXPECT_EQ(jsonio::write_compact(j), "{\"Z\":3.0,\"a\":[true,null,\"x\\\"y\\n\"],\"b\":1,\"n\":-4,\"\xC3\xA9\":2.5}");
  EXPECT_EQ(jsonio::write_compact(nlohmann::json::object()), "{}");
  EXPECT_EQ(jsonio::write_compact(nlohmann::json::array()), "[]");
}

TEST(JsonWrite, PrettyKeepsMemberOrder) {
  // ordered_json keeps the order of insertion, so "z" stays first and "b" stays ahead of "a" in
  // inner.
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["z"] = 5;
  j["none"] = nullptr;
  j["empty"] = nlohmann::ordered_json::array();
  j["obj"] = nlohmann::ordered_json::object();
  j["w"] = 1.0;
  nlohmann::ordered_json inner = nlohmann::ordered_json::object();
  inner["b"] = 1;
  inner["a"] = nlohmann::ordered_json::array({1, "two"});
  j["inner"] = inner;
  // Empty arrays and objects stay on one line, filled ones indent by two spaces per level, and no
  // newline follows the last brace.
  EXPECT_EQ(jsonio::write_pretty(j),
            "{\n"
            "  \"z\": 5,\n"
            "  \"none\": null,\n"
            "  \"empty\": [],\n"
            "  \"obj\": {},\n"
            "  \"w\": 1.0,\n"
            "  \"inner\": {\n"
            "    \"b\": 1,\n"
            "    \"a\": [\n"
            "      1,\n"
            "      \"two\"\n"
            "    ]\n"
            "  }\n"
            "}");
}

TEST(JsonWrite, FloatsAreShortestAndWholeOnesKeepAFraction) {
  // A whole value gets ".0" unless it is written with an exponent, as 1e+21 is. 0.1 + 0.2 isn't
  // the double nearest to 0.3, so its shortest exact text needs 17 digits.
  struct Case {
    double value;
    const char* text;
  } cases[] = {
      {3.0, "3.0"},
      {0.5, "0.5"},
      {-2.0, "-2.0"},
      {0.000003, "3e-06"},
      {0.000015, "1.5e-05"},
      {1e21, "1e+21"},
      {0.1 + 0.2, "0.30000000000000004"},
      {4.5, "4.5"},
      {0.0, "0.0"},
      {123456.75, "123456.75"},
  };
  for (const auto& c : cases) EXPECT_EQ(jsonio::format_float(c.value), c.text) << c.value;
  // Every text reads back to the very same double.
  for (double v : {1.0 / 3.0, 2.0 / 3.0, 1e-300, 5e-324, 1.7976931348623157e308, 0.000002, 0.000012}) {
    // The list reaches both ends of the range: 5e-324 is the smallest positive double and
    // 1.7976931348623157e308 the largest.
    std::string text = jsonio::format_float(v);
    EXPECT_EQ(std::strtod(text.c_str(), nullptr), v) << text;
  }
}

}  // namespace
