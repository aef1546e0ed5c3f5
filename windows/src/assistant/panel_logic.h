// The assistant panel's rules without the window system: where every control sits for
// a panel size, which buttons are enabled or shown, how a transcript entry is written
// as runs, the error line's text, the question block, the answers and the cost line.
// All positions are device pixels inside the panel; stored heights are pixels at 96 dpi.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/src/ai/models.h"
#include "core/src/ai/provider.h"
#include "core/src/ai/user_question.h"

namespace assistant {

inline constexpr std::int32_t COMPOSER_MIN_HEIGHT = 56;
inline constexpr std::size_t MAX_SHOWN_QUESTIONS = 4;
inline constexpr std::size_t MAX_SHOWN_OPTIONS = 4;
inline constexpr int QUESTION_ID_BASE = 2000;
inline constexpr int QUESTION_ID_STRIDE = 20;

inline constexpr std::string_view PICKED_IN_SETTINGS_TIP =
    "This model was picked in Settings \u203a AI. Choose Auto there to let Scrivana pick the cheaper of the newest "
    "Claude Sonnet and GPT Sol models.";

struct Rect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  friend constexpr bool operator==(const Rect&, const Rect&) = default;
};

// ---------------------------------------------------------------- layout

struct PanelInput {
  int width = 0;  // the panel's client area, device pixels
  int height = 0;
  std::uint32_t dpi = 96;
  bool has_key = false;
  bool busy = false;
  std::int32_t composer_height = 120;  // the preference, pixels at 96 dpi
  bool has_error = false;
  bool error_retry = false;
  std::vector<std::size_t> question_options;  // per shown question, its shown option count
};

struct QuestionRects {
  Rect group;
  Rect text;
  std::vector<Rect> options;
  Rect other_radio;
  Rect other_edit;
};

struct PanelLayout {
  Rect title, new_chat, web_toggle, model_header, cost;
  bool key_entry_shown = false;  // no_key_text, no_key_link, key_edit, save_key
  Rect no_key_text, no_key_link, key_edit, save_key;
  bool composer_shown = false;  // composer, composer_caption, composer_splitter
  bool send_shown = false;
  bool stop_shown = false;
  Rect send, stop, composer, composer_caption, composer_splitter;
  // What the composer splitter's UI Automation range reads, pixels at 96 dpi.
  std::int32_t composer_height_96 = 0;
  std::int32_t composer_max_96 = 0;
  bool composer_placed = false;  // false without a key: the two values above are not written
  std::vector<QuestionRects> questions;
  bool submit_shown = false;
  Rect submit;
  bool error_shown = false;
  bool retry_shown = false;
  Rect retry, error_link;
  Rect transcript;
};

[[nodiscard]] PanelLayout layout_panel(const PanelInput& in);

// The height of the question block (0 without questions).
[[nodiscard]] int question_block_height(const std::vector<std::size_t>& option_counts, std::uint32_t dpi);

// ---------------------------------------------------------------- buttons

struct ButtonInput {
  bool has_engine = false;
  bool has_key = false;
  bool busy = false;
  bool has_document = false;      // a document is current
  bool document_is_spec = false;  // ... and it is a spec
  bool repo_open = false;
};

struct ButtonStates {
  bool complete = false;        // 165
  bool check_progress = false;  // 166
  bool check_folder = false;    // 167
  bool send_enabled = false;
  bool stop_shown = false;
  bool send_shown = false;
  bool new_chat = false;
  bool attach = false;  // the six attachment buttons of the editor action bar
  bool expand = false;  // 3007
  std::string_view expand_tooltip;
};

[[nodiscard]] ButtonStates button_states(const ButtonInput& in);

inline constexpr std::string_view EXPAND_TIP_WITH_KEY =
    "Expand Spec (Ctrl+Alt+E): sends the instruction from Settings \u203a AI about this item or spec. The assistant "
    "asks its questions here and proposes edits for review.";
