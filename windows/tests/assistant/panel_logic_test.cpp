/*
 * Checks the assistant panel's logic against exact values without creating a window: rectangles,
 * button states, transcript runs, texts, control ids and key handling. Each test builds its input,
 * calls the function and compares the results; where a table of cases is used, the failure message
 * names the case. The layout figures depend on one another: the header is stacked from the top,
 * the composer from the bottom edge, and the transcript takes what is left between them. Changing
 * one measure therefore moves expectations in several tests.
 */
#include "windows/src/assistant/panel_logic.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using assistant::PanelInput;
using assistant::Rect;
using assistant::Run;
using assistant::Tone;

// ---------------------------------------------------------------- layout

TEST(PanelLayout, WithAKeyAt96Dpi) {
  // The dpi and composer_height fields keep their defaults here; the results show that these
  // amount to 96 DPI and a composer of 120.
  PanelInput in;
  in.width = 360;
  in.height = 800;
  in.has_key = true;
  const auto l = assistant::layout_panel(in);
  EXPECT_EQ(l.title, (Rect{10, 13, 240, 20}));
  EXPECT_EQ(l.new_chat, (Rect{246, 8, 104, 28}));
  EXPECT_EQ(l.web_toggle, (Rect{266, 42, 84, 28}));
  EXPECT_EQ(l.model_header, (Rect{10, 42, 248, 34}));
  EXPECT_EQ(l.cost, (Rect{10, 80, 340, 18}));
  EXPECT_FALSE(l.key_entry_shown);
  EXPECT_TRUE(l.composer_shown);
  EXPECT_TRUE(l.send_shown);
  EXPECT_FALSE(l.stop_shown);
  // The lower part is placed upwards from the bottom edge: send ends at 790, 10 above 800; the
  // composer ends at 754, 6 above send; the caption ends at 632, 2 above the composer; the
  // splitter touches the caption at 614.
  EXPECT_EQ(l.send, (Rect{254, 760, 96, 30}));
  EXPECT_EQ(l.composer, (Rect{10, 634, 340, 120}));
  EXPECT_EQ(l.composer_caption, (Rect{10, 614, 340, 18}));
  EXPECT_EQ(l.composer_splitter, (Rect{0, 608, 360, 6}));
  // Starts 6 below the cost line (80 + 18 + 6 = 104) and ends at 606, 2 above the splitter.
  EXPECT_EQ(l.transcript, (Rect{10, 104, 340, 502}));
  EXPECT_EQ(l.composer_height_96, 120);
  // Composer and transcript share 120 + 502 = 622. The transcript is to keep 120, so the composer
  // may grow to 622 - 120 = 502. That this equals the transcript's present height is a coincidence
  // of the composer also being 120.
  EXPECT_EQ(l.composer_max_96, 502);
  EXPECT_FALSE(l.submit_shown);
  EXPECT_FALSE(l.error_shown);
  EXPECT_FALSE(l.retry_shown);
}

