// The regular expressions of the assistant's `search` tool: PCRE2 with Unicode
// classes, case-sensitive, unanchored, inline flags allowed.
//
// The pattern comes from the model, so every match is bounded: the interpreter by a
// match limit, a depth limit and a heap limit, the JIT by the same match limit and a
// stack of bounded size. A pattern that backtracks without end, such as "(a+)+$" on a
// long line of "a"s, ends with an error text instead of holding the conversation.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

namespace tools {

inline constexpr std::uint32_t REGEX_MATCH_LIMIT = 1'000'000;
inline constexpr std::uint32_t REGEX_DEPTH_LIMIT = 100'000;
inline constexpr std::uint32_t REGEX_HEAP_LIMIT_KIB = 65'536;
inline constexpr std::size_t REGEX_JIT_STACK_START = 32 * 1024;
inline constexpr std::size_t REGEX_JIT_STACK_MAX = 8 * 1024 * 1024;

inline constexpr std::string_view REGEX_TOO_LONG = "The pattern took too long to match.";
inline constexpr std::string_view REGEX_TOO_BIG = "The pattern needs too much memory to match.";

class SearchRegex {
 public:
  // The compiled pattern, or the engine's error text with its offset. With `jit`
  // false (or no JIT on this system) the interpreter runs.
  [[nodiscard]] static std::expected<SearchRegex, std::string> compile(std::string_view pattern, bool jit = true);

  // Whether the line (valid UTF-8) holds a match, or the error text of a limit.
  [[nodiscard]] std::expected<bool, std::string> find(std::string_view line) const;

  [[nodiscard]] bool uses_jit() const noexcept { return jit_; }

 private:
  struct State;
  std::shared_ptr<State> state_;
  bool jit_ = false;
};

}  // namespace tools
