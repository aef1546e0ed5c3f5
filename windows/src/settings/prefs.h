// The Windows program's own preferences in windows-app.json: favourite and recent
// repositories, panel widths, the view, the main window's placement and the composer's
// height. Read once at start into the live record in App, written whole from it.
// No window code here, so that the reader and writer are tested natively and under Wine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace prefs {

inline constexpr std::size_t MAX_RECENTS = 12;
// The bounds composer_height is kept within when read.
inline constexpr std::int32_t MIN_COMPOSER_HEIGHT = 56;
inline constexpr std::int32_t MAX_COMPOSER_HEIGHT = 4000;

}  // namespace prefs

// Fields in the order of the file's keys.
struct Prefs {
  // The main window's normal (restored) rectangle in screen pixels.
  struct WindowRect {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    friend bool operator==(const WindowRect&, const WindowRect&) = default;
  };

  std::vector<std::string> favorites;  // in the order they were added
  std::vector<std::string> recents;    // most recent first, at most MAX_RECENTS
  std::int32_t sidebar_width = 240;    // pixels at 96 dpi
  std::int32_t list_width = 360;
  std::int32_t assistant_width = 360;
  bool assistant_visible = false;
  std::string view = "source";  // "source", "split" or "preview"
  std::optional<WindowRect> window;
  bool maximized = false;
  bool reopen_last_repo = true;
  std::int32_t composer_height = 120;

  // The record with every default.
  [[nodiscard]] static Prefs defaults() { return Prefs{}; }
  // Moves the path to the front of recents (entries equal to it, ASCII case ignored, go)
  // and keeps at most MAX_RECENTS.
  void push_recent(std::string_view path);

  friend bool operator==(const Prefs&, const Prefs&) = default;
};

namespace prefs {

// windows-app.json in the configuration folder.
[[nodiscard]] std::filesystem::path prefs_path();

// The file's record: anything damaged gives the defaults; composer_height is clamped to
// 56..4000; in UI-test mode only favorites, recents and composer_height come from the file.
// Never fails, never reports.
[[nodiscard]] Prefs load(bool ui_test);
// Writes the whole record (a failure is dropped). A file that exists but can't be read as
// valid preferences is first kept beside it as windows-app.json.bak.
void save(const Prefs& prefs);
// The save for UI-test mode: re-reads the file and replaces only favorites, recents and
// composer_height, so that the user's stored window, view and widths stay as they are.
void save_ui_test(const Prefs& prefs);

// The file's text for a record: two-space indentation, keys in the record's order, no line
// break after the closing brace.
[[nodiscard]] std::string to_json(const Prefs& prefs);
// The record a file's text holds, or none when anything in it is damaged (before the clamp
// and the UI-test rule).
[[nodiscard]] std::optional<Prefs> parse_json(std::string_view text);

// Whether the list holds the path, ASCII letters compared without case.
[[nodiscard]] bool contains_path(const std::vector<std::string>& list, std::string_view path) noexcept;
// Removes every entry equal to the path (ASCII case ignored), or appends it when there is none.
void toggle_path(std::vector<std::string>& list, std::string_view path);
// Makes the path the first entry, removing entries equal to it (ASCII case ignored).
void push_front_unique(std::vector<std::string>& list, std::string_view path);

}  // namespace prefs
