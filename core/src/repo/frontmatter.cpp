/*
 * Reads and edits the front matter block at the head of a Markdown text, working on strings and
 * not on files. Reading finds the block by its marker lines and parses the YAML between them,
 * while editing replaces raw lines, so that other keys keep their comments and layout. Lines alone
 * can mislead in YAML, so the checked edits parse the text before and after and refuse a result in
 * which more than the wanted key changed. EditChain strings such edits together and stops at the
 * first fault.
 */
#include "core/src/repo/frontmatter.h"

#include <array>
#include <vector>

#include "core/src/base/util.h"

namespace frontmatter {

// Gives three byte offsets: the start of the YAML, the start of the closing line, and the body.
// "---\na: 1\n---\nx" gives 4, 9 and 13. A block that is never closed is no block.
std::optional<Span> split(std::string_view text) noexcept {
  std::size_t start = text.starts_with("\xEF\xBB\xBF") ? 3 : 0;
  std::size_t first_end = text.find('\n', start);
  if (first_end == std::string_view::npos) return std::nullopt;
  // Trimming the end lets "---" be followed by spaces or a carriage return; white space before it
  // isn't accepted.
  if (unicode::trim_end(text.substr(start, first_end - start)) != "---") return std::nullopt;
  std::size_t line = first_end + 1;
  while (line < text.size()) {
    std::size_t end = text.find('\n', line);
    std::size_t stop = end == std::string_view::npos ? text.size() : end;
    std::string_view raw = text.substr(line, stop - line);
    // Only a line that begins with a marker can be one; the White_Space trim is the slow part.
    std::string_view content = raw.starts_with("---") || raw.starts_with("...") ? unicode::trim_end(raw) : raw;
    if (content == "---" || content == "...") {
      // A closing marker on a last line without a line feed puts the body at the end of the text,
      // so it is empty.
      return Span{first_end + 1, line, end == std::string_view::npos ? text.size() : end + 1};
    }
    if (end == std::string_view::npos) break;
    line = end + 1;
  }
  return std::nullopt;
}

// Callers can tell three cases apart: no block (has_block false), a block that can't be used
// (yaml_error set, map empty), and a readable one, whose map may still be empty.
FrontMatter parse(std::string_view text) {
  FrontMatter fm;
  auto span = split(text);
  if (!span) return fm;
  fm.has_block = true;
  fm.body_start = span->body_start;
  std::string_view yaml_text = text.substr(span->yaml_start, span->yaml_end - span->yaml_start);
  if (unicode::trim_start(yaml_text).empty()) return fm;  // trim_start stops at the first character
  auto value = yaml::parse(yaml_text);
  if (!value) {
    fm.yaml_error = true;
  } else if (value->kind == yaml::Value::Kind::Map) {
    fm.map = std::move(value->entries);
  } else if (value->kind != yaml::Value::Kind::Null) {
    // Valid YAML that is a list or a single value has no keys, so it counts as unreadable too.
    fm.yaml_error = true;
  }
  return fm;
}

namespace {

// Only string keys match, so a key that YAML reads as a number isn't found by its digits. The
// first match wins.
const yaml::Value* find_in(const yaml::Map& map, std::string_view key) {
  for (const yaml::Entry& e : map)
    if (e.key.kind == yaml::Value::Kind::String && e.key.text == key) return &e.value;
  return nullptr;
}

}  // namespace

// The pointer leads into fm's map and is good only while fm lives unchanged.
const yaml::Value* get(const FrontMatter& fm, std::string_view key) {
  return find_in(fm.map, key);
}

// A missing key, an empty or white value, a null, a list and a map all give none, so a caller
// needs one test for "nothing usable here". Numbers and booleans come back as text.
std::optional<std::string> get_str(const FrontMatter& fm, std::string_view key) {
  const yaml::Value* v = get(fm, key);
  if (!v) return std::nullopt;
  std::string text;
  switch (v->kind) {
    case yaml::Value::Kind::String:
      text = std::string(unicode::trim(v->text));
      break;
    case yaml::Value::Kind::Int:
    case yaml::Value::Kind::Float:
      text = yaml::number_text(*v);
      break;
    case yaml::Value::Kind::Bool:
      text = v->boolean ? "true" : "false";
      break;
    default:
      return std::nullopt;
  }
  if (text.empty()) return std::nullopt;
  return text;
}

// Booleans become "yes" or "no", so "done: true" and "done: yes" read alike. Unlike get_str, an
// empty string comes back as empty text, and a list or map as its YAML.
std::optional<std::string> get_word(const FrontMatter& fm, std::string_view key) {
  const yaml::Value* v = get(fm, key);
  if (!v) return std::nullopt;
  if (v->kind == yaml::Value::Kind::Bool) return std::string(v->boolean ? "yes" : "no");
  if (v->kind == yaml::Value::Kind::String) return unicode::ascii_lower(unicode::trim(v->text));
  return std::string(unicode::trim(yaml::emit(*v)));
}

// Strings come back untrimmed, even when empty; booleans give none.
std::optional<std::string> map_string(const yaml::Map& map, std::string_view key) {
  const yaml::Value* v = find_in(map, key);
  if (!v) return std::nullopt;
  if (v->kind == yaml::Value::Kind::String) return v->text;
  if (v->is_number()) return yaml::number_text(*v);
  return std::nullopt;
}

std::optional<std::string> map_string(const yaml::Value& map, std::string_view key) {
  if (!map.is_map()) return std::nullopt;
  return map_string(map.entries, key);
}

// The result is a view into the given text, less a byte-order mark when there is no block.
std::string_view body(std::string_view text) noexcept {
  if (auto span = split(text)) return text.substr(span->body_start);
  if (text.starts_with("\xEF\xBB\xBF")) return text.substr(3);
  return text;
}

namespace {

// The YAML text cut after each line feed; every line keeps its own line end.
std::vector<std::string_view> cut_lines(std::string_view yaml_text) {
  // The pieces put together again are the input, byte for byte; set_line relies on this to keep
  // the lines it doesn't edit.
  std::vector<std::string_view> lines;
  std::size_t pos = 0;
  while (pos < yaml_text.size()) {
    std::size_t nl = yaml_text.find('\n', pos);
    std::size_t end = nl == std::string_view::npos ? yaml_text.size() : nl + 1;
    lines.push_back(yaml_text.substr(pos, end - pos));
    pos = end;
  }
  return lines;
}

std::string_view without_line_end(std::string_view line) {
  if (line.ends_with('\n')) line.remove_suffix(1);
  while (line.ends_with('\r')) line.remove_suffix(1);
  return line;
}

// The key must start the line and the colon must follow at once, so an indented key or "status-x:"
// doesn't match "status". The size test comes first to keep the index in range.
bool is_key_line(std::string_view line, std::string_view key) {
  return line.size() > key.size() && line.starts_with(key) && line[key.size()] == ':';
}

// YAML lets list items stand at the same indent as their key, so "- x" in the first column still
// belongs to the value above.
bool is_continuation(std::string_view line) {
  std::string_view s = without_line_end(line);
  return s.empty() || s[0] == ' ' || s[0] == '\t' || s == "-" || s.starts_with("- ");
}

bool is_blank(std::string_view line) {
  return unicode::trim(line).empty();
}

// The end of the key's block that starts at `first`: its continuation lines, less the
// empty or white lines at the end of the run (they separate it from what follows).
std::size_t block_end(const std::vector<std::string_view>& lines, std::size_t first) {
  // For the lines "a:", "- x", an empty one and "b:", starting at 0, end runs to 3 and steps back
  // to 2. It never steps back over the key line itself.
  std::size_t end = first + 1;
  while (end < lines.size() && is_continuation(lines[end])) ++end;
  while (end > first + 1 && is_blank(lines[end - 1])) --end;
  return end;
}

bool is_space_or_tab(char c) {
  return c == ' ' || c == '\t';
}

// The comment that ends a key line, with the white space before it ("   # note"), or the
// empty text. Only values whose end can be told on the line itself qualify: plain
// scalars, quoted scalars closed on the line, and no value at all.
std::string_view trailing_comment(std::string_view key_line, std::size_t key_size) {
  // Expects a line that passed is_key_line; the + 1 steps over the colon.
  std::string_view v = without_line_end(key_line).substr(key_size + 1);
  if (v.empty() || !is_space_or_tab(v[0])) return {};
  std::size_t i = 0;
  while (i < v.size() && is_space_or_tab(v[i])) ++i;
  if (i == v.size()) return {};
  if (v[i] == '#') return v;
  std::size_t end = std::string_view::npos;  // just after the value
  if (v[i] == '"' || v[i] == '\'') {
    // Inside double quotes a backslash hides the next character; inside single quotes a doubled
    // quote stands for one, so 'it''s' ends at its last quote.
    const char q = v[i];
    for (std::size_t j = i + 1; j < v.size(); ++j) {
      if (q == '"' && v[j] == '\\') {
        ++j;
      } else if (v[j] == q) {
        if (q == '\'' && j + 1 < v.size() && v[j + 1] == '\'') {
          ++j;
        } else {
          end = j + 1;
          break;
        }
      }
    }
    // The quote closes on a later line, so a "#" seen here may be part of the value.
    if (end == std::string_view::npos) return {};
    std::size_t k = end;
    while (k < v.size() && is_space_or_tab(v[k])) ++k;
    if (k == v.size() || v[k] != '#' || k == end) return {};
    return v.substr(end);
  }
  // Flow collections, anchors, aliases, tags and block scalars end elsewhere or hide a "#".
  if (std::string_view("[{&*!|>%@`").find(v[i]) != std::string_view::npos) return {};
  for (std::size_t j = i + 1; j < v.size(); ++j) {
    // A "#" opens a comment only after white space: "a#b" is all value. For "x: a  # n" the result
    // is "  # n", its two spaces included.
    if (v[j] == '#' && is_space_or_tab(v[j - 1])) {
      std::size_t start = j;
      while (start > i && is_space_or_tab(v[start - 1])) --start;
      return v.substr(start);
    }
  }
  return {};
}

// Which keys a new line should follow, best first: set_line takes the first one present.
// "approved" goes after "verified" if that exists, else after "fix", and so on; a key without
// anchors goes to the end of the block.
std::vector<std::string_view> anchors_of(std::string_view key) {
  if (key == "approved") return {"verified", "fix", "implementation", "done", "status"};
  if (key == "approved-on") return {"approved", "status"};
  if (key == "verified") return {"fix", "status"};
  if (key == "fix" || key == "implementation" || key == "done") return {"status"};
  return {};
}

}  // namespace

// Takes the finished line without its line end, or none to remove the key. It replaces a present
// key in place, inserts a missing one, and makes a block where there is none. It doesn't check the
// outcome; the checked functions do.
std::string set_line(std::string_view text, std::string_view key, std::optional<std::string_view> line) {
  auto span = split(text);
  if (!span) {
    if (!line) return std::string(text);
    std::string_view rest = text.starts_with("\xEF\xBB\xBF") ? text.substr(3) : text;
    std::string out;
    out.reserve(text.size() + line->size() + 16);
    out += "---\n";
    out += *line;
    out += "\n---\n";
    // Sets a blank line between the new block and the body unless one is there; check_edit allows
    // for this one line feed.
    if (!rest.empty() && rest.front() != '\n') out += '\n';
    out += rest;
    return out;
  }

  std::vector<std::string_view> lines = cut_lines(text.substr(span->yaml_start, span->yaml_end - span->yaml_start));
  std::string out;
  out.reserve(text.size() + (line ? line->size() : 0) + 64);
  out.append(text.substr(0, span->yaml_start));

  std::size_t found = lines.size();
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (is_key_line(lines[i], key)) {
      found = i;
      break;
    }
  }

