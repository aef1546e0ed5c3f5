#include "core/src/base/yaml.h"

#include <fmt/format.h>
#include <yaml.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <unordered_map>
#include <unordered_set>

#include "core/src/base/util.h"

namespace yaml {

// Defined here, where Entry is complete: a member of Value that builds a Value
// needs the whole type, which clang checks inside the class already.
Value Value::null() {
  return Value{};
}
Value Value::from_bool(bool b) {
  Value v;
  v.kind = Kind::Bool;
  v.boolean = b;
  return v;
}
Value Value::from_int(std::int64_t i) {
  Value v;
  v.kind = Kind::Int;
  v.integer = i;
  return v;
}
Value Value::from_float(double d) {
  Value v;
  v.kind = Kind::Float;
  v.real = d;
  return v;
}
Value Value::from_string(std::string s) {
  Value v;
  v.kind = Kind::String;
  v.text = std::move(s);
  return v;
}

const Value* Value::find(std::string_view key) const {
  if (kind != Kind::Map) return nullptr;
  for (const Entry& e : entries)
    if (e.key.kind == Kind::String && e.key.text == key) return &e.value;
  return nullptr;
}

bool operator==(const Value& a, const Value& b) {
  if (a.kind != b.kind) return false;
  switch (a.kind) {
    case Value::Kind::Null:
      return true;
    case Value::Kind::Bool:
      return a.boolean == b.boolean;
    case Value::Kind::Int:
      return a.integer == b.integer;
    case Value::Kind::Float:
      return a.real == b.real || (std::isnan(a.real) && std::isnan(b.real));
    case Value::Kind::String:
      return a.text == b.text;
    case Value::Kind::Seq:
      return a.items == b.items;
    case Value::Kind::Map:
      return a.entries == b.entries;
    case Value::Kind::Tagged:
      return a.text == b.text && a.items == b.items;
  }
  return false;
}

// ---------------------------------------------------------------- core schema

namespace {

constexpr std::string_view TAG_PREFIX = "tag:yaml.org,2002:";

bool all_of(std::string_view s, bool (*pred)(char)) {
  if (s.empty()) return false;
  for (char c : s)
    if (!pred(c)) return false;
  return true;
}
bool is_digit(char c) {
  return c >= '0' && c <= '9';
}
bool is_octal(char c) {
  return c >= '0' && c <= '7';
}
bool is_hex(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool is_null_word(std::string_view s) {
  return s.empty() || s == "~" || s == "null" || s == "Null" || s == "NULL";
}

std::optional<bool> bool_word(std::string_view s) {
  if (s == "true" || s == "True" || s == "TRUE") return true;
  if (s == "false" || s == "False" || s == "FALSE") return false;
  return std::nullopt;
}

// [-+]?(\.[0-9]+|[0-9]+(\.[0-9]*)?)([eE][-+]?[0-9]+)?
bool is_float_syntax(std::string_view s) {
  std::size_t i = 0;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
  std::size_t int_start = i;
  while (i < s.size() && is_digit(s[i])) ++i;
  bool int_digits = i > int_start;
  bool frac_digits = false;
  if (i < s.size() && s[i] == '.') {
    ++i;
    std::size_t frac_start = i;
    while (i < s.size() && is_digit(s[i])) ++i;
    frac_digits = i > frac_start;
  }
  if (!int_digits && !frac_digits) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
    std::size_t exp_start = i;
    while (i < s.size() && is_digit(s[i])) ++i;
    if (i == exp_start) return false;
  }
  return i == s.size();
}

std::optional<double> special_float(std::string_view s) {
  std::string_view body = s;
  double sign = 1;
  if (!body.empty() && (body[0] == '-' || body[0] == '+')) {
    if (body[0] == '-') sign = -1;
    body.remove_prefix(1);
    if (body == ".inf" || body == ".Inf" || body == ".INF") return sign * std::numeric_limits<double>::infinity();
    return std::nullopt;
  }
  if (body == ".inf" || body == ".Inf" || body == ".INF") return std::numeric_limits<double>::infinity();
  if (body == ".nan" || body == ".NaN" || body == ".NAN") return std::numeric_limits<double>::quiet_NaN();
  return std::nullopt;
}

std::optional<std::uint64_t> digits_value(std::string_view digits, unsigned base) {
  std::uint64_t n = 0;
  for (char c : digits) {
    unsigned d = is_digit(c) ? static_cast<unsigned>(c - '0') : static_cast<unsigned>((c | 0x20) - 'a' + 10);
    if (n > (std::numeric_limits<std::uint64_t>::max() - d) / base) return std::nullopt;
    n = n * base + d;
  }
  return n;
}

double parse_double(std::string_view s) {
  std::string copy(s);
  return std::strtod(copy.c_str(), nullptr);
}

// An integer of the core schema; a value too large for 64 bits reads as a float.
std::optional<Value> int_value(std::string_view s) {
  std::optional<std::uint64_t> magnitude;
  bool negative = false;
  if (s.size() > 2 && s[0] == '0' && s[1] == 'o' && all_of(s.substr(2), is_octal)) {
    magnitude = digits_value(s.substr(2), 8);
    if (!magnitude) return Value::from_float(std::ldexp(1.0, 64));
  } else if (s.size() > 2 && s[0] == '0' && s[1] == 'x' && all_of(s.substr(2), is_hex)) {
    magnitude = digits_value(s.substr(2), 16);
    if (!magnitude) return Value::from_float(std::ldexp(1.0, 64));
  } else {
    std::string_view d = s;
    if (!d.empty() && (d[0] == '-' || d[0] == '+')) {
      negative = d[0] == '-';
      d.remove_prefix(1);
    }
    if (!all_of(d, is_digit)) return std::nullopt;
    magnitude = digits_value(d, 10);
    if (!magnitude) return Value::from_float(parse_double(s));
  }
  constexpr auto MAX = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  if (!negative && *magnitude <= MAX) return Value::from_int(static_cast<std::int64_t>(*magnitude));
  if (negative && *magnitude <= MAX + 1) return Value::from_int(static_cast<std::int64_t>(0 - *magnitude));
  return Value::from_float(negative ? -static_cast<double>(*magnitude) : static_cast<double>(*magnitude));
}

std::optional<Value> float_value(std::string_view s) {
  if (auto special = special_float(s)) return Value::from_float(*special);
  if (is_float_syntax(s)) return Value::from_float(parse_double(s));
  return std::nullopt;
}

Value resolve_plain(std::string_view s) {
  if (is_null_word(s)) return Value::null();
  if (auto b = bool_word(s)) return Value::from_bool(*b);
  if (auto i = int_value(s)) return std::move(*i);
  if (auto f = float_value(s)) return std::move(*f);
  return Value::from_string(std::string(s));
}

// A scalar under one of the core schema's own tags; none when the text doesn't fit the tag.
std::optional<Value> resolve_tagged(std::string_view tag, std::string_view s) {
  if (tag == "str") return Value::from_string(std::string(s));
  if (tag == "null") {
    if (is_null_word(s)) return Value::null();
    return std::nullopt;
  }
  if (tag == "bool") {
    if (auto b = bool_word(s)) return Value::from_bool(*b);
    return std::nullopt;
  }
  if (tag == "int") return int_value(s);
  if (tag == "float") {
    if (auto f = float_value(s)) return f;
    if (auto i = int_value(s)) {
      if (i->kind == Value::Kind::Int) return Value::from_float(static_cast<double>(i->integer));
      return i;
    }
    return std::nullopt;
  }
  return std::nullopt;
}

// ---------------------------------------------------------------- reader

constexpr std::size_t MAX_DEPTH = 256;
// Aliases copy their anchor's value; this many copied nodes per document is plenty
// for front matter and stops "billion laughs" texts from eating memory.
constexpr std::size_t MAX_ALIAS_NODES = 100000;

std::size_t node_count(const Value& v) {
  std::size_t n = 1;
  for (const Value& item : v.items) n += node_count(item);
  for (const Entry& e : v.entries) n += node_count(e.key) + node_count(e.value);
  return n;
}

// A text that identifies a key for the duplicate test: equal keys give equal texts.
void key_identity(const Value& v, std::string& out) {
  out += static_cast<char>('0' + static_cast<int>(v.kind));
  switch (v.kind) {
    case Value::Kind::Null:
      break;
    case Value::Kind::Bool:
      out += v.boolean ? '1' : '0';
      break;
    case Value::Kind::Int:
      out += std::to_string(v.integer);
      break;
    case Value::Kind::Float:
      out += number_text(v);
      break;
    case Value::Kind::String:
      out += std::to_string(v.text.size());
      out += ':';
      out += v.text;
      break;
    case Value::Kind::Tagged:
      out += std::to_string(v.text.size());
      out += ':';
      out += v.text;
      [[fallthrough]];
    case Value::Kind::Seq:
      out += '[';
      for (const Value& item : v.items) key_identity(item, out);
      out += ']';
      break;
    case Value::Kind::Map:
      out += '{';
      for (const Entry& e : v.entries) {
        key_identity(e.key, out);
        key_identity(e.value, out);
      }
      out += '}';
      break;
  }
}

struct Frame {
  Value node;       // Seq or Map under construction
  std::string tag;  // a custom tag to wrap the finished node in
  std::string anchor;
  std::optional<Value> pending_key;
  std::unordered_set<std::string> keys;
};

struct ParserOwner {
  yaml_parser_t parser;
  bool ok = false;
  ParserOwner() { ok = yaml_parser_initialize(&parser) != 0; }
  ~ParserOwner() {
    if (ok) yaml_parser_delete(&parser);
  }
  ParserOwner(const ParserOwner&) = delete;
  ParserOwner& operator=(const ParserOwner&) = delete;
};

struct EventOwner {
  yaml_event_t event;
  ~EventOwner() { yaml_event_delete(&event); }
};

std::string_view view(const yaml_char_t* p) {
  return p ? std::string_view(reinterpret_cast<const char*>(p)) : std::string_view();
}

Value wrap_tag(std::string tag, Value inner) {
  Value v;
  v.kind = Value::Kind::Tagged;
  v.text = std::move(tag);
  v.items.push_back(std::move(inner));
  return v;
}

}  // namespace

// ---------------------------------------------------------------- the quick reader
//
// Front matter is nearly always a handful of `key: value` lines, a short list or map
// and perhaps a literal text. For those the quick reader below builds the same tree
// the event reader would, without libyaml's tokens and events. It understands a
// strict subset and gives up (none) on anything else, so the event reader then
// answers: a text it takes is read exactly as the event reader reads it, and every
// text that is an error there is refused here. What it takes:
// - lines ending in "\n" of printable characters other than tabs and the line
//   separators YAML knows besides "\n" (no "\r", no BOM, no NEL, LS or PS);
// - block mappings whose keys are plain words (a letter or "_", then letters, digits,
//   "_" and "-") followed by ": " or ":" at the line end, each key once per mapping;
// - block sequences ("- " items), also at the indentation of their key, whose items
//   are one-line values or mappings begun on the item's line;
// - one-line values: plain scalars without ": ", " #" or a final ":"; double-quoted
//   texts with the escapes \\ \" \n \t only; single-quoted texts; "[]", "{}" and flow
//   sequences of plain words; literal texts ("|" or "|-") as mapping values;
// - comment lines starting at the first column, and empty lines.

namespace {

constexpr std::size_t QUICK_MAX_DEPTH = 64;
constexpr std::size_t QUICK_MAX_KEY = 1024;  // libyaml's bound on a key on one line

// Whether the bytes are all characters the quick reader may meet: printable ASCII and
// "\n", and well-formed UTF-8 of printable characters that are no line break.
bool quick_characters(std::string_view s) {
  if (!unicode::is_valid_utf8(s)) return false;
  for (std::size_t i = 0; i < s.size();) {
    auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      if ((c < 0x20 && c != '\n') || c == 0x7F) return false;
      ++i;
      continue;
    }
    std::size_t pos = i;
    char32_t cp = unicode::next_char(s, pos);
    if (cp < 0xA0 || cp == 0x2028 || cp == 0x2029 || cp == 0xFEFF || (cp >= 0xD800 && cp <= 0xDFFF) || cp == 0xFFFE ||
        cp == 0xFFFF || cp > 0x10FFFF)
      return false;
    i = pos;
  }
  return true;
}

bool is_key_start(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}
bool is_key_char(char c) {
  return is_key_start(c) || (c >= '0' && c <= '9') || c == '-';
}

struct QuickLine {
  std::string_view text;  // without its "\n"
  std::size_t indent = 0;
  bool blank = false;    // empty or spaces only
  bool comment = false;  // "#" first after the indentation
};

class QuickReader {
 public:
  explicit QuickReader(std::string_view text) {
    std::size_t pos = 0;
    while (pos < text.size()) {
      std::size_t nl = text.find('\n', pos);
      QuickLine l;
      l.text = text.substr(pos, nl - pos);
      while (l.indent < l.text.size() && l.text[l.indent] == ' ') ++l.indent;
      l.blank = l.indent == l.text.size();
      l.comment = !l.blank && l.text[l.indent] == '#';
      lines_.push_back(l);
      pos = nl + 1;
    }
  }

