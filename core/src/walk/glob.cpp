/*
 * Compiles a glob into a flat list of nodes, then runs a text through it by tracking which nodes
 * are live. A node's index is its state number, and the index just past the last node is the
 * accepting state. Matching alternates two steps for each character: take the moves that consume
 * it, then add the states reachable without one. Those free moves lead to higher indexes, so a
 * single forward pass finds them all. Patterns made of plain characters skip the automaton and are
 * compared as strings.
 */
#include "core/src/walk/glob.h"

#include <array>
#include <bit>
#include <utility>

#include "core/src/base/unicode.h"

namespace glob {

namespace {

// A name's position here is also its bit in `CharClass::posix` and its case number in
// `in_posix_class`, so reordering or inserting names means changing that switch too. The bit set
// has 16 bits, which caps the list.
constexpr std::array<std::string_view, 12> POSIX_NAMES = {"alnum", "alpha", "blank", "cntrl", "digit", "graph",
                                                          "lower", "print", "punct", "space", "upper", "xdigit"};

// The named classes are ASCII ones, as in Git.
bool in_posix_class(std::size_t which, char32_t c) {
  if (c > 0x7F) return false;
  const bool upper = c >= 'A' && c <= 'Z';
  const bool lower = c >= 'a' && c <= 'z';
  const bool digit = c >= '0' && c <= '9';
  const bool graph = c > 0x20 && c < 0x7F;
  switch (which) {
    case 0:
      return upper || lower || digit;
    case 1:
      return upper || lower;
    case 2:
      return c == ' ' || c == '\t';
    case 3:
      return c < 0x20 || c == 0x7F;
    case 4:
      return digit;
    case 5:
      return graph;
    case 6:
      return lower;
    case 7:
      return graph || c == ' ';
    case 8:
      return graph && !upper && !lower && !digit;
    case 9:
      return c == ' ' || (c >= '\t' && c <= '\r');
    case 10:
      return upper;
    case 11:
      return digit || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    default:
      return false;
  }
}

// Decoding up front lets `compile` look ahead and behind by index. The byte count is enough to
// reserve, since a character takes at least one byte.
std::vector<char32_t> decode(std::string_view text) {
  std::vector<char32_t> out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) out.push_back(unicode::next_char(text, pos));
  return out;
}

// A set of automaton states: one bit each, on the stack for the usual small patterns.
class StateSet {
 public:
  // Rounds up to whole words: 64 states need one word, 65 need two. Up to 256 states fit the
  // inline array; beyond that the vector holds the bits.
  explicit StateSet(std::size_t states) : words_((states + 63) / 64) {
    if (words_ > SMALL) big_.assign(words_, 0);
  }
  std::uint64_t* data() noexcept { return words_ > SMALL ? big_.data() : small_.data(); }
  [[nodiscard]] std::size_t words() const noexcept { return words_; }
  void set(std::size_t i) noexcept { data()[i / 64] |= std::uint64_t{1} << (i % 64); }
  [[nodiscard]] bool test(std::size_t i) noexcept { return (data()[i / 64] >> (i % 64)) & 1; }
  void clear() noexcept {
    std::uint64_t* d = data();
    for (std::size_t w = 0; w < words_; ++w) d[w] = 0;
  }
  [[nodiscard]] bool empty() noexcept {
    std::uint64_t* d = data();
    for (std::size_t w = 0; w < words_; ++w)
      if (d[w]) return false;
    return true;
  }
  // `words_` isn't exchanged, so both sets must have been built for the same number of states, as
  // `matches` does.
  void swap(StateSet& other) noexcept {
    std::swap(small_, other.small_);
    big_.swap(other.big_);
  }

 private:
  static constexpr std::size_t SMALL = 4;
  std::size_t words_;
  std::array<std::uint64_t, SMALL> small_{};
  std::vector<std::uint64_t> big_;
};

// Calls f(i) for every state in the set, including states that f itself adds further
// on (every move without a character goes to a later state).
template <class F>
void for_each_forward(StateSet& set, F&& f) {
  // The word is read again after each call, so a bit that `f` sets further on is picked up in the
  // same pass, while `done` keeps a state from being visited twice. A bit added to an earlier word
  // would be missed.
  std::uint64_t* d = set.data();
  for (std::size_t w = 0; w < set.words(); ++w) {
    std::uint64_t done = 0;
    for (;;) {
      const std::uint64_t left = d[w] & ~done;
      if (!left) break;
      const int b = std::countr_zero(left);
      done |= std::uint64_t{1} << b;
      f(w * 64 + static_cast<std::size_t>(b));
    }
  }
}

}  // namespace