  if (found < lines.size()) {
    // The old value goes with all its continuation lines, which would otherwise attach themselves
    // to the new one.
    const std::size_t end = block_end(lines, found);
    for (std::size_t i = 0; i < found; ++i) out.append(lines[i]);
    if (line) {
      out.append(*line);
      // A note the user wrote on the key line stays with the new value.
      if (line->find('\n') == std::string_view::npos) out.append(trailing_comment(lines[found], key.size()));
      out += '\n';
    }
    for (std::size_t i = end; i < lines.size(); ++i) out.append(lines[i]);
  } else if (line) {
    // Without an anchor the line goes last. The line before it ends in a line feed, because the
    // closing marker starts a line of its own.
    std::size_t insert_at = lines.size();
    for (std::string_view anchor : anchors_of(key)) {
      std::size_t a = 0;
      while (a < lines.size() && !is_key_line(lines[a], anchor)) ++a;
      if (a == lines.size()) continue;
      // After the anchor's whole value: a blank line inside a block scalar or list is part of it.
      insert_at = block_end(lines, a);
      break;
    }
    for (std::size_t i = 0; i < insert_at; ++i) out.append(lines[i]);
    out.append(*line);
    out += '\n';
    for (std::size_t i = insert_at; i < lines.size(); ++i) out.append(lines[i]);
  } else {
    for (std::string_view l : lines) out.append(l);
  }

