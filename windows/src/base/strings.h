// Text handling at the Win32 boundary that needs no window system: UTF-8 <-> UTF-16,
// the form of paths handed to the shell, and names derived from labels.
#pragma once

#include <string>
#include <string_view>

namespace util {

// Appends one code point as UTF-16 (a surrogate pair above U+FFFF).
void append_utf16(std::u16string& out, char32_t c);
// UTF-8 to UTF-16; ill-formed UTF-8 becomes U+FFFD. A NUL is kept (Win32 stops there).
[[nodiscard]] std::u16string utf8_to_utf16(std::string_view text);
// UTF-16 to UTF-8; unpaired surrogates become U+FFFD.
[[nodiscard]] std::string utf16_to_utf8(std::u16string_view text);
// Reads up to the first NUL within `capacity` units, or all of them when there is none.
[[nodiscard]] std::string utf16_buffer_to_utf8(const char16_t* buffer, std::size_t capacity);

// A path as the shell accepts it: the "\\?\" prefix of a canonical root dropped
// ("\\?\C:\x" -> "C:\x", "\\?\UNC\server\share" -> "\\server\share"); anything else unchanged.
[[nodiscard]] std::string shell_path(std::string_view path);
// Explorer's parameters that select one item: /select,"<path>" (with the shell form of the path).
[[nodiscard]] std::string reveal_parameters(std::string_view path);
// A label's text as an accessible name: trailing ":" characters removed ("New name:" -> "New name").
[[nodiscard]] std::string name_from_label(std::string_view label);

}  // namespace util
