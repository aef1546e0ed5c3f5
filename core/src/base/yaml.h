// The YAML reader and writer of the front matter: libyaml's event parser feeding
// our own insertion-ordered tree.
//
// Why not a ready-made tree: we need three things libyaml's loader doesn't give.
// Plain scalars resolve by the YAML 1.2 core schema ("yes" stays text, "true" is a
// boolean); a mapping that repeats a key is an error anywhere in the document; and
// maps keep their keys in document order. Tags and scalar styles come straight from
// the events, so a quoted "true" is text and "!!str 5" is text too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/src/base/error.h"

namespace yaml {

struct Entry;

struct Value {
  enum class Kind { Null, Bool, Int, Float, String, Seq, Map, Tagged };

  Kind kind = Kind::Null;
  bool boolean = false;
  std::int64_t integer = 0;
  double real = 0;
  std::string text;            // String; the tag of Tagged
  std::vector<Value> items;    // Seq; the one tagged value of Tagged
  std::vector<Entry> entries;  // Map, in document order

  static Value null();
  static Value from_bool(bool b);
  static Value from_int(std::int64_t i);
  static Value from_float(double d);
  static Value from_string(std::string s);

  bool is_string() const { return kind == Kind::String; }
  bool is_number() const { return kind == Kind::Int || kind == Kind::Float; }
  bool is_seq() const { return kind == Kind::Seq; }
  bool is_map() const { return kind == Kind::Map; }

  // The value under a string key of a map; none for other kinds or a missing key.
  const Value* find(std::string_view key) const;

  friend bool operator==(const Value&, const Value&);
};

struct Entry {
  Value key;
  Value value;
  friend bool operator==(const Entry&, const Entry&) = default;
};

using Map = std::vector<Entry>;

// Reads one YAML document. An empty stream (or only comments) is null. More than one
// document, a repeated key, an unknown alias or a malformed text is an error.
[[nodiscard]] Result<Value> parse(std::string_view text);

namespace detail {
// The two readers parse() combines, apart for the tests that compare them: the quick
// reader of plain front matter (none when the text is outside what it understands)
// and the reader on libyaml's events, which reads everything.
[[nodiscard]] std::optional<Value> parse_quick(std::string_view text);
[[nodiscard]] Result<Value> parse_events(std::string_view text);
// Whether parse() tries the quick reader first (always, but for tests that compare).
void use_quick_reader(bool on) noexcept;
}  // namespace detail

// How the reader prints a number: "3", "1.5", ".inf", "-.inf", ".nan".
[[nodiscard]] std::string number_text(const Value& number);

// Whether a plain (unquoted, untagged) scalar with this text reads as a string.
[[nodiscard]] bool plain_reads_as_string(std::string_view text);

// A string as a scalar that reads back as the same string: bare when that is safe,
// else double-quoted with escapes.
[[nodiscard]] std::string quote_scalar(std::string_view text);

// The value written as YAML text (block style, no final line end).
[[nodiscard]] std::string emit(const Value& value);

}  // namespace yaml
