/*
 * Turns JSON text into a tree of nodes with positions or into a plain nlohmann value, and writes
 * values back as text. On the strict path nlohmann's lexer pulls characters through a counting
 * iterator that publishes its progress in one shared cursor, and the SAX handler reads that cursor
 * to work out lines and columns. Open containers wait on a stack; a closed one moves into its
 * parent, or becomes the root when none is left. Both readers return failures as message strings,
 * and both writers recurse through containers and share the scalar, string and float formatting.
 */
#include "core/src/base/jsonio.h"

#include <charconv>
#include <cmath>
#include <iterator>
#include <optional>
#include <unordered_set>
#include <utility>

namespace jsonio {

namespace {

constexpr std::size_t MAX_DEPTH = 128;

// An input iterator over the text that tells the reader how far nlohmann's lexer has read.
class CountingIter {
 public:
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  // Copies share the same cursor, so progress stays visible to the handler however often nlohmann
  // copies or moves the iterator.
  CountingIter(const char* p, const char** cursor) : p_(p), cursor_(cursor) {}
  reference operator*() const { return *p_; }
  // The cursor ends up one past the last character taken, which makes its distance from the start
  // the number of bytes read.
  CountingIter& operator++() {
    ++p_;
    *cursor_ = p_;
    return *this;
  }
  CountingIter operator++(int) {
    CountingIter old = *this;
    ++*this;
    return old;
  }
  friend bool operator==(const CountingIter& a, const CountingIter& b) { return a.p_ == b.p_; }
  friend bool operator!=(const CountingIter& a, const CountingIter& b) { return a.p_ != b.p_; }

