/*
 * Turns raw control values of the settings pages into configuration and display text, and packs
 * the background jobs' outcomes for the page window; no window call is made here. On Apply,
 * apply_ai_page copies the old Config and overlays what the page holds, using parse_weight for the
 * two weights. fill_model_list filters the models and records in `shown` which model each row
 * stands for, and apply_ai_page needs that same mapping to turn a row back into an id. A job
 * builds a SettingsJobResult, post_job_result hands it over as an integer, and take_job_result on
 * the receiving side takes ownership again.
 */
#include "windows/src/settings/settings_dialog_logic.h"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

#include "core/src/ai/resolve.h"
#include "core/src/base/unicode.h"
#include "core/src/base/util.h"

namespace settings_dialog {
namespace {

// The same four bullets whatever the key's length, so the masked form does not tell how long the
// key is.
constexpr std::string_view MASK = "\u2022\u2022\u2022\u2022";

bool ascii_digit(char c) noexcept {
  return c >= '0' && c <= '9';
}

// The words for infinity and not-a-number, any case: "inf", "infinity", "nan".
std::optional<double> special_word(std::string_view word) {
  const std::string lower = unicode::ascii_lower(word);
  if (lower == "inf" || lower == "infinity") return std::numeric_limits<double>::infinity();
  if (lower == "nan") return std::numeric_limits<double>::quiet_NaN();
  return std::nullopt;
}

// A decimal number: digits with an optional fraction (either side of the point may be empty,
// not both) and an optional exponent with its own sign. The whole text, no sign.
std::optional<double> unsigned_decimal(std::string_view text) {
  // The text is scanned by hand first, so that malformed input is told apart from a number that is
  // merely out of range, and so that the exponent is at hand for the range case below.
  std::size_t i = 0;
  std::size_t int_digits = 0;
  std::size_t frac_digits = 0;
  while (i < text.size() && ascii_digit(text[i])) ++i, ++int_digits;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && ascii_digit(text[i])) ++i, ++frac_digits;
  }
  // Refuses "", "." and "e5", while "5." and ".5" pass with one digit each.
  if (int_digits + frac_digits == 0) return std::nullopt;
  const std::size_t mantissa_end = i;
  long long exponent = 0;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    const std::size_t start = i;
    while (i < text.size() && ascii_digit(text[i])) {
      // Digits past the cap are still consumed but no longer added, so the exponent stays below
      // 1000000 and cannot overflow however many digits are typed.
      if (exponent < 100000) exponent = exponent * 10 + (text[i] - '0');
      ++i;
    }
    // An exponent mark needs at least one digit after it: "1e" and "1e+" are refused.
    if (i == start) return std::nullopt;
    if (negative) exponent = -exponent;
  }
  if (i != text.size()) return std::nullopt;

  double value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
  if (ec == std::errc() && end == text.data() + text.size()) return value;
  if (ec != std::errc::result_out_of_range) return std::nullopt;
  // Beyond the range of a double: too large reads as infinity, too small as zero. The
  // decimal magnitude of the first significant digit tells which.
  const std::string_view mantissa = text.substr(0, mantissa_end);
  // Power of ten of the first nonzero digit: "12e400" gives 1, and 1 + 400 is positive, so
  // infinity; "0.001e-400" gives -3, and -3 - 400 is negative, so zero. The exponent digits were
  // cut off with `mantissa`, so they cannot be mistaken for significant ones.
  long long magnitude = 0;
  const std::size_t point = mantissa.find('.');
  const std::string_view whole = mantissa.substr(0, point);
  const std::size_t first = whole.find_first_not_of('0');
  if (first != std::string_view::npos) {
    magnitude = static_cast<long long>(whole.size() - first) - 1;
  } else if (point != std::string_view::npos) {
    const std::string_view fraction = mantissa.substr(point + 1);
    const std::size_t nonzero = fraction.find_first_not_of('0');
    if (nonzero == std::string_view::npos) return 0.0;
    magnitude = -static_cast<long long>(nonzero) - 1;
  } else {
    return 0.0;
  }
  return magnitude + exponent > 0 ? std::numeric_limits<double>::infinity() : 0.0;
}

std::string money(double dollars) {
  return fmt::format("{:.2f}", dollars);
}

std::string last_four(std::string_view key) {
  // Four characters, not bytes: a key is ASCII in practice, but never cut a character.
  std::vector<std::size_t> starts;
  // next_char moves `pos` on, which is why the loop header has no step of its own; `starts`
  // collects the byte offset of each character.
  for (std::size_t pos = 0; pos < key.size();) {
    starts.push_back(pos);
    (void)unicode::next_char(key, pos);
  }
  // This test also keeps the subtraction below from wrapping around on an unsigned size.
  if (starts.size() <= 4) return std::string(key);
  return std::string(key.substr(starts[starts.size() - 4]));
}

}  // namespace

// ---------------------------------------------------------------- texts

std::string key_status_text(const ApiKeyStatus& status) {
  if (status.has_key) return status.text + " \u00B7 ends in " + std::string(MASK) + status.last4;
  return "No key yet. Get one at " + std::string(API_KEYS_PAGE) + " and paste it below.";
}

