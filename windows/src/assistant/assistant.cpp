// The assistant panel: its layout, transcript, model header, key state and buttons, the
// commands of its controls, and the engine's events applied on the window thread.
#include "windows/src/assistant/assistant.h"

#include <windows.h>

#include <commctrl.h>
#include <richedit.h>

#include <algorithm>
#include <type_traits>
#include <utility>
#include <variant>

#include "core/src/base/unicode.h"
#include "core/src/os/os.h"
#include "core/src/settings/config.h"
#include "core/src/settings/keystore.h"
#include "windows/src/assistant/panel_logic.h"
#include "windows/src/base/util.h"
#include "windows/src/shell/app.h"
#include "windows/src/shell/controls.h"
#include "windows/src/shell/splitter_math.h"
#include "windows/src/theme/theme.h"

namespace assistant {

// Drives the assistant panel in both directions. Commands pass through ensure_assistant_ready and
// then start, which writes the user's line, starts the run and marks the panel busy. The engine
// answers through a channel that poll_assistant drains, and apply_event turns each event into
// transcript text, question controls, labels or button states. The window handles, the engine and
// the busy flag live in App::assistant, while the receiver, last role, last error and questions
// live in PanelState. Layout and button states are computed afresh from these fields, so a change
// to them shows after the next layout_assistant or update_assistant_buttons call.
bool ASSISTANT_BUSY = false;

EnginePort::~EnginePort() {
  // The last handle: the engine stops, ends its waits and joins its threads.
  if (engine_) ai::stop_run(*engine_);
}

void EnginePort::stop_run() {
  if (engine_) ai::stop_run(*engine_);
}

// The cast is unchecked, so the Engine must really be an EnginePort, which is what start_engine
// creates.
ai::AiEngine& core_of(Engine& engine) {
  return static_cast<EnginePort&>(engine).core();
}

// Creates the panel state on first use, so callers can take the reference without a null test.
PanelState& state(App& app) {
  if (!app.assistant.state) app.assistant.state = std::make_shared<PanelState>();
  return *app.assistant.state;
}

namespace {

constexpr const char* BUSY_STATUS = "The assistant is still working. Stop it first, or wait for it to finish.";
// The link target that on_link_click compares with; it is a marker, not a web address, so it is
// handled before the https test there.
constexpr std::string_view SETTINGS_LINK = "settings";
constexpr UINT SETTINGS_COMMAND = 1004;  // File › Settings

void place(HWND window, const Rect& r) {
  util::move_window(window, r.x, r.y, r.width, r.height);
}

// Accepts a null window and calls ShowWindow only on a change. SW_SHOWNA shows a control without
// activating it.
void show(HWND window, bool visible) {
  if (window != nullptr && (::IsWindowVisible(window) != FALSE) != visible) {
    ::ShowWindow(window, visible ? SW_SHOWNA : SW_HIDE);
  }
}

// Reads the palette at each call instead of keeping colours. Text leaves the switch, so the last
// return also covers a value outside the named tones.
COLORREF tone_color(Tone tone) {
  const theme::Palette p = theme::colors();
  switch (tone) {
    case Tone::Accent:
      return p.accent;
    case Tone::Secondary:
      return p.text_secondary;
    case Tone::Error:
      return p.error;
    case Tone::Text:
      break;
  }
  return p.text;
}

// Null while the panel holds no engine; callers then skip the engine call or fall back to the
// saved config.
ai::AiEngine* core_engine(App& app) {
  return app.assistant.engine ? &core_of(*app.assistant.engine) : nullptr;
}

// Changes the display alone. BM_SETCHECK sends no click notification, so this does not lead back
// into on_assistant_command.
void set_web_toggle(App& app, bool on) {
  HWND toggle = app.assistant.web_toggle;
  ::SendMessageW(toggle, BM_SETCHECK, on ? BST_CHECKED : BST_UNCHECKED, 0);
  util::set_window_text_if_changed(toggle, std::string(web_caption(on)));
}

void reset_cost(App& app) {
  util::set_window_text(app.assistant.cost, cost_text(0));
}

HWND question_child(App& app, const wchar_t* cls, const std::string& text, DWORD style, int id) {
  return util::create_child(cls, text, style, 0, app.assistant.panel, id);
}

// Used for new question controls and again by theme_question_cards. WM_SETFONT hands over the
// handle without copying the font, so the font must live as long as the controls use it.
void theme_question(const QuestionControls& q, HFONT font) {
  for (HWND w : q.option_radios) {
    ::SendMessageW(w, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
    theme::apply_control_theme(w, theme::ControlTheme::Unthemed);
  }
  for (HWND w : {q.group, q.text, q.other_radio, q.other_edit}) {
    ::SendMessageW(w, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
  }
  theme::apply_control_theme(q.group, theme::ControlTheme::Unthemed);
  theme::apply_control_theme(q.other_radio, theme::ControlTheme::Unthemed);
  theme::apply_control_theme(q.other_edit, theme::ControlTheme::CommonDialog);
}

// Removes the previous questions first, then builds a full block of controls before storing it.
// The controls get their positions from layout_assistant, which must therefore run after the block
// is stored.
void show_questions(App& app, const std::vector<UserQuestion>& questions, std::uint64_t id) {
  app.clear_questions();
  PanelState& st = state(app);
  std::vector<QuestionControls> block;
  const HFONT font = theme::current().ui.get();
  for (const ShownQuestion& shown : shown_questions(questions)) {
    QuestionControls q;
    q.group = question_child(app, L"BUTTON", shown.group_text, BS_GROUPBOX, shown.group_id);
    q.text = question_child(app, L"STATIC", shown.text, SS_NOTIFY, shown.text_id);
    util::set_accessible_name(q.text, shown.text, shown.text_automation_id);
    for (std::size_t k = 0; k < shown.options.size(); ++k) {
      const ShownOption& o = shown.options[k];
      // WS_GROUP on the first option starts a radio group that runs on to the next control with
      // that style. With three options, k = 0 has it while k = 1, k = 2 and "Other:" do not, so
      // choosing "Other:" clears the options and the reverse.
      const DWORD style = BS_AUTORADIOBUTTON | WS_TABSTOP | (k == 0 ? WS_GROUP : 0);
      HWND radio = question_child(app, L"BUTTON", o.text, style, o.id);
      util::set_accessible_name(radio, o.text, o.automation_id);
      q.option_radios.push_back(radio);
      // Kept parallel to option_radios: on submit, the checked state at index k belongs to the
      // text at index k, so the two must be filled together.
      q.options.push_back(o.text);
    }
    q.other_radio = question_child(app, L"BUTTON", "Other:", BS_AUTORADIOBUTTON | WS_TABSTOP, shown.other_radio_id);
    util::set_accessible_name(q.other_radio, "Other", shown.other_radio_automation_id);
    q.other_edit = question_child(app, L"EDIT", "", WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL, shown.other_edit_id);
    util::set_accessible_name(q.other_edit, "Other answer", shown.other_edit_automation_id);
    theme_question(q, font);
    block.push_back(std::move(q));
  }
  // From here the panel state holds the window handles, and clear_questions destroys them. The id
  // is stored with them because it goes back to the engine with the answers.
  st.questions = std::move(block);
  st.question_id = id;
  // Last in the tab order, after the question controls.
  ::SetWindowPos(app.assistant.submit_answers, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  app.append_transcript("notice", "The assistant has questions. Answer them below.");
  app.layout_assistant();
  // The first question may have no options; the focus then stays where it was.
  if (!st.questions->empty() && !st.questions->front().option_radios.empty()) {
    util::set_focus(st.questions->front().option_radios.front());
  }
}

void show_error(App& app, const provider::AiError& error) {
  app.append_transcript("error", error.message);
  util::set_window_text(app.assistant.error_link, error_link_text(error));
  // Must be set before the layout, which decides from last_error whether the error link and the
  // retry button appear. It stays until a new run, a new chat or a new engine clears it.
  state(app).last_error = error;
  app.layout_assistant();
}

// Dispatches on the event's type at compile time. A type without a branch is ignored silently,
// with no compile error, so a new event needs its own branch here. The event is taken by non-const
// reference because the review branch moves its files out.
void apply_event(App& app, ai::AiEvent& event) {
  AssistantPanel& p = app.assistant;
  PanelState& st = state(app);
  std::visit(
      [&](auto& e) {
        using E = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<E, ai::event::Started>) {
          p.busy = true;
          app.update_assistant_buttons();
          app.layout_assistant();
        } else if constexpr (std::is_same_v<E, ai::event::ModelChosen>) {
          app.update_model_header(&e.choice);
        } else if constexpr (std::is_same_v<E, ai::event::ModelLabel>) {
          app.show_model_label(e.label, e.is_auto ? models::auto_rule_text() : std::string(PICKED_IN_SETTINGS_TIP));
        } else if constexpr (std::is_same_v<E, ai::event::Notice>) {
          app.append_transcript("notice", e.text);
        } else if constexpr (std::is_same_v<E, ai::event::AssistantText>) {
          // A reply can arrive in pieces. When continues_reply accepts the last entry's role, the
          // piece is added with no new entry; otherwise append_transcript starts one and records
          // the role. A tool line or notice in between changes the role that is tested for the
          // next piece.
          if (continues_reply(st.last_role)) {
            append_rich_text(p.transcript, e.text, tone_color(Tone::Text), false, false);
          } else {
            app.append_transcript("assistant", e.text);
          }
        } else if constexpr (std::is_same_v<E, ai::event::ToolActivity>) {
          app.append_transcript("tool", e.text);
        } else if constexpr (std::is_same_v<E, ai::event::Questions>) {
          show_questions(app, e.questions, e.id);
        } else if constexpr (std::is_same_v<E, ai::event::Cost>) {
          // The event carries the total, so the label is replaced and nothing is added up here.
          util::set_window_text(p.cost, cost_text(e.total));
        } else if constexpr (std::is_same_v<E, ai::event::Review>) {
          // The count is read before the files are moved into open_review; after the move the
          // vector could no longer supply it.
          app.append_transcript(
              "notice", "Proposed changes to " + std::to_string(e.files.size()) + " file(s) are ready for review.");
          open_review(app, std::move(e.files));
        } else if constexpr (std::is_same_v<E, ai::event::Error>) {
          show_error(app, e.error);
        } else if constexpr (std::is_same_v<E, ai::event::Finished>) {
          // Questions still open go away with the run. last_error is left alone, so a run that
          // ended in an error keeps its error link and any retry button.
          if (e.stopped) app.append_transcript("notice", "Stopped.");
          p.busy = false;
          app.clear_questions();
          app.update_assistant_buttons();
          app.layout_assistant();
        }
      },
      event);
}

// The run commands' common end: the transcript line, the run, the busy state.
void start(App& app, ai::AiEngine& engine, const std::string& line, ai::RunMode mode) {
  // The user's line goes in before the run starts. Engine events wait in the channel for
  // poll_assistant, so their text comes after it.
  app.append_transcript("user", line);
  ai::start_run(engine, std::move(mode));
  // Set at once, without waiting for the Started event, so that a second command given before the
  // next poll is refused by ensure_assistant_ready.
  app.assistant.busy = true;
  app.update_assistant_buttons();
  app.layout_assistant();
}

}  // namespace

// Clears the panel's old engine state, then starts an engine that writes to a fresh channel. The
// caller must store the returned handle in App::assistant before poll_assistant next runs, because
// a poll without an engine drops the receiver. On failure the error text is returned.
std::expected<std::shared_ptr<Engine>, std::string> start_engine(App& app, const std::string& repo_key,
                                                                 provider::Provider provider) {
  // The shell has stopped and released the previous engine (its threads are joined), so
  // nothing of it can reach the new channel; what the panel kept of it goes too.
  PanelState& st = state(app);
  st.events.reset();
  st.last_role.clear();
  st.last_error.reset();
  st.review.clear();
  reset_cost(app);
  auto [sender, receiver] = conc::channel<ai::AiEvent>();
  auto engine = ai::start_engine(repo_key, std::move(provider), ai::channel_sink(std::move(sender)));
  if (!engine) return std::unexpected(engine.error().text);
  // Kept only once the engine has started, so after a failure there is no receiver and
  // poll_assistant returns early.
  st.events = std::move(receiver);
  return std::make_shared<EnginePort>(std::move(*engine));
}

// Passes the open document's path to the engine, or an empty optional when no document is open, so
// the engine does not keep an earlier path. Does nothing without an engine.
void tell_current_document(App& app) {
  if (!app.assistant.engine) return;
  const OpenDocument* doc = app.documents.current_document();
  ai::set_current_document(core_of(*app.assistant.engine),
                           doc != nullptr ? std::optional<std::string>(doc->path) : std::nullopt);
}

void open_review(App& app, std::vector<FileDiff> files) {
  // The review window takes the files from here; until it exists the stand-in is asked.
  state(app).review = std::move(files);
  (void)review::open_review_window();
}

// Adds text at the end of a rich edit control in three steps whose order matters: move the
// selection to the end, set the format there, then insert. The format of an empty selection
// applies to the text inserted next.
void append_rich_text(HWND edit, const std::string& text, COLORREF color, bool bold, bool italic) {
  const auto length = ::GetWindowTextLengthW(edit);
  // Both ends lie far past the text, and the control limits them to its end. The length alone
  // would not be a dependable position, since it can count a line break as two characters where
  // the control counts one.
  CHARRANGE end{length + 67108864, length + 67108864};
  ::SendMessageW(edit, EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&end));
  CHARFORMAT2W format = transcript_char_format(color, bold, italic);
  ::SendMessageW(edit, EM_SETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&format));
  const std::wstring wide = unicode::to_wide(text);
  ::SendMessageW(edit, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(wide.c_str()));
  ::SendMessageW(edit, WM_VSCROLL, SB_BOTTOM, 0);
}

CHARFORMAT2W transcript_char_format(COLORREF color, bool bold, bool italic) {
  CHARFORMAT2W format{};
  format.cbSize = sizeof(format);
  // Bold and italic are in the mask even when they are off; otherwise new text would inherit them
  // from the text before it.
  format.dwMask = CFM_BOLD | CFM_ITALIC | CFM_COLOR | CFM_FACE | CFM_SIZE;
  format.dwEffects = (bold ? CFE_BOLD : 0) | (italic ? CFE_ITALIC : 0);
  // Rich edit measures height in twips, twenty to a point, so 180 is 9 points.
  format.yHeight = 180;
  format.crTextColor = color;
  const std::wstring& face = theme::current().ui_face;
  // The face name field holds 32 characters. At most 31 are copied, and the zeroed structure
  // supplies the terminator; a name of 40 characters is cut to 31.
  std::copy_n(face.c_str(), std::min<std::size_t>(face.size(), 31), format.szFaceName);
  return format;
}

// Shows the vertical scroll bar when the text has more lines than fit. The line count depends on
// wrapping, so call this after the composer has its new size.
void update_composer_scrollbar(HWND composer) {
  if (composer == nullptr) return;
  const int lines = std::max<int>(1, static_cast<int>(::SendMessageW(composer, EM_GETLINECOUNT, 0, 0)));
  int line_height = 1;
  {
    // A fresh device context does not have the control's font selected, so the font is selected
    // for measuring and the old object put back before the release.
    HDC dc = ::GetDC(composer);
    HGDIOBJ old = ::SelectObject(dc, reinterpret_cast<HGDIOBJ>(::SendMessageW(composer, WM_GETFONT, 0, 0)));
    TEXTMETRICW tm{};
    // If the metrics can't be read, line_height stays 1, which keeps the division below valid.
    if (::GetTextMetricsW(dc, &tm)) line_height = std::max<int>(1, tm.tmHeight);
    ::SelectObject(dc, old);
    ::ReleaseDC(composer, dc);
  }
  RECT format{};
  ::SendMessageW(composer, EM_GETRECT, 0, reinterpret_cast<LPARAM>(&format));
  // Whole lines only: a text area 60 pixels high with 16-pixel lines gives 60 / 16 = 3, so four
  // lines need the bar and three do not.
  const int visible = std::max(1, static_cast<int>(format.bottom - format.top) / line_height);
  const bool needed = visible < lines;
  const bool shown = (::GetWindowLongPtrW(composer, GWL_STYLE) & WS_VSCROLL) != 0;
  // Called only on a change, because showing or hiding the bar alters the area left for text.
  if (needed != shown) ::ShowScrollBar(composer, SB_VERT, needed);
}

void theme_question_cards(App& app) {
  PanelState& st = state(app);
  if (!st.questions) return;
  const HFONT font = theme::current().ui.get();
  for (const auto& q : *st.questions) theme_question(q, font);
}

std::string auto_rule_text() {
  return models::auto_rule_text();
}

}  // namespace assistant

