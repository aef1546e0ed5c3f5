// Text as the core holds it (UTF-8) and as Win32 wants it (UTF-16): validation and
// decoding, the White_Space set, trimming, case mapping, and the one conversion
// between UTF-8 and UTF-16 that every module uses. No file system, no OS calls.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace unicode {

// ---- UTF-8 ----

// Length of the longest prefix of `bytes` that is valid UTF-8.
[[nodiscard]] std::size_t valid_utf8_prefix(std::string_view bytes) noexcept;
[[nodiscard]] bool is_valid_utf8(std::string_view bytes) noexcept;
// Decodes one character at `pos` and advances `pos`; an invalid sequence gives U+FFFD
// and advances one byte.
[[nodiscard]] char32_t next_char(std::string_view text, std::size_t& pos) noexcept;
void append_utf8(std::string& out, char32_t c);
// Replaces every invalid sequence with U+FFFD.
[[nodiscard]] std::string to_valid_utf8(std::string_view bytes);

// ---- characters and case ----

// The 25 code points of Unicode's White_Space property.
[[nodiscard]] bool is_white_space(char32_t c) noexcept;
[[nodiscard]] std::string_view trim(std::string_view text) noexcept;
[[nodiscard]] std::string_view trim_start(std::string_view text) noexcept;
[[nodiscard]] std::string_view trim_end(std::string_view text) noexcept;
// Full Unicode lower-case mapping (U+0130 becomes "i" followed by U+0307).
[[nodiscard]] std::string to_lower_full(std::string_view text);
[[nodiscard]] std::string ascii_lower(std::string_view text);
[[nodiscard]] std::string ascii_upper(std::string_view text);
[[nodiscard]] bool ascii_iequals(std::string_view a, std::string_view b) noexcept;

// ---- UTF-16 ----

// Number of UTF-16 code units the text takes.
[[nodiscard]] std::size_t utf16_len(std::string_view text) noexcept;
// Appends one code point as UTF-16 (a surrogate pair above U+FFFF).
void append_utf16(std::u16string& out, char32_t c);
// UTF-8 to UTF-16; ill-formed UTF-8 becomes U+FFFD. A NUL is kept (Win32 stops there).
[[nodiscard]] std::u16string utf8_to_utf16(std::string_view text);
// UTF-16 to UTF-8; unpaired surrogates become U+FFFD.
[[nodiscard]] std::string utf16_to_utf8(std::u16string_view text);
// UTF-16 to UTF-8, or none when the text holds an unpaired surrogate.
[[nodiscard]] std::optional<std::string> utf16_to_utf8_strict(std::u16string_view text);
// Reads up to the first NUL within `capacity` units, or all of them when there is none.
[[nodiscard]] std::string utf16_buffer_to_utf8(const char16_t* buffer, std::size_t capacity);

#ifdef _WIN32
// The same conversions on wchar_t, which is UTF-16 on Windows.
static_assert(sizeof(wchar_t) == sizeof(char16_t), "Win32 text is UTF-16");
[[nodiscard]] inline std::u16string_view as_u16(std::wstring_view text) noexcept {
  return {reinterpret_cast<const char16_t*>(text.data()), text.size()};
}
// UTF-8 -> UTF-16 for a Win32 call (ill-formed input -> U+FFFD).
[[nodiscard]] inline std::wstring to_wide(std::string_view text) {
  const std::u16string wide = utf8_to_utf16(text);
  return std::wstring(reinterpret_cast<const wchar_t*>(wide.data()), wide.size());
}
// UTF-16 from Win32 -> UTF-8 (unpaired surrogates -> U+FFFD).
[[nodiscard]] inline std::string from_wide(std::wstring_view text) {
  return utf16_to_utf8(as_u16(text));
}
[[nodiscard]] inline std::optional<std::string> from_wide_strict(std::wstring_view text) {
  return utf16_to_utf8_strict(as_u16(text));
}
#endif

}  // namespace unicode
