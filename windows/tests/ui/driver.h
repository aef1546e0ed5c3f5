// The UI driver's toolkit: starts the real scrivana.exe in a scratch configuration
// folder, finds its windows by id, class and text from outside the process, sends it
// keys and mouse input, reads and writes its memory for the messages that carry a
// pointer, and closes it. Everything here works on Windows and under Wine.
#pragma once

#include <windows.h>

#include <commctrl.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

namespace ui_driver {

// A folder under the temporary folder, removed with the object.
class ScratchDir {
 public:
  explicit ScratchDir(const std::string& prefix);
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  [[nodiscard]] const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// A small repository: spec.md and .plans with its three marked folders.
void make_fixture_repo(const std::filesystem::path& root);
[[nodiscard]] std::string read_file(const std::filesystem::path& file);
void write_file(const std::filesystem::path& file, const std::string& text);

struct Launch {
  std::vector<std::wstring> args;
  std::filesystem::path config_dir;                        // SCRIVANA_CONFIG_DIR
  std::vector<std::pair<std::wstring, std::wstring>> env;  // more variables for the child
};

// A running scrivana.exe; closed (and, when it won't close, killed) with the object.
class Program {
 public:
  explicit Program(const Launch& launch);
  ~Program();
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  // The visible main window (class ScrivanaMain), waited for up to 30 s; null when none came.
  [[nodiscard]] HWND main_window() const { return main_; }
  [[nodiscard]] DWORD pid() const { return info_.dwProcessId; }
  [[nodiscard]] HANDLE process() const { return info_.hProcess; }
  // Waits until the program has handled every message posted to it so far.
  void settle() const;
  // Posts WM_CLOSE and waits for the process; its exit code, or none after the timeout.
  [[nodiscard]] std::optional<DWORD> close(std::chrono::milliseconds timeout = std::chrono::seconds(20));
  [[nodiscard]] std::optional<DWORD> wait_exit(std::chrono::milliseconds timeout);

 private:
  PROCESS_INFORMATION info_{};
  HWND main_ = nullptr;
  bool exited_ = false;
};

// The descendant of `root` with the control id, or null.
[[nodiscard]] HWND find_by_id(HWND root, int id);
[[nodiscard]] std::wstring class_of(HWND window);
// The window's text through WM_GETTEXT (which crosses processes).
[[nodiscard]] std::wstring text_of(HWND window);
[[nodiscard]] RECT rect_of(HWND window);  // screen coordinates
[[nodiscard]] RECT rect_in_parent(HWND window);
[[nodiscard]] bool visible(HWND window);

// Memory inside the program, for messages whose lParam points at something.
class RemoteBuffer {
 public:
  RemoteBuffer(HANDLE process, std::size_t size);
  ~RemoteBuffer();
  RemoteBuffer(const RemoteBuffer&) = delete;
  RemoteBuffer& operator=(const RemoteBuffer&) = delete;
  [[nodiscard]] void* address() const { return address_; }
  bool write(const void* data, std::size_t size);
  bool read(void* data, std::size_t size) const;

 private:
  HANDLE process_;
  void* address_ = nullptr;
};

// The text of a toolbar button (TB_GETBUTTONTEXTW through program memory).
[[nodiscard]] std::wstring toolbar_button_text(const Program& program, HWND toolbar, int command);

// Real input through SendInput, to the foreground window.
void bring_to_front(HWND window);
void press_keys(std::initializer_list<WORD> keys);  // down in order, up in reverse
void drag(POINT from, POINT to);                    // left button, with intermediate moves

// The program's visible top-level window of a class other than its main window (a
// message box is "#32770"), or null.
[[nodiscard]] HWND find_top_level(const Program& program, const wchar_t* cls);

// Sets (or, with none, deletes) a DWORD under HKEY_CURRENT_USER for a scope, then puts
// back what was there. The program reads the same registry.
class ScopedUserDword {
 public:
  ScopedUserDword(const wchar_t* key, const wchar_t* name, std::optional<DWORD> value);
  ~ScopedUserDword();
  ScopedUserDword(const ScopedUserDword&) = delete;
  ScopedUserDword& operator=(const ScopedUserDword&) = delete;

 private:
  void apply(std::optional<DWORD> value);
  std::wstring key_;
  std::wstring name_;
  std::optional<DWORD> saved_;
};

// The system's colour mode for applications: dark while the object lives.
[[nodiscard]] inline ScopedUserDword dark_apps_mode() {
  return ScopedUserDword(L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize", L"AppsUseLightTheme", 0);
}

// Polls `done` every 20 ms for up to `timeout`.
bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(5));

// The folder that holds this executable (scrivana.exe sits beside it).
[[nodiscard]] std::filesystem::path exe_dir();

// Screenshots: writes "<name>.ready" into SCRIVANA_SHOT_DIR and waits for the test
// script's "<name>.done" (up to 30 s). False without SCRIVANA_SHOT_DIR.
bool screenshot(const std::string& name);

// ---- common controls read from outside (their messages carry pointers into program memory)

// One item of a tree view, in display order (depth-first).
struct TreeRow {
  int depth = 0;
  std::wstring text;
  int image = -1;
  bool expanded = false;
  bool selected = false;
  HTREEITEM item = nullptr;
};
[[nodiscard]] std::vector<TreeRow> tree_rows(const Program& program, HWND tree);
// The item's rectangle (its text only, or the whole row) in screen coordinates.
[[nodiscard]] RECT tree_item_rect(const Program& program, HWND tree, HTREEITEM item, bool text_only = true);
// The cell texts of every row of a report-view list view.
[[nodiscard]] std::vector<std::vector<std::wstring>> list_rows(const Program& program, HWND list, int columns);
[[nodiscard]] std::vector<int> selected_rows(HWND list);
// A row's bounds (LVIR_BOUNDS) in screen coordinates.
[[nodiscard]] RECT list_row_rect(const Program& program, HWND list, int row);
// A cell's bounds (LVM_GETSUBITEMRECT, LVIR_BOUNDS) in screen coordinates.
[[nodiscard]] RECT list_cell_rect(const Program& program, HWND list, int row, int column);
// Whether some pixel of the screen rectangle has exactly the colour (a COLORREF).
[[nodiscard]] bool screen_has_color(const RECT& area, COLORREF color);
// A tab's rectangle in screen coordinates.
[[nodiscard]] RECT tab_rect(const Program& program, HWND tabs, int index);
[[nodiscard]] std::vector<std::wstring> list_box_items(HWND list);
// The window with the keyboard focus in the program's GUI thread, or null.
[[nodiscard]] HWND focus_of(HWND window_of_thread);

// Mouse clicks through SendInput at a screen point. (Under Wine's X11 driver a click takes
// its modifier keys from the X server, so keys held through SendInput don't reach it.)
void click(POINT at);
void right_click(POINT at);
[[nodiscard]] POINT center_of(const RECT& r);

// The screen's pixels over a window, 0x00RRGGBB, row by row.
struct Capture {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> pixels;
  [[nodiscard]] std::uint32_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};
[[nodiscard]] Capture capture(HWND window);

}  // namespace ui_driver