using namespace assistant;

// ---------------------------------------------------------------- the panel (layout, transcript, header, keys)

void App::layout_assistant() {
  AssistantPanel& p = assistant;
  PanelState& st = state(*this);
  const RECT client = util::client_rect(p.panel);
  // Everything layout_panel needs is gathered here; it returns the rectangles and visibility
  // flags, and the rest of this method applies them to the windows.
  PanelInput in;
  in.width = client.right;
  in.height = client.bottom;
  in.dpi = theme::dpi();
  in.has_key = p.has_key;
  in.busy = p.busy;
  in.composer_height = prefs.composer_height;
  in.has_error = st.last_error.has_value();
  in.error_retry = st.last_error && st.last_error->retry;
  if (st.questions) {
    // The number of options per question is passed in question order, so l.questions[i] below
    // belongs to the question at index i.
    for (const auto& q : *st.questions) in.question_options.push_back(q.option_radios.size());
  }
  const PanelLayout l = layout_panel(in);

  place(p.title, l.title);
  place(p.new_chat, l.new_chat);
  place(p.web_toggle, l.web_toggle);
  place(p.model_header, l.model_header);
  place(p.cost, l.cost);
  for (HWND w : {p.no_key_text, p.no_key_link, p.key_edit, p.save_key}) show(w, l.key_entry_shown);
  if (l.key_entry_shown) {
    place(p.no_key_text, l.no_key_text);
    place(p.no_key_link, l.no_key_link);
    place(p.key_edit, l.key_edit);
    place(p.save_key, l.save_key);
  }
  for (HWND w : {p.composer, p.composer_caption, p.composer_splitter}) show(w, l.composer_shown);
  show(p.send, l.send_shown);
  show(p.stop, l.stop_shown);
  if (l.composer_placed) {
    place(p.send, l.send);
    place(p.stop, l.stop);
    // Publishes the limit of this layout, against which set_composer_height clamps the next height
    // asked for.
    COMPOSER_MAX_HEIGHT.store(l.composer_max_96);
    COMPOSER_HEIGHT.store(l.composer_height_96);
    place(p.composer, l.composer);
    place(p.composer_caption, l.composer_caption);
    place(p.composer_splitter, l.composer_splitter);
    // Comes after the composer is placed, since it measures the control at its new size.
    update_composer_scrollbar(p.composer);
  }
  if (st.questions) {
    // Both bounds are tested, so a layout with fewer rectangles than there are controls is not
    // read past its end.
    for (std::size_t i = 0; i < st.questions->size() && i < l.questions.size(); ++i) {
      const QuestionControls& q = (*st.questions)[i];
      const QuestionRects& r = l.questions[i];
      place(q.group, r.group);
      place(q.text, r.text);
      for (std::size_t k = 0; k < q.option_radios.size() && k < r.options.size(); ++k) {
        place(q.option_radios[k], r.options[k]);
      }
      place(q.other_radio, r.other_radio);
      place(q.other_edit, r.other_edit);
    }
  }
  show(p.submit_answers, l.submit_shown);
  if (l.submit_shown) place(p.submit_answers, l.submit);
  show(p.error_link, l.error_shown);
  show(p.retry, l.retry_shown);
  if (l.error_shown) {
    place(p.error_link, l.error_link);
    if (l.retry_shown) place(p.retry, l.retry);
  }
  place(p.transcript, l.transcript);
  RECT format = util::client_rect(p.transcript);
  const int inset = theme::scale(6);
  ::InflateRect(&format, -inset, -inset);
  RECT current{};
  ::SendMessageW(p.transcript, EM_GETRECT, 0, reinterpret_cast<LPARAM>(&current));
  // The rectangle is set only when it differs, since setting it makes the control format its text
  // again and this layout runs after many small changes. With an inset of 6, a 300 by 400 client
  // area gives 6, 6, 294, 394.
  if (!::EqualRect(&current, &format)) {
    ::SendMessageW(p.transcript, EM_SETRECT, 0, reinterpret_cast<LPARAM>(&format));
    // Text drawn at the old rectangle would otherwise stay on screen under the new one.
    ::InvalidateRect(p.transcript, nullptr, TRUE);
  }
}

