#include "windows/src/shell/ui_checks.h"

#include <windows.h>

#include <commctrl.h>

#include <string>
#include <string_view>
#include <vector>

#include "core/src/base/unicode.h"
#include "core/src/selftest/selftest.h"
#include "windows/src/base/util.h"
#include "windows/src/shell/toolbar.h"
#include "windows/src/shell/ui_check_rules.h"
#include "windows/src/theme/icons.h"
#include "windows/src/theme/menus.h"
#include "windows/src/theme/theme.h"

namespace entry {

namespace {

bool usable(HANDLE handle) {
  return handle != nullptr && handle != INVALID_HANDLE_VALUE;
}

// One line to the standard output, as UTF-8 whatever the console's code page: a console
// gets UTF-16 through WriteConsoleW, a file or a pipe the UTF-8 bytes.
void write_output_line(std::string_view line) {
  const HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
  if (!usable(out)) return;
  DWORD mode = 0;
  if (::GetConsoleMode(out, &mode)) {
    const std::wstring wide = unicode::to_wide(line) + L"\r\n";
    DWORD written = 0;
    ::WriteConsoleW(out, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
    return;
  }
  std::string bytes(line);
  bytes += '\n';
  std::string_view rest = bytes;
  while (!rest.empty()) {
    DWORD written = 0;
    if (!::WriteFile(out, rest.data(), static_cast<DWORD>(rest.size()), &written, nullptr) || written == 0) return;
    rest.remove_prefix(written);
  }
}

// A program built for the window subsystem has no standard output when started from a
// console without redirection: it borrows the parent's console, or opens its own.
void ensure_console() {
  if (usable(::GetStdHandle(STD_OUTPUT_HANDLE))) return;
  if (!::AttachConsole(ATTACH_PARENT_PROCESS)) ::AllocConsole();
  const HANDLE console =
      ::CreateFileW(L"CONOUT$", FILE_GENERIC_READ | FILE_GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (usable(console)) {
    ::SetStdHandle(STD_OUTPUT_HANDLE, console);
    ::SetStdHandle(STD_ERROR_HANDLE, console);
  }
  // Below the shell's prompt, which the console already shows.
  write_output_line("");
}

UiCheckResult check_menu_icons() {
  const std::vector<std::string> recent{"C:\\repo"};
  HMENU menus[3] = {menus::build_main_menu(recent), menus::new_item_submenu(), menus::create_popup_menu()};
  menus::append_menu_item(menus[2], 1408, "Show in Explorer");
  std::vector<menus::IconCommand> found;
  for (HMENU menu : menus) {
    if (menu != nullptr) menus::collect_icon_commands(menu, found);
  }
  for (HMENU menu : menus) {
    if (menu != nullptr) ::DestroyMenu(menu);
  }
  std::vector<MenuIconItem> items;
  for (const menus::IconCommand& command : found) items.push_back({command.command, command.has_bitmap});
  return menu_icon_check(items);
}

UiCheckResult check_toolbar_images() {
  const HWND parent = util::create_child(L"STATIC", "", 0, 0, HWND_MESSAGE, 0);
  const shell::Toolbar toolbar = parent != nullptr ? shell::create_toolbar(parent) : shell::Toolbar{};
  std::vector<ToolbarButtonInfo> buttons;
  if (toolbar.toolbar != nullptr) {
    const auto count = static_cast<int>(::SendMessageW(toolbar.toolbar, TB_BUTTONCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
      TBBUTTON button{};
      if (!::SendMessageW(toolbar.toolbar, TB_GETBUTTON, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&button))) {
        continue;
      }
      buttons.push_back({button.idCommand, button.iBitmap, (button.fsStyle & BTNS_SEP) != 0});
    }
  }
  if (toolbar.rebar != nullptr) ::DestroyWindow(toolbar.rebar);
  if (parent != nullptr) ::DestroyWindow(parent);
  if (toolbar.toolbar == nullptr) {
    // Without a toolbar there is no button to look at, which must not pass as "every button has an image".
    return UiCheckResult{3, "Toolbar buttons show icons", "the toolbar couldn't be created"};
  }
  return toolbar_image_check(buttons);
}

}  // namespace

int run_selftest_mode(const std::optional<std::string>& repo) {
  ensure_console();
  selftest::set_line_writer(write_output_line);
  const bool core_failed = selftest::run(repo);

  INITCOMMONCONTROLSEX controls{sizeof controls, 0xC4FF};
  ::InitCommonControlsEx(&controls);
  theme::set_theme(96, false);

  bool ui_failed = false;
  for (const auto& check :
       {+[] { return icon_font_check(icons::icon_face().has_value()); }, +check_menu_icons, +check_toolbar_images}) {
    const UiCheckResult result = check();
    ui_failed = ui_failed || result.failure.has_value();
    selftest::write_line(format_ui_check(result));
  }
  if (ui_failed) selftest::write_line(UI_CHECKS_FAILED);
  return core_failed || ui_failed ? 1 : 0;
}

}  // namespace entry