// Negation is applied last, to the combined result of ranges and named classes. "/" gets no
// special treatment here: a negated class can contain it, and `matches` must rule it out before
// asking.
bool Pattern::CharClass::contains(char32_t c) const noexcept {
  bool hit = false;
  for (const Range& r : ranges)
    if (c >= r.lo && c <= r.hi) {
      hit = true;
      break;
    }
  for (std::size_t k = 0; !hit && k < POSIX_NAMES.size(); ++k)
    if ((posix >> k) & 1) hit = in_posix_class(k, c);
  return hit != negated;
}

std::expected<Pattern, std::string> Pattern::compile(std::string_view text) {
  const std::vector<char32_t> p = decode(text);
  const std::size_t n = p.size();
  Pattern out;
  auto emit = [&](Op op, char32_t ch = 0, std::uint32_t arg = 0) { out.nodes_.push_back(Node{op, ch, arg}); };
  auto fail = [](std::string why) { return std::unexpected<std::string>(std::move(why)); };

  std::size_t i = 0;
  while (i < n) {
    const char32_t c = p[i];
    if (c == '*') {
      std::size_t j = i;
      while (j < n && p[j] == '*') ++j;
      if (j - i >= 2) {
        // "**" counts only as a whole part of the path: at the start or after "/", and
        // at the end or before "/"; anywhere else it is one star.
        const bool starts_part = i == 0 || p[i - 1] == '/';
        const bool slash_next = j < n && p[j] == '/';
        const bool escaped_slash_next = j + 1 < n && p[j] == '\\' && p[j + 1] == '/';
        if (starts_part && j == n) {
          emit(Op::StarAll);
          i = j;
          continue;
        }
        if (starts_part && (slash_next || escaped_slash_next)) {
          // "**/" matches no folder at all, or any run of characters that ends in "/".
          const auto after = static_cast<std::uint32_t>(out.nodes_.size() + 3);
          emit(Op::Fork, 0, after);
          emit(Op::StarAll);
          emit(Op::Char, '/');
          i = j + (slash_next ? 1 : 2);
          continue;
        }
      }
      // A run of stars that isn't a whole path part yields one node whatever its length, so "a**b"
      // compiles like "a*b".
      emit(Op::Star);
      i = j;
      continue;
    }
    if (c == '?') {
      emit(Op::Any);
      ++i;
      continue;
    }
    if (c == '\\') {
      if (i + 1 >= n) return fail("the glob ends with a lone \"\\\"");
      // An escaped wildcard becomes an ordinary character, so a pattern such as "\*" can still be
      // matched as a literal.
      emit(Op::Char, p[i + 1]);
      i += 2;
      continue;
    }
    if (c != '[') {
      emit(Op::Char, c);
      ++i;
      continue;
    }

    // A character class, read the way Git reads it: a "]" right after the opening (or
    // after "!" or "^") is a member, "-" between two characters makes a range, "\"
    // escapes, and "[:name:]" names a POSIX class.
    CharClass cls;
    std::size_t k = i + 1;
    if (k < n && (p[k] == '!' || p[k] == '^')) {
      cls.negated = true;
      ++k;
    }
    // `prev` is the character a following "-" may start a range from. It is given up after a range
    // or a named class, so "[a-c-e]" means a to c, then "-" and "e" as members of their own.
    bool first = true;
    bool have_prev = false;
    char32_t prev = 0;
    for (;;) {
      if (k >= n) return fail("unclosed character class");
      const char32_t m = p[k];
      if (m == ']' && !first) break;
      first = false;
      if (m == '\\') {
        if (++k >= n) return fail("unclosed character class");
        cls.ranges.push_back({p[k], p[k]});
        prev = p[k];
        have_prev = true;
        ++k;
      } else if (m == '-' && have_prev && k + 1 < n && p[k + 1] != ']') {
        ++k;
        char32_t hi = p[k];
        if (hi == '\\') {
          if (++k >= n) return fail("unclosed character class");
          hi = p[k];
        }
        // The low end was already added as a single member, so a reversed range such as "z-a" adds
        // nothing but still leaves "z" in the class.
        cls.ranges.push_back({prev, hi});
        have_prev = false;
        ++k;
      } else if (m == '[' && k + 1 < n && p[k + 1] == ':') {
        const std::size_t s = k + 2;
        std::size_t e = s;
        while (e < n && p[e] != ']') ++e;
        if (e >= n) return fail("unclosed character class");
        // The first test covers "[:]", where `e` equals `s` and the character before the "]" is
        // the opening colon, which mustn't count as the closing one as well.
        if (e < s + 1 || p[e - 1] != ':') {
          // No ":]": the "[" is a member like any other.
          cls.ranges.push_back({'[', '['});
          prev = '[';
          have_prev = true;
          ++k;
          continue;
        }
        std::string name;
        for (std::size_t q = s; q + 1 < e; ++q) unicode::append_utf8(name, p[q]);
        std::size_t which = POSIX_NAMES.size();
        for (std::size_t q = 0; q < POSIX_NAMES.size(); ++q)
          if (POSIX_NAMES[q] == name) which = q;
        if (which == POSIX_NAMES.size()) return fail("unknown character class \"[:" + name + ":]\"");
        cls.posix = static_cast<std::uint16_t>(cls.posix | (1u << which));
        have_prev = false;
        k = e + 1;
      } else {
        cls.ranges.push_back({m, m});
        prev = m;
        have_prev = true;
        ++k;
      }
    }
    // The class is stored right after this, so the current size is the index it will get.
    emit(Op::Class, 0, static_cast<std::uint32_t>(out.classes_.size()));
    out.classes_.push_back(std::move(cls));
    i = k + 1;
  }

  out.is_literal_ = true;
  for (const Node& node : out.nodes_) {
    // U+FFFD also stands for bytes that aren't UTF-8, which a plain comparison can't see.
    if (node.op != Op::Char || node.ch == 0xFFFD) {
      out.is_literal_ = false;
      break;
    }
    unicode::append_utf8(out.literal_, node.ch);
  }
  // Drops the characters gathered before the loop met a node that rules out plain comparison.
  if (!out.is_literal_) out.literal_.clear();
  return out;
}