  std::optional<Value> document() {
    std::size_t first = next_content(0);
    if (first == REFUSED || first == lines_.size() || lines_[first].indent != 0) return std::nullopt;
    at_ = first;
    auto map = mapping(0, false, 0);
    if (!map || at_ != lines_.size()) return std::nullopt;
    return map;
  }

 private:
  // What next_content gives for a line it can't take (an indented comment).
  static constexpr std::size_t REFUSED = SIZE_MAX - 1;

  std::vector<QuickLine> lines_;
  std::size_t at_ = 0;

  // The next line from `i` on that isn't empty or a comment; comments must start at
  // the first column (the only place where every reader agrees they are comments).
  std::size_t next_content(std::size_t i) {
    for (; i < lines_.size(); ++i) {
      const QuickLine& l = lines_[i];
      if (l.blank) continue;
      if (l.comment) {
        if (l.indent != 0) return REFUSED;
        continue;
      }
      return i;
    }
    return lines_.size();
  }

  static bool is_item(const QuickLine& l, std::size_t col) {
    std::string_view t = l.text.substr(col);
    return t == "-" || t.starts_with("- ");
  }

  // The length of a key at the start of `t` when `t` is a key line ("key:" then the
  // end or a space), else 0.
  static std::size_t key_length(std::string_view t) {
    if (t.empty() || !is_key_start(t[0])) return 0;
    std::size_t n = 1;
    while (n < t.size() && is_key_char(t[n])) ++n;
    if (n >= t.size() || t[n] != ':' || n > QUICK_MAX_KEY) return 0;
    if (n + 1 < t.size() && t[n + 1] != ' ') return 0;
    return n;
  }

