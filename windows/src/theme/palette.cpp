/*
 * Picks status colours from fixed light and dark pairs and compares font face names, using nothing
 * but the arguments.
 */
#include "windows/src/theme/palette.h"

namespace theme {

Color status_color_for(std::string_view status, bool dark, const Palette& palette) noexcept {
  // Statuses that share a line share a colour, so the colour alone doesn't tell "done" from
  // "verified".
  if (status == "done" || status == "fixed" || status == "verified")
    return dark ? rgb(0x6E, 0xD2, 0x78) : rgb(0x10, 0x7C, 0x10);
  if (status == "planned" || status == "confirmed") return dark ? rgb(0x6E, 0xAA, 0xFF) : rgb(0x00, 0x5F, 0xB8);
  if (status == "partial") return dark ? rgb(0xE6, 0xC8, 0x5A) : rgb(0x96, 0x73, 0x00);
  if (status == "in-progress") return dark ? rgb(0xFF, 0xAA, 0x50) : rgb(0xC4, 0x62, 0x00);
  if (status == "dropped" || status == "wont-fix" || status == "duplicate")
    return dark ? rgb(0x8C, 0x8C, 0x8C) : rgb(0x82, 0x82, 0x82);
  return palette.text_secondary;
}

bool face_matches(std::u16string_view read, std::u16string_view requested) noexcept {
  if (read.size() != requested.size()) return false;
  // Folds A to Z only: "CONSOLAS" matches "Consolas", while letters outside ASCII must be
  // identical.
  auto lower = [](char16_t c) { return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c - u'A' + u'a') : c; };
  for (std::size_t i = 0; i < read.size(); ++i) {
    if (lower(read[i]) != lower(requested[i])) return false;
  }
  return true;
}

}  // namespace theme
