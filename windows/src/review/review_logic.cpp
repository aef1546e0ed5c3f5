/*
 * Turns a finished run's file diffs and a parallel table of 0/1 decisions into list rows, a
 * plain-text diff, an HTML page and the accepted indexes for each file. The table is built by
 * initial_decisions, edited by set_decision or set_all, and read by position everywhere else, so
 * its shape has to keep matching the files. The page works in both directions: generated script
 * calls restyle its blocks, and a click comes back as JSON for parse_hunk_message. The remaining
 * functions word the result of applying and compute rectangles. No state is kept between calls;
 * the caller owns the files and the table.
 */
#include "windows/src/review/review_logic.h"

#include <algorithm>

#include <fmt/format.h>

#include "core/src/base/jsonio.h"
#include "windows/src/theme/palette.h"

namespace review {
namespace {

// The lines of a whole proposed text: split at "\n", a trailing "\r" removed, and no
// empty last line after a final line break.
std::vector<std::string_view> text_lines(std::string_view text) {
  // The views point into the caller's buffer, so that text must outlive the result. "a\r\nb\n"
  // gives "a" and "b", while "\n" alone gives one empty line.
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    out.push_back(line);
    start = end + 1;
  }
  return out;
}

std::string join(const std::vector<std::string>& parts, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += separator;
    out += parts[i];
  }
  return out;
}

// LIGHT and DARK fill these fields by position, so reordering them means reordering both
// initialisers too.
struct PageColors {
  std::string_view background, text, border, muted, surface, added, removed;
};
constexpr PageColors LIGHT{"#ffffff", "#1b1b1b", "#e0e0e0", "#666666", "#fafafa", "#e6ffec", "#ffebe9"};
constexpr PageColors DARK{"#1e1e1e", "#e6e6e6", "#3a3a3a", "#a0a0a0", "#252526", "#12361f", "#4b1818"};

constexpr std::string_view SCRIPT =
    "function setState(f,h,accepted){"
    "var c=document.getElementById(\"h\"+f+\"_\"+h);if(!c)return;"
    "c.classList.toggle(\"rejected\",!accepted);"
    "var a=c.querySelector('button[data-act=\"accept\"]'),r=c.querySelector('button[data-act=\"reject\"]');"
    "if(a)a.classList.toggle(\"on\",!!accepted);if(r)r.classList.toggle(\"on\",!accepted);}\n"
    "function setAll(accepted){"
    "document.querySelectorAll(\".hunk\").forEach(function(c){"
    "setState(Number(c.dataset.file),Number(c.dataset.hunk),accepted&&!c.classList.contains(\"conflict\"));});}\n"
    "function show(f,h){"
    "var c=document.getElementById(\"h\"+f+\"_\"+h);if(c)c.scrollIntoView({block:\"center\"});}\n"
    "document.addEventListener(\"click\",function(e){"
    "var b=e.target&&e.target.closest?e.target.closest(\"button\"):null;"
    "if(!b||!b.hasAttribute(\"data-act\")||b.disabled)return;"
    "var c=b.closest(\".hunk\");if(!c)return;"
    "window.chrome.webview.postMessage({type:\"hunk\",file:Number(c.dataset.file),hunk:Number(c.dataset.hunk),"
    "accept:b.getAttribute(\"data-act\")===\"accept\"});});\n";

}  // namespace

Decisions initial_decisions(const std::vector<FileDiff>& files) {
  Decisions out;
  out.reserve(files.size());
  for (const FileDiff& f : files) {
    // A file without hunks still gets one slot, which stands for the whole file. Three hunks in an
    // unchanged file start as {1,1,1}; a hunkless file that changed on disk starts as {0}.
    out.emplace_back(std::max<std::size_t>(f.hunks.size(), 1), f.changed_on_disk ? 0 : 1);
  }
  return out;
}

std::vector<Row> list_rows(const std::vector<FileDiff>& files) {
  std::vector<Row> out;
  for (std::size_t f = 0; f < files.size(); ++f) {
    if (files[f].hunks.empty()) {
      // Row (f, 0) points at the single slot initial_decisions reserves for a hunkless file. Files
      // with 2 and 0 hunks give (0,0), (0,1), (1,0).
      out.emplace_back(f, 0);
    } else {
      for (std::size_t h = 0; h < files[f].hunks.size(); ++h) out.emplace_back(f, h);
    }
  }
  return out;
}

