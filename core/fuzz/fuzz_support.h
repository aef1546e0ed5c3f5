// What every fuzz target shares: a property check that stops the run with the
// property, the input and a detail, so libFuzzer saves the input as a crash.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace fuzz {

// The input shown in a failure: printable ASCII as it is, every other byte as \xNN.
inline std::string escaped(std::string_view s) {
  std::string out;
  static constexpr char HEX[] = "0123456789ABCDEF";
  for (unsigned char c : s) {
    if (c >= 0x20 && c < 0x7F && c != '\\') {
      out += static_cast<char>(c);
    } else if (c == '\n') {
      out += "\\n";
    } else {
      out += "\\x";
      out += HEX[c >> 4];
      out += HEX[c & 15];
    }
  }
  return out;
}

[[noreturn]] inline void fail(const char* property, const char* file, int line, std::string_view input,
                              const std::string& detail) {
  std::fprintf(stderr, "\n*** property failed at %s:%d: %s\n*** input: \"%s\"\n*** %s\n", file, line, property,
               escaped(input).c_str(), detail.c_str());
  std::abort();
}

inline std::string_view as_text(const std::uint8_t* data, std::size_t size) {
  return size == 0 ? std::string_view() : std::string_view(reinterpret_cast<const char*>(data), size);
}

}  // namespace fuzz

// Checks a property of the target's input `INPUT` (a string_view in scope); the
// detail is built only on failure.
#define FUZZ_CHECK(cond, detail)                                         \
  do {                                                                   \
    if (!(cond)) fuzz::fail(#cond, __FILE__, __LINE__, INPUT, (detail)); \
  } while (0)