void App::append_transcript(const std::string& role, const std::string& text) {
  HWND transcript = assistant.transcript;
  // Read before the insertion, so that entry_runs can tell the first entry from later ones.
  const bool has_text = ::GetWindowTextLengthW(transcript) > 0;
  for (const Run& run : entry_runs(role, text, has_text)) {
    append_rich_text(transcript, run.text, tone_color(run.tone), run.bold, run.italic);
  }
  // Recorded for the next AssistantText event, which uses it to decide between continuing the
  // entry and starting a new one.
  state(*this).last_role = role;
}

// Shows the given choice, or what the saved config says when choice is null. The web toggle is
// refreshed too, from the engine if there is one, since its setting takes precedence over the
// config here.
void App::update_model_header(const models::ModelChoice* choice) {
  const Config config = settings::load_config();
  std::optional<models::ModelChoice> chosen;
  if (choice != nullptr) chosen = *choice;
  const HeaderText header = model_header_text(chosen, config.model, models::auto_rule_text());
  show_model_label(header.label, header.tooltip);
  ai::AiEngine* engine = core_engine(*this);
  set_web_toggle(*this, engine != nullptr ? ai::web_access(*engine) : config.web_access);
}

void App::show_model_label(const std::string& label, const std::string& tooltip) {
  util::set_window_text(assistant.model_header, label);
  util::add_tooltip(assistant.tooltips, assistant.panel, assistant.model_header, tooltip);
}