  // A block mapping whose keys stand at column `indent`; the first key line is the
  // current line, read from `first_col` on (an item's mapping begins after "- ").
  std::optional<Value> mapping(std::size_t indent, bool in_item, std::size_t depth) {
    if (depth > QUICK_MAX_DEPTH) return std::nullopt;
    Value map;
    map.kind = Value::Kind::Map;
    bool first = true;
    for (;;) {
      std::size_t i = first ? at_ : next_content(at_);
      if (i == REFUSED) return std::nullopt;
      if (i == lines_.size()) {
        at_ = i;
        return map;
      }
      const QuickLine& l = lines_[i];
      std::size_t col = first && in_item ? indent : l.indent;
      if (!first && l.indent < indent) {
        at_ = i;
        return map;
      }
      if (col != indent) return std::nullopt;
      first = false;
      std::string_view t = l.text.substr(col);
      std::size_t klen = key_length(t);
      if (klen == 0) return std::nullopt;
      Value key = resolve_plain(t.substr(0, klen));
      for (const Entry& e : map.entries)
        if (e.key == key) return std::nullopt;  // the event reader reports the duplicate
      std::string_view rest = t.substr(klen + 1);
      while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
      while (!rest.empty() && rest.back() == ' ') rest.remove_suffix(1);
      at_ = i + 1;
      std::optional<Value> value;
      if (rest.empty()) {
        value = nested(indent, depth);
      } else {
        value = inline_value(rest, indent, true);
      }
      if (!value) return std::nullopt;
      map.entries.push_back(Entry{std::move(key), std::move(*value)});
    }
  }