std::string weight_text(double weight) {
  return models::plain_decimal(weight);
}

std::string automation_id(std::string_view accessible_name) {
  // "Key status" gives KeyStatus: each word after a space starts with a capital.
  std::string out;
  // The first word keeps its case, and a run of spaces counts as one: "key  status" gives
  // keyStatus.
  bool after_space = false;
  for (char c : accessible_name) {
    if (c == ' ') {
      after_space = true;
      continue;
    }
    out += after_space && c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    after_space = false;
  }
  return out;
}

// ---------------------------------------------------------------- Apply

std::optional<double> parse_weight(std::string_view text) {
  std::string_view t = unicode::trim(text);
  bool negative = false;
  if (!t.empty() && (t.front() == '+' || t.front() == '-')) {
    negative = t.front() == '-';
    // One sign is taken off here; a second one, as in "+-3", reaches unsigned_decimal and fails
    // there for want of a digit.
    t.remove_prefix(1);
  }
  std::optional<double> value = special_word(t);
  if (!value) value = unsigned_decimal(t);
  if (!value) return std::nullopt;
  const double signed_value = negative ? -*value : *value;
  // Only finite weights of 0 or more: an infinite weight would make every blended price
  // infinite or not-a-number and leave the automatic choice nothing to compare.
  if (!std::isfinite(signed_value) || signed_value < 0) return std::nullopt;
  return signed_value == 0 ? 0.0 : signed_value;  // -0 reads as 0
}

Config apply_ai_page(const Config& old, const std::vector<models::ModelInfo>& models,
                     const std::vector<std::uint32_t>& shown, const AiPageInput& input) {
  Config next = old;
  // 1. The model: a list row first, then Auto, then a typed id with a "/".
  if (input.list_row >= 0 && static_cast<std::size_t>(input.list_row) < shown.size() &&
      shown[static_cast<std::size_t>(input.list_row)] < models.size()) {
    // The row number indexes `shown`, not `models`: with a search active, row 0 may be model 17.
    // Both bounds are checked above, and a row that fails them falls through to the next choices
    // as if no row were selected.
    next.model = models[shown[static_cast<std::size_t>(input.list_row)]].id;
  } else if (input.auto_selected) {
    next.model = "auto";
  } else {
    const std::string_view typed = unicode::trim(input.model_id_text);
    // Text without a slash, or a disabled field, leaves the model of the old configuration in
    // place.
    if (input.model_id_enabled && typed.find('/') != std::string_view::npos) next.model = std::string(typed);
  }
  // 2. Web access.
  next.web_access = input.web_access;
  // 3. The instruction.
  const std::string lf = util::crlf_to_lf(input.instruction_text);
  // A view into `lf`, which must therefore outlive it.
  const std::string_view instruction = unicode::trim(lf);
  next.expand_instruction =
      instruction.empty() ? std::string(settings::DEFAULT_EXPAND_INSTRUCTION) : std::string(instruction);
  // 4, 5. The weights.
  if (auto w = parse_weight(input.input_weight_text)) next.blend_input_weight = *w;
  // Each weight stands alone: text that parse_weight refuses keeps the old value of that one
  // weight.
  if (auto w = parse_weight(input.output_weight_text)) next.blend_output_weight = *w;
  // 6. A sum of 0 or less gives the defaults.
  if (next.blend_input_weight + next.blend_output_weight <= 0) {
    // Typing 0 and 0 gives 3 and 1, while 0 and 2 stay as typed, since one weight may be zero.
    next.blend_input_weight = 3.0;
    next.blend_output_weight = 1.0;
  }
  return next;
}

// ---------------------------------------------------------------- the model list

std::string model_row_text(const models::ModelInfo& model) {
  // Prices are held per token and shown per million: 0.000003 becomes $3.00.
  return model.name + " \u2014 " + model.id + " \u2014 $" + money(model.prompt_price * 1'000'000.0) + " / $" +
         money(model.completion_price * 1'000'000.0) + " per M tokens";
}

ModelListFill fill_model_list(const std::vector<models::ModelInfo>& models, std::string_view search,
                              std::string_view stored_model, bool auto_selected) {
  ModelListFill fill;
  // An empty search matches each model; otherwise the lowered text must occur in the lowered id or
  // name. It is not trimmed, so spaces count.
  const std::string needle = unicode::to_lower_full(search);
  std::optional<std::size_t> remembered;
  for (std::size_t i = 0; i < models.size(); ++i) {
    const models::ModelInfo& model = models[i];
    if (!needle.empty() && unicode::to_lower_full(model.id).find(needle) == std::string::npos &&
        unicode::to_lower_full(model.name).find(needle) == std::string::npos) {
      continue;
    }
    // Taken before the push, so the size is the row this model is about to get. It is a row among
    // the matches, not an index in `models`.
    if (model.id == stored_model) remembered = fill.rows.size();
    fill.rows.push_back(model_row_text(model));
    fill.shown.push_back(static_cast<std::uint32_t>(i));
  }
  // With Auto chosen no row is selected, because apply_ai_page lets a list row win over Auto. The
  // same holds when the search hides the stored model.
  if (remembered && !auto_selected) {
    fill.select = remembered;
    // Leaves two rows of context above the selection: row 7 puts row 5 on top, rows 0 to 2 put row
    // 0 there.
    fill.top_index = *remembered >= 2 ? *remembered - 2 : 0;
  }
  return fill;
}