void App::update_key_state() {
  const auto mock = os::get_env("SCRIVANA_AI_MOCK");
  // A non-empty SCRIVANA_AI_MOCK counts as a key; when it is unset or empty, the stored key alone
  // decides.
  const bool has_key = settings::api_key_status().has_key || (mock && !mock->empty());
  const bool changed = has_key != assistant.has_key;
  // Assigned before the layout, which reads it to choose between key entry and composer. The
  // buttons depend on it as well but are not updated here, so callers follow with
  // update_assistant_buttons.
  assistant.has_key = has_key;
  if (changed && prefs.assistant_visible) layout_assistant();
}

void App::update_assistant_buttons() {
  const OpenDocument* doc = documents.current_document();
  ButtonInput in;
  in.has_engine = assistant.engine != nullptr;
  in.has_key = assistant.has_key;
  in.busy = assistant.busy;
  in.has_document = doc != nullptr;
  in.document_is_spec = doc != nullptr && doc->is_spec;
  in.repo_open = repo != nullptr;
  const ButtonStates b = button_states(in);
  // Tolerates controls that do not exist yet.
  const auto enable = [](HWND w, bool on) {
    if (w != nullptr) ::EnableWindow(w, on ? TRUE : FALSE);
  };
  enable(item_list.ai_buttons[0], b.complete);
  enable(item_list.ai_buttons[1], b.check_progress);
  enable(item_list.ai_buttons[2], b.check_folder);
  enable(assistant.send, b.send_enabled);
  show(assistant.stop, b.stop_shown);
  show(assistant.send, b.send_shown);
  enable(assistant.new_chat, b.new_chat);
  for (HWND w : documents.attach_buttons) enable(w, b.attach);
  enable(documents.expand_spec, b.expand);
  if (documents.action_tooltips != nullptr && documents.expand_spec != nullptr) {
    util::add_tooltip(documents.action_tooltips, documents.action_bar, documents.expand_spec,
                      std::string(b.expand_tooltip));
  }
  // Copies the busy flag to the global, so each change of assistant.busy must be followed by a
  // call to this method.
  ASSISTANT_BUSY = assistant.busy;
}