// Returns false and leaves the table alone when the position doesn't exist or the file changed on
// disk and can't be accepted. Rejecting such a file still succeeds.
bool set_decision(const std::vector<FileDiff>& files, Decisions& decisions, std::size_t file, std::size_t hunk,
                  bool accept) {
  if (file >= decisions.size() || hunk >= decisions[file].size()) return false;
  if (accept && file < files.size() && files[file].changed_on_disk) return false;
  decisions[file][hunk] = accept ? 1 : 0;
  return true;
}

void set_all(const std::vector<FileDiff>& files, Decisions& decisions, bool accept) {
  for (std::size_t f = 0; f < decisions.size(); ++f) {
    const bool conflict = f < files.size() && files[f].changed_on_disk;
    // The condition groups as (accept && !conflict) ? 1 : 0, so "accept all" writes 0 for files
    // that changed on disk.
    std::fill(decisions[f].begin(), decisions[f].end(), accept && !conflict ? 1 : 0);
  }
}

// Every file gets an entry in the original order, even when nothing in it was accepted. A missing
// decision counts as rejected.
std::vector<shell::ReviewDecision> collect_decisions(const std::vector<FileDiff>& files, const Decisions& decisions) {
  std::vector<shell::ReviewDecision> out;
  for (std::size_t f = 0; f < files.size(); ++f) {
    shell::ReviewDecision d{files[f].path, {}};
    // A named empty vector lets the conditional below bind a reference either way, without copying
    // the decisions.
    const std::vector<std::uint8_t> none;
    const std::vector<std::uint8_t>& mine = f < decisions.size() ? decisions[f] : none;
    if (files[f].hunks.empty()) {
      // With no hunks to name, index 0 in the accepted list means the whole file.
      if (!mine.empty() && mine[0] == 1) d.accepted.push_back(0);
    } else {
      for (std::size_t h = 0; h < files[f].hunks.size(); ++h) {
        // Decisions are looked up by position h, but the hunk's own index field is what gets
        // reported; the two must not be swapped.
        if (h < mine.size() && mine[h] == 1) d.accepted.push_back(files[f].hunks[h].index);
      }
    }
    out.push_back(std::move(d));
  }
  return out;
}

std::vector<ReviewDecision> to_engine(const std::vector<shell::ReviewDecision>& decisions) {
  std::vector<ReviewDecision> out;
  out.reserve(decisions.size());
  for (const auto& d : decisions) out.push_back({d.path, d.accepted});
  return out;
}

std::string note_text(const std::vector<FileDiff>& files) {
  std::vector<std::string> changed;
  for (const FileDiff& f : files) {
    if (f.changed_on_disk) changed.push_back(f.path);
  }
  // One conflicting file is enough to replace the general instructions, so the count further down
  // is reached only when no file changed on disk.
  if (!changed.empty()) {
    return "Changed on disk since the run started, so their changes can't be accepted (run the request again "
           "instead): " +
           join(changed, ", ");
  }
  return fmt::format(
      "{} file(s) with proposed changes. Accept or reject each change, then Apply. Only accepted changes are "
      "written.",
      files.size());
}

RowText row_text(const std::vector<FileDiff>& files, const Decisions& decisions, const Row& row) {
  RowText out;
  // A row past the end yields three empty texts instead of reading out of range.
  if (row.first >= files.size()) return out;
  const FileDiff& f = files[row.first];
  out.file = f.path;
  if (f.is_new) {
    out.change = "New file";
  } else if (row.second < f.hunks.size()) {
    // Positions count from 0 but labels from 1, so row (0,2) reads "Change 3: ...", the same
    // number that diff_text and page_html show.
    out.change = fmt::format("Change {}: {}", row.second + 1, f.hunks[row.second].header);
  }
  // The conflict check comes first, so the stored decision isn't shown for a file that changed on
  // disk.
  if (f.changed_on_disk) {
    out.decision = "Conflict";
  } else {
    const bool accepted = row.first < decisions.size() && row.second < decisions[row.first].size() &&
                          decisions[row.first][row.second] == 1;
    out.decision = accepted ? "Accept" : "Reject";
  }
  return out;
}