TEST(PanelLayout, BusyWithAQuestionAndAnErrorAt144Dpi) {
  PanelInput in;
  // The same panel as in the 96 DPI test, with width and height scaled by 1.5.
  in.width = 540;
  in.height = 1200;
  in.dpi = 144;
  in.has_key = true;
  in.busy = true;
  in.has_error = true;
  in.error_retry = true;
  // One entry per question, holding its number of options.
  in.question_options = {2};
  const auto l = assistant::layout_panel(in);
  // Halves are dropped: 13 * 1.5 = 19.5 gives 19.
  EXPECT_EQ(l.title, (Rect{15, 19, 360, 30}));
  EXPECT_EQ(l.new_chat, (Rect{369, 12, 156, 42}));
  EXPECT_EQ(l.web_toggle, (Rect{399, 63, 126, 42}));
  EXPECT_EQ(l.model_header, (Rect{15, 63, 372, 51}));
  EXPECT_EQ(l.cost, (Rect{15, 120, 510, 27}));
  EXPECT_TRUE(l.stop_shown);
  EXPECT_FALSE(l.send_shown);
  EXPECT_EQ(l.stop, (Rect{381, 1140, 144, 45}));
  EXPECT_EQ(l.composer, (Rect{15, 951, 510, 180}));
  EXPECT_EQ(l.composer_caption, (Rect{15, 921, 510, 27}));
  EXPECT_EQ(l.composer_splitter, (Rect{0, 912, 540, 9}));
  // The _96 values are in 96 DPI units, while the rectangles are in device pixels: the composer is
  // 180 pixels high, and 180 / 1.5 = 120.
  EXPECT_EQ(l.composer_height_96, 120);
  // Questions and error line take their space first. Composer and transcript share 180 + 408 = 588
  // pixels; less 120 * 1.5 = 180 for the transcript that leaves 408, or 272 at 96 DPI.
  EXPECT_EQ(l.composer_max_96, 272);
  ASSERT_EQ(l.questions.size(), 1u);
  const auto& q = l.questions[0];
  EXPECT_EQ(q.group, (Rect{15, 618, 510, 222}));
  EXPECT_EQ(q.text, (Rect{30, 648, 480, 54}));
  ASSERT_EQ(q.options.size(), 2u);
  // Rows follow each other every 39 pixels (26 * 1.5): 705, 744, and 783 for the Other row, which
  // comes after the last option.
  EXPECT_EQ(q.options[0], (Rect{33, 705, 474, 36}));
  EXPECT_EQ(q.options[1], (Rect{33, 744, 474, 36}));
  EXPECT_EQ(q.other_radio, (Rect{33, 783, 105, 36}));
  EXPECT_EQ(q.other_edit, (Rect{144, 783, 363, 36}));
  EXPECT_TRUE(l.submit_shown);
  EXPECT_EQ(l.submit, (Rect{330, 849, 195, 45}));
  EXPECT_TRUE(l.error_shown);
  EXPECT_TRUE(l.retry_shown);
  // The error row sits right above the questions: the button ends at 615, 3 pixels (2 * 1.5) above
  // the group at 618. The text beside it is lower by 6 to stand in the middle of the button's
  // height.
  EXPECT_EQ(l.retry, (Rect{399, 573, 126, 42}));
  EXPECT_EQ(l.error_link, (Rect{15, 579, 372, 33}));
  EXPECT_EQ(l.transcript, (Rect{15, 156, 510, 408}));
}

TEST(PanelLayout, WithoutAKeyTheKeyEntryReplacesTheComposer) {
  PanelInput in;
  in.width = 360;
  in.height = 500;
  in.has_error = true;  // an error without retry: the line, no button
  const auto l = assistant::layout_panel(in);
  EXPECT_TRUE(l.key_entry_shown);
  EXPECT_FALSE(l.composer_shown);
  EXPECT_FALSE(l.send_shown);
  EXPECT_FALSE(l.stop_shown);
  // No space is reserved for the composer either, so the transcript can reach down to the error
  // line.
  EXPECT_FALSE(l.composer_placed);
  EXPECT_EQ(l.no_key_text, (Rect{10, 104, 340, 70}));
  EXPECT_EQ(l.no_key_link, (Rect{10, 176, 340, 20}));
  EXPECT_EQ(l.key_edit, (Rect{10, 200, 236, 26}));
  EXPECT_EQ(l.save_key, (Rect{254, 199, 96, 28}));
  EXPECT_TRUE(l.error_shown);
  EXPECT_FALSE(l.retry_shown);
  // The line keeps its width of 248 although no button stands beside it.
  EXPECT_EQ(l.error_link, (Rect{10, 464, 248, 22}));
  // Starts below the key row and ends at 454, which leaves 36 for the error row above the bottom
  // margin at 490.
  EXPECT_EQ(l.transcript, (Rect{10, 234, 340, 220}));
}

