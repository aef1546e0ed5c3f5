#include "core/src/settings/toml_text.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <sstream>
#include <string>
#include <system_error>

#include "core/src/base/unicode.h"

namespace settings::toml_text {
namespace {

bool is_bare_key(std::string_view key) noexcept {
  if (key.empty()) return false;
  for (char c : key) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

void put_string(std::string& out, std::string_view text) {
  static constexpr char HEX[] = "0123456789ABCDEF";
  out += '"';
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        if (c < 0x20 || c == 0x7F) {
          out += "\\u00";
          out += HEX[c >> 4];
          out += HEX[c & 0xF];
        } else {
          out += ch;
        }
    }
  }
  out += '"';
}

void put_key(std::string& out, std::string_view key) {
  if (is_bare_key(key)) {
    out += key;
  } else {
    put_string(out, key);
  }
}

void put_float(std::string& out, double value) {
  if (std::isnan(value)) {
    out += "nan";
    return;
  }
  if (std::isinf(value)) {
    out += value < 0 ? "-inf" : "inf";
    return;
  }
  char buffer[64];
  const auto done = std::to_chars(buffer, buffer + sizeof buffer, value);
  const std::string_view digits(buffer, static_cast<std::size_t>(done.ptr - buffer));
  out += digits;
  // TOML tells floats from integers by a fraction or an exponent.
  if (digits.find_first_of(".eE") == std::string_view::npos) out += ".0";
}

template <class T>
void put_streamed(std::string& out, const T& value) {
  std::ostringstream stream;
  stream << value;
  out += stream.str();
}

void put_value(std::string& out, const toml::node& node);

void put_inline_table(std::string& out, const toml::table& table) {
  out += '{';
  bool first = true;
  for (auto&& [key, value] : table) {
    out += first ? " " : ", ";
    first = false;
    put_key(out, key.str());
    out += " = ";
    put_value(out, value);
  }
  out += first ? "}" : " }";
}

void put_value(std::string& out, const toml::node& node) {
  if (const auto* s = node.as_string()) {
    put_string(out, s->get());
  } else if (const auto* i = node.as_integer()) {
    out += std::to_string(i->get());
  } else if (const auto* f = node.as_floating_point()) {
    put_float(out, f->get());
  } else if (const auto* b = node.as_boolean()) {
    out += b->get() ? "true" : "false";
  } else if (const auto* d = node.as_date()) {
    put_streamed(out, d->get());
  } else if (const auto* t = node.as_time()) {
    put_streamed(out, t->get());
  } else if (const auto* dt = node.as_date_time()) {
    put_streamed(out, dt->get());
  } else if (const auto* a = node.as_array()) {
    out += '[';
    bool first = true;
    for (const toml::node& element : *a) {
      if (!first) out += ", ";
      first = false;
      put_value(out, element);
    }
    out += ']';
  } else if (const auto* table = node.as_table()) {
    put_inline_table(out, *table);
  }
}

void put_section(std::string& out, const toml::table& table, const std::string& path) {
  bool has_plain = false;
  for (auto&& [key, value] : table) has_plain = has_plain || !value.is_table();
  // A table that holds only tables needs no header of its own; an empty one does, or it
  // would vanish.
  if (!path.empty() && (has_plain || table.empty())) {
    if (!out.empty()) out += '\n';
    out += '[';
    out += path;
    out += "]\n";
  }
  for (auto&& [key, value] : table) {
    if (value.is_table()) continue;
    put_key(out, key.str());
    out += " = ";
    put_value(out, value);
    out += '\n';
  }
  for (auto&& [key, value] : table) {
    if (!value.is_table()) continue;
    std::string sub = path;
    if (!sub.empty()) sub += '.';
    put_key(sub, key.str());
    put_section(out, *value.as_table(), sub);
  }
}

// Finds a text that isn't valid UTF-8: TOML can't hold it.
bool all_texts_valid(const toml::node& node) {
  if (const auto* s = node.as_string()) return unicode::is_valid_utf8(s->get());
  if (const auto* a = node.as_array()) {
    for (const toml::node& element : *a)
      if (!all_texts_valid(element)) return false;
    return true;
  }
  if (const auto* table = node.as_table()) {
    for (auto&& [key, value] : *table)
      if (!unicode::is_valid_utf8(key.str()) || !all_texts_valid(value)) return false;
  }
  return true;
}

}  // namespace

