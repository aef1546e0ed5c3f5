// Markdown colouring on cmark-gfm's tree.
//
// cmark-gfm reports 1-based line and byte-column positions. Block positions are
// nearly exact (an ATX heading stops before its closing hashes, an indented
// code block starts after its indent, an HTML block closed by its end condition
// gets a wrong end). Inline positions are computed from the leaf block's
// content (the text left after container prefixes are stripped) as if every
// content line began at the leaf's first column, so on continuation lines
// inside quotes and list items, in lazy lines and in setext headings they are
// off. Many nodes carry faults of their own:
// - emphasis takes its opener's start before the opener was shortened, so
//   "***a***" gives both nodes one range;
// - a link takes the line of its closing bracket; an autolink's columns lack
//   every offset;
// - a code span covers only its content; a multi-line code span or inline HTML
//   ends at a column without the block's offset; a backtick run that opens no
//   code span is placed after itself;
// - a strikethrough keeps its opener's line; a tilde run that closes none ends
//   without a column;
// - newlines inside a link's destination or title and backslash hard breaks
//   don't advance the line count;
// - link reference definitions taken off a paragraph's start leave the
//   paragraph's position on them;
// - table cells count after "\|" was unescaped; body rows count from the
//   table's column; a table that interrupts a paragraph takes over its
//   position, leaves the rest to a paragraph numbered from line 0 and places
//   its header cells in the paragraph's content;
// - a task item counts as checked when "[x]" stands anywhere on its line.
//
// So inline positions are read as offsets into the leaf's content and mapped
// back to the source through a table of content lines, whose starts come from
// replaying the container prefixes (block quote markers, list item indents)
// on each line the way the parser matched them. Emphasis and links are then
// rebuilt around their children, code spans are widened to their backticks,
// and the rest is corrected from the source text where each fault shows.
#include "core/src/text/highlight.h"

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm-extension_api.h>
#include <cmark-gfm.h>
#include <pcre2.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <unordered_map>

#include "core/src/base/util.h"
#include "core/src/repo/frontmatter.h"

namespace highlight {

namespace {

constexpr std::string_view ITEM_ID_PATTERN = R"(\b(?:FEAT|BUG|TASK)-(?:\d{1,6}|[a-z]{2,12}-[a-z]{2,12}-[A-Z0-9]{4})\b)";
constexpr std::string_view LIST_ITEM_PATTERN = R"(^(\s*)([-*+]|\d+[.)])(\s+)(\[[ xX]\]\s+)?(.*)$)";
constexpr std::string_view CHECKBOX_PATTERN = R"(^(\s*(?:[-*+]|\d+[.)])\s+)\[([ xX])\])";

SharedPattern compile_pattern(std::string_view source) noexcept {
  int error = 0;
  PCRE2_SIZE error_offset = 0;
  pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(source.data()), source.size(), PCRE2_UTF | PCRE2_UCP,
                                   &error, &error_offset, nullptr);
  // The patterns are constants of this file: one that doesn't compile is a bug.
  if (code == nullptr) std::abort();
  // JIT is an optimisation only; the interpreter runs when it isn't available.
  (void)pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);
  return SharedPattern{source, code};
}

const pcre2_code* code_of(const SharedPattern& pattern) noexcept {
  return reinterpret_cast<const pcre2_code*>(pattern.code);
}

// Match data sized for a pattern, freed on scope exit.
class MatchData {
 public:
  explicit MatchData(const SharedPattern& pattern) noexcept
      : data_(pcre2_match_data_create_from_pattern(code_of(pattern), nullptr)) {}
  ~MatchData() { pcre2_match_data_free(data_); }
  MatchData(const MatchData&) = delete;
  MatchData& operator=(const MatchData&) = delete;

  // True when the pattern matches `subject` at or after `from`.
  bool match(const SharedPattern& pattern, std::string_view subject, std::size_t from) noexcept {
    if (data_ == nullptr) return false;
    int rc = pcre2_match(code_of(pattern), reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), from, 0, data_,
                         nullptr);
    return rc >= 0;
  }
  std::size_t start(int group) const noexcept { return pcre2_get_ovector_pointer(data_)[2 * group]; }
  std::size_t end(int group) const noexcept { return pcre2_get_ovector_pointer(data_)[2 * group + 1]; }
  bool matched(int group) const noexcept { return start(group) != PCRE2_UNSET; }
  std::string_view group(std::string_view subject, int g) const noexcept {
    if (!matched(g)) return {};
    return subject.substr(start(g), end(g) - start(g));
  }

 private:
  pcre2_match_data* data_;
};

struct RawSpan {
  std::size_t start = 0;
  std::size_t end = 0;
  MarkdownStyle style = MarkdownStyle::FrontMatter;
  bool valid = true;
};

void push_item_refs(std::string_view slice, std::size_t base, MatchData& md, std::vector<RawSpan>& out) {
  const SharedPattern& ids = item_id_regex();
  std::size_t from = 0;
  while (from < slice.size() && md.match(ids, slice, from)) {
    std::size_t s = md.start(0);
    std::size_t e = md.end(0);
    out.push_back(RawSpan{base + s, base + e, MarkdownStyle::ItemRef});
    // The pattern can't match empty text; guard anyway so the loop always advances.
    from = e > s ? e : s + 1;
  }
}

bool is_space_or_tab(char c) noexcept {
  return c == ' ' || c == '\t';
}

// The parsed text with its lines as cmark-gfm counts them (LF, CR LF or CR end a line).
class Lines {
 public:
  explicit Lines(std::string_view text) : text_(text) {
    starts_.push_back(0);
    for (std::size_t i = 0; i < text.size(); ++i) {
      char c = text[i];
      if (c == '\n' || c == '\r') {
        ends_.push_back(i);
        if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        starts_.push_back(i + 1);
      }
    }
    ends_.push_back(text.size());
  }

  std::size_t count() const noexcept { return starts_.size(); }
  // Index of a 1-based line number, kept inside the text.
  std::size_t index(int line) const noexcept {
    if (line <= 1) return 0;
    return std::min<std::size_t>(static_cast<std::size_t>(line) - 1, count() - 1);
  }
  std::size_t start(std::size_t i) const noexcept { return starts_[i]; }
  // End of the line's text, before its line break.
  std::size_t end(std::size_t i) const noexcept { return ends_[i]; }
  // End of the line with its line break.
  std::size_t full_end(std::size_t i) const noexcept { return i + 1 < count() ? starts_[i + 1] : text_.size(); }

  // Byte of a 1-based (line, column) of a block.
  std::size_t at(int line, int column) const noexcept {
    std::size_t i = index(line);
    std::size_t col = column > 1 ? static_cast<std::size_t>(column) - 1 : 0;
    return std::min(starts_[i] + col, full_end(i));
  }
  // One past an inclusive 1-based end column; column 0 ends with the line before.
  std::size_t after(int line, int column) const noexcept {
    std::size_t i = index(line);
    if (column <= 0) return i > 0 ? ends_[i - 1] : 0;
    return std::min(starts_[i] + static_cast<std::size_t>(column), ends_[i]);
  }

 private:
  std::string_view text_;
  std::vector<std::size_t> starts_;
  std::vector<std::size_t> ends_;
};

constexpr int TAB_STOP = 4;

// cmark-gfm turns a NUL into U+FFFD (three bytes), which would shift every column
// after it; the parser gets this one-byte stand-in instead.
constexpr char NUL_STAND_IN = '\x1A';

// A position while replaying container prefixes: byte, visual column, and
// whether the tab at the byte is partly used up.
struct Cursor {
  std::size_t off = 0;
  int col = 0;
  bool partial = false;
};