void App::set_composer_height(std::int32_t height, bool save) {
  // The limit comes from the latest layout that placed the composer. With save false, the height
  // changes in memory without being written.
  prefs.composer_height = shell::clamp_composer_height(height, COMPOSER_MAX_HEIGHT.load());
  if (prefs.assistant_visible) layout_assistant();
  if (save) save_prefs();
}

void App::poll_assistant() {
  PanelState& st = state(*this);
  // Events come only from the engine the panel holds: without one, what is left of an
  // engine that was released is dropped unseen.
  if (!assistant.engine) st.events.reset();
  if (!st.events) return;
  // The channel is emptied before any event is applied, so a handler that replaces or drops the
  // receiver can't disturb the receiving loop. The events are then applied in the order they
  // arrived.
  std::vector<ai::AiEvent> waiting;
  for (;;) {
    auto got = st.events->try_receive();
    if (got.kind != conc::Received<ai::AiEvent>::Kind::Value) break;
    waiting.push_back(std::move(*got.value));
  }
  for (auto& event : waiting) apply_event(*this, event);
}

// ---------------------------------------------------------------- commands

void App::on_assistant_command(std::uint16_t id, std::uint16_t code) {
  // Zero is the code of a button click; other notifications, such as an edit control's changes,
  // are dropped.
  if (code != 0) return;
  AssistantPanel& p = assistant;
  PanelState& st = state(*this);
  switch (id) {
    case shell::id::WEB_TOGGLE: {
      const bool on = ::SendMessageW(p.web_toggle, BM_GETCHECK, 0, 0) == BST_CHECKED;
      if (ai::AiEngine* engine = core_engine(*this)) {
        ai::set_web_access(*engine, on);
      } else {
        // Without an engine the choice is written to the config, which is where
        // update_model_header then reads it.
        Config config = settings::load_config();
        config.web_access = on;
        (void)settings::save_config(config);
      }
      set_web_toggle(*this, on);
      show_status(on ? "Web access on: requests include OpenRouter's web search." : "Web access off.");
      return;
    }
    case shell::id::NEW_CHAT:
      // The panel is cleared even without an engine. The fields are reset before the last three
      // calls, which build the header, buttons and layout from them.
      if (ai::AiEngine* engine = core_engine(*this)) ai::new_chat(*engine);
      ::SetWindowTextW(p.transcript, L"");
      st.last_role.clear();
      clear_questions();
      st.last_error.reset();
      p.busy = false;
      reset_cost(*this);
      update_model_header(nullptr);
      update_assistant_buttons();
      layout_assistant();
      return;
    case 165:
      complete_with_ai();
      return;
    case 166:
      check_progress();
      return;
    case 167:
      check_folder();
      return;
    case shell::id::SEND:
      send_composer();
      return;
    case shell::id::STOP:
      // This only asks for the stop. The panel stays busy until the Finished event arrives through
      // poll_assistant.
      if (p.engine) p.engine->stop_run();
      return;
    case shell::id::RETRY: {
      ai::AiEngine* engine = core_engine(*this);
      if (engine == nullptr) return;
      // Cleared before the layout so that the error link and retry button disappear. The run is
      // started directly instead of through start, which would add a user line to the transcript.
      st.last_error.reset();
      ai::start_run(*engine, ai::RunMode{ai::run_mode::Retry{}});
      p.busy = true;
      update_assistant_buttons();
      layout_assistant();
      return;
    }
    case shell::id::SAVE_KEY: {
      const std::string typed = util::get_window_text(p.key_edit);
      if (auto saved = settings::save_api_key(typed); !saved) {
        // On failure the typed text stays in the field, so it can be corrected and saved again.
        util::message_box(main_window, saved.error().text, MB_ICONWARNING);
        return;
      }
      util::set_window_text(p.key_edit, "");
      update_key_state();
      update_assistant_buttons();
      layout_assistant();
      show_status("Saved the API key in Windows Credential Manager.");
      return;
    }
    case shell::id::SUBMIT_ANSWERS: {
      if (!st.questions) return;
      std::vector<AnswerInput> inputs;
      std::vector<std::vector<std::string>> options;
      for (const auto& q : *st.questions) {
        AnswerInput in;
        for (HWND radio : q.option_radios) {
          in.option_selected.push_back(::SendMessageW(radio, BM_GETCHECK, 0, 0) == BST_CHECKED);
        }
        in.option_count = q.options.size();
        in.other_text = util::get_window_text(q.other_edit);
        inputs.push_back(std::move(in));
        options.push_back(q.options);
      }
      const auto answers = collect_answers(inputs, options);
      // Without a complete set of answers the questions stay on screen with what was entered, and
      // nothing is sent.
      if (!answers) {
        show_status(std::string(ANSWER_EACH_QUESTION));
        return;
      }
      if (ai::AiEngine* engine = core_engine(*this)) ai::answer_question(*engine, st.question_id, *answers);
      std::string joined;
      // The line break goes before each answer but the first: "a" and "b" become "a", a line
      // break, "b".
      for (std::size_t i = 0; i < answers->size(); ++i) joined += (i ? "\n" : "") + (*answers)[i];
      append_transcript("user", joined);
      clear_questions();
      layout_assistant();
      return;
    }
    default:
      return;
  }
}