  // The value of a key whose line ends after ":": a block below it, a sequence at the
  // key's own column, or null.
  std::optional<Value> nested(std::size_t indent, std::size_t depth) {
    std::size_t i = next_content(at_);
    if (i == REFUSED) return std::nullopt;
    if (i == lines_.size()) return Value::null();
    const QuickLine& l = lines_[i];
    if (l.indent < indent || (l.indent == indent && !is_item(l, l.indent))) return Value::null();
    at_ = i;
    if (is_item(l, l.indent)) return sequence(l.indent, l.indent == indent, depth + 1);
    return mapping(l.indent, false, depth + 1);
  }

  // A block sequence whose "-" stand at column `indent`; `at_key` when it stands at
  // its key's column, where a key line ends it.
  std::optional<Value> sequence(std::size_t indent, bool at_key, std::size_t depth) {
    if (depth > QUICK_MAX_DEPTH) return std::nullopt;
    Value seq;
    seq.kind = Value::Kind::Seq;
    for (;;) {
      std::size_t i = next_content(at_);
      if (i == REFUSED) return std::nullopt;
      if (i == lines_.size() || lines_[i].indent < indent) {
        at_ = i;
        return seq;
      }
      const QuickLine& l = lines_[i];
      if (l.indent != indent) return std::nullopt;
      if (!is_item(l, indent)) {
        if (!at_key) return std::nullopt;
        at_ = i;
        return seq;
      }
      std::size_t col = indent + 1;
      while (col < l.text.size() && l.text[col] == ' ') ++col;
      std::string_view rest = l.text.substr(col);
      while (!rest.empty() && rest.back() == ' ') rest.remove_suffix(1);
      if (rest.empty() || is_item(l, col)) return std::nullopt;
      std::optional<Value> item;
      if (key_length(rest) != 0) {
        at_ = i;
        item = mapping(col, true, depth + 1);
      } else {
        at_ = i + 1;
        item = inline_value(rest, indent, false);
      }
      if (!item) return std::nullopt;
      seq.items.push_back(std::move(*item));
    }
  }

  // A value written on its key's or item's line (trimmed); `indent` is the column of
  // that key or "-": a following line indented further would continue a plain text.
  std::optional<Value> inline_value(std::string_view rest, std::size_t indent, bool block_allowed) {
    std::optional<Value> v;
    char c = rest.front();
    if (c == '|') {
      if (!block_allowed || (rest != "|" && rest != "|-")) return std::nullopt;
      return literal(indent, rest == "|-");
    }
    if (c == '"') {
      v = double_quoted(rest);
    } else if (c == '\'') {
      v = single_quoted(rest);
    } else if (c == '[') {
      v = flow_sequence(rest);
    } else if (rest == "{}") {
      v = Value();
      v->kind = Value::Kind::Map;
    } else if (plain_ok(rest)) {
      v = resolve_plain(rest);
    }
    if (!v) return std::nullopt;
    std::size_t next = next_content(at_);
    if (next == REFUSED) return std::nullopt;
    // Any further line more indented, after blank lines too, would belong to this value.
    for (std::size_t j = at_; j < lines_.size() && j <= next; ++j)
      if (!lines_[j].blank && lines_[j].indent > indent) return std::nullopt;
    return v;
  }

