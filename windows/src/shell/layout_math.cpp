/*
 * Works from the outside in: the rebar, the banner and the status bar take their strips first, and
 * the columns then share the height that is left. Constants are written in 96-dpi pixels and pass
 * through a Scaler. The functions keep no state, and the caller applies the rectangles they
 * return.
 */
#include "windows/src/shell/layout_math.h"

#include <algorithm>

#include "windows/src/theme/palette.h"

namespace shell {
namespace {

struct Scaler {
  std::uint32_t dpi;
  [[nodiscard]] int operator()(int px) const { return theme::scale_for_dpi(px, dpi); }
};

// A stored width at 96 dpi scaled to the DPI and held between a floor and a share of W.
int clamp_width(std::int32_t stored, std::uint32_t dpi, int floor, int share) {
  const int scaled = theme::scale_for_dpi(stored, dpi);
  // std::clamp needs its upper bound to be at least the lower one, so the floor wins in a narrow
  // window. With W = 900 at 96 dpi, a stored sidebar width of 400 becomes 300.
  return std::clamp(scaled, floor, std::max(floor, share));
}

}  // namespace

FrameLayout layout_frame(const FrameInput& in) {
  FrameLayout out;
  const int W = in.width;
  const int H = in.height;
  if (W <= 0 || H <= 0) return out;
  const Scaler s{in.dpi};

  const int rebar_h = in.rebar_bar_height > 0 ? in.rebar_bar_height : s(40);
  out.rebar = {0, 0, W, rebar_h};
  int top = rebar_h;

  if (in.banner_shown) {
    out.banner_shown = true;
    out.banner = {0, top, W, s(40)};
    // Room for the action button is reserved even when there is none.
    out.banner_text = {s(12), s(10), W - s(236), s(22)};
    out.banner_action_shown = in.banner_action;
    out.banner_action = {W - s(212), s(5), s(160), s(30)};
    out.banner_dismiss = {W - s(46), s(5), s(34), s(30)};
    top += s(40);
  }

  out.status_bar = {0, H - s(24), W, s(24)};
  out.status_message = {s(10), s(4), W - W / 3 - s(20), s(18)};
  // With W = 900 at 96 dpi the message is 580 wide, the preview status starts at 600 and the item
  // count at 750.
  out.preview_status = {W - W / 3, s(4), W / 6, s(18)};
  out.item_count = {W - W / 6, s(4), W / 6 - s(10), s(18)};
  const int bottom = H - s(24);
  const int C = bottom - top;

  const int S = s(6);
  const int sidebar = clamp_width(in.sidebar_width, in.dpi, s(150), W / 3);
  const int items = clamp_width(in.list_width, in.dpi, s(220), W / 2);
  const int assistant = in.assistant_visible ? clamp_width(in.assistant_width, in.dpi, s(280), W / 2) : 0;

  out.sidebar = {0, top, sidebar, C};
  out.splitter_190 = {sidebar, top, S, C};
  out.items = {sidebar + S, top, items, C};
  out.splitter_191 = {sidebar + S + items, top, S, C};

  const int x = sidebar + S + items + S;
  // At 96 dpi with W = 1200 and stored widths 240, 360 and 360, x is 612 and D is 1200 - 612 - 366
  // = 222.
  const int D = std::max(s(200), W - x - (in.assistant_visible ? S + assistant : 0));
  out.document = {x, top, D, C};

  if (in.assistant_visible) {
    out.assistant_shown = true;
    out.splitter_192 = {x + D, top, S, C};
    // Takes what remains, so it gives way when the document is held at its minimum: W = 1100
    // leaves 282 instead of 360.
    out.assistant = {x + D + S, top, W - x - D - S, C};
  }
  return out;
}

SidebarLayout layout_sidebar(int width, int height, std::uint32_t dpi) {
  const Scaler s{dpi};
  return {{0, 0, width, s(32)}, {s(4), s(36), width - s(4) - s(2), height - s(36) - s(4)}};
}

ItemsPanelLayout layout_items_panel(const ItemsPanelInput& in) {
  ItemsPanelLayout out;
  const Scaler s{in.dpi};
  const int w = in.width;
  const int h = in.height;
  // A panel 360 wide at 96 dpi gives (360 - 12 - 16) / 3 = 110 per button.
  const int B = std::max(s(32), (w - 2 * s(6) - 2 * s(8)) / 3);
  for (int i = 0; i < 3; ++i) out.buttons[i] = {s(8) + i * (B + s(6)), s(6), B, s(30)};
  // A caption needs 40 extra pixels at 96 dpi, so one of 80 does not fit a button of 110. Without
  // the icon font the captions stay.
  out.icons_only = in.icon_font && B < in.widest_caption + s(16) + s(24);
  const int y1 = s(6) + s(30) + s(6);
  const int thickness = s(1) >= 2 ? s(1) : 1;
  out.divider = {0, y1, w, thickness};
  const int y2 = y1 + s(1);
  out.label = {s(10), y2 + s(10), s(40), s(20)};
  // A combo box's height includes its drop-down list, hence the large value.
  out.filter = {s(52), y2 + s(5), s(140), s(300)};
  out.list = {0, y2 + s(36), w, h - y2 - s(36)};
  return out;
}

}  // namespace shell
