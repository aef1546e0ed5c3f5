#include "windows/src/base/dialog_template.h"

namespace dialogs {

std::vector<std::uint32_t> template_words(std::u16string_view title, std::uint16_t width, std::uint16_t height,
                                          std::uint32_t style, std::u16string_view face) {
  std::vector<std::uint16_t> units;
  auto dword = [&](std::uint32_t v) {
    units.push_back(static_cast<std::uint16_t>(v & 0xFFFF));
    units.push_back(static_cast<std::uint16_t>(v >> 16));
  };
  auto text = [&](std::u16string_view s) {
    for (char16_t c : s) {
      if (c == 0) break;  // the template's strings end at their first NUL
      units.push_back(c);
    }
    units.push_back(0);
  };
  dword(template_style(style));
  dword(0);            // extended style
  units.push_back(0);  // number of items
  units.push_back(0);  // x
  units.push_back(0);  // y
  units.push_back(width);
  units.push_back(height);
  units.push_back(0);  // no menu
  units.push_back(0);  // the default dialog class
  text(title);
  units.push_back(TEMPLATE_POINT_SIZE);
  text(face);
  if (units.size() % 2 != 0) units.push_back(0);

  std::vector<std::uint32_t> words(units.size() / 2);
  for (std::size_t i = 0; i < words.size(); ++i) {
    // Little-endian: the first unit of each pair is the low half.
    words[i] = static_cast<std::uint32_t>(units[2 * i]) | (static_cast<std::uint32_t>(units[2 * i + 1]) << 16);
  }
  return words;
}

}  // namespace dialogs
