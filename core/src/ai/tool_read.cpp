// The reading tools: list_dir, read_file and search.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <set>

#include "core/src/ai/tool_paths.h"
#include "core/src/ai/tool_regex.h"
#include "core/src/ai/tools.h"
#include "core/src/base/unicode.h"
#include "core/src/base/util.h"
#include "core/src/os/os.h"
#include "core/src/walk/ignore.h"
#include "core/src/walk/walker.h"

namespace tools {

namespace {

using nlohmann::json;

std::string in_quotes(std::string_view text) {
  return "\u201C" + std::string(text) + "\u201D";
}

// Falls back to the root as given, the same choice display_path makes, so that the path resolved
// under this root and the root it is later made relative to agree.
std::filesystem::path canonical_root(const ToolContext& context) {
  return os::canonical(context.root).value_or(context.root);
}

// A non-negative JSON integer; none for anything else (negative, fractional, text).
std::optional<std::uint64_t> non_negative_integer(const json& arguments, std::string_view key) {
  if (!arguments.is_object()) return std::nullopt;
  auto found = arguments.find(key);
  if (found == arguments.end()) return std::nullopt;
  // Unsigned comes first because is_number_integer is true for unsigned values too, and one above
  // INT64_MAX would turn negative when read as int64_t.
  if (found->is_number_unsigned()) return found->get<std::uint64_t>();
  if (found->is_number_integer()) {
    const auto value = found->get<std::int64_t>();
    if (value >= 0) return static_cast<std::uint64_t>(value);
  }
  return std::nullopt;
}

// Cuts bytes into lines at line feeds as they arrive (a CR before the LF dropped, a
// last line without LF counted, none after a final LF) and keeps only the lines of
// one range, so that a huge file costs no more memory than the lines asked for.
class LineRange {
 public:
  LineRange(std::uint64_t first, std::uint64_t count)
      : first_(first), end_(first > UINT64_MAX - count ? UINT64_MAX : first + count) {}

  // Chunks may break a line anywhere. Feeding "ab\ncd" and then "e\n" yields "ab" at once, holds
  // "cd" in pending_ and completes it to "cde" with the second chunk.
  void feed(std::string_view bytes) {
    std::size_t start = 0;
    while (start < bytes.size()) {
      const std::size_t lf = bytes.find('\n', start);
      const std::size_t stop = lf == std::string_view::npos ? bytes.size() : lf;
      if (wanted()) pending_.append(bytes.substr(start, stop - start));
      // Set for lines outside the range too, so that finish() counts a last line without a line
      // feed even though its bytes weren't kept.
      open_ = true;
      if (lf == std::string_view::npos) break;
      end_line(true);
      start = lf + 1;
    }
  }

  // Must run once after the last feed() and before line_count() is read. "a\nb" counts two lines
  // only through this call; "a\n" stays at one and empty input at none.
  void finish() {
    if (open_) end_line(false);
  }

  [[nodiscard]] std::uint64_t line_count() const noexcept { return count_; }
  [[nodiscard]] const std::vector<std::string>& lines() const noexcept { return lines_; }

 private:
  // Whether the line being read now is one of those asked for.
  [[nodiscard]] bool wanted() const noexcept { return count_ + 1 >= first_ && count_ + 1 < end_; }

  void end_line(bool by_line_feed) {
    if (wanted()) {
      // The CR is looked for only when the line ends, because the CR and its LF can arrive in
      // different chunks. A last line without a line feed keeps its CR.
      if (by_line_feed && !pending_.empty() && pending_.back() == '\r') pending_.pop_back();
      // Converted as a whole line: a chunk may end inside a multi-byte character, and converting
      // piece by piece would damage it.
      lines_.push_back(unicode::to_valid_utf8(pending_));
    }
    pending_.clear();
    open_ = false;
    // Comes last, since wanted() above still needs the number of the line being closed.
    ++count_;
  }