// The composer keeps its floor of 56 even when that leaves the transcript under 120, and
// is held below the preference when the panel can't give it.
TEST(PanelLayout, ComposerHeightBetweenItsFloorAndWhatThePanelAllows) {
  // At this width, with a key and neither error nor questions, composer and transcript share the
  // height less 178. For 400 that is 222, and 222 - 120 = 102 is the most the composer gets. For
  // 300 it is 122, which would allow only 2, so the floor of 56 applies and 66 remain.
  struct Case {
    int height;
    std::int32_t preference;
    int composer_height;
    std::int32_t max_96;
    int transcript_height;
  } cases[] = {
      {300, 120, 56, 56, 66},     // too short: exactly the floor
      {400, 120, 102, 102, 120},  // the largest the panel allows
      {800, 40, 56, 502, 566},    // a preference under the floor
      {800, 300, 300, 502, 322},  // a preference that fits
  };
  for (const auto& c : cases) {
    PanelInput in;
    in.width = 360;
    in.height = c.height;
    in.has_key = true;
    in.composer_height = c.preference;
    const auto l = assistant::layout_panel(in);
    EXPECT_EQ(l.composer.height, c.composer_height) << c.height << " " << c.preference;
    // At 96 DPI the pixel height and the 96 DPI height must agree.
    EXPECT_EQ(l.composer_height_96, c.composer_height) << c.height;
    // The reported maximum is never under the floor either: the 300 row gives 56, not 2.
    EXPECT_EQ(l.composer_max_96, c.max_96) << c.height;
    EXPECT_EQ(l.transcript.height, c.transcript_height) << c.height << " " << c.preference;
  }
}

TEST(PanelLayout, TranscriptNeverUnder40AndQuestionsNeverAboveTheirFloor) {
  PanelInput in;
  in.width = 360;
  in.height = 420;
  in.has_key = true;
  in.question_options = {4, 4};
  const auto l = assistant::layout_panel(in);
  // The block would start above y + 60: it starts there and runs past the composer.
  ASSERT_EQ(l.questions.size(), 2u);
  // The transcript starts at 104, so the lowest start for the block is 104 + 60 = 164. Its height
  // of 40 + 2 * 206 = 452 is more than the whole panel's 420.
  EXPECT_EQ(l.questions[0].group.y, 164);
  // Each question takes 30 + 36 + 10 and then 26 for every option plus one more for the Other row,
  // here 206, so the second starts at 370.
  EXPECT_EQ(l.questions[1].group.y, 164 + 30 + 36 + 10 + 26 * 5);
  EXPECT_EQ(l.transcript, (Rect{10, 104, 340, 60}));
  in.has_error = true;
  // An error row takes 36 in the other layouts, which would leave 24 of the 60; the height stops
  // at 40.
  EXPECT_EQ(assistant::layout_panel(in).transcript.height, 40);
}

TEST(PanelLayout, QuestionBlockHeight) {
  // Without questions there is no submit row, so the fixed 40 disappears too.
  EXPECT_EQ(assistant::question_block_height({}, 96), 0);
  EXPECT_EQ(assistant::question_block_height({2}, 96), 40 + 30 + 36 + 10 + 26 * 3);
  // A question without options still has its Other row, hence the single 26 in the second term.
  EXPECT_EQ(assistant::question_block_height({4, 0}, 96), 40 + (76 + 26 * 5) + (76 + 26));
  // At 192 DPI each part doubles, the row height included: 388 against 194.
  EXPECT_EQ(assistant::question_block_height({2}, 192), 80 + 60 + 72 + 20 + 52 * 3);
}

// ---------------------------------------------------------------- buttons