// The common gate of the commands that begin a new run. It shows the panel, then refuses with null
// if the key is missing, a run is busy or no engine exists. Otherwise it saves the documents,
// names the current one to the engine and clears the old error and questions. The returned pointer
// is borrowed from assistant.engine, so use it at once and do not keep it.
assistant::Engine* App::ensure_assistant_ready() {
  if (!prefs.assistant_visible) {
    prefs.assistant_visible = true;
    layout();
    update_toolbar();
  }
  if (!assistant.has_key) {
    show_status("Add your OpenRouter API key in the assistant panel or in Settings first.");
    util::set_focus(assistant.key_edit);
    return nullptr;
  }
  if (assistant.busy) {
    show_status(BUSY_STATUS);
    return nullptr;
  }
  if (!assistant.engine) return nullptr;
  (void)save_all_documents();
  // Follows the saving, so both are done before the caller starts its run.
  tell_current_document(*this);
  state(*this).last_error.reset();
  clear_questions();
  return assistant.engine.get();
}

void App::send_composer() {
  // The string is built in the same statement that reads the window text, so the source is still
  // alive while trim's result is copied.
  const std::string text(unicode::trim(util::get_window_text(assistant.composer)));
  if (text.empty()) return;
  Engine* engine = ensure_assistant_ready();
  // A refusal returns before the composer is cleared, so the user's message is not lost.
  if (engine == nullptr) return;
  util::set_window_text(assistant.composer, "");
  util::set_focus(assistant.composer);
  start(*this, core_of(*engine), text, ai::RunMode{ai::run_mode::Chat{text}});
}