struct FirstNonspace {
  std::size_t off = 0;
  int col = 0;
};

class PrefixReplay {
 public:
  PrefixReplay(std::string_view text, const Lines& lines) : text_(text), lines_(lines) {}

  // Where cmark-gfm's content of continuation line `line` (0-based) of a leaf
  // begins, given the leaf's containers from the outside in. `pad` counts the
  // spaces the parser put in place of a partly used tab.
  struct ContentStart {
    std::size_t off = 0;
    int pad = 0;
  };

  // Where the parser's reading of a line begins: after the byte-order mark on the
  // first line, which it skips (though its columns count the mark's bytes).
  std::size_t line_begin(std::size_t line) const noexcept {
    std::size_t at = lines_.start(line);
    if (at == 0 && text_.starts_with("\xEF\xBB\xBF")) at = 3;
    return at;
  }
  ContentStart content_start(std::size_t line, const std::vector<cmark_node*>& chain) {
    Cursor cur{line_begin(line), 0, false};
    std::size_t end = lines_.end(line);
    bool lazy = false;
    for (std::size_t i = 0; i < chain.size() && !lazy; ++i) {
      cmark_node* c = chain[i];
      if (cmark_node_get_type(c) == CMARK_NODE_BLOCK_QUOTE) {
        lazy = !quote_prefix(cur, end);
      } else {
        int need = required_indent(chain, i);
        FirstNonspace fn = first_nonspace(cur, end);
        if (need >= 0 && fn.col - cur.col >= need) {
          advance_columns(cur, end, need);
        } else {
          lazy = true;
        }
      }
    }
    if (!lazy) return ContentStart{first_nonspace(cur, end).off, 0};
    if (cur.partial) return ContentStart{cur.off + 1, TAB_STOP - cur.col % TAB_STOP};
    return ContentStart{cur.off, 0};
  }

 private:
  FirstNonspace first_nonspace(const Cursor& cur, std::size_t end) const noexcept {
    FirstNonspace fn{cur.off, cur.col};
    while (fn.off < end && is_space_or_tab(text_[fn.off])) {
      fn.col += text_[fn.off] == '\t' ? TAB_STOP - fn.col % TAB_STOP : 1;
      ++fn.off;
    }
    return fn;
  }

  void advance_columns(Cursor& cur, std::size_t end, int count) const noexcept {
    while (count > 0 && cur.off < end) {
      if (text_[cur.off] == '\t') {
        int to_tab = TAB_STOP - cur.col % TAB_STOP;
        cur.partial = to_tab > count;
        int step = std::min(count, to_tab);
        cur.col += step;
        if (!cur.partial) ++cur.off;
        count -= step;
      } else {
        cur.partial = false;
        ++cur.off;
        ++cur.col;
        --count;
      }
    }
  }

  // Up to three columns of indent, ">", and one optional space.
  bool quote_prefix(Cursor& cur, std::size_t end) const noexcept {
    FirstNonspace fn = first_nonspace(cur, end);
    if (fn.col - cur.col > 3 || fn.off >= end || text_[fn.off] != '>') return false;
    advance_columns(cur, end, fn.col - cur.col + 1);
    if (cur.off < end && is_space_or_tab(text_[cur.off])) advance_columns(cur, end, 1);
    return true;
  }

  // A list item's marker on its first line, leaving the cursor after the marker's
  // padding; returns the indent its continuation lines need, or -1.
  int item_start(Cursor& cur, std::size_t end, cmark_node* item) const noexcept {
    FirstNonspace fn = first_nonspace(cur, end);
    std::size_t marker = lines_.at(cmark_node_get_start_line(item), cmark_node_get_start_column(item));
    if (fn.off != marker || fn.off >= end) return -1;
    int marker_offset = fn.col - cur.col;
    std::size_t p = fn.off;
    while (p < end && text_[p] >= '0' && text_[p] <= '9') ++p;
    int width = static_cast<int>(p - fn.off) + 1;
    advance_columns(cur, end, marker_offset + width);
    Cursor saved = cur;
    while (cur.off < end && is_space_or_tab(text_[cur.off]) && cur.col - saved.col <= 5) advance_columns(cur, end, 1);
    int spaces = cur.col - saved.col;
    int padding = 0;
    if (spaces >= 5 || spaces < 1 || cur.off >= end) {
      padding = width + 1;
      cur = saved;
      if (spaces > 0) advance_columns(cur, end, 1);
    } else {
      padding = width + spaces;
    }
    return marker_offset + padding;
  }

  // The indent list item chain[index] needs on its continuation lines, found by
  // replaying its first line; the chain's outer items are known by then.
  int required_indent(const std::vector<cmark_node*>& chain, std::size_t index) {
    cmark_node* item = chain[index];
    if (auto it = required_.find(item); it != required_.end()) return it->second;
    int start_line = cmark_node_get_start_line(item);
    std::size_t line = lines_.index(start_line);
    Cursor cur{line_begin(line), 0, false};
    std::size_t end = lines_.end(line);
    int need = 0;
    for (std::size_t i = 0; i < index && need >= 0; ++i) {
      cmark_node* c = chain[i];
      if (cmark_node_get_type(c) == CMARK_NODE_BLOCK_QUOTE) {
        if (!quote_prefix(cur, end)) need = -1;
      } else if (cmark_node_get_start_line(c) == start_line) {
        if (item_start(cur, end, c) < 0) need = -1;
      } else {
        int outer = required_.count(c) != 0 ? required_[c] : -1;
        if (outer < 0) {
          need = -1;
        } else {
          advance_columns(cur, end, outer);
        }
      }
    }
    if (need >= 0) need = item_start(cur, end, item);
    required_[item] = need;
    return need;
  }

  std::string_view text_;
  const Lines& lines_;
  std::unordered_map<cmark_node*, int> required_;
};

// The block quotes and list items around a block, from the outside in.
std::vector<cmark_node*> container_chain(cmark_node* inner) {
  std::vector<cmark_node*> chain;
  for (cmark_node* p = inner; p != nullptr; p = cmark_node_parent(p)) {
    cmark_node_type t = cmark_node_get_type(p);
    if (t == CMARK_NODE_BLOCK_QUOTE || t == CMARK_NODE_ITEM) chain.push_back(p);
  }
  std::reverse(chain.begin(), chain.end());
  return chain;
}

// Chains deeper than this skip the replay and take the first non-blank byte after
// quote markers; it keeps pathological nesting linear.
constexpr std::size_t MAX_REPLAYED_DEPTH = 64;

// Maps cmark-gfm's inline positions inside one leaf block (paragraph, heading,
// table cell) back to bytes of the parsed text.
class Leaf {
 public:
  bool active = false;

  void reset() noexcept {
    active = false;
    content_.clear();
    source_.clear();
    pad_.clear();
    escapes_.clear();
    lagging_after_.clear();
  }