  std::uint64_t first_;
  std::uint64_t end_;
  // Lines finished so far, in the range or not; the line being read is number count_ + 1.
  std::uint64_t count_ = 0;
  bool open_ = false;
  // Bytes of the current line, filled only while wanted() holds, so skipped lines take no memory.
  std::string pending_;
  std::vector<std::string> lines_;
};

// Right-aligned to five columns: 42 gets three spaces in front, while 123456 is left at its full
// width.
std::string line_number(std::uint64_t n) {
  std::string digits = std::to_string(n);
  if (digits.size() < 5) digits.insert(0, 5 - digits.size(), ' ');
  return digits;
}

bool has_nul(std::string_view bytes) {
  return std::memchr(bytes.data(), '\0', std::min(bytes.size(), BINARY_SNIFF_BYTES)) != nullptr;
}

// The first `count` characters (Unicode scalar values) of valid UTF-8 text.
std::string_view first_chars(std::string_view text, std::size_t count) {
  std::size_t pos = 0;
  // pos moves by whole characters, so the cut can't split a UTF-8 sequence; a shorter text comes
  // back whole.
  for (std::size_t k = 0; k < count && pos < text.size(); ++k) (void)unicode::next_char(text, pos);
  return text.substr(0, pos);
}

}  // namespace

namespace arms {

// Merges two sources into one listing: the entries the walk finds on disk, then the staged files
// that would be new there. Both are gathered as finished display lines and sorted together.
ToolOutcome list_dir(ToolContext& context, const json& arguments) {
  const std::string path = str_arg(arguments, "path").value_or("");
  const std::filesystem::path root = canonical_root(context);
  auto resolved = resolve_tool_path(root, path);
  if (!resolved) return failure(resolved.error().text);
  const std::string display = display_path(root, *resolved);
  // Tests the path as resolved, not as the argument spelled it, so a detour through other folders
  // gets the same answer.
  if (is_in_git_dir(display)) return failure(git_dir_refusal(path));
  if (!os::is_dir(*resolved)) return failure(in_quotes(path) + " isn't a folder.");

  std::vector<std::string> lines;
  std::set<std::string, std::less<>> names;
  auto walked = walk::walk(root, *resolved, false, [&](const walk::Entry& entry) {
    if (entry.kind == os::EntryKind::Dir)
      lines.push_back(entry.name + "/");
    else
      lines.push_back(entry.name + " (" + std::to_string(os::entry_size(entry.path).value_or(0)) + " bytes)");
    names.insert(entry.name);
    return walk::Next::Go;
  });
  // The folder exists but can't be listed: saying "(empty)" would be false.
  if (!walked) return failure("Couldn't list " + in_quotes(path) + ": " + os::describe(walked.error()));

  // Proposed new files show where they will appear, each first part once, and not
  // at all beside an entry of the same name.
  const std::string prefix = display.empty() ? std::string() : display + "/";
  for (const auto& [key, file] : context.staging) {
    // An entry with a base isn't a new file and is left to the walk. The slash at the end of
    // prefix keeps "docs2/x.md" out of a listing of "docs".
    if (file.base || !key.starts_with(prefix)) continue;
    const std::string_view rest = std::string_view(key).substr(prefix.size());
    if (rest.empty()) continue;
    const std::size_t slash = rest.find('/');
    // Under "docs/", the key "docs/a/b.md" gives the part "a", shown as "a/ (proposed)";
    // "docs/c.md" has no further slash, so substr takes the whole rest, "c.md".
    const std::string part(rest.substr(0, slash));
    // The insert both tests and records the name, so a second staged file under the same new
    // folder adds no second line.
    if (!names.insert(part).second) continue;
    lines.push_back(part + (slash == std::string_view::npos ? " (proposed)" : "/ (proposed)"));
  }

  // Sorts by bytes, so "Zeta/" comes before "alpha/", and proposed entries fall among those on
  // disk.
  std::stable_sort(lines.begin(), lines.end());
  if (lines.empty()) return ToolOutcome::Reply{"(empty)", {}};
  std::string text;
  for (const std::string& line : lines) {
    if (!text.empty()) text += '\n';
    text += line;
  }
  return ToolOutcome::Reply{std::move(text), {}};
}

// Staged text takes precedence over the disk, so the model reads back its own proposals. Either
// source goes through the same LineRange, which gives both the same line rules and numbering.
ToolOutcome read_file(ToolContext& context, const json& arguments) {
  const std::string path = str_arg(arguments, "path").value_or("");
  // Unusable numbers fall back instead of failing: a missing, negative or fractional offset
  // becomes 1 and such a limit 2000, while a zero in either becomes 1.
  std::uint64_t offset = non_negative_integer(arguments, "offset").value_or(1);
  if (offset == 0) offset = 1;
  std::uint64_t limit = non_negative_integer(arguments, "limit").value_or(READ_MAX_LINES);
  if (limit == 0) limit = 1;
  if (limit > READ_MAX_LINES) limit = READ_MAX_LINES;

  const std::filesystem::path root = canonical_root(context);
  auto resolved = resolve_tool_path(root, path);
  if (!resolved) return failure(resolved.error().text);
  const std::string display = display_path(root, *resolved);
  if (is_in_git_dir(display)) return failure(git_dir_refusal(path));

  LineRange range(offset, limit);
  // Looked up before any test of the disk, because a proposed new file may not exist there yet.
  // The key is the display path, not the argument.
  if (auto staged = context.staging.find(display); staged != context.staging.end()) {
    range.feed(staged->second.proposed);
  } else {
    // Folders are tested first for the more helpful message. A missing path passes both this test
    // and the next, and read_stream then reports the error.
    if (os::is_dir(*resolved)) return failure(in_quotes(path) + " is a folder; use list_dir.");
    // A pipe or a device would block the read (and the conversation) until someone writes.
    if (os::exists_followed(*resolved) && !os::is_file(*resolved))
      return failure("Couldn't read " + in_quotes(path) + ": it isn't a regular file.");
    // Bytes of the earlier chunks, so the NUL test covers the first 8000 bytes of the file however
    // it is cut: after a chunk of 5000, only 3000 of the next are tested.
    std::size_t seen = 0;
    bool binary = false;
    auto read = os::read_stream(*resolved, 65536, [&](std::string_view chunk) {
      if (seen < BINARY_SNIFF_BYTES && has_nul(chunk.substr(0, BINARY_SNIFF_BYTES - seen))) {
        binary = true;
        return false;
      }
      seen += chunk.size();
      range.feed(chunk);
      return true;
    });
    if (!read) return failure("Couldn't read " + in_quotes(path) + ": " + os::describe(read.error()));
    if (binary) return failure(in_quotes(path) + " is a binary file.");
  }
  range.finish();

  // Counts the whole file, not just the lines kept, since feeding goes on past the range; the
  // closing note needs this total.
  const std::uint64_t total = range.line_count();
  if (offset > total && offset > 1) return failure(in_quotes(path) + " has only " + std::to_string(total) + " lines.");
  // The sum can't overflow: offset is 1 or at most total here. With 4500 lines, offset 1 and limit
  // 2000, last is 2000 and the note offers offset 2001. For an empty file last and total are both
  // 0, so no note follows.
  const std::uint64_t last = std::min(offset + limit - 1, total);
  std::string text;
  std::uint64_t number = offset;
  for (const std::string& line : range.lines()) {
    text += line_number(number++);
    text += '\t';
    text += line;
    text += '\n';
  }
  if (last < total)
    text += "[Lines " + std::to_string(offset) + "\u2013" + std::to_string(last) + " of " + std::to_string(total) +
            ". Read on with offset " + std::to_string(last + 1) + ".]\n";
  return ToolOutcome::Reply{std::move(text), {}};
}

ToolOutcome search(ToolContext& context, const json& arguments) {
  return search_within(context, arguments, SEARCH_TIME_LIMIT_MS);
}

// Checks all arguments before starting the clock, then searches one file or walks a folder.
// search_file reports through results, failed and out_of_time; its return value only says whether
// to go on.
ToolOutcome search_within(ToolContext& context, const json& arguments, std::uint32_t time_limit_ms) {
  auto regex = SearchRegex::compile(str_arg(arguments, "pattern").value_or(""));
  if (!regex) return failure("Invalid regex: " + regex.error());

  const std::string path = str_arg(arguments, "path").value_or("");
  const std::filesystem::path root = canonical_root(context);
  auto resolved = resolve_tool_path(root, path);
  if (!resolved) return failure(resolved.error().text);
  const std::string display = display_path(root, *resolved);
  if (is_in_git_dir(display)) return failure(git_dir_refusal(path));

  std::optional<ignore::Rule> filter;
  if (auto glob_text = str_arg(arguments, "glob"); glob_text && !glob_text->empty()) {
    // The result has two levels: the outer one holds a parse error, the inner one is empty when
    // the text yields no rule. Both must be ruled out before the double dereference below.
    auto rule = ignore::parse_line(*glob_text, false);
    if (!rule) return failure("Invalid glob: " + rule.error());
    if (!*rule) return failure("Invalid glob: it names no files");
    filter = std::move(**rule);
  }

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(time_limit_ms);
  std::vector<std::string> results;
  std::optional<std::string> failed;
  bool out_of_time = false;

  // Searches one file; false when the search ends (200 results, a limit, the clock).
  auto search_file = [&](const std::filesystem::path& file, const std::string& shown) {
    if (std::chrono::steady_clock::now() >= deadline) {
      out_of_time = true;
      return false;
    }
    // The size test avoids reading big files at all; reading one byte past the cap then catches a
    // file that has grown since. Files that are too big, unreadable or binary are passed over
    // without a message.
    const auto size = os::entry_size(file);
    if (!size || *size > SEARCH_MAX_FILE_BYTES) return true;
    auto bytes = os::read_prefix(file, SEARCH_MAX_FILE_BYTES + 1);
    if (!bytes || bytes->size() > SEARCH_MAX_FILE_BYTES || has_nul(*bytes)) return true;
    // Must happen before matching: SearchRegex::find tells PCRE2 to skip its UTF-8 check, so
    // invalid bytes must not reach it.
    const std::string text = unicode::to_valid_utf8(*bytes);
    bytes->clear();
    std::uint64_t number = 0;
    std::size_t start = 0;
    while (start < text.size()) {
      std::size_t lf = text.find('\n', start);
      const bool by_line_feed = lf != std::string::npos;
      if (!by_line_feed) lf = text.size();
      std::string_view line = std::string_view(text).substr(start, lf - start);
      // The same CR rule as LineRange, so a line number found here can be used as an offset for
      // read_file.
      if (by_line_feed && !line.empty() && line.back() == '\r') line.remove_suffix(1);
      // For a last line without a line feed this is text.size() + 1, which ends the loop.
      start = lf + 1;
      ++number;
      if ((number & 1023) == 0 && std::chrono::steady_clock::now() >= deadline) {
        out_of_time = true;
        return false;
      }
      auto found = regex->find(line);
      if (!found) {
        failed = std::move(found.error());
        return false;
      }
      if (!*found) continue;
      // Only the shown text is cut to 300 characters; the match ran on the full line and may lie
      // beyond the cut.
      results.push_back(shown + ":" + std::to_string(number) + ": " +
                        std::string(first_chars(line, SEARCH_LINE_CHARS)));
      if (results.size() == SEARCH_MAX_RESULTS) {
        results.push_back("[Stopped at " + std::to_string(SEARCH_MAX_RESULTS) +
                          " matches. Narrow the search with path or glob.]");
        return false;
      }
    }
    return true;
  };

  if (os::is_file(*resolved)) {
    // A path that names a file searches that file alone.
    (void)search_file(*resolved, display);
  } else {
    const std::string prefix = display.empty() ? std::string() : display + "/";
    // Whether a folder on the way down matched the glob, by depth.
    std::vector<bool> matched_above{false};
    auto walked = walk::walk(root, *resolved, true, [&](const walk::Entry& entry) {
      if (std::chrono::steady_clock::now() >= deadline) {
        out_of_time = true;
        return walk::Next::Stop;
      }
      const bool is_dir = entry.kind == os::EntryKind::Dir;
      // Depth 1 is a direct child, whose parent slot 0 is false. Folders come before their
      // contents, so the slot is already set: with glob "src", folder src sets slot 1, and
      // src/a.cpp at depth 2 reads it and is searched.
      const bool inherited = matched_above[entry.depth - 1];
      bool wanted = true;
      if (filter) {
        // entry.rel starts at the folder searched, not at the repository root, so the glob is
        // tested against the path from there.
        const bool here = ignore::rule_matches(*filter, entry.rel, entry.name, is_dir);
        if (filter->negated) {
          // "!glob" leaves out what it matches, and a matching folder with everything in it.
          if (here) return walk::Next::Skip;
        } else {
          wanted = here || inherited;
        }
        if (is_dir) {
          // Sizing to this depth drops slots left by deeper folders of an earlier branch and makes
          // room for this one.
          matched_above.resize(entry.depth + 1);
          matched_above[entry.depth] = !filter->negated && (here || inherited);
        }
      } else if (is_dir) {
        // Needed without a glob as well, since the lookup of the parent's slot runs for every
        // entry and would otherwise go out of bounds.
        matched_above.resize(entry.depth + 1);
      }
      // Folders are entered even when the glob doesn't match them; otherwise "*.rs" would find
      // nothing below the first level.
      if (is_dir || entry.kind != os::EntryKind::File || !wanted) return walk::Next::Go;
      return search_file(entry.path, prefix + entry.rel) ? walk::Next::Go : walk::Next::Stop;
    });
    if (!walked) return failure("Couldn't read " + in_quotes(path) + ": " + os::describe(walked.error()));
  }

  // An engine error replaces the matches found so far, whereas running out of time keeps them and
  // adds a notice, which also prevents a false "No matches."
  if (failed) return failure(*failed);
  if (out_of_time)
    results.push_back("[Stopped after " + std::to_string(time_limit_ms / 1000) +
                      " seconds. Narrow the search with path or glob.]");
  if (results.empty()) return ToolOutcome::Reply{"No matches.", {}};
  std::string text;
  for (const std::string& line : results) {
    if (!text.empty()) text += '\n';
    text += line;
  }
  return ToolOutcome::Reply{std::move(text), {}};
}

}  // namespace arms

}  // namespace tools