void App::complete_with_ai() {
  // Tested before ensure_assistant_ready, so a command without a document neither opens the panel
  // nor saves anything.
  if (documents.current_document() == nullptr) {
    show_status("Open an item or a spec to complete it with AI.");
    return;
  }
  if (Engine* engine = ensure_assistant_ready()) {
    start(*this, core_of(*engine), "Complete with AI", ai::RunMode{ai::run_mode::Complete{}});
  }
}

void App::check_progress() {
  const OpenDocument* doc = documents.current_document();
  if (doc == nullptr || doc->is_spec) {
    show_status("Open an approved item to check its progress.");
    return;
  }
  if (Engine* engine = ensure_assistant_ready()) {
    start(*this, core_of(*engine), "Check Progress", ai::RunMode{ai::run_mode::CheckProgress{}});
  }
}

void App::check_folder() {
  const OpenDocument* doc = documents.current_document();
  std::optional<std::string> item_folder;
  // Two candidates are gathered, the open item's folder and the folder selected in the sidebar,
  // and either may be empty. With a spec open and no tavrel folder selected, both are empty.
  if (doc != nullptr && !doc->is_spec && doc->item) item_folder = doc->item->folder;
  std::optional<std::string> selected;
  if (selected_node.kind == sidebar::NodeKind::Folder && selected_node.is_tavrel) selected = selected_folder_path();
  const auto folder = check_folder_target(selected, item_folder);
  if (!folder) {
    show_status("Select a tavrel folder in the sidebar to check it.");
    return;
  }
  if (Engine* engine = ensure_assistant_ready()) {
    start(*this, core_of(*engine), "Check Folder: " + *folder, ai::RunMode{ai::run_mode::CheckFolder{*folder}});
  }
}