 private:
  const char* p_;
  const char** cursor_;
};

std::string strip_exception_prefix(std::string_view what) {
  // "[json.exception.parse_error.101] parse error at line 1, column 2: ..."
  if (!what.empty() && what.front() == '[') {
    std::size_t close = what.find("] ");
    if (close != std::string_view::npos) what.remove_prefix(close + 2);
  }
  return std::string(what);
}

bool is_number_char(char c) noexcept {
  return (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.' || c == 'e' || c == 'E';
}

// Builds the node tree from nlohmann's SAX events. A handler that returns false stops the parse,
// with the reason left in error_.
class StrictSax {
 public:
  StrictSax(std::string_view text, const char* const* cursor) : text_(text), cursor_(cursor) {}

  bool null() { return scalar(Node{}, false); }
  bool boolean(bool value) {
    Node n;
    n.kind = Node::Kind::Bool;
    n.boolean = value;
    return scalar(std::move(n), false);
  }
  bool number_integer(std::int64_t value) {
    Node n;
    n.kind = Node::Kind::Integer;
    n.integer = value;
    return scalar(std::move(n), true);
  }
  bool number_unsigned(std::uint64_t value) {
    Node n;
    n.kind = Node::Kind::Unsigned;
    n.unsigned_ = value;
    return scalar(std::move(n), true);
  }
  // Whole numbers that don't fit 64 bits also arrive here, already rounded to a double; their
  // original digits are not kept.
  bool number_float(double value, const std::string& /*text*/) {
    Node n;
    n.kind = Node::Kind::Float;
    n.number = value;
    return scalar(std::move(n), true);
  }
  bool string(std::string& value) {
    Node n;
    n.kind = Node::Kind::String;
    // nlohmann lets a handler move the string out of its token buffer, which saves a copy.
    n.text = std::move(value);
    return scalar(std::move(n), false);
  }
  bool binary(nlohmann::json::binary_t& /*value*/) { return fail_here("binary values are not JSON"); }

  bool start_object(std::size_t /*elements*/) { return open(Node::Kind::Object); }
  bool key(std::string& value) {
    // Taken now, while the closing quote is the last character read; the lexer goes on to the
    // colon only after this returns.
    Position at = position(consumed());
    // The insert copies the key, so the value is still intact for the message and for the move
    // below.
    if (!seen_keys_.back().insert(value).second) {
      error_ = "duplicate field `" + value + "`" + at_text(at);
      return false;
    }
    pending_keys_.back() = std::move(value);
    pending_key_at_.back() = at;
    return true;
  }
  bool end_object() { return close(); }
  bool start_array(std::size_t /*elements*/) { return open(Node::Kind::Array); }
  bool end_array() { return close(); }

  bool parse_error(std::size_t /*byte*/, const std::string& /*last_token*/, const nlohmann::detail::exception& ex) {
    // A reason recorded earlier is more precise than nlohmann's and is kept.
    if (error_.empty()) {
      error_ = strip_exception_prefix(ex.what());
      // Range errors ("number overflow parsing '1e400'") come without a place.
      if (error_.find(" line ") == std::string::npos) error_ += at_text(position(consumed()));
    }
    return false;
  }

  std::optional<Node>& root() { return root_; }
  const std::string& error() const { return error_; }

 private:
  std::size_t consumed() const { return static_cast<std::size_t>(*cursor_ - text_.data()); }

  // A number is only known to have ended once the lexer has read the character after it.
  std::size_t consumed_by_number() const {
    // In "[12,3]" the lexer reads the comma to end 12, so 4 bytes are consumed; the comma is
    // dropped and the position is that of the 2, column 3. At the end of the text nothing extra
    // was read, and the last digit stays counted.
    std::size_t n = consumed();
    if (n > 0 && !is_number_char(text_[n - 1])) --n;
    return n;
  }

  // The line and column of the character before `consumed` bytes.
  Position position(std::size_t consumed_bytes) {
    std::size_t index = consumed_bytes == 0 ? 0 : consumed_bytes - 1;
    // The scan resumes where the previous call stopped, so positions asked for in text order cost
    // one pass over the text in total. An earlier index starts again from the top.
    if (index < scan_) {
      scan_ = 0;
      line_ = 1;
      line_start_ = 0;
    }
    for (; scan_ < index && scan_ < text_.size(); ++scan_) {
      if (text_[scan_] == '\n') {
        ++line_;
        line_start_ = scan_ + 1;
      }
    }
    return Position{line_, index - line_start_ + 1};
  }

  bool fail_here(std::string what) {
    error_ = std::move(what) + at_text(position(consumed()));
    return false;
  }

  bool scalar(Node node, bool is_number) {
    node.at = position(is_number ? consumed_by_number() : consumed());
    return place(std::move(node));
  }

  bool open(Node::Kind kind) {
    // Checked before the push: with 128 containers open, the next opening bracket fails.
    if (stack_.size() >= MAX_DEPTH) return fail_here("recursion limit exceeded");
    Node n;
    n.kind = kind;
    n.at = position(consumed());
    stack_.push_back(std::move(n));
    seen_keys_.emplace_back();
    pending_keys_.emplace_back();
    pending_key_at_.emplace_back();
    return true;
  }

  // The container must leave the stack before it is placed, because place() takes the top of the
  // stack as the parent. The per-container vectors are popped together to stay aligned with it.
  bool close() {
    Node n = std::move(stack_.back());
    stack_.pop_back();
    seen_keys_.pop_back();
    pending_keys_.pop_back();
    pending_key_at_.pop_back();
    n.end = position(consumed());
    return place(std::move(n));
  }

  bool place(Node node) {
    if (stack_.empty()) {
      root_ = std::move(node);
      return true;
    }
    Node& parent = stack_.back();
    if (parent.kind == Node::Kind::Array) {
      parent.items.push_back(std::move(node));
    } else {
      // Uses up the key that key() stored just before this value; the next key() call fills the
      // slot again.
      parent.members.push_back(Member{std::move(pending_keys_.back()), std::move(node), pending_key_at_.back()});
    }
    return true;
  }

  std::string_view text_;
  // Points at the caller's cursor variable, which must outlive the handler.
  const char* const* cursor_;
  std::vector<Node> stack_;
  // This vector and the next two hold one entry per open container, in step with stack_. Arrays
  // get entries too, which stay empty.
  std::vector<std::unordered_set<std::string>> seen_keys_;
  std::vector<std::string> pending_keys_;
  std::vector<Position> pending_key_at_;
  std::optional<Node> root_;
  std::string error_;
  // line_ and line_start_ describe the line that holds scan_, so the three change together.
  std::size_t scan_ = 0;
  std::size_t line_ = 1;
  std::size_t line_start_ = 0;
};

std::string quote_for_message(std::string_view text) {
  constexpr std::size_t LIMIT = 60;
  std::string out = "\"";
  if (text.size() <= LIMIT) {
    out += text;
  } else {
    // Backs up to the start of a UTF-8 character so that none is split. If a two-byte character
    // occupies bytes 59 and 60, the cut moves from 60 to 59 and the whole character is left out.
    std::size_t cut = LIMIT;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    out += text.substr(0, cut);
    out += "\u2026";
  }
  out += "\"";
  return out;
}

void write_string(std::string& out, const std::string& text) {
  out += nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// A template because the compact writer passes a json and the pretty writer an ordered_json, which
// are different types with the same value_t.
template <class Json>
void write_scalar(std::string& out, const Json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::null:
      out += "null";
      break;
    case nlohmann::json::value_t::boolean:
      out += value.template get<bool>() ? "true" : "false";
      break;
    case nlohmann::json::value_t::number_integer:
      out += std::to_string(value.template get<std::int64_t>());
      break;
    case nlohmann::json::value_t::number_unsigned:
      out += std::to_string(value.template get<std::uint64_t>());
      break;
    case nlohmann::json::value_t::number_float:
      out += format_float(value.template get<double>());
      break;
    case nlohmann::json::value_t::string:
      write_string(out, value.template get_ref<const std::string&>());
      break;
    default:
      // Binary values and discarded ones don't occur in what the program writes.
      out += "null";
      break;
  }
}

void write_compact_into(std::string& out, const nlohmann::json& value) {
  if (value.is_object()) {
    out += '{';
    bool first = true;
    for (const auto& [key, item] : value.items()) {
      if (!first) out += ',';
      first = false;
      write_string(out, key);
      out += ':';
      write_compact_into(out, item);
    }
    out += '}';
  } else if (value.is_array()) {
    out += '[';
    bool first = true;
    for (const auto& item : value) {
      if (!first) out += ',';
      first = false;
      write_compact_into(out, item);
    }
    out += ']';
  } else {
    write_scalar(out, value);
  }
}

// The caller has already indented the line on which the value starts. Here depth is that line's
// level: members go one level deeper and the closing bracket returns to it.
void write_pretty_into(std::string& out, const nlohmann::ordered_json& value, std::size_t depth) {
  auto indent = [&](std::size_t d) { out.append(2 * d, ' '); };
  if (value.is_object()) {
    if (value.empty()) {
      out += "{}";
      return;
    }
    out += "{\n";
    bool first = true;
    for (const auto& [key, item] : value.items()) {
      if (!first) out += ",\n";
      first = false;
      indent(depth + 1);
      write_string(out, key);
      out += ": ";
      write_pretty_into(out, item, depth + 1);
    }
    out += '\n';
    indent(depth);
    out += '}';
  } else if (value.is_array()) {
    if (value.empty()) {
      out += "[]";
      return;
    }
    out += "[\n";
    bool first = true;
    for (const auto& item : value) {
      if (!first) out += ",\n";
      first = false;
      indent(depth + 1);
      write_pretty_into(out, item, depth + 1);
    }
    out += '\n';
    indent(depth);
    out += ']';
  } else {
    write_scalar(out, value);
  }
}

}  // namespace

// Integers beyond 2^53 in magnitude may be rounded. A node that isn't a number gives 0, so callers
// that must tell the two apart check is_number() first.
double Node::as_double() const noexcept {
  switch (kind) {
    case Kind::Integer:
      return static_cast<double>(integer);
    case Kind::Unsigned:
      return static_cast<double>(unsigned_);
    case Kind::Float:
      return number;
    default:
      return 0;
  }
}

std::expected<Node, std::string> parse_strict(std::string_view text) {
  // nlohmann skips a byte-order mark; a strict text has none.
  if (text.starts_with("\xEF\xBB\xBF")) return std::unexpected("expected value" + at_text(Position{1, 1}));
  const char* cursor = text.data();
  StrictSax sax(text, &cursor);
  CountingIter first(text.data(), &cursor);
  CountingIter last(text.data() + text.size(), &cursor);
  // The two flags make anything but white space after the value an error, and refuse comments.
  bool ok = nlohmann::json::sax_parse(first, last, &sax, nlohmann::json::input_format_t::json, true, false);
  if (!ok || !sax.root()) {
    std::string message = sax.error();
    if (message.empty()) message = "invalid JSON";
    return std::unexpected(std::move(message));
  }
  return std::move(*sax.root());
}

std::string describe(const Node& node) {
  switch (node.kind) {
    case Node::Kind::Null:
      return "null";
    case Node::Kind::Bool:
      return node.boolean ? "boolean `true`" : "boolean `false`";
    case Node::Kind::Integer:
      return "integer `" + std::to_string(node.integer) + "`";
    case Node::Kind::Unsigned:
      return "integer `" + std::to_string(node.unsigned_) + "`";
    case Node::Kind::Float:
      // Keeps the ".0", so a float 2.0 shows as `2.0` and can't be mistaken for the integer 2.
      return "floating point `" + format_float(node.number) + "`";
    case Node::Kind::String:
      return "string " + quote_for_message(node.text);
    case Node::Kind::Array:
      return "sequence";
    case Node::Kind::Object:
      return "map";
  }
  return "value";
}

std::string at_text(Position position) {
  return " at line " + std::to_string(position.line) + " column " + std::to_string(position.column);
}

// Positions are dropped, and members end up in the sorted order of nlohmann's object. If a
// hand-built node repeats a key, the last value wins.
nlohmann::json to_json(const Node& node) {
  switch (node.kind) {
    case Node::Kind::Null:
      return nullptr;
    case Node::Kind::Bool:
      return node.boolean;
    case Node::Kind::Integer:
      return node.integer;
    case Node::Kind::Unsigned:
      return node.unsigned_;
    case Node::Kind::Float:
      return node.number;
    case Node::Kind::String:
      return node.text;
    case Node::Kind::Array: {
      nlohmann::json out = nlohmann::json::array();
      for (const Node& item : node.items) out.push_back(to_json(item));
      return out;
    }
    case Node::Kind::Object: {
      nlohmann::json out = nlohmann::json::object();
      for (const Member& m : node.members) out[m.key] = to_json(m.value);
      return out;
    }
  }
  return nullptr;
}

std::expected<nlohmann::json, std::string> parse(std::string_view text) {
  try {
    return nlohmann::json::parse(text);
  } catch (const nlohmann::json::exception& e) {
    // Only nlohmann's own exceptions become messages; others, such as a failed allocation, pass
    // through.
    return std::unexpected(strip_exception_prefix(e.what()));
  }
}

std::string write_compact(const nlohmann::json& value) {
  std::string out;
  write_compact_into(out, value);
  return out;
}

std::string write_pretty(const nlohmann::ordered_json& value) {
  std::string out;
  write_pretty_into(out, value, 0);
  return out;
}

std::string format_float(double value) {
  if (!std::isfinite(value)) return "null";
  char buf[64];
  // Without a format or precision, to_chars picks the shortest text that reads back exactly,
  // whatever the locale. A double needs far fewer than 64 characters.
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
  std::string out(buf, ec == std::errc() ? end : buf);
  // 3.0 comes out as "3" and gains ".0", so that it reads back as a float; "1e+30" already has an
  // exponent and is left alone.
  if (out.find_first_of(".e") == std::string::npos) out += ".0";
  return out;
}

}  // namespace jsonio
