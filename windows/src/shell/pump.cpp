/*
 * Carries out the window thread's queued work against App. Code elsewhere queues a UiEvent through
 * app::post_event or app::post_event_and_wake; App::on_app_event later hands the queue and the
 * other pending notes to run_pump, which calls back through AppPump. From there handle_event picks
 * the action by the event's type. The layout note and the queue are thread_local, so posting and
 * pumping have to happen on the same thread.
 */
#include "windows/src/shell/pump.h"

#include <windows.h>

#include "core/src/base/util.h"
#include "core/src/os/os.h"
#include "core/src/settings/repo_prefs.h"
#include "windows/src/base/util.h"
#include "windows/src/settings/prefs.h"
#include "windows/src/shell/app.h"
#include "windows/src/shell/services.h"
#include "windows/src/shell/splitter_math.h"
#include "windows/src/theme/theme.h"

namespace shell {
namespace {

thread_local bool LAYOUT_PENDING = false;
// Made once and never destroyed (see app.cpp on how the process ends).
thread_local UiEventQueue* UI_EVENT_QUEUE = nullptr;

// The width is in device pixels, as the splitter positions are. The RECT starts zeroed, so a
// failed call gives 0.
int window_width(HWND window) {
  RECT r{};
  ::GetWindowRect(window, &r);
  return r.right - r.left;
}

// Turns a splitter's new position into a stored size and lays out again at once, so the panes
// follow the drag. Sidebar, list, assistant and composer sizes go to app.prefs in memory only; the
// preview split is also written to the repository's own preferences.
void splitter_moved(App& app, const ui_event::SplitterMoved& e) {
  const std::uint32_t dpi = theme::dpi();
  switch (e.id) {
    case SPLITTER_SIDEBAR:
      app.prefs.sidebar_width = sidebar_width_for(e.pos, dpi);
      app.layout();
      break;
    case SPLITTER_LIST:
      // The list starts where the sidebar ends, so the sidebar's present width has to be taken off
      // the position.
      app.prefs.list_width = list_width_for(e.pos, window_width(app.sidebar.panel), dpi);
      app.layout();
      break;
    case SPLITTER_ASSISTANT:
      app.prefs.assistant_width = assistant_width_for(e.pos, util::client_rect(app.main_window).right, dpi);
      app.layout();
      break;
    case SPLITTER_PREVIEW: {
      const RECT r = app.document_content_rect();
      app.split_fraction = split_fraction_for(e.pos, r.left, r.right);
      if (app.repo) {
        const std::string key = os::path_to_display_string(app.repo->path);
        // Loaded afresh and saved whole, so the repository's other preferences survive the change
        // of this one field.
        RepoPrefs repo_prefs = settings::load_repo_prefs(key);
        repo_prefs.split_fraction = app.split_fraction;
        (void)settings::save_repo_prefs(key, repo_prefs);
      }
      app.layout();
      break;
    }
    case SPLITTER_COMPOSER:
      app.prefs.composer_height =
          composer_height_for(e.pos, util::client_rect(app.assistant.panel).bottom, dpi, COMPOSER_MAX_HEIGHT.load());
      // The height is kept even while the panel is hidden; only the layout waits until it's
      // visible.
      if (app.prefs.assistant_visible) app.layout_assistant();
      break;
    default:
      break;
  }
}

// Forwards run_pump's calls to App. It holds a plain reference, so it must not outlive the App it
// was made with.
class AppPump final : public PumpTarget {
 public:
  explicit AppPump(App& app) : app_(app) {}
  void layout() override { app_.layout(); }
  void set_composer_height(std::int32_t height, bool save) override { app_.set_composer_height(height, save); }
  void reload_documents() override { app_.reload_documents(); }
  void handle(UiEvent event) override { handle_event(app_, std::move(event)); }
  void note_changes(const std::vector<std::string>& paths) override {
    // Changed paths are dropped while there is no item source.
    if (app_.item_source) app_.item_source->note_batch(paths);
  }

