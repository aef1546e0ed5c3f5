// The main window's procedure (class ScrivanaMain). It alone decides, message by
// message, whether App may be touched: a few messages are answered without it; while
// App is taken (or not yet built) layout and pump requests leave a note and a retry
// timer and everything else gets the default answer; otherwise App is taken for the
// whole handling and each message group goes to its own method.
#pragma once

#include <windows.h>

#include <optional>

#include "windows/src/base/window.h"

class App;

namespace shell {

class MainWindow : public window::Window<MainWindow> {
 public:
  LRESULT handle_message(UINT message, WPARAM wparam, LPARAM lparam);

 private:
  std::optional<LRESULT> answer_without_app(UINT message, WPARAM wparam, LPARAM lparam);
  void defer(UINT message);
  std::optional<LRESULT> dispatch(App& app, UINT message, WPARAM wparam, LPARAM lparam);

  // One method per message group; none means "pass on to the default procedure".
  std::optional<LRESULT> on_frame(App& app, UINT message, WPARAM wparam, LPARAM lparam);
  void on_close(App& app);
  std::optional<LRESULT> on_notify(App& app, NMHDR* header);
  std::optional<LRESULT> on_context_menu(App& app, HWND target, LPARAM position);
  void on_timer(App& app, UINT_PTR timer);
  void on_init_menu_popup(App& app);
  void on_find_message(App& app);
};

// The Find/Replace dialog the message loop hands its dialog keys (none when closed).
[[nodiscard]] HWND find_dialog() noexcept;
void set_find_dialog(HWND dialog) noexcept;
// The repository-list row under the cursor when its context menu opened, or -1.
[[nodiscard]] int repo_menu_row() noexcept;
// Posts WM_CLOSE to the window (File > Exit).
void post_close(HWND window);

}  // namespace shell
