// The program's web view: the runtime's state, an environment with a user data folder,
// one controller per page (a child window of a parent), and what the pages may do. The
// pages are drawn by a backend behind a small seam (webview::Backend): the DevTools
// backend drives an installed Chromium-family browser over its pipe (cdp_backend.cpp);
// the unit tests install a scripted one.
//
// Every backend callback runs on the GUI thread but may arrive while App is held (in a
// modal loop), so the handlers here never touch App: they keep to this module's
// thread-locals and queue a UiEvent, then wake the pump.
#pragma once

#include <windows.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "windows/src/shell/ui_event.h"

namespace webview {

using shell::WebViewKind;

enum class RuntimeState : std::uint8_t { NotStarted = 0, Creating = 1, Ready = 2, Unavailable = 3 };

// The controller's settings (the same for every page but the context menu).
struct Settings {
  bool status_bar = false;
  bool dev_tools = false;
  bool zoom_control = false;
  bool script_dialogs = false;
  bool context_menus = false;
};

// What a page reports; set once on each view.
struct Hooks {
  // The sender document's address and the message as JSON text.
  std::function<void(const std::string& source, const std::string& json)> web_message;
  // A navigation of the top document is about to start; true cancels it.
  std::function<bool(const std::string& uri)> navigation_starting;
  // A page asked for a new window; it is never opened.
  std::function<void(const std::string& uri)> new_window;
  // A key went down in the page (before the page sees it); true keeps it from the page.
  std::function<bool(std::uint16_t virtual_key)> accelerator_key;
};

// One page as a backend shows it.
class View {
 public:
  virtual ~View() = default;
  virtual void set_hooks(Hooks hooks) = 0;
  [[nodiscard]] virtual bool apply_settings(const Settings& settings) = 0;
  virtual void set_bounds(RECT bounds) = 0;  // the parent's client pixels
  virtual void set_visible(bool visible) = 0;
  virtual void set_background(std::uint32_t rgb) = 0;  // 0xRRGGBB, opaque
  virtual void close() = 0;
  virtual void navigate(const std::string& url) = 0;
  // `done` (may be empty) gets ok and the result as JSON text.
  virtual void execute_script(const std::string& script, std::function<void(bool, std::string)> done) = 0;
  // Serves the folder's files at "https://{host}/"; a second call re-points the host.
  virtual void map_virtual_host(const std::string& host, const std::filesystem::path& folder) = 0;
  // Frames of the page painted so far (for measurements).
  [[nodiscard]] virtual std::uint64_t frames_painted() const { return 0; }
};

class Backend {
 public:
  virtual ~Backend() = default;
  // The browser's version, empty when there is none to drive.
  [[nodiscard]] virtual std::string version() = 0;
  // Starts the browser; `done` runs later on the GUI thread. False when refused at once.
  [[nodiscard]] virtual bool create_environment(const std::filesystem::path& user_data,
                                                std::function<void(bool)> done) = 0;
  // A page in a child window of `parent`; `done` gets it, or null on failure.
  [[nodiscard]] virtual bool create_view(HWND parent, std::function<void(std::shared_ptr<View>)> done) = 0;
  // Ends the browser (the main window is closing).
  virtual void shutdown() = 0;
};

// The backend every operation uses: the DevTools one unless a test installed another.
void use_backend(std::unique_ptr<Backend> backend);
[[nodiscard]] Backend& backend();

// A created page: its controller (placement, visibility, close) and its web view
// (navigation, scripts, hosts). Both name the same backend view.
class Controller {
 public:
  Controller(WebViewKind page, std::shared_ptr<View> shown) : kind(page), view(std::move(shown)) {}
  WebViewKind kind;
  std::shared_ptr<View> view;
};
class WebView {
 public:
  explicit WebView(std::shared_ptr<View> shown) : view(std::move(shown)) {}
  std::shared_ptr<View> view;
  // The address of the page loaded from a string (navigate_to_string); a review view's
  // messages count only from that document.
  std::shared_ptr<std::string> own_page = std::make_shared<std::string>();
};

[[nodiscard]] RuntimeState runtime_state() noexcept;
void set_runtime_state(RuntimeState state) noexcept;

// LOCALAPPDATA (else the temporary folder) joined with Halvexa\Scrivana.
[[nodiscard]] std::filesystem::path local_data_folder();

// Starting (app::run, once, after the main window shows): whether a browser is there,
// then the environment request; the answer comes as UiEvent::WebViewEnvironment.
[[nodiscard]] bool runtime_available();
[[nodiscard]] bool create_environment();
void on_environment_created(bool ok);

// False without an environment or when refused at once; else UiEvent::WebViewController follows.
[[nodiscard]] bool create_controller(WebViewKind kind, HWND parent);
void on_controller_created(WebViewKind kind, std::shared_ptr<View> view);

void set_bounds(Controller& controller, const RECT& bounds);
void set_visible(Controller& controller, bool visible);
void set_background(Controller& controller, bool dark);
void close(Controller& controller);
void navigate(WebView& view, const std::string& url);
// Loads a page from its HTML text, as a data: address.
void navigate_to_string(WebView& view, const std::string& html);
void execute_script(WebView& view, const std::string& script);
// The result comes as UiEvent::ScriptResult (nothing on failure).
void execute_script_with_result(WebView& view, const std::string& script);
void on_script_result(bool ok, const std::string& json);
void map_virtual_host(WebView& view, std::string_view host, const std::filesystem::path& folder);

// The four handlers every controller gets.
void on_web_message(WebViewKind kind, const std::string& source, const std::string& json);
[[nodiscard]] bool on_navigation_starting(const std::string& uri);  // true: cancelled
void on_new_window(const std::string& uri);
[[nodiscard]] bool on_accelerator_key(WebViewKind kind, std::uint16_t virtual_key);  // true: handled

// The DevTools backend (cdp_backend.cpp).
[[nodiscard]] std::unique_ptr<Backend> make_devtools_backend();

}  // namespace webview
