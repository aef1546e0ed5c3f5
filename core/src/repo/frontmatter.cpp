#include "core/src/repo/frontmatter.h"

#include <array>
#include <vector>

#include "core/src/base/util.h"

namespace frontmatter {

std::optional<Span> split(std::string_view text) noexcept {
  std::size_t start = text.starts_with("\xEF\xBB\xBF") ? 3 : 0;
  std::size_t first_end = text.find('\n', start);
  if (first_end == std::string_view::npos) return std::nullopt;
  if (unicode::trim_end(text.substr(start, first_end - start)) != "---") return std::nullopt;
  std::size_t line = first_end + 1;
  while (line < text.size()) {
    std::size_t end = text.find('\n', line);
    std::size_t stop = end == std::string_view::npos ? text.size() : end;
    std::string_view raw = text.substr(line, stop - line);
    // Only a line that begins with a marker can be one; the White_Space trim is the slow part.
    std::string_view content = raw.starts_with("---") || raw.starts_with("...") ? unicode::trim_end(raw) : raw;
    if (content == "---" || content == "...") {
      return Span{first_end + 1, line, end == std::string_view::npos ? text.size() : end + 1};
    }
    if (end == std::string_view::npos) break;
    line = end + 1;
  }
  return std::nullopt;
}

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
    fm.yaml_error = true;
  }
  return fm;
}

namespace {

const yaml::Value* find_in(const yaml::Map& map, std::string_view key) {
  for (const yaml::Entry& e : map)
    if (e.key.kind == yaml::Value::Kind::String && e.key.text == key) return &e.value;
  return nullptr;
}

}  // namespace

const yaml::Value* get(const FrontMatter& fm, std::string_view key) {
  return find_in(fm.map, key);
}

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

std::optional<std::string> get_word(const FrontMatter& fm, std::string_view key) {
  const yaml::Value* v = get(fm, key);
  if (!v) return std::nullopt;
  if (v->kind == yaml::Value::Kind::Bool) return std::string(v->boolean ? "yes" : "no");
  if (v->kind == yaml::Value::Kind::String) return unicode::ascii_lower(unicode::trim(v->text));
  return std::string(unicode::trim(yaml::emit(*v)));
}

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

std::string_view body(std::string_view text) noexcept {
  if (auto span = split(text)) return text.substr(span->body_start);
  if (text.starts_with("\xEF\xBB\xBF")) return text.substr(3);
  return text;
}

namespace {

// The YAML text cut after each line feed; every line keeps its own line end.
std::vector<std::string_view> cut_lines(std::string_view yaml_text) {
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

bool is_key_line(std::string_view line, std::string_view key) {
  return line.size() > key.size() && line.starts_with(key) && line[key.size()] == ':';
}

bool is_continuation(std::string_view line) {
  std::string_view s = without_line_end(line);
  return s.empty() || s[0] == ' ' || s[0] == '\t' || s == "-" || s.starts_with("- ");
}

bool is_blank(std::string_view line) {
  return unicode::trim(line).empty();
}

std::vector<std::string_view> anchors_of(std::string_view key) {
  if (key == "approved") return {"verified", "fix", "implementation", "done", "status"};
  if (key == "approved-on") return {"approved", "status"};
  if (key == "verified") return {"fix", "status"};
  if (key == "fix" || key == "implementation" || key == "done") return {"status"};
  return {};
}

}  // namespace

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
    std::size_t end = found + 1;
    while (end < lines.size() && is_continuation(lines[end])) ++end;
    // Blank lines at the end of the run separate it from what follows; they stay.
    while (end > found + 1 && is_blank(lines[end - 1])) --end;
    for (std::size_t i = 0; i < found; ++i) out.append(lines[i]);
    if (line) {
      out.append(*line);
      out += '\n';
    }
    for (std::size_t i = end; i < lines.size(); ++i) out.append(lines[i]);
  } else if (line) {
    std::size_t insert_at = lines.size();
    for (std::string_view anchor : anchors_of(key)) {
      std::size_t a = 0;
      while (a < lines.size() && !is_key_line(lines[a], anchor)) ++a;
      if (a == lines.size()) continue;
      std::size_t end = a + 1;
      while (end < lines.size() && is_continuation(lines[end]) && !is_blank(lines[end])) ++end;
      insert_at = end;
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

std::string yaml_scalar(std::string_view text) {
  return yaml::quote_scalar(text);
}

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
      return StampEdit{"updated: " + today, unicode::utf16_len(text.substr(0, offset)), unicode::utf16_len(content)};
    }
    offset += line.size();
  }
  return std::nullopt;
}

}  // namespace frontmatter