std::string diff_text(const std::vector<FileDiff>& files) {
  std::string out;
  for (const FileDiff& f : files) {
    out += "=== " + f.path + (f.is_new ? " (new file)" : "") + "\r\n";
    if (f.is_new) {
      // A new file is shown as its whole proposed text with every line marked as added. text_lines
      // has already removed the line breaks, so each line ends in exactly one "\r\n" whatever the
      // source used.
      for (std::string_view line : text_lines(f.proposed)) {
        out += '+';
        out += line;
        out += "\r\n";
      }
    } else {
      for (std::size_t h = 0; h < f.hunks.size(); ++h) {
        out += fmt::format("--- Change {}: {}\r\n", h + 1, f.hunks[h].header);
        for (const DiffLine& line : f.hunks[h].lines) {
          out += line.tag;
          out += line.text;
          out += "\r\n";
        }
      }
    }
    out += "\r\n";
  }
  return out;
}

// ---------------------------------------------------------------- the page

std::string html_escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // One pass over the input keeps the inserted entities from being escaped again: "a<b&c" becomes
  // "a&lt;b&amp;c". Going byte by byte suits UTF-8, whose multi-byte characters contain no ASCII
  // bytes.
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// The "on" class marks the current choice, and setState later toggles the same class. Only Accept
// is disabled on a conflict; Reject stays clickable.
std::string hunk_buttons_html(std::uint8_t decision, bool changed_on_disk) {
  return fmt::format(
      "<span><button data-act=\"accept\" class=\"{}\"{}>Accept</button><button data-act=\"reject\" "
      "class=\"{}\">Reject</button></span>",
      decision == 1 ? "on" : "",
      changed_on_disk ? " disabled title=\"This file changed on disk during the run. Run the request again.\"" : "",
      decision == 0 ? "on" : "");
}

std::string page_style(bool dark) {
  const PageColors& c = dark ? DARK : LIGHT;
  // Doubled braces come out as single CSS braces, and {0} to {6} refer to the arguments by
  // position, so a colour can be used several times. Inserting an argument anywhere but at the end
  // shifts these numbers.
  return fmt::format(
      "body{{background:{0};color:{1};font:13px \"Segoe UI Variable Text\",\"Segoe UI\",sans-serif;margin:12px}}\n"
      "h2{{font-size:14px;margin:18px 0 8px}}\n"
      ".badge{{font-size:11px;font-weight:600;padding:1px 6px;border-radius:8px;background:{2};color:{3}}}\n"
      ".badge.warn{{background:#f2994a;color:#000}}\n"
      ".hunk{{border:1px solid {2};border-radius:6px;margin:0 0 12px;background:{4};overflow:hidden}}\n"
      ".hunk.rejected{{opacity:.5}}\n"
      ".hunk.rejected pre{{text-decoration:line-through}}\n"
      ".hh{{display:flex;justify-content:space-between;align-items:center;padding:6px 10px;border-bottom:1px solid "
      "{2};color:{3};font-family:Consolas, monospace;font-size:12px}}\n"
      "pre{{margin:0;padding:6px 0;font:12px \"Cascadia Mono\", Consolas, monospace;white-space:pre-wrap}}\n"
      "pre span{{display:block;padding:0 10px}}\n"
      ".add{{background:{5}}}\n"
      ".del{{background:{6}}}\n"
      ".ctx{{color:{3}}}\n"
      "button{{font:inherit;font-family:\"Segoe UI\", sans-serif;font-size:12px;margin-left:6px;padding:3px "
      "10px;border-radius:4px;border:1px solid {2};background:{0};color:{1};cursor:pointer}}\n"
      "button.on{{border-color:#1c8c8c;background:#1c8c8c;color:#fff}}\n"
      "button:disabled{{opacity:.4;cursor:default}}\n",
      c.background, c.text, c.border, c.muted, c.surface, c.added, c.removed);
}

std::string_view page_script() {
  return SCRIPT;
}

