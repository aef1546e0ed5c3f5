/*
 * Asks a backend for a browser environment and for page views, and turns what those views report
 * into queued UI events. The environment must have been created successfully before
 * create_controller will ask for a view; the outcome of either request arrives in a callback that
 * queues an event. The hooks installed on a new view filter messages, navigations and keys before
 * anything reaches the queue. The runtime state, the environment flag and the backend pointer are
 * thread-local, so calls that depend on one another must run on the same thread.
 */
#include "windows/src/webview/webview.h"

#include <optional>

#include "core/src/os/os.h"
#include "windows/src/base/util.h"
#include "windows/src/preview/bridge_rules.h"
#include "windows/src/shell/app.h"
#include "windows/src/shell/tables.h"
#include "windows/src/webview/host_rules.h"

namespace webview {
namespace {

thread_local RuntimeState WEBVIEW_STATE = RuntimeState::NotStarted;
// Whether the environment came (the backend holds the browser itself). Made once.
thread_local bool WEBVIEW_ENVIRONMENT = false;
// Owns the backend although it is a raw pointer. use_backend deletes the previous object, so a
// reference taken from backend() earlier dangles after a replacement.
thread_local Backend* BACKEND = nullptr;

void queue(shell::UiEvent event) {
  app::post_event_and_wake(std::move(event));
}

// The default browser gets only a well-formed address, re-written from its parts.
void open_outside(const std::string& uri) {
  if (auto address = preview::outside_address(uri)) util::shell_open(*address);
}

}  // namespace

void use_backend(std::unique_ptr<Backend> backend) {
  delete BACKEND;  // only ever replaced before the first use, or by tests
  BACKEND = backend.release();
}

// Built on the first call, so a test that installs its own backend beforehand never constructs the
// DevTools one.
Backend& backend() {
  if (BACKEND == nullptr) BACKEND = make_devtools_backend().release();
  return *BACKEND;
}

RuntimeState runtime_state() noexcept {
  return WEBVIEW_STATE;
}
void set_runtime_state(RuntimeState state) noexcept {
  WEBVIEW_STATE = state;
}

std::filesystem::path local_data_folder() {
  std::filesystem::path base;
  if (auto local = os::get_env("LOCALAPPDATA"); local && !local->empty()) {
    base = os::path_from_utf8(*local);
  } else {
    // With an error_code a failure gives an empty path instead of an exception.
    std::error_code ec;
    base = std::filesystem::temp_directory_path(ec);
  }
  return base / L"Halvexa" / L"Scrivana";
}

bool runtime_available() {
  return !backend().version().empty();
}

bool create_environment() {
  return backend().create_environment(local_data_folder() / L"WebView2", [](bool ok) { on_environment_created(ok); });
}

void on_environment_created(bool ok) {
  // Flag and state are set before the event is queued, so whoever handles the event can call
  // create_controller at once.
  WEBVIEW_ENVIRONMENT = ok;
  WEBVIEW_STATE = ok ? RuntimeState::Ready : RuntimeState::Unavailable;
  queue(shell::ui_event::WebViewEnvironment{ok});
}

bool create_controller(WebViewKind kind, HWND parent) {
  if (!WEBVIEW_ENVIRONMENT) return false;
  return backend().create_view(parent, [kind](std::shared_ptr<View> view) { on_controller_created(kind, view); });
}

void on_controller_created(WebViewKind kind, std::shared_ptr<View> view) {
  if (!view) {
    queue(shell::ui_event::WebViewController{kind, nullptr, nullptr});
    return;
  }
  Settings settings;
  settings.context_menus = kind == WebViewKind::Preview;
  // Settings go on before anyone receives the view. A view that refuses them is closed and
  // reported like a failed creation, with two null pointers.
  if (!view->apply_settings(settings)) {
    view->close();
    queue(shell::ui_event::WebViewController{kind, nullptr, nullptr});
    return;
  }
  Hooks hooks;
  hooks.web_message = [kind](const std::string& source, const std::string& json) {
    on_web_message(kind, source, json);
  };
  hooks.navigation_starting = [](const std::string& uri) { return on_navigation_starting(uri); };
  hooks.new_window = [](const std::string& uri) { on_new_window(uri); };
  hooks.accelerator_key = [kind](std::uint16_t key) { return on_accelerator_key(kind, key); };
  // Made before the hooks are finished because the review hook needs its own_page string. The hook
  // shares that string and not the WebView: the WebView holds the view, and the view's hooks would
  // then keep the view itself alive.
  auto web = std::make_shared<WebView>(view);
  if (kind == WebViewKind::Review) {
    // The review page is loaded from a string: only that very document may speak for it.
    hooks.web_message = [own = web->own_page](const std::string& source, const std::string& json) {
      if (is_own_page(source, *own)) queue(shell::ui_event::WebMessage{WebViewKind::Review, json});
    };
  }
  // Hooks are in place before the event hands the view out, so the first navigation already passes
  // through them.
  view->set_hooks(std::move(hooks));
  queue(shell::ui_event::WebViewController{kind, std::make_shared<Controller>(kind, view), std::move(web)});
}

void set_bounds(Controller& controller, const RECT& bounds) {
  if (controller.view) controller.view->set_bounds(bounds);
}
void set_visible(Controller& controller, bool visible) {
  if (controller.view) controller.view->set_visible(visible);
}
void set_background(Controller& controller, bool dark) {
  if (controller.view) controller.view->set_background(dark ? 0x0D1117 : 0xFFFFFF);
}

void close(Controller& controller) {
  if (!controller.view) return;
  controller.view->close();
  // Later calls on this Controller now do nothing, and a second close returns before reaching
  // shutdown. The WebView still holds its own pointer to the view.
  controller.view.reset();
  // The preview lives as long as the main window: with it the browser goes too.
  if (controller.kind == WebViewKind::Preview) backend().shutdown();
}

void navigate(WebView& view, const std::string& url) {
  if (view.view) view.view->navigate(url);
}
void navigate_to_string(WebView& view, const std::string& html) {
  if (!view.view) return;
  *view.own_page = html_data_address(html);
  // The address is written into the shared string before navigating, so a message sent as soon as
  // the page loads already matches. Replacing the pointer instead would leave the review hook
  // comparing with the old string.
  view.view->navigate(*view.own_page);
}
void execute_script(WebView& view, const std::string& script) {
  if (view.view) view.view->execute_script(script, {});
}
void execute_script_with_result(WebView& view, const std::string& script) {
  if (view.view) view.view->execute_script(script, [](bool ok, std::string json) { on_script_result(ok, json); });
}
void on_script_result(bool ok, const std::string& json) {
  if (ok) queue(shell::ui_event::ScriptResult{json});
}

void map_virtual_host(WebView& view, std::string_view host, const std::filesystem::path& folder) {
  if (view.view) view.view->map_virtual_host(std::string(host), folder);
}

void on_web_message(WebViewKind kind, const std::string& source, const std::string& json) {
  // A data: or about: document may show in the preview's view too: only the preview
  // page itself may ask the program for anything.
  if (kind == WebViewKind::Preview && !is_preview_page(source)) return;
  queue(shell::ui_event::WebMessage{kind, json});
}

bool on_navigation_starting(const std::string& uri) {
  switch (navigation_for(uri)) {
    case Navigation::Proceed:
      return false;
    case Navigation::CancelAndOpenOutside:
      // The navigation is cancelled even when open_outside finds no well-formed address and opens
      // nothing.
      open_outside(uri);
      return true;
    case Navigation::Cancel:
      return true;
  }
  return true;
}

void on_new_window(const std::string& uri) {
  if (new_window_opens_outside(uri)) open_outside(uri);
}

bool on_accelerator_key(WebViewKind kind, std::uint16_t virtual_key) {
  // The high bit of GetKeyState means the key is down; the low bit is only the toggle state, so it
  // is masked off.
  const auto down = [](int key) { return (::GetKeyState(key) & 0x8000) != 0; };
  const shell::AccelEntry* row = shell::find_accelerator(virtual_key, down(VK_CONTROL), down(VK_SHIFT), down(VK_MENU));
  // Review pages keep every key, even one that matches an accelerator.
  if (row == nullptr || kind == WebViewKind::Review) return false;
  app::post_event_and_wake(shell::ui_event::Command{row->command});
  return true;
}

}  // namespace webview
