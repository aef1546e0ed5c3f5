// What the Settings sheet decides without a window: the AI page's Apply, the model list's
// filter and rows, the texts of weights, key status and job answers, the General page's
// view rows, and the boxed job results that pass from a job thread to the page.
//
// No <windows.h> here, so all of it is tested natively (and under the sanitizers). The
// dialog (settings_dialog.cpp) reads its controls into these records and writes the
// answers back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/src/ai/models.h"
#include "core/src/ai/provider.h"
#include "core/src/settings/config.h"
#include "core/src/settings/keystore.h"

namespace settings_dialog {

// The host and path of the service's page where keys are made, shown as plain text.
inline constexpr std::string_view API_KEYS_PAGE = "openrouter.ai/settings/keys";

inline constexpr std::string_view MODEL_LIST_LOADING = "Loading OpenRouter's model list\u2026";
inline constexpr std::string_view KEY_TESTING = "Testing\u2026";
inline constexpr std::string_view EMPTY_KEY_MESSAGE = "Paste an OpenRouter API key first.";
inline constexpr std::string_view REMOVE_KEY_QUESTION =
    "Remove the OpenRouter API key from Windows Credential Manager?";

// ---- texts

// The key status line (control 100).
[[nodiscard]] std::string key_status_text(const ApiKeyStatus& status);
// A weight as the page shows it: the shortest decimal text that reads back to the same
// number, without exponent, whole values without a fraction (3.0 is "3").
[[nodiscard]] std::string weight_text(double weight);
// The AutomationId of a Settings control: its accessible name with every space removed and
// the word after each space capitalised ("Key status" gives KeyStatus).
[[nodiscard]] std::string automation_id(std::string_view accessible_name);

// ---- Apply

// A weight box's text, trimmed, as a decimal number (optional sign, digits with an optional
// fraction and exponent, or the words for infinity and not-a-number in any case). None when
// it doesn't parse or isn't a finite number of 0 or more: such a text keeps the old weight.
[[nodiscard]] std::optional<double> parse_weight(std::string_view text);

// The AI page's controls as Apply reads them.
struct AiPageInput {
  int list_row = -1;  // LB_GETCURSEL: -1 when no row is selected
  bool auto_selected = false;
  bool model_id_enabled = false;
  std::string model_id_text;
  bool web_access = false;
  std::string instruction_text;  // as the edit holds it, CR LF line ends included
  std::string input_weight_text;
  std::string output_weight_text;
};

// The settings that Apply makes from the page over the settings being edited.
[[nodiscard]] Config apply_ai_page(const Config& old, const std::vector<models::ModelInfo>& models,
                                   const std::vector<std::uint32_t>& shown, const AiPageInput& input);

// ---- the model list

// A model's row: "{name} — {id} — ${:.2} / ${:.2} per M tokens".
[[nodiscard]] std::string model_row_text(const models::ModelInfo& model);

struct ModelListFill {
  std::vector<std::string> rows;
  std::vector<std::uint32_t> shown;   // for each row, its index in the models
  std::optional<std::size_t> select;  // the stored model's row, when it is to be selected
  std::size_t top_index = 0;          // the row to scroll to the top when one is selected
};

// The rows for a search text (not trimmed; matched after full lower-casing against the id,
// then the name), with the row of `stored_model` selected unless Auto is.
[[nodiscard]] ModelListFill fill_model_list(const std::vector<models::ModelInfo>& models, std::string_view search,
                                            std::string_view stored_model, bool auto_selected);

// ---- the General page

// The combo box row (0 Source, 1 Split, 2 Preview) for a stored view word.
[[nodiscard]] int view_row(std::string_view view) noexcept;
// The view word for a combo box row; rows below 1 (none selected included) give "source",
// rows above 2 give "preview".
[[nodiscard]] std::string_view view_for_row(std::int64_t row) noexcept;

// The General page's note (control 115), two lines joined by CR LF.
[[nodiscard]] std::string general_note_text();

// ---- the background jobs' results

struct SettingsJobResult {
  struct ModelList {
    std::expected<std::vector<models::ModelInfo>, std::string> outcome;
  };
  struct KeyCheck {
    std::expected<provider::KeyInfo, std::string> outcome;
  };
  std::variant<ModelList, KeyCheck> value;
};

// "{} models on OpenRouter."
[[nodiscard]] std::string model_count_text(std::size_t count);
// "Couldn't load OpenRouter's model list: {} Type a model id below instead."
[[nodiscard]] std::string model_list_failure_text(std::string_view message);
// "✓ Key works: …" or "✗ {}".
[[nodiscard]] std::string key_check_text(const std::expected<provider::KeyInfo, std::string>& outcome);

// Every occurrence of the key (trimmed; nothing when blank) in the text replaced by
// "••••" and its last four characters, so that no answer of the service shows the key whole.
[[nodiscard]] std::string redact_key(std::string text, std::string_view key);

// The job bodies, on the job's own thread; each runs its task to completion.
[[nodiscard]] SettingsJobResult model_list_job_result();
// The key as typed: blank means the stored key. Nothing of the key is left in the result.
[[nodiscard]] SettingsJobResult key_check_job_result(std::string_view typed_key);

// Moves the result into a heap box and hands the box's address to `post`; when the post
// fails, the box is freed at once. True when the post succeeded (the receiver owns the box).
using PostBox = std::function<bool(std::uintptr_t box)>;
bool post_job_result(const PostBox& post, SettingsJobResult result);
// The receiver's side: takes ownership of a posted box (null for 0).
[[nodiscard]] std::unique_ptr<SettingsJobResult> take_job_result(std::uintptr_t box) noexcept;

// Overwrites the text's bytes before it is released (the key passes through such strings).
void wipe(std::string& text) noexcept;

}  // namespace settings_dialog