  static bool plain_ok(std::string_view s) {
    static constexpr std::string_view INDICATORS = "-?:,[]{}#&*!|>'\"%@`";
    if (INDICATORS.find(s.front()) != std::string_view::npos) {
      // "-7" and "-x" are plain; "- x" would be an item where none may stand.
      if (s.front() != '-' || s.size() < 2 || s[1] == ' ') return false;
    }
    if (s.back() == ':') return false;
    if (s.find(": ") != std::string_view::npos || s.find(" #") != std::string_view::npos) return false;
    return true;
  }

  static std::optional<Value> double_quoted(std::string_view s) {
    if (s.size() < 2 || s.back() != '"') return std::nullopt;
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 1; i + 1 < s.size(); ++i) {
      char c = s[i];
      if (c == '"') return std::nullopt;  // closed before the end
      if (c != '\\') {
        out += c;
        continue;
      }
      if (i + 2 >= s.size()) return std::nullopt;  // the escape would take the closing mark
      char e = s[++i];
      if (e == '\\' || e == '"') {
        out += e;
      } else if (e == 'n') {
        out += '\n';
      } else if (e == 't') {
        out += '\t';
      } else {
        return std::nullopt;
      }
    }
    return Value::from_string(std::move(out));
  }

  static std::optional<Value> single_quoted(std::string_view s) {
    if (s.size() < 2 || s.back() != '\'') return std::nullopt;
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 1; i + 1 < s.size(); ++i) {
      if (s[i] != '\'') {
        out += s[i];
        continue;
      }
      if (i + 2 < s.size() && s[i + 1] == '\'') {
        out += '\'';
        ++i;
        continue;
      }
      return std::nullopt;  // closed before the end
    }
    return Value::from_string(std::move(out));
  }

  // "[a, b, c]" of plain words on one line.
  static std::optional<Value> flow_sequence(std::string_view s) {
    if (s.back() != ']') return std::nullopt;
    Value seq;
    seq.kind = Value::Kind::Seq;
    std::string_view inner = s.substr(1, s.size() - 2);
    auto trim = [](std::string_view t) {
      while (!t.empty() && t.front() == ' ') t.remove_prefix(1);
      while (!t.empty() && t.back() == ' ') t.remove_suffix(1);
      return t;
    };
    if (trim(inner).empty()) return seq;
    for (std::size_t pos = 0; pos <= inner.size();) {
      std::size_t comma = inner.find(',', pos);
      if (comma == std::string_view::npos) comma = inner.size();
      std::string_view item = trim(inner.substr(pos, comma - pos));
      if (item.empty()) return std::nullopt;
      if (item.find_first_of("[]{}#:?'\"&*!|>%@`,") != std::string_view::npos) return std::nullopt;
      if (item.front() == '-' && (item.size() < 2 || item[1] == ' ')) return std::nullopt;
      seq.items.push_back(resolve_plain(item));
      pos = comma + 1;
    }
    return seq;
  }

  // A literal text ("|" keeps one final line end, "|-" none) under a key at `indent`.
  std::optional<Value> literal(std::size_t indent, bool strip) {
    std::size_t i = at_;
    if (i >= lines_.size() || lines_[i].blank) return std::nullopt;
    std::size_t m = lines_[i].indent;
    if (m <= indent) return std::nullopt;
    std::string out;
    std::size_t pending_breaks = 0;
    for (; i < lines_.size(); ++i) {
      const QuickLine& l = lines_[i];
      if (l.text.empty()) {
        ++pending_breaks;
        continue;
      }
      if (l.blank) return std::nullopt;  // spaces only: their meaning depends on the indentation
      if (l.indent < m) {
        if (l.comment) return std::nullopt;
        break;
      }
      if (!out.empty()) out.append(pending_breaks + 1, '\n');
      pending_breaks = 0;
      out.append(l.text.substr(m));
    }
    if (!strip) out += '\n';
    at_ = i;
    return Value::from_string(std::move(out));
  }
};

}  // namespace

namespace detail {

std::optional<Value> parse_quick(std::string_view text) {
  if (text.empty() || text.back() != '\n' || !quick_characters(text)) return std::nullopt;
  return QuickReader(text).document();
}

}  // namespace detail

