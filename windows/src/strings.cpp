/*
 * Converts text between UTF-8 and UTF-16 and reshapes paths and labels for the shell and for
 * display. An unpaired surrogate becomes U+FFFD instead of stopping the conversion.
 */
#include "windows/src/strings.h"

#include "core/src/util.h"

namespace util {

void append_utf16(std::u16string& out, char32_t c) {
  if (c >= 0x10000) {
    // The 20 bits left are split into two halves of ten: U+1F600 leaves 0xF600, which gives 0xD83D
    // and 0xDE00.
    const char32_t u = c - 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (u >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (u & 0x3FF)));
  } else {
    out.push_back(static_cast<char16_t>(c));
  }
}

std::u16string utf8_to_utf16(std::string_view text) {
  const std::string valid = to_valid_utf8(text);
  const std::string_view v = valid;
  std::u16string out;
  // UTF-16 needs no more units than UTF-8 has bytes, so this reservation is enough.
  out.reserve(v.size());
  std::size_t pos = 0;
  while (pos < v.size()) {
    append_utf16(out, next_char(v, pos));
  }
  return out;
}

std::string utf16_to_utf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF) {
      if (i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
        c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
        // Skips the low half just used, which the next round would otherwise take for an unpaired
        // one.
        ++i;
      } else {
        c = 0xFFFD;
      }
    } else if (c >= 0xDC00 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    append_utf8(out, c);
  }
  return out;
}

std::string utf16_buffer_to_utf8(const char16_t* buffer, std::size_t capacity) {
  if (buffer == nullptr) return {};
  std::size_t n = 0;
  while (n < capacity && buffer[n] != 0) ++n;
  return utf16_to_utf8(std::u16string_view(buffer, n));
}

std::string shell_path(std::string_view path) {
  constexpr std::string_view unc = "\\\\?\\UNC\\";
  constexpr std::string_view verbatim = "\\\\?\\";
  // Tested before the shorter prefix, which matches these paths too: \\?\UNC\srv\a must become
  // \\srv\a, not UNC\srv\a.
  if (path.size() >= unc.size() && ascii_iequals(path.substr(0, unc.size()), unc)) {
    return "\\\\" + std::string(path.substr(unc.size()));
  }
  if (path.starts_with(verbatim)) return std::string(path.substr(verbatim.size()));
  return std::string(path);
}

std::string reveal_parameters(std::string_view path) {
  // The quotes keep a path with spaces or commas in one piece.
  return "/select,\"" + shell_path(path) + "\"";
}

std::string name_from_label(std::string_view label) {
  while (!label.empty() && label.back() == ':') label.remove_suffix(1);
  return std::string(label);
}

}  // namespace util