std::string page_html(const std::vector<FileDiff>& files, const Decisions& decisions, bool dark) {
  std::string body;
  for (std::size_t f = 0; f < files.size(); ++f) {
    const FileDiff& file = files[f];
    // A file or hunk without an entry in the table is drawn as rejected, the same reading
    // collect_decisions uses.
    const auto decision = [&](std::size_t h) -> std::uint8_t {
      return f < decisions.size() && h < decisions[f].size() ? decisions[f][h] : 0;
    };
    body += fmt::format("<h2>{}{}{}</h2>", html_escape(file.path),
                        file.is_new ? " <span class=\"badge\">new file</span>" : "",
                        file.changed_on_disk ? " <span class=\"badge warn\">changed on disk</span>" : "");
    const char* conflict = file.changed_on_disk ? " conflict" : "";
    // The whole-file block uses hunk number 0, so its clicks reach the first decision slot.
    if (file.is_new || file.hunks.empty()) {
      body += fmt::format(
          "<div class=\"hunk{}{}\" id=\"h{}_0\" data-file=\"{}\" data-hunk=\"0\"><div class=\"hh\"><span>Whole "
          "file</span>{}</div><pre>",
          decision(0) == 0 ? " rejected" : "", conflict, f, f, hunk_buttons_html(decision(0), file.changed_on_disk));
      for (std::string_view line : text_lines(file.proposed)) {
        body += "<span class=\"add\">+" + html_escape(line) + "</span>\n";
      }
      body += "</pre></div>";
      continue;
    }
    for (std::size_t h = 0; h < file.hunks.size(); ++h) {
      // The id and data attributes keep positions counted from 0 while the label adds 1: the first
      // hunk of the third file has id "h2_0" and reads "Change 1".
      body += fmt::format(
          "<div class=\"hunk{}{}\" id=\"h{}_{}\" data-file=\"{}\" data-hunk=\"{}\"><div class=\"hh\"><span>Change {} "
          "\u00b7 {}</span>{}</div><pre>",
          decision(h) == 0 ? " rejected" : "", conflict, f, h, f, h, h + 1, html_escape(file.hunks[h].header),
          hunk_buttons_html(decision(h), file.changed_on_disk));
      for (const DiffLine& line : file.hunks[h].lines) {
        // Any tag other than '+' or '-' is styled as context.
        const char* cls = line.tag == '+' ? "add" : line.tag == '-' ? "del" : "ctx";
        body += fmt::format("<span class=\"{}\">{}{}</span>\n", cls, html_escape(std::string_view(&line.tag, 1)),
                            html_escape(line.text));
      }
      body += "</pre></div>";
    }
  }
  return "<!doctype html><html><head><meta charset=\"utf-8\"><style>" + page_style(dark) + "</style></head><body>" +
         body + "\n<script>" + std::string(SCRIPT) + "</script></body></html>";
}

// The arguments must be the positions used in the block ids; (1, 0, false) gives
// "setState(1,0,false);". An id that isn't on the page makes the call do nothing.
std::string set_state_script(std::size_t file, std::size_t hunk, bool accept) {
  return fmt::format("setState({},{},{});", file, hunk, accept ? "true" : "false");
}
std::string set_all_script(bool accept) {
  return fmt::format("setAll({});", accept ? "true" : "false");
}
std::string show_script(std::size_t file, std::size_t hunk) {
  return fmt::format("show({},{});", file, hunk);
}

// Accepts only an object whose four members have the expected kinds:
// {"type":"hunk","file":0,"hunk":2,"accept":true} gives {0, 2, true}. The numbers aren't compared
// with the files here; set_decision does the range check.
std::optional<HunkMessage> parse_hunk_message(std::string_view json) {
  auto node = jsonio::parse_strict(json);
  if (!node || node->kind != jsonio::Node::Kind::Object) return std::nullopt;
  // Returns a pointer into the parsed node, or null for an absent key, which is why each check
  // below tests for null before reading the kind.
  const auto member = [&](std::string_view key) -> const jsonio::Node* {
    for (const auto& m : node->members) {
      if (m.key == key) return &m.value;
    }
    return nullptr;
  };
  const jsonio::Node* type = member("type");
  const jsonio::Node* file = member("file");
  const jsonio::Node* hunk = member("hunk");
  const jsonio::Node* accept = member("accept");
  if (type == nullptr || type->kind != jsonio::Node::Kind::String || type->text != "hunk") return std::nullopt;
  if (file == nullptr || file->kind != jsonio::Node::Kind::Unsigned) return std::nullopt;
  if (hunk == nullptr || hunk->kind != jsonio::Node::Kind::Unsigned) return std::nullopt;
  if (accept == nullptr || accept->kind != jsonio::Node::Kind::Bool) return std::nullopt;
  return HunkMessage{static_cast<std::size_t>(file->unsigned_), static_cast<std::size_t>(hunk->unsigned_),
                     accept->boolean};
}