void App::expand_spec() {
  if (documents.current_document() == nullptr) {
    show_status("Open an item or a spec to expand it.");
    return;
  }
  if (Engine* engine = ensure_assistant_ready()) {
    // This text serves as the transcript line; the Expand mode itself is started without an
    // argument.
    const std::string instruction = Config::expand_instruction_or_default(settings::load_config().expand_instruction);
    start(*this, core_of(*engine), instruction, ai::RunMode{ai::run_mode::Expand{}});
  }
}

// Destroys the question controls, and does nothing when there are none. It does not lay out the
// panel, so callers do that afterwards.
void App::clear_questions() {
  PanelState& st = state(*this);
  if (!st.questions) return;
  // The block is taken out of the state before any window is destroyed. DestroyWindow sends
  // messages at once, and code they reach should find no questions instead of handles that are
  // going away. The reset is needed too, since moving the vector leaves the optional engaged.
  auto block = std::move(*st.questions);
  st.questions.reset();
  for (auto& q : block) {
    for (HWND radio : q.option_radios) ::DestroyWindow(radio);
    for (HWND w : {q.group, q.text, q.other_radio, q.other_edit}) ::DestroyWindow(w);
  }
}

void App::on_settings_changed() {
  update_key_state();
  const Config config = settings::load_config();
  if (ai::AiEngine* engine = core_engine(*this)) {
    // The saved config decides: the engine is brought into line with it, and its web setting is
    // touched only when it differs.
    if (ai::web_access(*engine) != config.web_access) ai::set_web_access(*engine, config.web_access);
    ai::apply_settings(*engine);
    set_web_toggle(*this, config.web_access);
  } else {
    // Without an engine this one call refreshes both the model label and the web toggle from the
    // config.
    update_model_header(nullptr);
  }
  update_assistant_buttons();
  if (prefs.assistant_visible) layout_assistant();
}

void App::on_link_click(int id, const NMHDR* notification) {
  // The cast holds for a link control's click notifications, whose structure begins with the
  // NMHDR.
  const auto* link = reinterpret_cast<const NMLINK*>(notification);
  if (link == nullptr) return;
  const std::string address = util::wide_to_string(link->item.szUrl, L_MAX_URL_LENGTH);
  if (id == shell::id::ERROR_LINK && address == SETTINGS_LINK) {
    // Opened through File › Settings once this message is done, with App free.
    (void)util::post_message(main_window, WM_COMMAND, SETTINGS_COMMAND, 0);
    return;
  }
  if (address.starts_with("https://")) util::shell_open(address);
}
