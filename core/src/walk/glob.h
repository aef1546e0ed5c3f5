// Globs with Git's wildmatch rules, as ignore files and the assistant's search use them.
//
// `*` matches any run of characters but "/", `?` one character but "/", `[...]` one
// character of a class (ranges, `!` or `^` to negate, `[:alpha:]` and the other POSIX
// names, `\` escapes; never "/"), and `**` between slashes (or at either end) matches
// across folders: "**/x" also matches "x", "a/**/b" also matches "a/b", "a/**" matches
// everything below "a". Any other run of stars is one star; `\x` is the character x.
//
// Matching never backtracks. The pattern is compiled into a small automaton whose
// states are the pattern's tokens, and the text is run through all live states at
// once, so a match costs at most (tokens + 1) state steps per character of the text,
// whatever the pattern: `**/**/**/*a*a*a*...` over a long path is as cheap as any other.
// Characters are Unicode scalar values (UTF-8 decoded; an invalid byte counts as one
// U+FFFD), so `?` takes "é" whole.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace glob {

class Pattern {
 public:
  // The compiled pattern, or why it can't be used ("unclosed character class", ...).
  [[nodiscard]] static std::expected<Pattern, std::string> compile(std::string_view text);

  // Whether the whole text matches. `steps`, when given, receives the number of state
  // steps taken, for tests that check the bound.
  [[nodiscard]] bool matches(std::string_view text, std::uint64_t* steps = nullptr) const;

  // The number of automaton states (tokens and the accepting state).
  [[nodiscard]] std::size_t state_count() const noexcept { return nodes_.size() + 1; }

 private:
  enum class Op : std::uint8_t {
    Char,     // one given character
    Any,      // `?`: one character but "/"
    Class,    // `[...]`: one character of classes_[arg], never "/"
    Star,     // `*`: stays on any character but "/", or moves on without one
    StarAll,  // `**`: stays on any character, or moves on without one
    Fork,     // moves on without a character both to the next state and to state `arg`
  };
  struct Node {
    Op op = Op::Char;
    char32_t ch = 0;
    std::uint32_t arg = 0;
  };
  struct Range {
    char32_t lo = 0;
    char32_t hi = 0;
  };
  struct CharClass {
    std::vector<Range> ranges;
    std::uint16_t posix = 0;  // bit set of the named classes
    bool negated = false;
    [[nodiscard]] bool contains(char32_t c) const noexcept;
  };

  std::vector<Node> nodes_;
  std::vector<CharClass> classes_;
  // The pattern holds no wildcard at all: matching is a comparison with `literal_`.
  bool is_literal_ = false;
  std::string literal_;
};

}  // namespace glob