TEST(PanelButtons, EnableTable) {
  // The inputs are filled by position, so their order matters. Read against the row names, the
  // second flag is the key, the third busy, the fourth an open document and the fifth the spec;
  // the first and last go false together in the row without an engine.
  struct Case {
    const char* name;
    assistant::ButtonInput in;
    bool complete, progress, folder, send, stop_shown, send_shown, new_chat, attach, expand;
  } cases[] = {
      {"ready on an item",
       {true, true, false, true, false, true},
       true,
       true,
       true,
       true,
       false,
       true,
       true,
       true,
       true},
      {"ready on the spec",
       {true, true, false, true, true, true},
       true,
       false,
       true,
       true,
       false,
       true,
       true,
       true,
       true},
      {"ready, no document",
       {true, true, false, false, false, true},
       false,
       false,
       true,
       true,
       false,
       true,
       true,
       false,
       false},
      {"busy", {true, true, true, true, false, true}, false, false, false, false, true, false, true, true, false},
      {"no key", {true, false, false, true, false, true}, false, false, false, false, false, false, true, true, false},
      {"no engine",
       {false, true, false, true, false, false},
       false,
       false,
       false,
       false,
       false,
       true,
       false,
       true,
       false},
  };
  for (const auto& c : cases) {
    const auto b = assistant::button_states(c.in);
    EXPECT_EQ(b.complete, c.complete) << c.name;
    EXPECT_EQ(b.check_progress, c.progress) << c.name;
    EXPECT_EQ(b.check_folder, c.folder) << c.name;
    EXPECT_EQ(b.send_enabled, c.send) << c.name;
    // Stop and send are never shown together, but both can be hidden: without a key neither
    // appears, while without an engine send stays visible and disabled.
    EXPECT_EQ(b.stop_shown, c.stop_shown) << c.name;
    EXPECT_EQ(b.send_shown, c.send_shown) << c.name;
    EXPECT_EQ(b.new_chat, c.new_chat) << c.name;
    // Attaching depends on the document alone in these rows: it stays on while busy, without a key
    // and without an engine.
    EXPECT_EQ(b.attach, c.attach) << c.name;
    EXPECT_EQ(b.expand, c.expand) << c.name;
  }
  EXPECT_EQ(assistant::button_states({true, true, false, true, false, true}).expand_tooltip,
            "Expand Spec (Ctrl+Alt+E): sends the instruction from Settings \u203a AI about this item or spec. The "
            "assistant asks its questions here and proposes edits for review.");
  // Only the key flag differs from the call above; the tooltip then tells what is needed instead
  // of what the button does.
  EXPECT_EQ(assistant::button_states({true, false, false, true, false, true}).expand_tooltip,
            "Add an OpenRouter key in Settings \u203a AI");
}

// ---------------------------------------------------------------- transcript

TEST(TranscriptRuns, EachRoleOnAnEmptyAndAFilledTranscript) {
  // A block starts with a blank line only when the transcript already holds text. The tool line
  // differs: it has a single line break in both cases. A role that isn't recognised, such as the
  // capitalised one in the last row, is shown in the manner of an error.
  struct Case {
    const char* role;
    bool filled;
    std::vector<assistant::Run> runs;
  } cases[] = {
      {"assistant", false, {{"Assistant\n", Tone::Accent, true, false}, {"Hi", Tone::Text, false, false}}},
      {"assistant", true, {{"\n\nAssistant\n", Tone::Accent, true, false}, {"Hi", Tone::Text, false, false}}},
      {"user", true, {{"\n\nYou\n", Tone::Accent, true, false}, {"Hi", Tone::Text, false, false}}},
      {"tool", false, {{"\n\u2022 Hi", Tone::Secondary, false, false}}},
      {"tool", true, {{"\n\u2022 Hi", Tone::Secondary, false, false}}},
      {"notice", false, {{"Hi", Tone::Secondary, false, true}}},
      {"notice", true, {{"\n\nHi", Tone::Secondary, false, true}}},
      {"error", true, {{"\n\n\u26a0 Hi", Tone::Error, true, false}}},
      {"Assistant", false, {{"\u26a0 Hi", Tone::Error, true, false}}},  // roles compare exactly
  };
  for (const auto& c : cases) {
    EXPECT_EQ(assistant::entry_runs(c.role, "Hi", c.filled), c.runs) << c.role << " " << c.filled;
  }
  // True only for the assistant among the roles tried; the empty string, as when no entry came
  // before, continues nothing.
  EXPECT_TRUE(assistant::continues_reply("assistant"));
  EXPECT_FALSE(assistant::continues_reply("tool"));
  EXPECT_FALSE(assistant::continues_reply(""));
}

