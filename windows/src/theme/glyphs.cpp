/*
 * Leads from a command to an icon index, from there to a code point, and finally reworks the drawn
 * glyph's pixels in place. It makes no drawing calls itself: render_glyph draws the glyph and then
 * passes the pixels in.
 */
#include "windows/src/theme/glyphs.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace icons {
namespace {

// The position is the icon index, so the order matters. A missing entry would still compile and
// leave a 0 at the end.
constexpr std::array<char32_t, GLYPH_COUNT> GLYPHS{
    0xE710, 0xE8FB, 0xE930, 0xE943, 0xE89F, 0xE890, 0xE71C, 0xE8BD, 0xE723, 0xE724,
    0xE71A, 0xE838, 0xE74E, 0xE713, 0xE7A7, 0xE7A6, 0xE8C6, 0xE8C8, 0xE77F, 0xE721,
    0xE72C, 0xE734, 0xE897, 0xEB9F, 0xF012, 0xE8A5, 0xEA90, 0xE7C3, 0xF000,
};

std::uint32_t cap(std::uint32_t v) noexcept {
  return std::min<std::uint32_t>(v, 255);
}

}  // namespace

char32_t glyph(std::uint8_t index) noexcept {
  return index < GLYPH_COUNT ? GLYPHS[index] : 0;
}

void compose_glyph_pixels(std::span<std::uint8_t> bgra, std::uint32_t h, theme::Color color, std::uint8_t opacity,
                          bool plate, theme::Color plate_color) noexcept {
  // Computed in 64 bits because h * h * 4 no longer fits 32 bits from h = 32768. A span that is
  // too short is left untouched.
  const std::uint64_t needed = static_cast<std::uint64_t>(h) * h * 4;
  if (bgra.size() < needed) return;
  const std::uint32_t cb = theme::blue_of(color), cg = theme::green_of(color), cr = theme::red_of(color);
  const std::uint32_t pb = theme::blue_of(plate_color), pg = theme::green_of(plate_color),
                      pr = theme::red_of(plate_color);
  // t is the plate's corner radius and e the far edge of the inner square the corners curve
  // around: h = 16 gives 4 and 12.
  const float t = std::max(static_cast<float>(h) / 4.0f, 1.0f);
  const float e = static_cast<float>(h) - t;
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < h; ++x) {
      std::uint8_t* px = bgra.data() + (static_cast<std::size_t>(y) * h + x) * 4;
      // White on black makes brightness the glyph's coverage. A value of 128 at opacity 102 gives
      // alpha 51, and each colour channel is scaled by that same alpha.
      const std::uint32_t v = std::max({px[0], px[1], px[2]});
      std::uint32_t a = v * opacity / 255;
      std::uint32_t b = cb * a / 255, g = cg * a / 255, r = cr * a / 255;
      if (plate) {
        const float fx = static_cast<float>(x) + 0.5f, fy = static_cast<float>(y) + 0.5f;
        const float dx = std::max({t - fx, 0.0f, fx - e});
        const float dy = std::max({t - fy, 0.0f, fy - e});
        const float d = std::sqrt(dx * dx + dy * dy);
        // Full inside the radius, fading over one pixel at its rim. With h = 16 the corner pixel
        // has d of about 4.95, so it gets 0, while the middle of an edge has d = 3.5 and gets 255.
        const auto q = static_cast<std::uint32_t>(std::clamp(0.5f + t - d, 0.0f, 1.0f) * 255.0f);
        const std::uint32_t p = q * PLATE_OPACITY / 255;
        // The plate shows only through what the glyph leaves free: alpha 255 hides it, alpha 0
        // leaves the plate alone at up to 140.
        const std::uint32_t n = 255 - a;
        b += (p * pb / 255) * n / 255;
        g += (p * pg / 255) * n / 255;
        r += (p * pr / 255) * n / 255;
        a += p * n / 255;
      }
      px[0] = static_cast<std::uint8_t>(cap(b));
      px[1] = static_cast<std::uint8_t>(cap(g));
      px[2] = static_cast<std::uint8_t>(cap(r));
      px[3] = static_cast<std::uint8_t>(cap(a));
    }
  }
}

std::uint8_t command_icon(std::uint16_t command) noexcept {
  using namespace commands;
  switch (command) {
    case NEW_ITEM:
    case NEW_FEATURE:
    case NEW_BUG:
    case NEW_TASK:
      return ICON_ADD;
    case APPROVE:
    case APPROVE_TOGGLE:
      return ICON_APPROVE;
    case MARK_VERIFIED:
      return ICON_VERIFIED;
    case VIEW_SOURCE:
      return ICON_SOURCE;
    case VIEW_SPLIT:
      return ICON_SPLIT;
    case VIEW_PREVIEW:
      return ICON_PREVIEW;
    case HIDE_DONE_ITEMS:
      return ICON_FILTER;
    case ASSISTANT:
    case COMPLETE_WITH_AI:
    case EXPAND_SPEC:
      return ICON_ASSISTANT;
    case ATTACHMENT_ADD:
    case ADD_ATTACHMENT:
      return ICON_ATTACH;
    case ATTACHMENT_REVEAL:
    case OPEN_REPOSITORY:
    case SHOW_REPOSITORY_IN_EXPLORER:
    case SHOW_IN_EXPLORER:
      return ICON_FOLDER;
    case SAVE:
      return ICON_SAVE;
    case SETTINGS:
      return ICON_SETTINGS;
    case UNDO:
      return ICON_UNDO;
    case REDO:
      return ICON_REDO;
    case CUT:
      return ICON_CUT;
    case COPY:
      return ICON_COPY;
    case PASTE:
      return ICON_PASTE;
    case FIND:
    case REPLACE:
    case FIND_NEXT:
      return ICON_FIND;
    case REFRESH:
    case CHECK_PROGRESS:
    case CHECK_FOLDER:
      return ICON_REFRESH;
    case ADD_TO_FAVORITES:
      return ICON_FAVORITE;
    case THIRD_PARTY_LICENSES:
    case ABOUT:
      return ICON_HELP;
    default:
      // An id that isn't listed has no icon, and check_menu_item then leaves that item's bitmap
      // alone.
      return NO_ICON;
  }
}

}  // namespace icons