  out.append(text.substr(span->yaml_end));
  return out;
}

namespace {

// The map without the edited key, in order.
std::vector<const yaml::Entry*> other_entries(const yaml::Map& map, std::string_view key) {
  std::vector<const yaml::Entry*> out;
  out.reserve(map.size());
  for (const yaml::Entry& e : map)
    if (!(e.key.kind == yaml::Value::Kind::String && e.key.text == key)) out.push_back(&e);
  return out;
}

}  // namespace

// Compares the parsed texts from before and after an edit; the first difference that wasn't asked
// for is the answer. No expected value means the key must be gone.
std::optional<EditFault> check_edit(std::string_view before, std::string_view after, std::string_view key,
                                    const std::optional<yaml::Value>& expected) {
  const FrontMatter old_fm = parse(before);
  // Kept apart from BecameUnreadable because updated_stamp_edit goes ahead when the text was
  // unreadable to begin with.
  if (old_fm.yaml_error) return EditFault::Unreadable;
  const FrontMatter new_fm = parse(after);
  if (new_fm.yaml_error) return EditFault::BecameUnreadable;

  // What lies outside the block: the byte-order mark and opening line, and the body.
  const auto old_span = split(before);
  const auto new_span = split(after);
  // No block afterwards is fine only for a removal that left the text exactly as it was.
  if (!new_span) {
    if (expected || after != before) return EditFault::OutsideChanged;
  } else if (old_span) {
    if (after.substr(0, new_span->yaml_start) != before.substr(0, old_span->yaml_start) ||
        after.substr(new_span->body_start) != before.substr(old_span->body_start))
      return EditFault::OutsideChanged;
  } else {
    // The edit has made a block for a text without one, so the body may differ by the one line
    // feed set_line puts before it.
    std::string_view old_body = body(before);
    std::string_view new_body = after.substr(new_span->body_start);
    if (new_body != old_body && !(new_body.starts_with('\n') && new_body.substr(1) == old_body))
      return EditFault::OutsideChanged;
  }

  const yaml::Value* now = get(new_fm, key);
  // The value must read back equal in kind as well as in text: a written 12 that comes back as a
  // number doesn't match the string "12".
  if (expected ? !(now && *now == *expected) : now != nullptr) return EditFault::KeyNotAsWritten;
  // Compared pair by pair, so a changed order of the other keys is a fault as well.
  const auto old_rest = other_entries(old_fm.map, key);
  const auto new_rest = other_entries(new_fm.map, key);
  if (old_rest.size() != new_rest.size()) return EditFault::OtherKeyChanged;
  for (std::size_t i = 0; i < old_rest.size(); ++i)
    if (!(*old_rest[i] == *new_rest[i])) return EditFault::OtherKeyChanged;
  return std::nullopt;
}

