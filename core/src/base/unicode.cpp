/*
 * Converts text between UTF-8 and UTF-16 and offers checking, trimming and case mapping on UTF-8.
 * The multibyte rules sit in valid_utf8_prefix; next_char and to_valid_utf8 build on it, and
 * trimming, lower-casing and the UTF-16 conversion decode through next_char. Ill-formed input
 * doesn't raise an error in the conversions: it becomes U+FFFD, except in the strict UTF-16 route,
 * which returns none. No state is kept between calls, and the trim functions return views into the
 * caller's text, so that text must outlive them.
 */
#include "core/src/base/unicode.h"

#include <utf8proc.h>

#include <algorithm>

namespace unicode {

// ---------------------------------------------------------------- UTF-8 and case

std::size_t valid_utf8_prefix(std::string_view s) noexcept {
  std::size_t i = 0, n = s.size();
  while (i < n) {
    auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    std::size_t len;
    char32_t cp;
    // C0 and C1 are left out because they could only begin overlong forms of ASCII, and leads
    // above F4 would pass U+10FFFF.
    if (c >= 0xC2 && c <= 0xDF) {
      len = 2;
      cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      len = 3;
      cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4;
      cp = c & 0x07;
    } else {
      return i;
    }
    // A sequence cut off by the end counts as invalid, and i still points at its lead byte, so the
    // prefix never ends inside a character.
    if (i + len > n) return i;
    for (std::size_t k = 1; k < len; ++k) {
      auto cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xC0) != 0x80) return i;
      cp = (cp << 6) | (cc & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
    if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF))
      return i;
    i += len;
  }
  return n;
}

bool is_valid_utf8(std::string_view s) noexcept {
  return valid_utf8_prefix(s) == s.size();
}

char32_t next_char(std::string_view s, std::size_t& pos) noexcept {
  // Requires pos < s.size(), since s[pos] is read unchecked. Four bytes hold the longest character
  // and keep each call's cost constant. The window may cut a later character, which does no harm:
  // for C3 A9 E2 82, ok is 2, enough for the first one.
  std::size_t ok = valid_utf8_prefix(s.substr(pos, std::min<std::size_t>(4, s.size() - pos)));
  auto c = static_cast<unsigned char>(s[pos]);
  if (ok == 0) {
    ++pos;
    return 0xFFFD;
  }
  if (c < 0x80) {
    ++pos;
    return c;
  }
  std::size_t len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
  if (ok < len) {
    ++pos;
    return 0xFFFD;
  }
  char32_t cp = c & (len == 2 ? 0x1F : len == 3 ? 0x0F : 0x07);
  for (std::size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[pos + k]) & 0x3F);
  pos += len;
  return cp;
}

// The value isn't checked, so callers must not pass surrogates or values above U+10FFFF. U+20AC
// takes the three-byte branch and gives E2 82 AC.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// A broken sequence gives one U+FFFD together with the continuation bytes after it: 61 E2 82 62
// becomes "a", U+FFFD, "b". Calling next_char directly on the same bytes would give two.
std::string to_valid_utf8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  std::size_t pos = 0;
  while (pos < s.size()) {
    std::size_t ok = valid_utf8_prefix(s.substr(pos));
    out.append(s.substr(pos, ok));
    pos += ok;
    if (pos < s.size()) {
      out += "\xEF\xBF\xBD";
      // Skip one byte, then the continuation bytes of the broken sequence.
      ++pos;
      while (pos < s.size() && (static_cast<unsigned char>(s[pos]) & 0xC0) == 0x80 &&
             valid_utf8_prefix(s.substr(pos, 1)) == 0)
        ++pos;
    }
  }
  return out;
}

bool is_white_space(char32_t c) noexcept {
  switch (c) {
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x20:
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

std::string_view trim_start(std::string_view s) noexcept {
  std::size_t pos = 0;
  while (pos < s.size()) {
    std::size_t at = pos;
    // The start is saved before decoding because next_char moves pos past the character that must
    // be kept.
    if (!is_white_space(next_char(s, pos))) return s.substr(at);
  }
  return s.substr(s.size());
}

std::string_view trim_end(std::string_view s) noexcept {
  // An ASCII byte is always a character of its own, so trailing ASCII is judged from the
  // end; only a text that ends in other bytes is decoded from its start.
  while (!s.empty() && static_cast<unsigned char>(s.back()) < 0x80) {
    char c = s.back();
    if (c != ' ' && (c < '\t' || c > '\r')) return s;
    s.remove_suffix(1);
  }
  // Decoding only runs forward, so end records the position just after the last character that
  // isn't white space. For "x" followed by U+00A0 it stays 1; if all is white space it stays 0 and
  // the result is empty.
  std::size_t pos = 0, end = 0;
  while (pos < s.size()) {
    if (!is_white_space(next_char(s, pos))) end = pos;
  }
  return s.substr(0, end);
}

std::string_view trim(std::string_view s) noexcept {
  return trim_end(trim_start(s));
}

std::string to_lower_full(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  std::size_t pos = 0;
  while (pos < s.size()) {
    char32_t c = next_char(s, pos);
    if (c < 0x80) {
      out += static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    } else if (c == 0x130) {
      // The one unconditional mapping to more than one character.
      out += "i\xCC\x87";
    } else {
      // This maps one code point to one, which is why U+0130 is handled apart. The result's byte
      // length can differ from the input's, so offsets don't carry over.
      append_utf8(out, static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(c))));
    }
  }
  return out;
}

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return out;
}

std::string ascii_upper(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return out;
}

bool ascii_iequals(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y + 32);
    if (x != y) return false;
  }
  return true;
}

std::size_t utf16_len(std::string_view s) noexcept {
  std::size_t n = 0;
  // Continuation bytes add nothing and a four-byte lead adds 2 for its surrogate pair. The count
  // matches utf8_to_utf16 only for valid UTF-8, as a stray continuation byte counts 0 here but
  // becomes U+FFFD there.
  for (unsigned char c : s) {
    if ((c & 0xC0) != 0x80) n += (c >= 0xF0) ? 2 : 1;
  }
  return n;
}

// ---------------------------------------------------------------- UTF-16

void append_utf16(std::u16string& out, char32_t c) {
  if (c >= 0x10000) {
    // U+1F600 leaves 0xF600, whose upper bits give D83D and lower ten bits DE00.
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
  // Enough for the whole result, since no character takes more UTF-16 units than UTF-8 bytes.
  out.reserve(v.size());
  std::size_t pos = 0;
  while (pos < v.size()) {
    append_utf16(out, next_char(v, pos));
  }
  return out;
}

namespace {

// Lone surrogates become U+FFFD, or make the result none when strict.
std::optional<std::string> decode_utf16(std::u16string_view text, bool strict) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    // The bounds check comes before the look at the next unit, so a high surrogate at the very end
    // falls through to the unpaired case.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      if (strict) return std::nullopt;
      c = 0xFFFD;
    }
    append_utf8(out, c);
  }
  return out;
}

}  // namespace

std::string utf16_to_utf8(std::u16string_view text) {
  // Dereferencing is sound because decode_utf16 returns none only when strict.
  return *decode_utf16(text, false);
}

std::optional<std::string> utf16_to_utf8_strict(std::u16string_view text) {
  return decode_utf16(text, true);
}

std::string utf16_buffer_to_utf8(const char16_t* buffer, std::size_t capacity) {
  if (buffer == nullptr) return {};
  std::size_t n = 0;
  while (n < capacity && buffer[n] != 0) ++n;
  return utf16_to_utf8(std::u16string_view(buffer, n));
}

}  // namespace unicode