namespace detail {

Result<Value> parse_events(std::string_view text) {
  ParserOwner owner;
  if (!owner.ok) return error::fail_message("the YAML reader couldn't start");
  // libyaml refuses a null buffer even when it is empty; an empty view may have one.
  static constexpr unsigned char EMPTY[1] = {0};
  const unsigned char* input = text.empty() ? EMPTY : reinterpret_cast<const unsigned char*>(text.data());
  yaml_parser_set_input_string(&owner.parser, input, text.size());
  yaml_parser_set_encoding(&owner.parser, YAML_UTF8_ENCODING);

  std::vector<Frame> stack;
  std::unordered_map<std::string, Value> anchors;
  std::size_t alias_nodes = 0;
  std::optional<Value> document;
  int documents = 0;

  // Hands a finished node to the collection being built, or makes it the document.
  auto deliver = [&](Value v, const std::string& anchor) -> Status {
    if (!anchor.empty()) anchors[anchor] = v;
    if (stack.empty()) {
      document = std::move(v);
      return {};
    }
    Frame& top = stack.back();
    if (top.node.kind == Value::Kind::Seq) {
      top.node.items.push_back(std::move(v));
    } else if (!top.pending_key) {
      std::string id;
      key_identity(v, id);
      if (!top.keys.insert(std::move(id)).second) return error::fail_message("duplicate key in a mapping");
      top.pending_key = std::move(v);
    } else {
      top.node.entries.push_back(Entry{std::move(*top.pending_key), std::move(v)});
      top.pending_key.reset();
    }
    return {};
  };

  for (;;) {
    EventOwner ev;
    if (!yaml_parser_parse(&owner.parser, &ev.event)) {
      std::string problem = owner.parser.problem ? owner.parser.problem : "malformed YAML";
      return error::fail_message(fmt::format("{} at line {} column {}", problem, owner.parser.problem_mark.line + 1,
                                             owner.parser.problem_mark.column + 1));
    }
    const yaml_event_t& e = ev.event;
    switch (e.type) {
      case YAML_STREAM_END_EVENT:
        return document ? std::move(*document) : Value::null();
      case YAML_DOCUMENT_START_EVENT:
        if (++documents > 1) return error::fail_message("more than one YAML document");
        anchors.clear();
        break;
      case YAML_SCALAR_EVENT: {
        std::string_view value(reinterpret_cast<const char*>(e.data.scalar.value), e.data.scalar.length);
        std::string_view tag = view(e.data.scalar.tag);
        Value v;
        if (tag.empty()) {
          v = e.data.scalar.style == YAML_PLAIN_SCALAR_STYLE ? resolve_plain(value)
                                                             : Value::from_string(std::string(value));
        } else if (tag == "!") {
          v = Value::from_string(std::string(value));
        } else if (tag.starts_with(TAG_PREFIX) &&
                   (tag.substr(TAG_PREFIX.size()) == "str" || tag.substr(TAG_PREFIX.size()) == "null" ||
                    tag.substr(TAG_PREFIX.size()) == "bool" || tag.substr(TAG_PREFIX.size()) == "int" ||
                    tag.substr(TAG_PREFIX.size()) == "float")) {
          auto resolved = resolve_tagged(tag.substr(TAG_PREFIX.size()), value);
          if (!resolved) return error::fail_message(fmt::format("invalid value for tag {}", tag));
          v = std::move(*resolved);
        } else if (tag == std::string(TAG_PREFIX) + "seq" || tag == std::string(TAG_PREFIX) + "map") {
          return error::fail_message(fmt::format("a scalar can't carry the tag {}", tag));
        } else {
          Value inner = e.data.scalar.style == YAML_PLAIN_SCALAR_STYLE ? resolve_plain(value)
                                                                       : Value::from_string(std::string(value));
          v = wrap_tag(std::string(tag), std::move(inner));
        }
        if (auto ok = deliver(std::move(v), std::string(view(e.data.scalar.anchor))); !ok)
          return error::fail(ok.error());
        break;
      }
      case YAML_ALIAS_EVENT: {
        auto it = anchors.find(std::string(view(e.data.alias.anchor)));
        if (it == anchors.end()) return error::fail_message("unknown alias");
        alias_nodes += node_count(it->second);
        if (alias_nodes > MAX_ALIAS_NODES) return error::fail_message("aliases expand to too many nodes");
        if (auto ok = deliver(it->second, {}); !ok) return error::fail(ok.error());
        break;
      }
      case YAML_SEQUENCE_START_EVENT:
      case YAML_MAPPING_START_EVENT: {
        if (stack.size() >= MAX_DEPTH) return error::fail_message("the YAML is nested too deeply");
        bool is_seq = e.type == YAML_SEQUENCE_START_EVENT;
        std::string_view tag = view(is_seq ? e.data.sequence_start.tag : e.data.mapping_start.tag);
        Frame f;
        f.node.kind = is_seq ? Value::Kind::Seq : Value::Kind::Map;
        f.anchor = std::string(view(is_seq ? e.data.sequence_start.anchor : e.data.mapping_start.anchor));
        std::string own = std::string(TAG_PREFIX) + (is_seq ? "seq" : "map");
        std::string other = std::string(TAG_PREFIX) + (is_seq ? "map" : "seq");
        if (!tag.empty() && tag != "!" && tag != own) {
          if (tag == other || tag.starts_with(std::string(TAG_PREFIX) + "str") ||
              tag == std::string(TAG_PREFIX) + "int" || tag == std::string(TAG_PREFIX) + "float" ||
              tag == std::string(TAG_PREFIX) + "bool" || tag == std::string(TAG_PREFIX) + "null")
            return error::fail_message(fmt::format("a collection can't carry the tag {}", tag));
          f.tag = std::string(tag);
        }
        stack.push_back(std::move(f));
        break;
      }
      case YAML_SEQUENCE_END_EVENT:
      case YAML_MAPPING_END_EVENT: {
        if (stack.empty()) return error::fail_message("malformed YAML");
        Frame f = std::move(stack.back());
        stack.pop_back();
        Value v = f.tag.empty() ? std::move(f.node) : wrap_tag(std::move(f.tag), std::move(f.node));
        if (auto ok = deliver(std::move(v), f.anchor); !ok) return error::fail(ok.error());
        break;
      }
      default:
        break;
    }
  }
}

}  // namespace detail