std::expected<std::string, EditFault> set_line_checked(std::string_view text, std::string_view key,
                                                       std::optional<std::string_view> line,
                                                       const std::optional<yaml::Value>& expected) {
  std::string edited = set_line(text, key, line);
  if (auto fault = check_edit(text, edited, key, expected)) return std::unexpected(*fault);
  return edited;
}

std::expected<std::string, EditFault> set_value_checked(std::string_view text, std::string_view key,
                                                        std::string_view value) {
  std::string edited = set_value(text, key, value);
  if (auto fault = check_edit(text, edited, key, yaml::Value::from_string(std::string(value))))
    return std::unexpected(*fault);
  return edited;
}

// After a fault text_ keeps the result of the last good edit and later calls do nothing, so a run
// of edits needs just one look at fault() at its end.
void EditChain::set_value(std::string_view key, std::string_view value) {
  if (fault_) return;
  auto edited = set_value_checked(text_, key, value);
  if (edited) {
    text_ = std::move(*edited);
  } else {
    fault_ = edited.error();
  }
}

// The first none removes the line, the second tells the check to expect the key gone. Removing a
// key that isn't there changes nothing and passes if the block is readable.
void EditChain::remove(std::string_view key) {
  if (fault_) return;
  auto edited = set_line_checked(text_, key, std::nullopt, std::nullopt);
  if (edited) {
    text_ = std::move(*edited);
  } else {
    fault_ = edited.error();
  }
}