// ---------------------------------------------------------------- after applying

std::string summary_text(const AcceptOutcome& outcome) {
  // Empty groups are left out: two written and one rejected give "Wrote 2 files, refused 1." Files
  // that changed on disk aren't counted here, as they have their own notice.
  std::vector<std::string> parts;
  const auto plural = [](std::size_t n) { return n == 1 ? "" : "s"; };
  if (!outcome.written.empty()) {
    parts.push_back(fmt::format("Wrote {} file{}", outcome.written.size(), plural(outcome.written.size())));
  }
  if (!outcome.created.empty()) {
    parts.push_back(fmt::format("created {} item{}", outcome.created.size(), plural(outcome.created.size())));
  }
  if (!outcome.unchanged.empty()) parts.push_back(fmt::format("skipped {}", outcome.unchanged.size()));
  if (!outcome.rejected.empty()) parts.push_back(fmt::format("refused {}", outcome.rejected.size()));
  if (parts.empty()) return "No changes written.";
  return join(parts, ", ") + ".";
}

std::vector<std::string> refused_notices(const AcceptOutcome& outcome) {
  std::vector<std::string> out;
  for (const auto& [path, message] : outcome.rejected) out.push_back(fmt::format("Not written: {}. {}", path, message));
  return out;
}

std::optional<std::string> changed_on_disk_notice(const AcceptOutcome& outcome) {
  if (outcome.changed_on_disk.empty()) return std::nullopt;
  return fmt::format(
      "Not written because they changed on disk during the run: {}. Run the request again to start from the new text.",
      join(outcome.changed_on_disk, ", "));
}

// Uses the same list as changed_on_disk_notice, but one path per line and worded as a question. No
// value means there is nothing to ask.
std::optional<std::string> changed_on_disk_question(const AcceptOutcome& outcome) {
  if (outcome.changed_on_disk.empty()) return std::nullopt;
  return fmt::format(
      "These files changed on disk after the assistant started, so they weren't written:\n\n{}\n\nRun the assistant "
      "again on the current text?",
      join(outcome.changed_on_disk, "\n"));
}

std::string accept_error_text(const AcceptFailure& failure) {
  // When writing stopped partway, the files already written are listed after the error, so the
  // message shows what did reach the disk.
  if (failure.so_far.written.empty()) return failure.error.text;
  return fmt::format("{}\n\nWritten before this: {}.", failure.error.text, join(failure.so_far.written, ", "));
}

// ---------------------------------------------------------------- layout

WindowLayout layout_window(int width, int height, std::uint32_t dpi) {
  // Only the fixed sizes go through this scaling; width and height are used as they come and must
  // already be in device pixels.
  const auto s = [dpi](int px) { return theme::scale_for_dpi(px, dpi); };
  const int W = width;
  const int H = height;
  const int m = s(10);
  WindowLayout out;
  out.note = {m, m, W - 2 * m, s(36)};
  const int T = m + s(40);
  const int B = H - s(48);
  // The list takes its fixed width or half the window, whichever is smaller, and the diff gets the
  // rest. If scaling leaves sizes as they are, a 1000 by 700 window has the list at x 10, 420
  // wide, and the diff at x 438, 552 wide.
  const int LW = std::min(s(420), W / 2);
  out.list = {m, T, LW, B - T};
  const int X = m + LW + s(8);
  out.diff = {X, T, W - m - X, B - T};
  const int y = H - s(40);
  for (int i = 0; i < 4; ++i) out.buttons[static_cast<std::size_t>(i)] = {m + i * (s(104) + s(8)), y, s(104), s(30)};
  // The last two buttons are measured from the right edge, so they follow it on resize while the
  // first four stay at the left. With the same 1000 pixels they start at 900 and 802.
  out.buttons[5] = {W - m - s(90), y, s(90), s(30)};
  out.buttons[4] = {W - m - s(90) - s(8) - s(90), y, s(90), s(30)};
  return out;
}

Box centred_on(const Box& owner, int width, int height) {
  // A window larger than its owner gets a negative offset and sticks out on both sides: width 1000
  // over an owner 800 wide at x 100 starts at x 0.
  return {owner.x + (owner.width - width) / 2, owner.y + (owner.height - height) / 2, width, height};
}

}  // namespace review