// ---------------------------------------------------------------- the General page

int view_row(std::string_view view) noexcept {
  // Unknown names fall to row 0, the row that view_for_row maps back to "source".
  if (view == "preview") return 2;
  if (view == "split") return 1;
  return 0;
}

std::string_view view_for_row(std::int64_t row) noexcept {
  // Out-of-range rows are clamped, so -1 for no selection reads as "source".
  if (row < 1) return "source";
  if (row > 2) return "preview";
  return row == 1 ? "split" : "preview";
}

std::string general_note_text() {
  return "Light and dark mode follow Windows (Settings \u203A Personalization \u203A Colors).\r\n"
         "Settings are stored in %APPDATA%\\Halvexa\\Scrivana\\config; the API key in Windows Credential Manager.";
}

// ---------------------------------------------------------------- the jobs' results

std::string model_count_text(std::size_t count) {
  return fmt::format("{} models on OpenRouter.", count);
}

std::string model_list_failure_text(std::string_view message) {
  return fmt::format("Couldn't load OpenRouter's model list: {} Type a model id below instead.", message);
}

std::string key_check_text(const std::expected<provider::KeyInfo, std::string>& outcome) {
  // The error and the label are shown as they come; key_check_job_result has already masked the
  // key in both.
  if (!outcome) return "\u2717 " + outcome.error();
  const provider::KeyInfo& info = *outcome;
  const std::string label = info.label.empty() ? std::string("(no label)") : info.label;
  const std::string credit =
      info.limit_remaining ? "$" + money(*info.limit_remaining) + " credit left" : std::string("no credit limit");
  return "\u2713 Key works: " + label + " \u00B7 " + credit + " \u00B7 $" + money(info.usage) + " used";
}

std::string redact_key(std::string text, std::string_view key) {
  const std::string_view k = unicode::trim(key);
  // An empty needle would match at each position, so there is nothing to replace.
  if (k.empty()) return text;
  const std::string replacement = std::string(MASK) + last_four(k);
  // The search resumes after the inserted replacement; starting inside it could match the kept
  // ending again and loop without end.
  for (std::size_t at = text.find(k); at != std::string::npos; at = text.find(k, at + replacement.size())) {
    text.replace(at, k.size(), replacement);
  }
  return text;
}

SettingsJobResult model_list_job_result() {
  auto listed = models::load_model_list_task();
  if (!listed) return {SettingsJobResult::ModelList{std::unexpected(std::move(listed.error().message))}};
  return {SettingsJobResult::ModelList{std::move(*listed)}};
}

SettingsJobResult key_check_job_result(std::string_view typed_key) {
  std::optional<std::string_view> key;
  // A blank field leaves `key` unset, which asks for a check of the stored key.
  if (!unicode::trim(typed_key).empty()) key = typed_key;
  auto checked = provider::key_info_task(key);
  // The service's answer may echo what it was sent; the key is never shown whole. Without
  // a typed key the stored one was sent.
  std::string sent;
  if (key) {
    sent = std::string(*key);
  } else if (auto stored = settings::load_api_key()) {
    sent = std::move(stored->text);
  }
  SettingsJobResult result;
  if (!checked) {
    result = {SettingsJobResult::KeyCheck{std::unexpected(redact_key(std::move(checked.error().message), sent))}};
  } else {
    checked->label = redact_key(std::move(checked->label), sent);
    result = {SettingsJobResult::KeyCheck{std::move(*checked)}};
  }
  // Must come after both redactions, which still read `sent`.
  wipe(sent);
  return result;
}

bool post_job_result(const PostBox& post, SettingsJobResult result) {
  auto box = std::make_unique<SettingsJobResult>(std::move(result));
  // Once the post succeeds the receiver may already have freed the box on its own thread, so
  // nothing may read through the pointer from here on; release() just drops it.
  if (!post(reinterpret_cast<std::uintptr_t>(box.get()))) return false;  // the box goes with `box`
  (void)box.release();                                                   // the receiver owns it now
  return true;
}

// Call this once for each posted value: a second call would make two owners of one object and free
// it twice.
std::unique_ptr<SettingsJobResult> take_job_result(std::uintptr_t box) noexcept {
  return std::unique_ptr<SettingsJobResult>(reinterpret_cast<SettingsJobResult*>(box));
}

void wipe(std::string& text) noexcept {
  // Writing through a volatile pointer keeps the compiler from dropping the zeroing as dead
  // stores. It has to come before clear(), which sets the size that bounds the loop to 0.
  volatile char* p = text.data();
  for (std::size_t i = 0; i < text.size(); ++i) p[i] = 0;
  text.clear();
}

}  // namespace settings_dialog