namespace {
std::atomic<bool> QUICK_READER{true};
}  // namespace

void detail::use_quick_reader(bool on) noexcept {
  QUICK_READER.store(on, std::memory_order_relaxed);
}

Result<Value> parse(std::string_view text) {
  if (QUICK_READER.load(std::memory_order_relaxed)) {
    if (auto quick = detail::parse_quick(text)) return std::move(*quick);
  }
  return detail::parse_events(text);
}

// ---------------------------------------------------------------- writing

std::string number_text(const Value& v) {
  if (v.kind == Value::Kind::Int) return std::to_string(v.integer);
  if (v.kind != Value::Kind::Float) return std::string();
  if (std::isnan(v.real)) return ".nan";
  if (std::isinf(v.real)) return v.real > 0 ? ".inf" : "-.inf";
  std::string s = fmt::format("{}", v.real);
  // Keep a whole float recognisable as a float when it is written out again.
  if (s.find_first_of(".eE") == std::string::npos) s += ".0";
  return s;
}

bool plain_reads_as_string(std::string_view text) {
  return resolve_plain(text).kind == Value::Kind::String;
}

namespace {

// Reads as a floating-point number in the loose sense: sign, digits, point,
// exponent, or inf/infinity/nan in any case. Every integer matches too.
bool looks_like_float(std::string_view s) {
  std::string_view body = s;
  if (!body.empty() && (body[0] == '-' || body[0] == '+')) body.remove_prefix(1);
  std::string lower = unicode::ascii_lower(body);
  if (lower == "inf" || lower == "infinity" || lower == "nan") return true;
  return is_float_syntax(s);
}

// Characters that a plain scalar can't carry as themselves: line breaks of any
// kind, the byte-order mark, and everything YAML doesn't count as printable.
bool needs_escape(char32_t c) {
  if (c == '\t' || c == '\n') return true;  // escaped too, but not "unprintable"
  if (c < 0x20 || c == 0x7F) return true;
  if (c >= 0x80 && c <= 0x9F) return true;
  if (c == 0x2028 || c == 0x2029 || c == 0xFEFF || c == 0xFFFE || c == 0xFFFF) return true;
  return false;
}

}  // namespace

std::string quote_scalar(std::string_view input) {
  std::string valid;
  if (!unicode::is_valid_utf8(input)) {
    valid = unicode::to_valid_utf8(input);
    input = valid;
  }
  if (input.empty()) return "\"\"";
  static constexpr std::string_view FIRST = "-?:,[]{}#&*!|>'\"%@` ";
  bool quote = FIRST.find(input.front()) != std::string_view::npos || input.back() == ' ' || input.back() == ':' ||
               input.find(": ") != std::string_view::npos || input.find(" #") != std::string_view::npos;
  if (!quote) {
    std::string lower = unicode::ascii_lower(input);
    quote = lower == "~" || lower == "no" || lower == "on" || lower == "yes" || lower == "off" || lower == "true" ||
            lower == "null" || lower == "false" || looks_like_float(input) || !plain_reads_as_string(input);
  }
  if (!quote) {
    std::size_t pos = 0;
    while (pos < input.size() && !quote) quote = needs_escape(unicode::next_char(input, pos));
  }
  if (!quote) return std::string(input);

  std::string out = "\"";
  std::size_t pos = 0;
  while (pos < input.size()) {
    std::size_t at = pos;
    char32_t c = unicode::next_char(input, pos);
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '"':
        out += "\\\"";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        if (needs_escape(c)) {
          out += c <= 0xFF ? fmt::format("\\x{:02X}", static_cast<unsigned>(c))
                           : fmt::format("\\u{:04X}", static_cast<unsigned>(c));
        } else {
          out.append(input.substr(at, pos - at));
        }
    }
  }
  out += '"';
  return out;
}