inline constexpr std::string_view EXPAND_TIP_WITHOUT_KEY = "Add an OpenRouter key in Settings \u203a AI";

// ---------------------------------------------------------------- transcript

enum class Tone : std::uint8_t { Accent, Text, Secondary, Error };

struct Run {
  std::string text;
  Tone tone = Tone::Text;
  bool bold = false;
  bool italic = false;
  friend bool operator==(const Run&, const Run&) = default;
};

// The runs of one entry appended to a transcript that holds text or not.
[[nodiscard]] std::vector<Run> entry_runs(std::string_view role, std::string_view text, bool transcript_has_text);

// How a streamed piece is shown: one more plain run after an assistant entry, else a
// new assistant entry.
[[nodiscard]] bool continues_reply(std::string_view last_role);

// ---------------------------------------------------------------- header, cost, error line

struct HeaderText {
  std::string label;
  std::string tooltip;
  friend bool operator==(const HeaderText&, const HeaderText&) = default;
};

// The model header for a resolved choice, or for none with the settings' model text;
// `auto_rule` is the Auto rule's explanation (models::auto_rule_text).
[[nodiscard]] HeaderText model_header_text(const std::optional<models::ModelChoice>& choice,
                                           std::string_view model_setting, std::string_view auto_rule);

[[nodiscard]] std::string cost_text(double total);
[[nodiscard]] std::string_view web_caption(bool on);

// Text that goes into a SysLink as plain text: its markup characters made inert.
[[nodiscard]] std::string syslink_plain(std::string_view text);
// The error line's SysLink text for an error.
[[nodiscard]] std::string error_link_text(const provider::AiError& error);

// ---------------------------------------------------------------- questions

struct ShownOption {
  int id = 0;
  std::string text;
  std::string automation_id;
};

struct ShownQuestion {
  int group_id = 0;
  std::string group_text;  // "Question {} of {}"
  int text_id = 0;
  std::string text;
  std::string text_automation_id;
  std::vector<ShownOption> options;
  int other_radio_id = 0;
  std::string other_radio_automation_id;
  int other_edit_id = 0;
  std::string other_edit_automation_id;
};

// The first four questions with their first four options, and their control ids.
[[nodiscard]] std::vector<ShownQuestion> shown_questions(const std::vector<UserQuestion>& questions);

// What the user gave for one shown question.
struct AnswerInput {
  std::vector<bool> option_selected;  // one per option radio
  std::size_t option_count = 0;       // the question's shown option texts
  std::string other_text;
};

// The answers in order, or none when a question has neither a selected option nor an
// Other text; `options` are each question's option texts in radio order.
[[nodiscard]] std::optional<std::vector<std::string>> collect_answers(
    const std::vector<AnswerInput>& inputs, const std::vector<std::vector<std::string>>& options);

inline constexpr std::string_view ANSWER_EACH_QUESTION = "Answer each question, or type an answer next to Other.";

// ---------------------------------------------------------------- run commands

// The folder Check Folder checks: the sidebar's selection when it is a Tavrel folder,
// else the current item's own folder; none for a spec or without a document.
[[nodiscard]] std::optional<std::string> check_folder_target(const std::optional<std::string>& selected_tavrel_folder,
                                                             const std::optional<std::string>& current_item_folder);

// What the composer's subclass does with a key.
enum class ComposerKey : std::uint8_t {
  Default,     // default handling
  Swallow,     // dropped
  Send,        // post the Send command, then drop the key
  InsertLine,  // replace the selection with a line break (undoable), then drop the key
};

enum class ComposerMessage : std::uint8_t { KeyDown, Char, SysKeyDown, SysChar };

[[nodiscard]] ComposerKey composer_key(ComposerMessage message, unsigned key, bool shift, bool busy);

inline constexpr std::string_view COMPOSER_PLACEHOLDER =
    "Type your own instruction for the assistant, or use Expand Spec below the editor\u2026";

}  // namespace assistant
