// The review window's rules without the window system: the decisions per hunk and what
// changes them, the list's rows and texts, the note, the plain-text diff, the page in the
// web view (its HTML, style and scripts, built from escaped text only), the page's one
// message, the summary and notices after applying, and the window's layout.
//
// A file that changed on disk since it was staged can never be accepted here: its
// decisions start at 0 and every accept of it is refused, so neither the list nor the
// page can hand it to the writer.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/src/ai/accept.h"
#include "core/src/ai/staging.h"
#include "windows/src/shell/ui_event.h"

namespace review {

// Per file, one decision per hunk (1 accept, 0 reject); a file without hunks has one.
using Decisions = std::vector<std::vector<std::uint8_t>>;

// One list row: (file index, hunk index); a file without hunks has hunk index 0.
using Row = std::pair<std::size_t, std::size_t>;

[[nodiscard]] Decisions initial_decisions(const std::vector<FileDiff>& files);
[[nodiscard]] std::vector<Row> list_rows(const std::vector<FileDiff>& files);

// Records one decision. False when nothing was recorded: an accept of a file that
// changed on disk, or indexes outside the decisions.
bool set_decision(const std::vector<FileDiff>& files, Decisions& decisions, std::size_t file, std::size_t hunk,
                  bool accept);
// Accept All (files changed on disk stay 0) or Reject All.
void set_all(const std::vector<FileDiff>& files, Decisions& decisions, bool accept);

// One decision per file, in order, for Apply.
[[nodiscard]] std::vector<shell::ReviewDecision> collect_decisions(const std::vector<FileDiff>& files,
                                                                   const Decisions& decisions);
// The same in the engine's record.
[[nodiscard]] std::vector<ReviewDecision> to_engine(const std::vector<shell::ReviewDecision>& decisions);

// The note above the list.
[[nodiscard]] std::string note_text(const std::vector<FileDiff>& files);

// The three cells of a list row.
struct RowText {
  std::string file;
  std::string change;
  std::string decision;
  friend bool operator==(const RowText&, const RowText&) = default;
};
[[nodiscard]] RowText row_text(const std::vector<FileDiff>& files, const Decisions& decisions, const Row& row);

// The whole review as plain text with "\r\n" line ends, for the window without a page.
[[nodiscard]] std::string diff_text(const std::vector<FileDiff>& files);

// ---------------------------------------------------------------- the page

// Every "&", then "<", ">" and the double quote as entities; apostrophes stay.
[[nodiscard]] std::string html_escape(std::string_view text);
// A card's two buttons; only Accept is ever disabled (a file changed on disk).
[[nodiscard]] std::string hunk_buttons_html(std::uint8_t decision, bool changed_on_disk);
[[nodiscard]] std::string page_style(bool dark);
[[nodiscard]] std::string_view page_script();
[[nodiscard]] std::string page_html(const std::vector<FileDiff>& files, const Decisions& decisions, bool dark);

[[nodiscard]] std::string set_state_script(std::size_t file, std::size_t hunk, bool accept);
[[nodiscard]] std::string set_all_script(bool accept);
[[nodiscard]] std::string show_script(std::size_t file, std::size_t hunk);

// The page's message: {"type":"hunk","file":n,"hunk":n,"accept":bool}; anything else is none.
struct HunkMessage {
  std::size_t file = 0;
  std::size_t hunk = 0;
  bool accept = false;
  friend bool operator==(const HunkMessage&, const HunkMessage&) = default;
};
[[nodiscard]] std::optional<HunkMessage> parse_hunk_message(std::string_view json);

// ---------------------------------------------------------------- after applying

// "Wrote 2 files, created 1 item, skipped 1." or "No changes written.".
[[nodiscard]] std::string summary_text(const AcceptOutcome& outcome);
// "Not written: {path}. {message}" per refused file.
[[nodiscard]] std::vector<std::string> refused_notices(const AcceptOutcome& outcome);
// The notice and the question about files that changed on disk; none when there are none.
[[nodiscard]] std::optional<std::string> changed_on_disk_notice(const AcceptOutcome& outcome);
[[nodiscard]] std::optional<std::string> changed_on_disk_question(const AcceptOutcome& outcome);
// The warning when writing stopped part-way: the error, and the files already written.
[[nodiscard]] std::string accept_error_text(const AcceptFailure& failure);

// ---------------------------------------------------------------- layout

struct Box {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  friend constexpr bool operator==(const Box&, const Box&) = default;
};

struct WindowLayout {
  Box note;
  Box list;
  Box diff;                    // the plain text, or the page
  std::array<Box, 6> buttons;  // Accept Hunk, Reject Hunk, Accept All, Reject All, Apply, Discard
  friend constexpr bool operator==(const WindowLayout&, const WindowLayout&) = default;
};

// For a client area of W × H device pixels at the DPI.
[[nodiscard]] WindowLayout layout_window(int width, int height, std::uint32_t dpi);

// The window's rectangle centred on the owner's: left + (ow - w) / 2, top + (oh - h) / 2.
[[nodiscard]] Box centred_on(const Box& owner, int width, int height);

}  // namespace review