namespace {

// A tag's characters as the reader takes them back: the reader hands tags over
// decoded, so every byte outside the few that a tag can carry as itself in any
// position is written %XX again ("%23" stays "%23", not a "#" that starts a comment).
std::string tag_chars(std::string_view tag) {
  static constexpr std::string_view SAFE = "-_;/?:@&=+$.~*'()";
  static constexpr char HEX[] = "0123456789ABCDEF";
  std::string out;
  for (char c : tag) {
    auto b = static_cast<unsigned char>(c);
    bool alnum = (b >= '0' && b <= '9') || (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z');
    if (alnum || SAFE.find(c) != std::string_view::npos) {
      out += c;
    } else {
      out += '%';
      out += HEX[b >> 4];
      out += HEX[b & 15];
    }
  }
  return out;
}

std::string tag_text(const std::string& tag) {
  // "!!" needs a suffix: the core prefix alone is written whole.
  if (tag.starts_with(TAG_PREFIX) && tag.size() > TAG_PREFIX.size()) {
    return "!!" + tag_chars(std::string_view(tag).substr(TAG_PREFIX.size()));
  }
  if (tag.starts_with("!") && tag.size() > 1) return "!" + tag_chars(std::string_view(tag).substr(1));
  return "!<" + tag_chars(tag) + ">";
}

// The reader takes a key without "?" only when its ":" follows within 1024
// characters; a longer key is written after "?".
bool needs_explicit_key(std::string_view key_text) {
  return key_text.size() >= 1000;
}

// Flow style, for keys that are collections and values under tags.
std::string emit_flow(const Value& v) {
  switch (v.kind) {
    case Value::Kind::Null:
      return "null";
    case Value::Kind::Bool:
      return v.boolean ? "true" : "false";
    case Value::Kind::Int:
    case Value::Kind::Float:
      return number_text(v);
    case Value::Kind::String: {
      std::string s = quote_scalar(v.text);
      // Inside brackets and braces the flow indicators end a plain scalar, and so
      // does a ":" before one of them ("e:?" would read as the key "e"); at the
      // start of a line "..." ends the document.
      if (s.front() != '"' && (s.find_first_of(",[]{}:") != std::string::npos || s.starts_with("..."))) {
        s = "\"";
        for (char c : v.text) {
          if (c == '\\' || c == '"') s += '\\';
          s += c;
        }
        s += '"';
      }
      return s;
    }
    case Value::Kind::Seq: {
      std::string s = "[";
      for (std::size_t i = 0; i < v.items.size(); ++i) s += (i ? ", " : "") + emit_flow(v.items[i]);
      return s + "]";
    }
    case Value::Kind::Map: {
      std::string s = "{";
      for (std::size_t i = 0; i < v.entries.size(); ++i) {
        std::string key = emit_flow(v.entries[i].key);
        s += (i ? ", " : "") + std::string(needs_explicit_key(key) ? "? " : "") + key + ": " +
             emit_flow(v.entries[i].value);
      }
      return s + "}";
    }
    case Value::Kind::Tagged:
      return tag_text(v.text) + " " + (v.items.empty() ? std::string("null") : emit_flow(v.items[0]));
  }
  return "null";
}

bool is_block_collection(const Value& v) {
  return (v.kind == Value::Kind::Seq && !v.items.empty()) || (v.kind == Value::Kind::Map && !v.entries.empty());
}

void emit_block(const Value& v, const std::string& indent, std::string& out);

// A value after "key:" or "-": scalars on the same line, collections below.
void emit_after_indicator(const Value& v, const std::string& indent, bool in_seq, std::string& out) {
  if (!is_block_collection(v)) {
    out += ' ';
    out += emit_flow(v);
    return;
  }
  if (in_seq) {
    // "- a: 1" and "- - x" keep the nested collection on the dash's line.
    out += ' ';
    std::string nested;
    emit_block(v, indent + "  ", nested);
    out += nested.substr(indent.size() + 2);
    return;
  }
  out += '\n';
  emit_block(v, v.kind == Value::Kind::Seq ? indent : indent + "  ", out);
}

void emit_block(const Value& v, const std::string& indent, std::string& out) {
  if (v.kind == Value::Kind::Seq && !v.items.empty()) {
    for (std::size_t i = 0; i < v.items.size(); ++i) {
      if (i) out += '\n';
      out += indent + "-";
      emit_after_indicator(v.items[i], indent, true, out);
    }
  } else if (v.kind == Value::Kind::Map && !v.entries.empty()) {
    for (std::size_t i = 0; i < v.entries.size(); ++i) {
      if (i) out += '\n';
      const Entry& e = v.entries[i];
      std::string key = emit_flow(e.key);
      if (e.key.kind == Value::Kind::Seq || e.key.kind == Value::Kind::Map || e.key.kind == Value::Kind::Tagged ||
          needs_explicit_key(key))
        out += indent + "? " + key + "\n" + indent + ":";
      else
        out += indent + key + ":";
      emit_after_indicator(e.value, indent, false, out);
    }
  } else {
    out += indent + emit_flow(v);
  }
}

}  // namespace

std::string emit(const Value& value) {
  std::string out;
  emit_block(value, "", out);
  return out;
}

}  // namespace yaml