 private:
  App& app_;
};

}  // namespace

bool& layout_pending() noexcept {
  return LAYOUT_PENDING;
}

// No lock is needed for the first use, because each thread sees its own pointer.
UiEventQueue& ui_event_queue() {
  if (UI_EVENT_QUEUE == nullptr) UI_EVENT_QUEUE = new UiEventQueue();
  return *UI_EVENT_QUEUE;
}

// Takes the event by value and visits it as an rvalue, so that branches can move controllers,
// payloads and decisions out of it. The chain has no final else: an event type without a branch
// compiles and is silently ignored, so a new type needs its branch here.
void handle_event(App& app, UiEvent event) {
  std::visit(
      [&app](auto&& e) {
        using E = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<E, ui_event::WebViewEnvironment>) {
          preview::on_environment_ready(app, e.ok);
        } else if constexpr (std::is_same_v<E, ui_event::WebViewController>) {
          // The preview is told even when the controller is null. The review gets its page only
          // with a controller; without one, its diff text is filled in and laid out instead.
          if (e.kind == WebViewKind::Preview) {
            preview::on_controller_ready(app, std::move(e.controller), std::move(e.view));
          } else if (e.controller) {
            review::on_page_ready(std::move(e.controller), std::move(e.view));
          } else {
            review::fill_diff_text();
            review::layout();
          }
        } else if constexpr (std::is_same_v<E, ui_event::WebMessage>) {
          if (e.kind == WebViewKind::Preview) {
            preview::on_web_message(app, e.json);
          } else {
            review::on_web_message(e.json);
          }
        } else if constexpr (std::is_same_v<E, ui_event::ScriptResult>) {
          preview::on_script_result(app, e.text);
        } else if constexpr (std::is_same_v<E, ui_event::Command>) {
          app.on_command(e.id, 0, nullptr);
        } else if constexpr (std::is_same_v<E, ui_event::CloseTab>) {
          app.close_document(e.index);
        } else if constexpr (std::is_same_v<E, ui_event::Dropped>) {
          app.add_attachments(std::move(e.payload), e.into_editor);
        } else if constexpr (std::is_same_v<E, ui_event::EditorPaste>) {
          app.add_attachments(std::move(e.payload), true);
        } else if constexpr (std::is_same_v<E, ui_event::SplitterMoved>) {
          splitter_moved(app, e);
        } else if constexpr (std::is_same_v<E, ui_event::SplitterReleased>) {
          // Saving waits for the release, so a composer drag doesn't write the preferences at
          // every move.
          if (e.id == SPLITTER_COMPOSER) app.save_prefs();
        } else if constexpr (std::is_same_v<E, ui_event::SplitterReset>) {
          if (e.id == SPLITTER_COMPOSER) app.set_composer_height(COMPOSER_DEFAULT, true);
        } else if constexpr (std::is_same_v<E, ui_event::SplitterNudged>) {
          if (e.id == SPLITTER_COMPOSER) {
            // The sum is made in 64 bits so that a large delta can't overflow before the clamp.
            app.prefs.composer_height =
                clamp_composer_height(std::int64_t{app.prefs.composer_height} + e.delta, COMPOSER_MAX_HEIGHT.load());
            if (app.prefs.assistant_visible) app.layout_assistant();
          }
        } else if constexpr (std::is_same_v<E, ui_event::ApplyReview>) {
          // Decisions that arrive when no engine is running are dropped.
          if (app.assistant.engine) review::apply_decisions(app, *app.assistant.engine, std::move(e.decisions));
        }
      },
      std::move(event));
}

}  // namespace shell

void App::on_app_event() {
  // Lives on the stack for this one pump.
  shell::AppPump target(*this);
  shell::run_pump(
      {shell::layout_pending(), PENDING_COMPOSER_HEIGHT, watch::CHANGED_PATH_BATCHES, shell::ui_event_queue()}, target);
}

namespace app {

// Only queues: the event waits until something else causes a pump.
void post_event(shell::UiEvent event) {
  shell::ui_event_queue().push(std::move(event));
}

// Also posts WM_APP_PUMP to the main window. A failed post is ignored, and the event then stays
// queued.
void post_event_and_wake(shell::UiEvent event) {
  post_event(std::move(event));
  (void)util::post_message(MAIN_WINDOW.load(), WM_APP_PUMP, 0, 0);
}

}  // namespace app
