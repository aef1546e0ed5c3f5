// The review window: every proposed change of a finished run in a list with the user's
// decision, the diff as a page in the web view (or as plain text without one), and the
// buttons that accept, reject, apply or discard. Its state lives in a slot of the GUI
// thread, never in App: its procedure runs while App may be held, so its outcome
// reaches App only as a queued UiEvent::ApplyReview.
#pragma once

#include <windows.h>

#include <cstddef>
#include <optional>
#include <vector>

#include "core/src/ai/staging.h"
#include "windows/src/review/review_logic.h"
#include "windows/src/shell/services.h"

namespace review {

// Opens the window for a review; a review still open is closed first, without queuing
// anything (the new one shows the same proposal, which a discard would empty).
void open(std::vector<FileDiff> files);
// Ends the review and queues its outcome; none means discard.
void close(std::optional<std::vector<shell::ReviewDecision>> decisions);
void set_hunk_state(std::size_t file, std::size_t hunk, bool accept);
[[nodiscard]] std::optional<Row> selected_row();
[[nodiscard]] std::optional<std::vector<shell::ReviewDecision>> collect_decisions();
void show_file(std::size_t file, std::size_t hunk);
void fill_hunk_list();
// The browser has started (or failed to): a review that opened meanwhile asks for its page.
void on_environment_ready(bool ok);

// The control ids.
inline constexpr int LIST = 10;
inline constexpr int ACCEPT_HUNK = 11;
inline constexpr int REJECT_HUNK = 12;
inline constexpr int ACCEPT_ALL = 13;
inline constexpr int REJECT_ALL = 14;
inline constexpr int APPLY = 15;
inline constexpr int DISCARD = 16;
inline constexpr int NOTE = 17;
inline constexpr int DIFF_TEXT = 18;

}  // namespace review
