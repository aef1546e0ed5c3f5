/*
 * Turns plain inputs into control positions, button states, display texts and key decisions,
 * calling no window function and keeping no state between calls. layout_panel works inward from
 * the top and bottom edges and gives the transcript what is left, reserving room for questions
 * with the same height helper it later places them by. shown_questions fixes the control ids and
 * the option order, and collect_answers reads selections back by position in that order.
 * layout_panel and button_states each derive whether Send or Stop shows from the key and busy
 * flags, so the two have to change together.
 */
#include "windows/src/assistant/panel_logic.h"

#include <algorithm>

#include <fmt/format.h>

#include "core/src/base/unicode.h"
#include "core/src/settings/config.h"
#include "windows/src/theme/palette.h"

namespace assistant {
namespace {

struct Scaler {
  std::uint32_t dpi;
  [[nodiscard]] int operator()(int px) const { return theme::scale_for_dpi(px, dpi); }
};

// The height one shown question takes in the block, its group box 6 less.
int question_height(std::size_t options, const Scaler& s) {
  // The extra row is Other. Three options at 96 dpi take 76 + 26 * 4 = 180. The fixed 76 covers
  // the 58 above the first row plus the space under the last one.
  return s(30) + s(36) + s(10) + s(26) * static_cast<int>(options + 1);
}

}  // namespace

int question_block_height(const std::vector<std::size_t>& option_counts, std::uint32_t dpi) {
  if (option_counts.empty()) return 0;
  const Scaler s{dpi};
  // Holds the Submit button, 30 high, and 10 of space below it. Questions with 2 and 3 options
  // give 40 + 154 + 180 = 374 at 96 dpi.
  int height = s(40);
  for (std::size_t n : option_counts) height += question_height(n, s);
  return height;
}

// Two cursors close in on each other: y moves down past the header and key entry, while CB moves
// up past the composer, then the questions, then the error line. The order of the blocks below is
// therefore their order on screen from the bottom up.
PanelLayout layout_panel(const PanelInput& in) {
  PanelLayout out;
  const Scaler s{in.dpi};
  const int W = in.width;
  const int H = in.height;
  const int m = s(10);
  const int IW = W - 2 * m;
  const int R = W - m;

  out.title = {m, s(8) + s(5), W - s(120), s(20)};
  out.new_chat = {R - s(104), s(8), s(104), s(28)};
  out.web_toggle = {R - s(84), s(8) + s(34), s(84), s(28)};
  out.model_header = {m, s(8) + s(34), IW - s(92), s(34)};
  out.cost = {m, s(8) + s(34) + s(38), IW, s(18)};
  int y = s(8) + s(34) + s(38) + s(24);

  out.key_entry_shown = !in.has_key;
  if (!in.has_key) {
    out.no_key_text = {m, y, IW, s(70)};
    out.no_key_link = {m, y + s(72), IW, s(20)};
    out.key_edit = {m, y + s(72) + s(24), IW - s(104), s(26)};
    out.save_key = {R - s(96), y + s(72) + s(24) - s(1), s(96), s(28)};
    y += s(72) + s(24) + s(34);
  }
  out.composer_shown = in.has_key;
  out.stop_shown = in.has_key && in.busy;
  out.send_shown = in.has_key && !in.busy;

  // Both heights are needed before the composer is sized, because its maximum must leave room for
  // them.
  const int QH = question_block_height(in.question_options, in.dpi);
  const int EH = in.has_error ? s(36) : 0;
  const int B = H - m;
  int CB = B;
  if (in.has_key) {
    out.send = {R - s(96), B - s(30), s(96), s(30)};
    out.stop = out.send;
    const int Y1 = B - s(30) - s(6);
    // At the maximum the transcript keeps 120. With height 700 at 96 dpi and no question or error,
    // Y1 is 654, y is 104 and MAX is 654 - 252 = 402. The outer max also keeps the upper bound
    // from dropping under the lower one, which std::clamp requires.
    const int MAX = std::max(s(COMPOSER_MIN_HEIGHT), Y1 - (y + QH + EH + s(6) + s(18) + s(2) + s(2) + s(120)));
    const int CH = std::clamp(s(in.composer_height), s(COMPOSER_MIN_HEIGHT), MAX);
    // Keeps a dpi of 0 from dividing by zero. The products are 64-bit so that they cannot
    // overflow, and the results round down: 151 pixels at 120 dpi become 120.
    const std::int64_t dpi = in.dpi < 2 ? 1 : in.dpi;
    out.composer_max_96 = static_cast<std::int32_t>(std::int64_t{MAX} * 96 / dpi);
    out.composer_height_96 = static_cast<std::int32_t>(std::int64_t{CH} * 96 / dpi);
    out.composer_placed = true;
    out.composer = {m, Y1 - CH, IW, CH};
    const int caption_top = Y1 - CH - s(2) - s(18);
    out.composer_caption = {m, caption_top, IW, s(18)};
    out.composer_splitter = {0, caption_top - s(6), W, s(6)};
    CB = out.composer_splitter.y - s(2);
  }

  if (!in.question_options.empty()) {
    // Normally the block ends at CB. In a short panel it stops rising 60 below y, so that some
    // transcript stays visible above it.
    int QT = std::max(CB - QH, y + s(60));
    CB = QT;
    for (std::size_t n : in.question_options) {
      const int qh = question_height(n, s);
      QuestionRects q;
      q.group = {m, QT, IW, qh - s(6)};
      q.text = {m + s(10), QT + s(20), IW - s(20), s(36)};
      int row = QT + s(58);
      for (std::size_t k = 0; k < n; ++k) {
        q.options.push_back({m + s(12), row, IW - s(24), s(24)});
        row += s(26);
      }
      q.other_radio = {m + s(12), row, s(70), s(24)};
      q.other_edit = {m + s(86), row, IW - s(98), s(24)};
      out.questions.push_back(std::move(q));
      QT += qh;
    }
    out.submit_shown = true;
    out.submit = {R - s(130), QT, s(130), s(30)};
  }

  // Runs after the questions, so the error line sits directly above them, or above the composer
  // when there are none. The link leaves Retry's width free even when Retry is hidden.
  if (in.has_error) {
    out.error_shown = true;
    out.retry_shown = in.error_retry;
    out.retry = {R - s(84), CB - s(30), s(84), s(28)};
    out.error_link = {m, CB - s(26), IW - s(92), s(22)};
    CB -= s(36);
  }
  out.transcript = {m, y, IW, std::max(CB - y, s(40))};
  return out;
}

ButtonStates button_states(const ButtonInput& in) {
  ButtonStates out;
  // Shared by the commands that start a run. New chat needs only the engine and attach only a
  // document, so both stay enabled during a run.
  const bool ready = in.has_engine && in.has_key && !in.busy;
  out.complete = in.has_document && ready;
  out.check_progress = ready && in.has_document && !in.document_is_spec;
  out.check_folder = ready && in.repo_open;
  out.send_enabled = ready;
  out.stop_shown = in.has_key && in.busy;
  out.send_shown = in.has_key && !in.busy;
  out.new_chat = in.has_engine;
  out.attach = in.has_document;
  out.expand = in.has_document && ready;
  out.expand_tooltip = in.has_key ? EXPAND_TIP_WITH_KEY : EXPAND_TIP_WITHOUT_KEY;
  return out;
}

std::vector<Run> entry_runs(std::string_view role, std::string_view text, bool transcript_has_text) {
  const std::string separator = transcript_has_text ? "\n\n" : "";
  if (role == "assistant" || role == "user") {
    return {Run{separator + (role == "assistant" ? "Assistant\n" : "You\n"), Tone::Accent, true, false},
            Run{std::string(text), Tone::Text, false, false}};
  }
  if (role == "tool") return {Run{"\n\u2022 " + std::string(text), Tone::Secondary, false, false}};
  if (role == "notice") return {Run{separator + std::string(text), Tone::Secondary, false, true}};
  // Any role not matched above is written as an error, including an unknown one.
  return {Run{separator + "\u26a0 " + std::string(text), Tone::Error, true, false}};
}

bool continues_reply(std::string_view last_role) {
  return last_role == "assistant";
}

HeaderText model_header_text(const std::optional<models::ModelChoice>& choice, std::string_view model_setting,
                             std::string_view auto_rule) {
  HeaderText out;
  if (choice) {
    out.label = choice->label;
    if (choice->note) out.label += "\n" + *choice->note;
    out.tooltip = choice->is_auto ? choice->rule_text : std::string(PICKED_IN_SETTINGS_TIP);
    return out;
  }
  out.label = models::auto_pending_label(model_setting);
  out.tooltip = Config::model_is_auto(model_setting) ? std::string(auto_rule) : std::string(PICKED_IN_SETTINGS_TIP);
  return out;
}

std::string cost_text(double total) {
  return fmt::format("Cost: ${:.4f}", total);
}

std::string_view web_caption(bool on) {
  return on ? "Web on" : "Web off";
}

std::string syslink_plain(std::string_view text) {
  // A SysLink reads "<a ...>" and "</a>" as links and "&" as a mnemonic prefix: a
  // doubled "&" shows one, and an invisible zero-width space after each "<" keeps any
  // tag in the text from being read as one.
  std::string out;
  out.reserve(text.size());
  // Going byte by byte keeps UTF-8 intact, since neither character occurs inside a multi-byte
  // sequence. "a<b&c" becomes "a<", the zero-width space, then "b&&c".
  for (char c : text) {
    if (c == '&') {
      out += "&&";
    } else if (c == '<') {
      out += "<\u200b";
    } else {
      out += c;
    }
  }
  return out;
}

std::string error_link_text(const provider::AiError& error) {
  using provider::AiErrorKind;
  // The kind decides first, then a link, then retry. The error's own message appears only when
  // none of these apply, and it alone goes through syslink_plain.
  switch (error.kind) {
    case AiErrorKind::KeyRejected:
      return "Key rejected. <a href=\"settings\">Open Settings</a> to check your OpenRouter key.";
    case AiErrorKind::OutOfCredit:
      return "Out of credit. <a href=\"" + error.link + "\">Add credits on OpenRouter</a>.";
    case AiErrorKind::NoApiKey:
      return "No API key. <a href=\"settings\">Open Settings</a> to add one.";
    default:
      break;
  }
  if (!error.link.empty()) return "<a href=\"" + error.link + "\">More information</a>";
  if (error.retry) return "Something went wrong; your conversation is kept. Retry when ready.";
  return syslink_plain(error.message);
}

std::vector<ShownQuestion> shown_questions(const std::vector<UserQuestion>& questions) {
  const std::size_t n = std::min(questions.size(), MAX_SHOWN_QUESTIONS);
  std::vector<ShownQuestion> out;
  for (std::size_t q = 0; q < n; ++q) {
    // The second question starts at 2020: options from 2021, Other at 2030, its edit at 2031 and
    // the text at 2035. Offsets must stay below the stride, and option offsets below 10, or ids
    // collide.
    const int b = QUESTION_ID_BASE + QUESTION_ID_STRIDE * static_cast<int>(q);
    const std::string number = std::to_string(q + 1);
    ShownQuestion shown;
    shown.group_id = b;
    // The total counts the shown questions, so six asked questions still read "of 4".
    shown.group_text = "Question " + number + " of " + std::to_string(n);
    shown.text_id = b + 15;
    shown.text = questions[q].question;
    shown.text_automation_id = "Question" + number;
    const auto& options = questions[q].options;
    for (std::size_t k = 0; k < std::min(options.size(), MAX_SHOWN_OPTIONS); ++k) {
      shown.options.push_back(
          {b + 1 + static_cast<int>(k), options[k], "Question" + number + "Option" + std::to_string(k + 1)});
    }
    shown.other_radio_id = b + 10;
    shown.other_radio_automation_id = "Question" + number + "Other";
    shown.other_edit_id = b + 11;
    shown.other_edit_automation_id = "Question" + number + "OtherText";
    out.push_back(std::move(shown));
  }
  return out;
}

// One unanswered question voids the whole result, while empty inputs give an empty list, not none.
// A selected option wins over any Other text, and if several are flagged the last one counts.
std::optional<std::vector<std::string>> collect_answers(const std::vector<AnswerInput>& inputs,
                                                        const std::vector<std::vector<std::string>>& options) {
  std::vector<std::string> answers;
  for (std::size_t q = 0; q < inputs.size(); ++q) {
    const AnswerInput& in = inputs[q];
    const std::vector<std::string> none;
    const auto& texts = q < options.size() ? options[q] : none;
    // The shortest of the three bounds the loop, so a mismatch in lengths cannot index past an
    // end.
    const std::size_t n = std::min({in.option_selected.size(), in.option_count, texts.size()});
    std::optional<std::string> answer;
    for (std::size_t k = 0; k < n; ++k) {
      if (in.option_selected[k]) answer = texts[k];
    }
    if (!answer) {
      const std::string other(unicode::trim(in.other_text));
      if (other.empty()) return std::nullopt;
      answer = other;
    }
    answers.push_back(std::move(*answer));
  }
  return answers;
}

std::optional<std::string> check_folder_target(const std::optional<std::string>& selected_tavrel_folder,
                                               const std::optional<std::string>& current_item_folder) {
  if (selected_tavrel_folder) return selected_tavrel_folder;
  return current_item_folder;
}

// Shift+Return gets Default for both its key-down and its character, which leaves the line break
// to the edit. Alt+Return inserts its own line, so its character is dropped.
ComposerKey composer_key(ComposerMessage message, unsigned key, bool shift, bool busy) {
  constexpr unsigned RETURN_KEY = 0x0D;  // VK_RETURN, and the carriage return character
  constexpr unsigned LINE_FEED = 0x0A;   // the character of Ctrl+Return
  switch (message) {
    case ComposerMessage::KeyDown:
      if (key == RETURN_KEY && !shift) return busy ? ComposerKey::Swallow : ComposerKey::Send;
      return ComposerKey::Default;
    case ComposerMessage::Char:
      // Ctrl+Return without Shift was already taken as Send, or swallowed while busy, at key-down;
      // its line feed must not reach the text as well.
      if (key == LINE_FEED) return ComposerKey::Swallow;
      if (key == RETURN_KEY && !shift) return ComposerKey::Swallow;
      return ComposerKey::Default;
    case ComposerMessage::SysKeyDown:
      return key == RETURN_KEY ? ComposerKey::InsertLine : ComposerKey::Default;
    case ComposerMessage::SysChar:
      return key == RETURN_KEY ? ComposerKey::Swallow : ComposerKey::Default;
  }
  return ComposerKey::Default;
}

}  // namespace assistant