// ---------------------------------------------------------------- header, cost, error line

TEST(ModelHeader, ChoiceOrPendingSetting) {
  models::ModelChoice picked;
  picked.label = "Picked";
  picked.note = "Not in the list";
  picked.rule_text = "rule";
  // Label and note are joined by a line break. For a model that isn't automatic the tip is the
  // fixed one, and the choice's own rule_text is not used.
  EXPECT_EQ(assistant::model_header_text(picked, "x/y", "AUTO RULE"),
            (assistant::HeaderText{"Picked\nNot in the list", std::string(assistant::PICKED_IN_SETTINGS_TIP)}));
  models::ModelChoice automatic;
  automatic.label = "Auto: A";
  automatic.rule_text = "the choice's rule";
  automatic.is_auto = true;
  // An automatic choice brings its own rule as the tip; the rule passed as the last argument
  // serves only while no choice exists.
  EXPECT_EQ(assistant::model_header_text(automatic, "auto", "AUTO RULE"),
            (assistant::HeaderText{"Auto: A", "the choice's rule"}));
  // Without a choice the text comes from the setting, which is trimmed and, for the automatic
  // value, compared without regard to case.
  EXPECT_EQ(assistant::model_header_text(std::nullopt, " AUTO ", "AUTO RULE"),
            (assistant::HeaderText{"Auto \u00b7 chosen when you send", "AUTO RULE"}));
  EXPECT_EQ(assistant::model_header_text(std::nullopt, " vendor/model ", "AUTO RULE"),
            (assistant::HeaderText{"vendor/model", std::string(assistant::PICKED_IN_SETTINGS_TIP)}));
}

TEST(CostLine, FourDecimals) {
  EXPECT_EQ(assistant::cost_text(0), "Cost: $0.0000");
  // The value is rounded to four places, not cut: 0.012345 gives 0.0123, but 12.34567 below gives
  // 12.3457.
  EXPECT_EQ(assistant::cost_text(0.012345), "Cost: $0.0123");
  EXPECT_EQ(assistant::cost_text(1.5), "Cost: $1.5000");
  EXPECT_EQ(assistant::cost_text(12.34567), "Cost: $12.3457");
  EXPECT_EQ(assistant::web_caption(true), "Web on");
  EXPECT_EQ(assistant::web_caption(false), "Web off");
}

TEST(ErrorLine, TextByKind) {
  using provider::AiErrorKind;
  // Of these kinds only NotApproved shows the message itself; the placeholder "m" must not appear
  // in the other texts. The key errors link to the bare word "settings", while credit and status
  // links take the address from the error.
  struct Case {
    AiErrorKind kind;
    const char* message;
    const char* link;
    bool retry;
    const char* text;
  } cases[] = {
      {AiErrorKind::KeyRejected, "m", "", false,
       "Key rejected. <a href=\"settings\">Open Settings</a> to check your OpenRouter key."},
      {AiErrorKind::OutOfCredit, "m", "https://credit.example/buy", false,
       "Out of credit. <a href=\"https://credit.example/buy\">Add credits on OpenRouter</a>."},
      {AiErrorKind::NoApiKey, "m", "", false, "No API key. <a href=\"settings\">Open Settings</a> to add one."},
      {AiErrorKind::Unreachable, "m", "https://status.example", true,
       "<a href=\"https://status.example\">More information</a>"},
      {AiErrorKind::RateLimited, "m", "", true, "Something went wrong; your conversation is kept. Retry when ready."},
      {AiErrorKind::Other, "m", "", true, "Something went wrong; your conversation is kept. Retry when ready."},
      {AiErrorKind::NotApproved, "FEAT-x isn't approved.", "", false, "FEAT-x isn't approved."},
  };
  for (const auto& c : cases) {
    provider::AiError e;
    e.kind = c.kind;
    e.message = c.message;
    e.link = c.link;
    e.retry = c.retry;
    EXPECT_EQ(assistant::error_link_text(e), c.text) << c.message << " " << static_cast<int>(c.kind);
  }
}