  // A leaf over lines [line0, line1] (0-based) whose content starts at byte
  // `first`; the parser numbers line0 `reported_line0` and adds `block_offset`
  // to its inline columns. `inner` is the leaf's innermost block, whose block
  // quotes and list items prefix the continuation lines.
  void begin_lines(std::size_t first, std::size_t line0, std::size_t line1, int reported_line0, int block_offset,
                   cmark_node* inner, std::string_view text, const Lines& lines, PrefixReplay& replay) {
    reset();
    active = true;
    reported_line0_ = reported_line0;
    block_offset_ = block_offset;
    content_.push_back(0);
    source_.push_back(first);
    pad_.push_back(0);
    std::vector<cmark_node*> chain = container_chain(inner);
    std::size_t length = lines.full_end(line0) - std::min(first, lines.full_end(line0));
    for (std::size_t line = line0 + 1; line <= line1 && line < lines.count(); ++line) {
      content_.push_back(content_.back() + length);
      PrefixReplay::ContentStart cs;
      if (chain.size() <= MAX_REPLAYED_DEPTH) {
        cs = replay.content_start(line, chain);
      } else {
        std::size_t p = lines.start(line);
        while (p < lines.end(line) && (is_space_or_tab(text[p]) || text[p] == '>')) ++p;
        cs.off = p;
      }
      source_.push_back(cs.off);
      pad_.push_back(cs.pad);
      length = static_cast<std::size_t>(cs.pad) + (lines.full_end(line) - std::min(cs.off, lines.full_end(line)));
    }
    content_.push_back(content_.back() + length);
  }

  // A table cell over bytes [first, end) of one line; the table unescapes "\|"
  // before parsing the cell, so each removed backslash shifts the rest by one.
  void begin_cell(std::size_t first, std::size_t end, int reported_line, int block_offset, std::string_view text) {
    reset();
    active = true;
    reported_line0_ = reported_line;
    block_offset_ = block_offset;
    content_.push_back(0);
    source_.push_back(first);
    pad_.push_back(0);
    for (std::size_t r = first; r + 1 < end; ++r) {
      if (text[r] == '\\' && text[r + 1] == '|') {
        escapes_.emplace_back(0, r - first - escapes_.size());
        ++r;
      }
    }
    content_.push_back(end - std::min(first, end));
  }

  // A line break that doesn't advance the parser's line count (a hard break made
  // by a backslash, one inside a link's destination): every line it reports after
  // `reported_line` stands one more line further on.
  void lag_after(int reported_line) { lagging_after_.push_back(reported_line); }

  // Whether the parser gave the inline a position (the split-off paragraph of a
  // table numbers its lines from 0, every other leaf from 1).
  bool positions(cmark_node* node) const noexcept {
    return active && cmark_node_get_start_line(node) >= std::min(reported_line0_, 1);
  }

  // The content offset of a reported (line, column); `raw` columns lack the
  // leaf's offset and count from 0 (ends of multi-line code spans and HTML).
  long long content_offset(int line, int column, bool raw) const noexcept {
    long long k = static_cast<long long>(line) - reported_line0_;
    k += std::lower_bound(lagging_after_.begin(), lagging_after_.end(), line) - lagging_after_.begin();
    k = std::clamp<long long>(k, 0, static_cast<long long>(source_.size()) - 1);
    long long within = raw ? column : static_cast<long long>(column) - 1 - block_offset_;
    return static_cast<long long>(content_[static_cast<std::size_t>(k)]) + within;
  }

  // The byte of a content offset; `last` maps a range's last character, which
  // for an unescaped "|" is the pipe rather than its backslash.
  std::size_t byte(long long offset, bool last = false) const noexcept {
    if (offset <= 0) return source_.front();
    auto t = static_cast<std::size_t>(offset);
    // The content line holding the offset: the last start at or before it.
    auto it = std::upper_bound(content_.begin(), content_.end() - 1, t);
    std::size_t j = static_cast<std::size_t>(it - content_.begin()) - 1;
    std::size_t within = t - content_[j];
    if (!escapes_.empty()) {
      // Columns restart on each line, so the dropped backslashes of "\|" count
      // from the line's start.
      auto lo = std::lower_bound(escapes_.begin(), escapes_.end(), std::pair<std::size_t, std::size_t>{j, 0});
      std::pair<std::size_t, std::size_t> key{j, within};
      auto hi = last ? std::upper_bound(escapes_.begin(), escapes_.end(), key)
                     : std::lower_bound(escapes_.begin(), escapes_.end(), key);
      within += static_cast<std::size_t>(hi - lo);
    }
    auto pad = static_cast<std::size_t>(pad_[j]);
    if (within < pad) return source_[j] > 0 ? source_[j] - 1 : 0;
    return source_[j] + (within - pad);
  }

  // The paragraph a table splits off has its "\|" unescaped as a whole, so each
  // line is shorter by its dropped backslashes, and so is the content before every
  // later line (which counts when a line break doesn't advance the line count).
  void unescape_pipes(std::string_view text) {
    std::vector<std::size_t> dropped_on(source_.size(), 0);
    for (std::size_t j = 0; j < source_.size(); ++j) {
      std::size_t end = j + 1 < content_.size() ? source_[j] + (content_[j + 1] - content_[j]) - pad_[j] : 0;
      end = std::min(end, text.size());
      std::size_t dropped = 0;
      for (std::size_t r = source_[j]; r + 1 < end; ++r) {
        if (text[r] == '\\' && text[r + 1] == '|') {
          escapes_.emplace_back(j, static_cast<std::size_t>(pad_[j]) + (r - source_[j]) - dropped++);
          ++r;
        }
      }
      dropped_on[j] = dropped;
    }
    std::size_t shift = 0;
    for (std::size_t j = 0; j + 1 < content_.size(); ++j) {
      shift += j < dropped_on.size() ? dropped_on[j] : 0;
      content_[j + 1] -= std::min(shift, content_[j + 1]);
    }
  }

  // Content offset where the leaf's last line begins.
  std::size_t last_line_offset() const noexcept { return content_[content_.size() - 2]; }

  std::size_t start_of(cmark_node* node) const noexcept {
    return byte(content_offset(cmark_node_get_start_line(node), cmark_node_get_start_column(node), false));
  }
  // One past an inclusive end.
  std::size_t end_of(cmark_node* node) const noexcept {
    return byte(content_offset(cmark_node_get_end_line(node), cmark_node_get_end_column(node), false), true) + 1;
  }
  std::size_t raw_end_of(cmark_node* node) const noexcept {
    return byte(content_offset(cmark_node_get_end_line(node), cmark_node_get_end_column(node), true));
  }

 private:
  int reported_line0_ = 1;
  int block_offset_ = 0;
  std::vector<std::size_t> content_;  // content offset of each line's start, then the total
  std::vector<std::size_t> source_;   // byte where each content line's text begins
  std::vector<int> pad_;              // spaces standing for a partly used tab
  std::vector<int> lagging_after_;    // reported lines after which a line break went uncounted
  // Dropped backslashes of "\|": (content line, offset in the line after which one was dropped).
  std::vector<std::pair<std::size_t, std::size_t>> escapes_;
};

struct Range {
  std::size_t start = 0;
  std::size_t end = 0;
};

// An inline element whose range is rebuilt from its children when it ends.
struct Frame {
  cmark_node* node = nullptr;
  std::size_t span = 0;
  bool has_first = false;
  bool first_is_break = false;
  bool saw_break = false;
  int breaks = 0;               // line breaks among the children
  int line_after_break = 0;     // reported line of the first child after a leading break
  std::size_t after_break = 0;  // where the line after the last line break among the children begins
  Range first;
  Range last;
};