namespace {

// toml++ 3.3's test for white space runs into undefined behaviour (an
// "unreachable" branch) for many characters, and the parser asks that test about
// characters between tokens, after a line-ending backslash and in broken tokens.
// So the parser never sees those characters: each is handed over as a character
// of plane 16 (which the test answers at once, and which is no white space
// either, so the reading is the same) and turned back in every key and text of
// the table read. A text that holds plane 16 itself is refused, as is one that
// isn't UTF-8 (the parser refuses it too).
constexpr char32_t SHELTER = 0x100000;

// Exactly the characters for which that test reaches its unreachable branch
// (U+00A1..U+0499, U+2C5E..U+3057 but U+3000, U+FB26..U+FEFE): it looks the
// character up in 64 blocks of 0x3FA and has no case for blocks 0, 11 and 63.
bool unsafe_for_parser(char32_t c) noexcept {
  if (c <= 0xA0 || c >= 0xFEFF || c == 0x3000) return false;
  const std::uint64_t block = (static_cast<std::uint64_t>(c) - 0xA0) / 0x3FA;
  if (((std::uint64_t{1} << block) & 0x7FFFFFFFFFFFF75Eull) != 0) return false;
  return block != 5 && block != 7;
}

std::optional<std::string> sheltered(std::string_view text) {
  if (!unicode::is_valid_utf8(text)) return std::nullopt;
  std::string out;
  out.reserve(text.size() + text.size() / 4);
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t at = pos;
    char32_t c = unicode::next_char(text, pos);
    if (c >= SHELTER) return std::nullopt;
    if (unsafe_for_parser(c)) {
      unicode::append_utf8(out, SHELTER + c);
    } else {
      out.append(text.substr(at, pos - at));
    }
  }
  return out;
}

std::string unsheltered(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t at = pos;
    char32_t c = unicode::next_char(text, pos);
    if (c >= SHELTER) {
      unicode::append_utf8(out, c - SHELTER);
    } else {
      out.append(text.substr(at, pos - at));
    }
  }
  return out;
}

void unshelter(toml::node& node);

toml::table unsheltered(toml::table& table) {
  toml::table out;
  for (auto&& [key, value] : table) {
    unshelter(value);
    out.insert(unsheltered(key.str()), std::move(value));
  }
  out.is_inline(table.is_inline());
  return out;
}

void unshelter(toml::node& node) {
  if (toml::table* t = node.as_table()) {
    *t = unsheltered(*t);
  } else if (toml::array* a = node.as_array()) {
    for (toml::node& item : *a) unshelter(item);
  } else if (toml::value<std::string>* v = node.as_string()) {
    v->get() = unsheltered(v->get());
  }
}

// toml::parse, with the characters the parser can't take sheltered.
std::optional<toml::table> parse_sheltered(std::string_view text) {
  std::optional<std::string> safe = sheltered(text);
  if (!safe) return std::nullopt;
  try {
    toml::table table = toml::parse(*safe);
    return unsheltered(table);
  } catch (const toml::parse_error&) {
    return std::nullopt;
  }
}

}  // namespace

std::optional<toml::table> parse(std::string_view text) {
  return parse_sheltered(text);
}

Result<std::string> write(const toml::table& table) {
  if (!all_texts_valid(table)) return error::fail_message("a key or text isn't valid UTF-8");
  std::string out;
  put_section(out, table, "");
  const std::optional<toml::table> back = parse_sheltered(out);
  if (!back) return error::fail_message("the written TOML doesn't read back");
  if (*back != table) return error::fail_message("the written TOML doesn't read back to the same values");
  return out;
}

}  // namespace settings::toml_text
