// JSON as the program reads and writes it, on nlohmann-json.
//
// Readers:
//  - `parse_strict` takes one value with only JSON white space around it (no byte-order
//    mark), refuses a key given twice in any object and nesting deeper than 128 levels, and
//    keeps the line and column of every value, so that typed readers built on it can say
//    where a value is wrong. nlohmann's own parser would keep the last of two equal keys and
//    skip a byte-order mark; its SAX interface lets us refuse both.
//  - `parse` is the lenient reader for answers that the program only looks into: a key given
//    twice keeps its last value.
// Writers:
//  - floats in the shortest form that reads back to the same value, whole floats with ".0";
//  - `write_compact` of a `nlohmann::json` has every object's keys in ascending byte order
//    (its objects are sorted maps); `write_pretty` keeps an ordered_json's member order and
//    indents by two spaces, without a final newline.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace jsonio {

// 1-based line and column (in bytes) of a character of the text.
struct Position {
  std::size_t line = 0;
  std::size_t column = 0;
};

struct Member;

// One value of a strictly read text, with where it stands.
struct Node {
  enum class Kind : std::uint8_t { Null, Bool, Integer, Unsigned, Float, String, Array, Object };

  Kind kind = Kind::Null;
  bool boolean = false;
  std::int64_t integer = 0;     // Integer: a negative whole number
  std::uint64_t unsigned_ = 0;  // Unsigned: a whole number from 0 up
  double number = 0;            // Float: a number with a fraction or an exponent
  std::string text;             // String
  std::vector<Node> items;      // Array
  std::vector<Member> members;  // Object, in the order of the text
  Position at;                  // a scalar's last character; an array's or object's opening bracket
  Position end;                 // an array's or object's closing bracket

  [[nodiscard]] bool is_integral() const noexcept { return kind == Kind::Integer || kind == Kind::Unsigned; }
  [[nodiscard]] bool is_number() const noexcept { return is_integral() || kind == Kind::Float; }
  // Any number as a double (whole numbers converted).
  [[nodiscard]] double as_double() const noexcept;
};

struct Member {
  std::string key;
  Node value;
  Position key_at;  // the key's closing quote
};

// The reader's message on failure; it names the line and column.
[[nodiscard]] std::expected<Node, std::string> parse_strict(std::string_view text);

// How a value shows in a message: "null", "boolean `true`", "integer `5`",
// "floating point `1.5`", "string \"x\"", "sequence", "map".
[[nodiscard]] std::string describe(const Node& node);
// " at line L column C".
[[nodiscard]] std::string at_text(Position position);

[[nodiscard]] nlohmann::json to_json(const Node& node);

// The lenient reader; the message on failure names the line and column.
[[nodiscard]] std::expected<nlohmann::json, std::string> parse(std::string_view text);

[[nodiscard]] std::string write_compact(const nlohmann::json& value);
[[nodiscard]] std::string write_pretty(const nlohmann::ordered_json& value);

// The shortest text that reads back to the same double, with ".0" for whole numbers
// ("3.0", "0.5", "3e-06"); "null" for infinities and not-a-number, which JSON can't hold.
[[nodiscard]] std::string format_float(double value);

}  // namespace jsonio