// Whether an inline element's range lies on its markup: emphasis between its
// delimiters, a code span between backticks, a link from its bracket. The
// mapping above rebuilds ranges the parser reports wrongly; where that still
// fails (dozens of nested quotes, line breaks in a destination that stand on no
// counted line, after link reference definitions) the element stays uncoloured
// rather than colour the wrong bytes.
bool has_delimiters(MarkdownStyle style, std::string_view slice) noexcept {
  switch (style) {
    case MarkdownStyle::Emphasis:
      return slice.size() >= 2 && (slice[0] == '*' || slice[0] == '_') && slice.back() == slice[0];
    case MarkdownStyle::Strong:
      return slice.size() >= 4 && (slice.starts_with("**") || slice.starts_with("__")) &&
             slice.ends_with(slice.substr(0, 2));
    case MarkdownStyle::Strikethrough:
      return slice.size() >= 2 && slice.front() == '~' && slice.back() == '~';
    case MarkdownStyle::InlineCode: {
      // Something between two backtick runs of one length.
      std::size_t first = slice.find_first_not_of('`');
      if (first == 0 || first == std::string_view::npos) return false;
      return slice.size() - (slice.find_last_not_of('`') + 1) == first;
    }
    case MarkdownStyle::Link:
      return slice.starts_with('[') || slice.starts_with('<');
    case MarkdownStyle::Image:
      return slice.starts_with("![");
    case MarkdownStyle::Html:
      return slice.size() >= 2 && slice.front() == '<' && slice.back() == '>';
    default:
      return true;
  }
}

bool is_named(cmark_node* node, const char* name) noexcept {
  const char* type = cmark_node_get_type_string(node);
  return type != nullptr && std::strcmp(type, name) == 0;
}

class Mapper {
 public:
  Mapper(std::string_view text, std::size_t base, std::vector<RawSpan>& out)
      : text_(text), base_(base), lines_(text), replay_(text, lines_), out_(out), ids_(item_id_regex()) {}

  void run(cmark_node* root) {
    cmark_iter* iter = cmark_iter_new(root);
    cmark_event_type ev;
    while ((ev = cmark_iter_next(iter)) != CMARK_EVENT_DONE) {
      cmark_node* node = cmark_iter_get_node(iter);
      if (ev == CMARK_EVENT_ENTER) {
        enter(node);
      } else {
        exit(node);
      }
    }
    cmark_iter_free(iter);
  }

 private:
  void push(std::size_t start, std::size_t end, MarkdownStyle style) {
    start = std::min(start, text_.size());
    end = std::clamp(end, start, text_.size());
    out_.push_back(RawSpan{base_ + start, base_ + end, style});
  }

  Range block_range(cmark_node* node) const noexcept {
    std::size_t s = lines_.at(cmark_node_get_start_line(node), cmark_node_get_start_column(node));
    std::size_t e = lines_.after(cmark_node_get_end_line(node), cmark_node_get_end_column(node));
    return Range{s, std::max(s, e)};
  }

  void enter(cmark_node* node) {
    cmark_node_type type = cmark_node_get_type(node);
    switch (type) {
      case CMARK_NODE_HEADING: {
        Range r = block_range(node);
        // An ATX heading's range stops before its closing hashes; its markup ends with the line.
        if (cmark_node_get_start_line(node) == cmark_node_get_end_line(node)) {
          r.end = std::max(r.end, lines_.end(lines_.index(cmark_node_get_end_line(node))));
        }
        int level = cmark_node_get_heading_level(node);
        // Link reference definitions before a setext heading's text keep the
        // heading's position on them; the heading begins where its text does.
        r.start = std::max(r.start, begin_leaf(node));
        push(r.start, std::max(r.start, r.end),
             level == 1   ? MarkdownStyle::Heading1
             : level == 2 ? MarkdownStyle::Heading2
                          : MarkdownStyle::Heading3);
        return;
      }
      case CMARK_NODE_PARAGRAPH:
        begin_leaf(node);
        return;
      case CMARK_NODE_BLOCK_QUOTE: {
        Range r = block_range(node);
        push(r.start, r.end, MarkdownStyle::Quote);
        return;
      }
      case CMARK_NODE_CODE_BLOCK: {
        Range r = block_range(node);
        MarkdownStyle style = MarkdownStyle::CodeBlock;
        int fence_length = 0;
        int fence_offset = 0;
        char fence_char = 0;
        if (cmark_node_get_fenced(node, &fence_length, &fence_offset, &fence_char) != 0) {
          const char* info = cmark_node_get_fence_info(node);
          std::string word = unicode::ascii_lower(unicode::trim(info != nullptr ? info : ""));
          if (word == "mermaid" || word == "svg") style = MarkdownStyle::DiagramBlock;
        } else {
          // The parser starts an indented block after its indent; the indent is its markup.
          std::size_t line_start = lines_.start(lines_.index(cmark_node_get_start_line(node)));
          int cols = 0;
          while (r.start > line_start && cols < TAB_STOP && is_space_or_tab(text_[r.start - 1])) {
            cols += text_[r.start - 1] == '\t' ? TAB_STOP : 1;
            --r.start;
          }
        }
        // cmark-gfm gives a code block as one leaf with its text inside, so no
        // text event ever falls within one and its ids stay unmarked.
        push(r.start, r.end, style);
        return;
      }
      case CMARK_NODE_HTML_BLOCK: {
        Range r = block_range(node);
        if (cmark_node_get_start_line(node) > 0) {
          // A block closed by its end condition (a comment, "</script>"...) gets a
          // wrong end or none from the parser: it ends with its literal's last line.
          std::string_view literal = cmark_node_get_literal(node) != nullptr ? cmark_node_get_literal(node) : "";
          auto breaks = static_cast<std::size_t>(std::count(literal.begin(), literal.end(), '\n'));
          if (!literal.empty() && literal.back() != '\n') ++breaks;
          std::size_t last = lines_.index(cmark_node_get_start_line(node)) + (breaks > 0 ? breaks - 1 : 0);
          r.end = std::max(r.start, lines_.end(std::min(last, lines_.count() - 1)));
        }
        push(r.start, r.end, MarkdownStyle::Html);
        return;
      }
      case CMARK_NODE_THEMATIC_BREAK: {
        Range r = block_range(node);
        push(r.start, r.end, MarkdownStyle::Rule);
        return;
      }
      case CMARK_NODE_ITEM:
        list_item(node);
        return;
      case CMARK_NODE_TEXT:
        text(node);
        return;
      case CMARK_NODE_CODE:
        code_span(node);
        return;
      case CMARK_NODE_HTML_INLINE:
        html_inline(node);
        return;
      case CMARK_NODE_SOFTBREAK:
      case CMARK_NODE_LINEBREAK:
        if (leaf_.active) line_break(type == CMARK_NODE_LINEBREAK);
        if (!frames_.empty() && cmark_node_parent(node) == frames_.back().node) {
          Frame& f = frames_.back();
          if (!f.has_first) f.first_is_break = true;
          f.saw_break = true;
          ++f.breaks;
          f.after_break = last_end_;
        }
        return;
      case CMARK_NODE_EMPH:
        open_frame(node, MarkdownStyle::Emphasis);
        return;
      case CMARK_NODE_STRONG:
        open_frame(node, MarkdownStyle::Strong);
        return;
      case CMARK_NODE_LINK:
        open_frame(node, MarkdownStyle::Link);
        return;
      case CMARK_NODE_IMAGE:
        open_frame(node, MarkdownStyle::Image);
        return;
      default:
        // The extensions' node types aren't in the installed headers; their names are.
        if (is_named(node, "table_cell")) {
          begin_cell(node);
        } else if (is_named(node, "table")) {
          begin_table(node);
        } else if (is_named(node, "strikethrough")) {
          open_frame(node, MarkdownStyle::Strikethrough);
        }
        return;
    }
  }

  // The 1-based line of a table's header row: the line before its delimiter row.
  static int header_line(cmark_node* table) noexcept {
    cmark_node* header = cmark_node_first_child(table);
    cmark_node* row = header != nullptr ? cmark_node_next(header) : nullptr;
    int delimiter = row != nullptr ? cmark_node_get_start_line(row) - 1 : cmark_node_get_end_line(table);
    return std::max(delimiter - 1, cmark_node_get_start_line(table));
  }