// A message that names an item from a repository file is shown as text: a tag in it
// never becomes a link, and an ampersand is no mnemonic.
TEST(ErrorLine, MessagesAreMadeInert) {
  provider::AiError e;
  e.kind = provider::AiErrorKind::NotApproved;
  e.message = "<a href=\"https://x\">click</a> & <A HREF=y>";
  // A zero-width space after each "<" stops the control from reading a tag, in closing and
  // upper-case tags as well, and looks the same to the reader. The ampersand is doubled, and ">"
  // stays as it is.
  EXPECT_EQ(assistant::error_link_text(e),
            "<\u200b"
            "a href=\"https://x\">click<\u200b/a> && <\u200b"
            "A HREF=y>");
  EXPECT_EQ(assistant::syslink_plain("plain"), "plain");
  EXPECT_EQ(assistant::syslink_plain(""), "");
}

// ---------------------------------------------------------------- questions

TEST(QuestionBlock, FourQuestionsOfFourOptionsWithTheirIds) {
  std::vector<UserQuestion> five;
  // Five questions of five options each, one more than the block shows in both directions.
  for (int q = 0; q < 5; ++q) {
    UserQuestion u;
    u.question = "Q" + std::to_string(q + 1);
    for (int k = 0; k < 5; ++k) u.options.push_back("o" + std::to_string(k + 1));
    five.push_back(u);
  }
  const auto shown = assistant::shown_questions(five);
  ASSERT_EQ(shown.size(), 4u);
  // The total counts the questions shown, not the five supplied.
  EXPECT_EQ(shown[0].group_text, "Question 1 of 4");
  EXPECT_EQ(shown[3].group_text, "Question 4 of 4");
  const auto& q2 = shown[1];
  // Ids start at 2000 and advance by 20 per question, so the second has 2020: options at +1 to +4,
  // the Other radio at +10, its edit at +11 and the text at +15. With the largest offset under 20
  // the questions' ids cannot overlap.
  EXPECT_EQ(q2.group_id, 2020);
  EXPECT_EQ(q2.text_id, 2035);
  EXPECT_EQ(q2.text, "Q2");
  EXPECT_EQ(q2.text_automation_id, "Question2");
  ASSERT_EQ(q2.options.size(), 4u);
  EXPECT_EQ(q2.options[0].id, 2021);
  EXPECT_EQ(q2.options[3].id, 2024);
  EXPECT_EQ(q2.options[3].text, "o4");
  EXPECT_EQ(q2.options[3].automation_id, "Question2Option4");
  EXPECT_EQ(q2.other_radio_id, 2030);
  EXPECT_EQ(q2.other_radio_automation_id, "Question2Other");
  EXPECT_EQ(q2.other_edit_id, 2031);
  EXPECT_EQ(q2.other_edit_automation_id, "Question2OtherText");
  EXPECT_EQ(shown[3].group_id, 2060);
  EXPECT_EQ(shown[3].other_edit_id, 2071);
}