// Worded to end a sentence: create.cpp puts it after a colon and adds the full stop.
std::string_view edit_fault_reason(EditFault fault) noexcept {
  if (fault == EditFault::Unreadable) return "its front matter can't be read";
  return "its front matter is written in a form this program can't edit safely";
}

std::string yaml_scalar(std::string_view text) {
  return yaml::quote_scalar(text);
}

// These three keys take a bare yes or no; the same word under another key, such as a title, goes
// through yaml_scalar. The result is unchecked.
std::string set_value(std::string_view text, std::string_view key, std::string_view value) {
  bool yes_no_key = key == "done" || key == "verified" || key == "approved";
  std::string value_text = yes_no_key && (value == "yes" || value == "no") ? std::string(value) : yaml_scalar(value);
  std::string line;
  line.reserve(key.size() + 2 + value_text.size());
  line.append(key);
  line += ": ";
  line += value_text;
  return set_line(text, key, line);
}

// Describes the change of one line instead of returning a new text. None means there is no block,
// no "updated:" line, today's date already there, or a line that isn't really the key.
std::optional<StampEdit> updated_stamp_edit(std::string_view text) {
  auto span = split(text);
  if (!span) return std::nullopt;
  std::string today = util::today();
  std::size_t offset = span->yaml_start;
  for (std::string_view line : cut_lines(text.substr(span->yaml_start, span->yaml_end - span->yaml_start))) {
    if (line.starts_with("updated:")) {
      std::string_view content = without_line_end(line);
      std::string_view value = unicode::trim(content.substr(8));
      while (!value.empty() && value.front() == '"') value.remove_prefix(1);
      while (!value.empty() && value.back() == '"') value.remove_suffix(1);
      while (!value.empty() && value.front() == '\'') value.remove_prefix(1);
      while (!value.empty() && value.back() == '\'') value.remove_suffix(1);
      if (value == today) return std::nullopt;
      // Position and length count UTF-16 units, where an "é" earlier in the text is one unit but
      // two bytes; the trial text below is cut by bytes. The length leaves out the line end, so
      // that stays as it is.
      StampEdit edit{"updated: " + today, unicode::utf16_len(text.substr(0, offset)), unicode::utf16_len(content)};
      // A line that only looks like the key (inside a quoted value, say) is left alone;
      // a front matter that can't be read yet is stamped all the same.
      std::string stamped(text.substr(0, offset));
      stamped += edit.line;
      stamped += text.substr(offset + content.size());
      auto fault = check_edit(text, stamped, "updated", yaml::Value::from_string(today));
      if (fault && *fault != EditFault::Unreadable) return std::nullopt;
      return edit;
    }
    // The whole line with its line end, so offset is the byte where the next line starts.
    offset += line.size();
  }
  return std::nullopt;
}

}  // namespace frontmatter