  // Whether a link reference definition's label ("[...]:", not blank) starts at `at`.
  bool starts_with_definition(std::size_t at) const noexcept {
    if (at >= text_.size() || text_[at] != '[') return false;
    bool blank = true;
    for (std::size_t p = at + 1; p < text_.size() && p < at + 1001; ++p) {
      if (text_[p] == '\\') {
        ++p;
        blank = false;
      } else if (text_[p] == '[') {
        return false;
      } else if (text_[p] == ']') {
        return !blank && p + 1 < text_.size() && text_[p + 1] == ':';
      } else if (!is_space_or_tab(text_[p]) && text_[p] != '\n' && text_[p] != '\r') {
        blank = false;
      }
    }
    return false;
  }

  // How many source lines a leaf's inlines stand on, counted from its inlines;
  // `titles` counts the line breaks in link titles too.
  static std::size_t content_lines(cmark_node* leaf, bool titles) {
    std::size_t lines = 1;
    cmark_iter* iter = cmark_iter_new(leaf);
    cmark_event_type ev;
    while ((ev = cmark_iter_next(iter)) != CMARK_EVENT_DONE) {
      if (ev != CMARK_EVENT_ENTER) continue;
      cmark_node* n = cmark_iter_get_node(iter);
      switch (cmark_node_get_type(n)) {
        case CMARK_NODE_SOFTBREAK:
        case CMARK_NODE_LINEBREAK:
          ++lines;
          break;
        case CMARK_NODE_CODE:
          lines += static_cast<std::size_t>(std::max(0, cmark_node_get_end_line(n) - cmark_node_get_start_line(n)));
          break;
        case CMARK_NODE_HTML_INLINE:
        case CMARK_NODE_LINK:
        case CMARK_NODE_IMAGE: {
          if (!titles && cmark_node_get_type(n) != CMARK_NODE_HTML_INLINE) break;
          const char* t =
              cmark_node_get_type(n) == CMARK_NODE_HTML_INLINE ? cmark_node_get_literal(n) : cmark_node_get_title(n);
          std::string_view v = t != nullptr ? t : "";
          lines += static_cast<std::size_t>(std::count(v.begin(), v.end(), '\n'));
          break;
        }
        default:
          break;
      }
    }
    cmark_iter_free(iter);
    return lines;
  }

  // The byte where line `line` of a leaf inside `node`'s containers begins.
  std::size_t content_start(cmark_node* node, std::size_t line) {
    std::vector<cmark_node*> chain = container_chain(cmark_node_parent(node));
    return chain.size() <= MAX_REPLAYED_DEPTH ? replay_.content_start(line, chain).off : lines_.start(line);
  }

  // Whether the source at `at` reads as a text literal (as far as it goes
  // without escapes or entities, which the literal holds decoded).
  bool reads_as(std::size_t at, std::string_view literal) const noexcept {
    std::size_t n = 0;
    for (; n < literal.size() && at + n < text_.size(); ++n) {
      char c = text_[at + n] == '\0' ? NUL_STAND_IN : text_[at + n];
      if (c == '\\' || c == '&') return true;
      if (c != literal[n] || c == '\n') break;
    }
    return n == literal.size() || n >= 8 || (n > 0 && at + n < text_.size() && text_[at + n] == '\n');
  }

  // Where the text of a leaf that begins with link reference definitions starts:
  // the line that many lines before its last content line as its inlines stand
  // on. Not every line break stands on a line of the parser's count: one in a
  // link's destination doesn't, nor does one in a title that a definition's parse
  // gave up on (and left in the text) but kept for its reference links. So the
  // line must also begin with the leaf's first text: the counts with and without
  // titles are tried, then the lines before them; none that fits means the leaf
  // begins with no definition at all. A leaf that doesn't begin with text has
  // only the count.
  std::optional<std::size_t> text_line(cmark_node* node, std::size_t line0, std::size_t last) {
    cmark_node* child = cmark_node_first_child(node);
    if (child == nullptr) return std::nullopt;
    std::size_t with = content_lines(node, true);
    std::size_t without = content_lines(node, false);
    std::optional<std::size_t> counted;
    for (std::size_t held : {with, without}) {
      if (held > last - line0) continue;
      std::size_t line = last + 1 - held;
      if (begins_with(content_start(node, line), child)) return line;
      if (!counted) counted = line;
    }
    if (!counted) return std::nullopt;
    for (std::size_t line = *counted - 1; line > line0; --line) {
      if (begins_with(content_start(node, line), child)) return line;
    }
    return std::nullopt;
  }

  // Whether the source at `at` can be where an inline begins: a text as its
  // literal reads, the others by their first delimiter.
  bool begins_with(std::size_t at, cmark_node* inline_node) const noexcept {
    if (at >= text_.size()) return false;
    char c = text_[at];
    switch (cmark_node_get_type(inline_node)) {
      case CMARK_NODE_TEXT: {
        const char* literal = cmark_node_get_literal(inline_node);
        return literal == nullptr || literal[0] == '\0' || reads_as(at, literal);
      }
      case CMARK_NODE_LINK:
        return c == '[' || c == '<';
      case CMARK_NODE_IMAGE:
        return text_.compare(at, 2, "![") == 0;
      case CMARK_NODE_CODE:
        return c == '`';
      case CMARK_NODE_EMPH:
      case CMARK_NODE_STRONG:
        return c == '*' || c == '_';
      case CMARK_NODE_HTML_INLINE:
        return c == '<';
      default:
        return is_named(inline_node, "strikethrough") ? c == '~' : true;
    }
  }

  // Starts mapping a leaf's inlines; returns the byte where its text begins.
  std::size_t begin_leaf(cmark_node* node) {
    int line = cmark_node_get_start_line(node);
    int col = cmark_node_get_start_column(node);
    if (line > 0) {
      std::size_t line0 = lines_.index(line);
      std::size_t line1 = lines_.index(cmark_node_get_end_line(node));
      // An end at column 0 ends with the line before.
      if (cmark_node_get_end_column(node) <= 0 && line1 > line0) --line1;
      std::size_t first = lines_.at(line, col);
      // Link reference definitions taken off the start of a paragraph or a setext
      // heading leave its position on them: its inlines then begin further on.
      // A setext heading's last line is its underline.
      bool heading = cmark_node_get_type(node) == CMARK_NODE_HEADING;
      std::size_t last = heading && line1 > line0 ? line1 - 1 : line1;
      if ((cmark_node_get_type(node) == CMARK_NODE_PARAGRAPH || (heading && line1 > line0)) && last > line0 &&
          starts_with_definition(first)) {
        if (std::optional<std::size_t> text = text_line(node, line0, last)) {
          line0 = *text;
          first = content_start(node, line0);
        }
      }
      leaf_.begin_lines(first, line0, line1, line, col - 1, cmark_node_parent(node), text_, lines_, replay_);
      last_end_ = first;
      last_line_ = line;
      return first;
    }
    // A table that interrupts a paragraph takes over the paragraph's position
    // and leaves the lines before its header to a new paragraph without one,
    // whose inlines count lines from 0 and columns from 0.
    cmark_node* table = cmark_node_next(node);
    if (table == nullptr || !is_named(table, "table") || cmark_node_get_start_line(table) <= 0) {
      leaf_.reset();
      return 0;
    }
    int first = cmark_node_get_start_line(table);
    int header = header_line(table);
    leaf_.begin_lines(lines_.at(first, cmark_node_get_start_column(table)), lines_.index(first),
                      lines_.index(std::max(first, header - 1)), 0, -1, cmark_node_parent(node), text_, lines_,
                      replay_);
    leaf_.unescape_pipes(text_);
    last_end_ = lines_.at(first, cmark_node_get_start_column(table));
    last_line_ = 0;
    return last_end_;
  }