TEST(QuestionBlock, Answers) {
  // The option texts stand in the same order as the inputs. In the first call the third answer is
  // trimmed from "  w  " to "w"; in the second, text of blanks alone counts as no answer, so the
  // whole result is empty.
  const std::vector<std::vector<std::string>> options = {{"A", "B"}, {"X", "Y"}, {"P"}};
  using Inputs = std::vector<assistant::AnswerInput>;
  // An option wins over any Other text; the last selected option counts.
  EXPECT_EQ(assistant::collect_answers(
                Inputs{{{false, true}, 2, "typed"}, {{true, true}, 2, ""}, {{false}, 1, "  w  "}}, options),
            (std::vector<std::string>{"B", "Y", "w"}));
  // Other text counts though its radio isn't selected; one unanswered question sends nothing.
  EXPECT_EQ(assistant::collect_answers(Inputs{{{false, false}, 2, "mine"}, {{false, false}, 2, "  "}, {{true}, 1, ""}},
                                       options),
            std::nullopt);
  // Radios beyond the option texts are not read.
  EXPECT_EQ(assistant::collect_answers(Inputs{{{false, false, true}, 2, "other"}}, {{"A", "B"}}),
            (std::vector<std::string>{"other"}));
  // No questions give a present but empty list, which differs from the nullopt of an unanswered
  // question.
  EXPECT_EQ(assistant::collect_answers(Inputs{}, {}), (std::vector<std::string>{}));
}

// ---------------------------------------------------------------- commands

TEST(RunCommands, CheckFolderTarget) {
  // The first folder wins when both are given; the second is only the fallback.
  EXPECT_EQ(assistant::check_folder_target(std::string(".plans/bugs"), std::string(".plans/features")),
            std::optional<std::string>(".plans/bugs"));
  EXPECT_EQ(assistant::check_folder_target(std::nullopt, std::string(".plans/features")),
            std::optional<std::string>(".plans/features"));
  EXPECT_EQ(assistant::check_folder_target(std::nullopt, std::nullopt), std::nullopt);
}

TEST(Composer, KeysByMessage) {
  using assistant::ComposerKey;
  using assistant::ComposerMessage;
  // One Return press reaches an edit control as a key-down and then as a character. The first
  // sends, so the second must be swallowed or a line break would still be typed. With Shift both
  // pass through to the control.
  struct Case {
    ComposerMessage message;
    unsigned key;
    // Busy only turns Send into Swallow: Return is still kept from the control, and Alt+Return
    // still inserts a line.
    bool shift, busy;
    ComposerKey result;
  } cases[] = {
      {ComposerMessage::KeyDown, 0x0D, false, false, ComposerKey::Send},
      {ComposerMessage::KeyDown, 0x0D, false, true, ComposerKey::Swallow},
      {ComposerMessage::KeyDown, 0x0D, true, false, ComposerKey::Default},  // Shift+Return: a new line
      {ComposerMessage::KeyDown, 'A', false, false, ComposerKey::Default},
      {ComposerMessage::Char, 0x0A, false, false, ComposerKey::Swallow},  // Ctrl+Return
      {ComposerMessage::Char, 0x0D, false, false, ComposerKey::Swallow},
      {ComposerMessage::Char, 0x0D, true, false, ComposerKey::Default},
      {ComposerMessage::Char, 'a', false, false, ComposerKey::Default},
      {ComposerMessage::SysKeyDown, 0x0D, false, true, ComposerKey::InsertLine},  // Alt+Return
      {ComposerMessage::SysKeyDown, 'F', false, false, ComposerKey::Default},
      {ComposerMessage::SysChar, 0x0D, false, false, ComposerKey::Swallow},
      {ComposerMessage::SysChar, 'f', false, false, ComposerKey::Default},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(assistant::composer_key(c.message, c.key, c.shift, c.busy), c.result)
        << static_cast<int>(c.message) << " " << c.key << " " << c.shift << " " << c.busy;
  }
}

}  // namespace
