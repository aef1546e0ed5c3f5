// Where every panel of the main window sits for a client size, without the window
// system: the frame's arithmetic (rebar, banner, status bar, the three side-by-side
// panels with their splitters, the inside of the sidebar and the item list panel).
// All inputs are device pixels except the stored widths, which are pixels at 96 dpi.
#pragma once

#include <cstdint>

namespace shell {

struct Rect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  friend constexpr bool operator==(const Rect&, const Rect&) = default;
};

struct FrameInput {
  int width = 0;  // the main window's client area
  int height = 0;
  std::uint32_t dpi = 96;
  int rebar_bar_height = 0;  // RB_GETBARHEIGHT; s(40) is used when 0 or less
  bool banner_shown = false;
  bool banner_action = false;        // SetUp, MovePlans and WebView2Missing have an action button
  std::int32_t sidebar_width = 240;  // stored widths, pixels at 96 dpi
  std::int32_t list_width = 360;
  std::int32_t assistant_width = 360;
  bool assistant_visible = false;
};

struct FrameLayout {
  Rect rebar;
  bool banner_shown = false;
  Rect banner;       // in the main window
  Rect banner_text;  // the three below inside the banner
  bool banner_action_shown = false;
  Rect banner_action;
  Rect banner_dismiss;
  Rect status_bar;
  Rect status_message;  // the three below inside the status bar
  Rect preview_status;
  Rect item_count;
  Rect sidebar;
  Rect splitter_190;
  Rect items;
  Rect splitter_191;
  Rect document;
  bool assistant_shown = false;
  Rect splitter_192;
  Rect assistant;
};

// Steps 1-7, 9-11 of the frame layout; nothing is placed (all zero) when the client
// area is empty.
[[nodiscard]] FrameLayout layout_frame(const FrameInput& in);

struct SidebarLayout {
  Rect tabs;
  Rect list;  // the folder tree, the favourites and the recents all share it
};
[[nodiscard]] SidebarLayout layout_sidebar(int width, int height, std::uint32_t dpi);

struct ItemsPanelInput {
  int width = 0;  // the items panel's client area
  int height = 0;
  std::uint32_t dpi = 96;
  bool icon_font = false;
  int widest_caption = 0;  // the widest AI action caption in the UI font, pixels
};

struct ItemsPanelLayout {
  Rect buttons[3];
  bool icons_only = false;  // the AI action buttons show icons without captions
  Rect divider;
  Rect label;
  Rect filter;
  Rect list;
};
[[nodiscard]] ItemsPanelLayout layout_items_panel(const ItemsPanelInput& in);

}  // namespace shell