  void begin_table(cmark_node* table) {
    int first = cmark_node_get_start_line(table);
    split_table_ = first > 0 && header_line(table) > first;
    if (split_table_) {
      // Its header cells are placed in the interrupted paragraph's content.
      int col = cmark_node_get_start_column(table);
      table_map_.begin_lines(lines_.at(first, col), lines_.index(first), lines_.index(header_line(table)), first,
                             col - 1, cmark_node_parent(table), text_, lines_, replay_);
    }
  }

  void begin_cell(cmark_node* cell) {
    int line = cmark_node_get_start_line(cell);
    int col = cmark_node_get_start_column(cell);
    int end_line = cmark_node_get_end_line(cell);
    int end_col = cmark_node_get_end_column(cell);
    cmark_node* row = cmark_node_parent(cell);
    std::size_t first = 0;
    std::size_t end = 0;
    int block_offset = col - 1;
    if (split_table_ && row != nullptr && is_named(row, "table_header")) {
      // Columns count in the interrupted paragraph's content from the table's
      // column; a first cell without a leading pipe reaches back to the
      // paragraph's start, so it is cut to the header line.
      int table_col = cmark_node_get_start_column(cmark_node_parent(row));
      long long t0 = std::max<long long>(col - table_col, static_cast<long long>(table_map_.last_line_offset()));
      first = table_map_.byte(t0);
      end = table_map_.byte(table_map_.content_offset(end_line, end_col, false)) + 1;
      block_offset = table_col - 1 + static_cast<int>(t0);
    } else if (row != nullptr && is_named(row, "table_row") && line > 0) {
      // A body row's columns count from the table's column, but its cells
      // were cut from the row's own text after its container prefixes.
      cmark_node* table = cmark_node_parent(row);
      int table_col = table != nullptr ? cmark_node_get_start_column(table) : 1;
      std::size_t index = lines_.index(line);
      std::vector<cmark_node*> chain = container_chain(table);
      std::size_t row_start =
          chain.size() <= MAX_REPLAYED_DEPTH ? replay_.content_start(index, chain).off : lines_.at(line, table_col);
      first = row_start + static_cast<std::size_t>(std::max(0, col - table_col));
      end = row_start + static_cast<std::size_t>(std::max(0, end_col - table_col)) + 1;
      end = std::min(end, lines_.end(index));
    } else if (line > 0) {
      first = lines_.at(line, col);
      end = lines_.after(end_line, end_col);
    } else {
      leaf_.reset();
      return;
    }
    leaf_.begin_cell(std::min(first, text_.size()), std::clamp(end, first, text_.size()), line, block_offset, text_);
  }

  void exit(cmark_node* node) {
    cmark_node_type type = cmark_node_get_type(node);
    if (is_named(node, "table")) split_table_ = false;
    if (type == CMARK_NODE_PARAGRAPH || type == CMARK_NODE_HEADING || is_named(node, "table_cell")) {
      leaf_.reset();
      return;
    }
    if (frames_.empty() || frames_.back().node != node) return;
    Frame f = frames_.back();
    frames_.pop_back();
    RawSpan& span = out_[f.span];
    std::optional<Range> r = frame_range(f, type);
    if (!r) {
      span.valid = false;
      return;
    }
    r->start = std::min(r->start, text_.size());
    r->end = std::clamp(r->end, r->start, text_.size());
    span.start = base_ + r->start;
    span.end = base_ + r->end;
    span.valid = on_markup(span.style, r->start, r->end);
    if (type == CMARK_NODE_LINK || type == CMARK_NODE_IMAGE) {
      // Line breaks after the link's text (in its destination, title or label)
      // don't advance the parser's line count: every line it reports later
      // stands that many lines further on.
      std::size_t tail = std::max({f.has_first ? f.last.end : 0, f.saw_break ? f.after_break : 0, r->start});
      auto breaks = std::count(text_.begin() + static_cast<std::ptrdiff_t>(std::min(tail, r->end)),
                               text_.begin() + static_cast<std::ptrdiff_t>(r->end), '\n');
      for (; breaks > 0; --breaks) leaf_.lag_after(cmark_node_get_end_line(node));
    }
    report(node, *r);
  }

  std::optional<Range> frame_range(const Frame& f, cmark_node_type type) const {
    if (!leaf_.positions(f.node)) return std::nullopt;
    Range reported{leaf_.start_of(f.node), leaf_.end_of(f.node)};
    if (type == CMARK_NODE_EMPH || type == CMARK_NODE_STRONG) {
      std::size_t d = type == CMARK_NODE_STRONG ? 2 : 1;
      if (f.has_first && !f.first_is_break && f.first.start >= d) {
        Range r{f.first.start - d, f.last.end + d};
        char c = r.end <= text_.size() ? text_[r.start] : '\0';
        bool delimited = (c == '*' || c == '_') && r.end >= r.start + 2 * d;
        for (std::size_t i = 0; delimited && i < d; ++i) {
          delimited = text_[r.start + i] == c && text_[r.end - 1 - i] == c;
        }
        if (delimited) return r;
      }
      return reported;
    }
    if (type == CMARK_NODE_LINK || type == CMARK_NODE_IMAGE) {
      std::size_t d = type == CMARK_NODE_IMAGE ? 2 : 1;
      Range r = reported;
      if (f.has_first && !f.first_is_break && f.first.start >= d) {
        std::size_t s = f.first.start - d;
        if (text_[s] == '<' && type == CMARK_NODE_LINK) {
          // An autolink: its one child is the address between the angle brackets.
          return Range{s, std::min(f.last.end + 1, text_.size())};
        }
        bool opener = type == CMARK_NODE_IMAGE ? text_.compare(s, 2, "![") == 0 : text_[s] == '[';
        if (opener) r.start = s;
      } else if (!f.has_first && f.breaks > 0) {
        // Only line breaks inside the brackets: the opener stands that many
        // lines before the closer, whose line the parser reports.
        r.start = leaf_.byte(leaf_.content_offset(cmark_node_get_start_line(f.node) - f.breaks,
                                                  cmark_node_get_start_column(f.node), false));
      } else if (std::optional<std::size_t> s =
                     f.first_is_break && f.has_first ? opener_before(f.first.start, d) : std::nullopt) {
        // The text starts with a line break: the opener ends the line before the
        // first child's.
        r.start = *s;
      } else if (f.first_is_break && f.line_after_break > 1) {
        // The same, when the first child's line has no opener before it: the
        // bracket ends the line before the child's, at the column the parser reported.
        r.start = leaf_.byte(leaf_.content_offset(f.line_after_break - 1, cmark_node_get_start_column(f.node), false));
      }
      return Range{r.start, std::max(r.start, r.end)};
    }
    if (type != CMARK_NODE_CODE && f.has_first && reported.start < text_.size() && text_[reported.start] == '~') {
      // Strikethrough: the start is the opener's, but the end keeps the opener's
      // line; the closing run, as long as the opening one, follows the last child.
      std::size_t d = reported.start + 1 < text_.size() && text_[reported.start + 1] == '~' ? 2 : 1;
      if (!f.first_is_break && f.first.start > reported.start) d = f.first.start - reported.start;
      Range r{reported.start, f.last.end + d};
      if (d <= 2 && r.end <= text_.size() && text_[r.end - 1] == '~' && text_[r.end - d] == '~') return r;
    }
    return Range{reported.start, std::max(reported.start, reported.end)};
  }