bool Pattern::matches(std::string_view text, std::uint64_t* steps) const {
  if (is_literal_) {
    if (steps) *steps = text.size();
    return text == literal_;
  }
  const std::size_t count = nodes_.size();
  const std::size_t accept = count;
  StateSet cur(count + 1), next(count + 1);
  std::uint64_t taken = 0;

  auto close = [&](StateSet& set) {
    for_each_forward(set, [&](std::size_t i) {
      ++taken;
      if (i >= count) return;
      const Node& node = nodes_[i];
      if (node.op == Op::Star || node.op == Op::StarAll) {
        set.set(i + 1);
      } else if (node.op == Op::Fork) {
        set.set(i + 1);
        set.set(node.arg);
      }
    });
  };

  // Closing the start state before any character is read is what lets "*" match an empty text.
  cur.set(0);
  close(cur);
  std::size_t pos = 0;
  while (pos < text.size()) {
    const char32_t c = unicode::next_char(text, pos);
    next.clear();
    for_each_forward(cur, [&](std::size_t i) {
      ++taken;
      if (i >= count) return;
      const Node& node = nodes_[i];
      switch (node.op) {
        case Op::Char:
          if (c == node.ch) next.set(i + 1);
          break;
        case Op::Any:
          if (c != '/') next.set(i + 1);
          break;
        case Op::Class:
          if (c != '/' && classes_[node.arg].contains(c)) next.set(i + 1);
          break;
        case Op::Star:
          if (c != '/') next.set(i);
          break;
        case Op::StarAll:
          next.set(i);
          break;
        // A Fork takes no character; `close` has already made both of its targets live.
        case Op::Fork:
          break;
      }
    });
    close(next);
    cur.swap(next);
    // With no live state left, no later character can bring one back, so the rest of the text
    // needn't be read.
    if (cur.empty()) {
      if (steps) *steps = taken;
      return false;
    }
  }
  if (steps) *steps = taken;
  // Acceptance counts only at the end of the text. For "a?" on "abc" the accepting state is live
  // after "b", but it has no moves and is gone after "c".
  return cur.test(accept);
}

}  // namespace glob