  // The "[" (d 1) or "![" (d 2) that ends the line before the one holding `at`,
  // looking back over that line's container prefix, the line break, a trailing
  // backslash and white space.
  std::optional<std::size_t> opener_before(std::size_t at, std::size_t d) const noexcept {
    std::size_t p = std::min(at, text_.size());
    while (p > 0 && (is_space_or_tab(text_[p - 1]) || text_[p - 1] == '>')) --p;
    if (p == 0 || text_[p - 1] != '\n') return std::nullopt;
    --p;
    if (p > 0 && text_[p - 1] == '\r') --p;
    if (p > 0 && text_[p - 1] == '\\') --p;
    while (p > 0 && is_space_or_tab(text_[p - 1])) --p;
    if (p < d) return std::nullopt;
    std::size_t s = p - d;
    bool opener = d == 2 ? text_.compare(s, 2, "![") == 0 : text_[s] == '[';
    if (!opener) return std::nullopt;
    return s;
  }

  // Whether an inline element's range [s, e) lies on its markup and on whole characters.
  bool on_markup(MarkdownStyle style, std::size_t s, std::size_t e) const noexcept {
    auto inside_character = [&](std::size_t at) {
      return at < text_.size() && (static_cast<unsigned char>(text_[at]) & 0xC0) == 0x80;
    };
    return !inside_character(s) && !inside_character(e) && has_delimiters(style, text_.substr(s, e - s));
  }

  void open_frame(cmark_node* node, MarkdownStyle style) {
    out_.push_back(RawSpan{0, 0, style});
    frames_.push_back(Frame{node, out_.size() - 1});
  }

  // Follows the parser's line count over a break: a backslash before the line
  // end leaves it where it was, any other break advances it.
  void line_break(bool hard) {
    std::size_t p = std::min(last_end_, text_.size());
    auto line_end = [&](std::size_t at) { return at < text_.size() && (text_[at] == '\n' || text_[at] == '\r'); };
    auto next_line = [&](std::size_t at) {
      if (at < text_.size() && text_[at] == '\r' && at + 1 < text_.size() && text_[at + 1] == '\n') return at + 2;
      return at + 1;
    };
    while (p < text_.size() && !line_end(p)) ++p;
    last_end_ = next_line(p);
    if (hard && p > 0 && text_[p - 1] == '\\') {
      leaf_.lag_after(last_line_);
    } else {
      ++last_line_;
    }
    // Container prefixes of the next line stand before its text.
    while (last_end_ < text_.size() && (is_space_or_tab(text_[last_end_]) || text_[last_end_] == '>')) ++last_end_;
  }

  // Tells the enclosing element where one of its children lies.
  void report(cmark_node* node, Range r) {
    last_end_ = r.end;
    last_line_ = cmark_node_get_end_line(node);
    if (frames_.empty() || cmark_node_parent(node) != frames_.back().node) return;
    Frame& f = frames_.back();
    if (!f.has_first) {
      f.has_first = true;
      f.first = r;
      if (f.first_is_break) f.line_after_break = cmark_node_get_start_line(node);
    }
    f.last = r;
  }

  // Where the element after `node` starts, or the end of the line holding `from`.
  std::size_t next_start(cmark_node* node, std::size_t from) const noexcept {
    std::size_t line_end = from;
    while (line_end < text_.size() && text_[line_end] != '\n' && text_[line_end] != '\r') ++line_end;
    cmark_node* next = cmark_node_next(node);
    if (next == nullptr) {
      // The last text of emphasis ends before the closing delimiters, whose end
      // the parser has right.
      cmark_node* parent = cmark_node_parent(node);
      cmark_node_type pt = parent != nullptr ? cmark_node_get_type(parent) : CMARK_NODE_NONE;
      if ((pt == CMARK_NODE_EMPH || pt == CMARK_NODE_STRONG) && leaf_.positions(parent)) {
        std::size_t d = pt == CMARK_NODE_STRONG ? 2 : 1;
        std::size_t e = leaf_.end_of(parent);
        if (e >= from + d) return std::min(e - d, line_end);
      }
      return line_end;
    }
    if (!leaf_.positions(next)) return line_end;
    cmark_node_type t = cmark_node_get_type(next);
    if (t == CMARK_NODE_SOFTBREAK || t == CMARK_NODE_LINEBREAK) return line_end;
    // The next element's start can lie past the line or the text: clamp it before
    // reading the bytes in front of it.
    std::size_t s = std::clamp(leaf_.start_of(next), from, line_end);
    if (t == CMARK_NODE_CODE) {
      while (s > from && text_[s - 1] == '`') --s;
    }
    return s;
  }

  void text(cmark_node* node) {
    if (!leaf_.positions(node)) return;
    std::size_t s = std::min(leaf_.start_of(node), text_.size());
    std::size_t e = std::clamp(leaf_.end_of(node), s, text_.size());
    if (cmark_node_get_end_column(node) < cmark_node_get_start_column(node)) {
      // A tilde run that closes no strikethrough ends its (merged) text without
      // an end column: the text then runs to the next element or the line's end.
      e = next_start(node, s);
    }
    // A backtick run that opens no code span becomes text placed just after the
    // run, one character long; merged into its neighbours it moves the merged
    // text's start past the run, or its end one byte too far.
    std::string_view literal = cmark_node_get_literal(node) != nullptr ? cmark_node_get_literal(node) : "";
    bool escaped_tick = s + 1 < text_.size() && text_[s] == '\\' && text_[s + 1] == '`';
    if (literal.starts_with('`') && s < text_.size() && !escaped_tick) {
      std::size_t n = std::min(literal.find_first_not_of('`'), literal.size());
      std::size_t k = 0;
      while (k < n && k < s && text_[s - 1 - k] == '`') ++k;
      if (k == n) s -= n;
    }
    if (literal.ends_with('`') && e >= s + 2 && text_[e - 1] != '`' && text_[e - 2] == '`') --e;
    report(node, Range{s, e});
    if (e == s) return;
    push_item_refs(text_.substr(s, e - s), base_ + s, ids_, out_);
  }

  void code_span(cmark_node* node) {
    if (!leaf_.positions(node)) return;
    bool multiline = cmark_node_get_end_line(node) > cmark_node_get_start_line(node);
    std::size_t s = std::min(leaf_.start_of(node), text_.size());
    std::size_t e = multiline ? leaf_.raw_end_of(node) : leaf_.end_of(node);
    e = std::clamp(e, s, text_.size());
    // The parser's range holds the content only: widen it by the closing run
    // (the one run that is known to be whole) on both sides.
    std::size_t ticks = 0;
    while (e + ticks < text_.size() && text_[e + ticks] == '`') ++ticks;
    std::size_t before = 0;
    while (before < ticks && before < s && text_[s - 1 - before] == '`') ++before;
    if (ticks > 0 && before == ticks) {
      s -= ticks;
      e += ticks;
    }
    if (on_markup(MarkdownStyle::InlineCode, s, e)) push(s, e, MarkdownStyle::InlineCode);
    report(node, Range{s, e});
  }

  void html_inline(cmark_node* node) {
    if (!leaf_.positions(node)) return;
    bool multiline = cmark_node_get_end_line(node) > cmark_node_get_start_line(node);
    std::size_t s = std::min(leaf_.start_of(node), text_.size());
    std::size_t e = multiline ? leaf_.raw_end_of(node) + 1 : leaf_.end_of(node);
    e = std::clamp(e, s, text_.size());
    if (on_markup(MarkdownStyle::Html, s, e)) push(s, e, MarkdownStyle::Html);
    report(node, Range{s, e});
  }

  void list_item(cmark_node* node) {
    Range r = block_range(node);
    std::size_t p = r.start;
    std::size_t marker_end = std::string_view::npos;
    while (p < r.end) {
      std::size_t here = p;
      char32_t c = unicode::next_char(text_, p);
      if (unicode::is_white_space(c)) {
        marker_end = here;
        break;
      }
      if (p <= here) break;
    }
    if (marker_end != std::string_view::npos && marker_end > r.start) {
      push(r.start, marker_end, MarkdownStyle::ListMarker);
    }
    if (!is_named(node, "tasklist")) return;
    // The task box isn't a node: it stands after the marker and its white space.
    std::size_t box = marker_end == std::string_view::npos ? r.end : marker_end;
    while (box < r.end && is_space_or_tab(text_[box])) ++box;
    if (box + 3 <= text_.size() && text_[box] == '[' && text_[box + 2] == ']') {
      // The extension calls an item checked when "[x]" or "[X]" appears anywhere
      // on its first line ("- [ ] like [x]"), so the box's own mark decides.
      char mark = text_[box + 1];
      push(box, box + 3, mark == 'x' || mark == 'X' ? MarkdownStyle::TaskDone : MarkdownStyle::TaskOpen);
    }
  }

  std::string_view text_;
  std::size_t base_;
  Lines lines_;
  PrefixReplay replay_;
  std::vector<RawSpan>& out_;
  MatchData ids_;
  Leaf leaf_;
  Leaf table_map_;
  bool split_table_ = false;
  std::size_t last_end_ = 0;  // end of the inline element seen last, and its reported line
  int last_line_ = 0;
  std::vector<Frame> frames_;
};

std::once_flag EXTENSIONS_REGISTERED;

void parse_into(std::string_view body, std::size_t base, std::vector<RawSpan>& out) {
  std::call_once(EXTENSIONS_REGISTERED, [] { cmark_gfm_core_extensions_ensure_registered(); });
  std::string copy;
  std::string_view input = body;
  if (body.find('\0') != std::string_view::npos) {
    copy.assign(body);
    std::replace(copy.begin(), copy.end(), '\0', NUL_STAND_IN);
    input = copy;
  }
  cmark_parser* parser = cmark_parser_new(CMARK_OPT_SOURCEPOS);
  for (const char* name : {"table", "strikethrough", "tasklist"}) {
    if (cmark_syntax_extension* ext = cmark_find_syntax_extension(name)) {
      cmark_parser_attach_syntax_extension(parser, ext);
    }
  }
  cmark_parser_feed(parser, input.data(), input.size());
  cmark_node* doc = cmark_parser_finish(parser);
  if (doc != nullptr) {
    Mapper mapper(body, base, out);
    mapper.run(doc);
    cmark_node_free(doc);
  }
  cmark_parser_free(parser);
}

// UTF-16 positions of every span end, in one walk over the text.
void fill_utf16(std::string_view text, std::vector<StyleSpan>& spans) {
  std::vector<std::uint32_t> offsets;
  offsets.reserve(spans.size() * 2);
  for (const StyleSpan& s : spans) {
    offsets.push_back(s.start_byte);
    offsets.push_back(s.end_byte);
  }
  std::sort(offsets.begin(), offsets.end());
  offsets.erase(std::unique(offsets.begin(), offsets.end()), offsets.end());
  std::vector<std::uint32_t> units(offsets.size());
  std::size_t next = 0;
  std::uint32_t count = 0;
  for (std::size_t i = 0; i < text.size() && next < offsets.size(); ++i) {
    auto b = static_cast<unsigned char>(text[i]);
    if ((b & 0xC0) == 0x80) continue;  // inside a character
    while (next < offsets.size() && offsets[next] <= i) units[next++] = count;
    count += b >= 0xF0 ? 2 : 1;
  }
  // Offsets left over lie at the end of the text, where the count is the total.
  while (next < offsets.size()) units[next++] = count;
  for (StyleSpan& s : spans) {
    auto at = [&](std::uint32_t b) {
      return units[static_cast<std::size_t>(std::lower_bound(offsets.begin(), offsets.end(), b) - offsets.begin())];
    };
    s.start_utf16 = at(s.start_byte);
    s.end_utf16 = at(s.end_byte);
  }
}

}  // namespace

const SharedPattern& item_id_regex() noexcept {
  static const SharedPattern pattern = compile_pattern(ITEM_ID_PATTERN);
  return pattern;
}

const SharedPattern& list_item_regex() noexcept {
  static const SharedPattern pattern = compile_pattern(LIST_ITEM_PATTERN);
  return pattern;
}

const SharedPattern& checkbox_regex() noexcept {
  static const SharedPattern pattern = compile_pattern(CHECKBOX_PATTERN);
  return pattern;
}

std::vector<StyleSpan> spans(std::string_view text) {
  std::vector<RawSpan> raw;
  std::size_t body_start = 0;
  if (auto block = frontmatter::split(text)) body_start = block->body_start;
  if (body_start != 0) raw.push_back(RawSpan{0, body_start, MarkdownStyle::FrontMatter});
  parse_into(text.substr(body_start), body_start, raw);
  if (body_start != 0) {
    MatchData md(item_id_regex());
    push_item_refs(text.substr(0, body_start), 0, md, raw);
  }
  std::erase_if(raw, [](const RawSpan& s) { return !s.valid; });
  std::stable_sort(raw.begin(), raw.end(), [](const RawSpan& a, const RawSpan& b) {
    if (a.start != b.start) return a.start < b.start;
    return a.end > b.end;
  });
  std::vector<StyleSpan> out;
  out.reserve(raw.size());
  constexpr std::size_t MAX = std::numeric_limits<std::uint32_t>::max();
  for (const RawSpan& s : raw) {
    out.push_back(StyleSpan{static_cast<std::uint32_t>(std::min(s.start, MAX)),
                            static_cast<std::uint32_t>(std::min(s.end, MAX)), 0, 0,
                            static_cast<std::uint8_t>(s.style)});
  }
  fill_utf16(text, out);
  return out;
}

std::optional<std::string> toggle_checkbox(std::string_view line) {
  const SharedPattern& pattern = checkbox_regex();
  MatchData md(pattern);
  if (!md.match(pattern, line, 0)) return std::nullopt;
  std::string out(md.group(line, 1));
  out += '[';
  out += md.group(line, 2) == " " ? 'x' : ' ';
  out += ']';
  out += line.substr(md.end(0));
  return out;
}

std::optional<ListContinuation> list_continuation(std::string_view line) {
  const SharedPattern& pattern = list_item_regex();
  MatchData md(pattern);
  if (!md.match(pattern, line, 0)) return std::nullopt;
  if (unicode::trim(md.group(line, 5)).empty()) return ListContinuation{ListContinuation::EndList, {}};
  std::string prefix(md.group(line, 1));
  std::string_view marker = md.group(line, 2);
  char last = marker.empty() ? '\0' : marker.back();
  if (last == '.' || last == ')') {
    std::string_view digits = marker.substr(0, marker.size() - 1);
    std::uint64_t n = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
    std::uint64_t next = 1;
    // Unreadable digits (too many, or not ASCII) and the one number whose
    // successor doesn't fit all start again at 1.
    if (ec == std::errc() && end == digits.data() + digits.size() && n < std::numeric_limits<std::uint64_t>::max()) {
      next = n + 1;
    }
    prefix += std::to_string(next);
    prefix += last;
  } else {
    prefix += marker;
  }
  prefix += md.group(line, 3);
  if (md.matched(4)) prefix += "[ ] ";
  return ListContinuation{ListContinuation::Continue, std::move(prefix)};
}

}  // namespace highlight
