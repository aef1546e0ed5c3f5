#include "core/src/text/line_diff.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <utility>

namespace line_diff {

namespace {

using Index = std::ptrdiff_t;

// Myers' O((N+M)D) algorithm in linear space ("An O(ND) Difference Algorithm and
// Its Variations", 1986, section 4b): find a point on an optimal path by running the
// search from both ends until the two meet (the middle snake), then solve the two
// halves. Works on line numbers (equal lines share a number), marking the lines of
// each side that are not part of the common subsequence.
class Myers {
 public:
  Myers(std::span<const std::uint32_t> a, std::span<const std::uint32_t> b, std::vector<char>& removed,
        std::vector<char>& added)
      : a_(a), b_(b), removed_(removed), added_(added) {
    const std::size_t max_d = (a.size() + b.size() + 1) / 2 + 1;
    forward_.resize(2 * max_d + 2);
    backward_.resize(2 * max_d + 2);
  }

  void compare(Index a0, Index a1, Index b0, Index b1) {
    // The second half of every split is solved in the loop, so the recursion only
    // goes as deep as the first halves nest: about log2 of the edit count.
    for (;;) {
      while (a0 < a1 && b0 < b1 && a_[a0] == b_[b0]) ++a0, ++b0;
      while (a0 < a1 && b0 < b1 && a_[a1 - 1] == b_[b1 - 1]) --a1, --b1;
      if (a0 == a1) {
        std::fill(added_.begin() + b0, added_.begin() + b1, 1);
        return;
      }
      if (b0 == b1) {
        std::fill(removed_.begin() + a0, removed_.begin() + a1, 1);
        return;
      }
      const std::optional<std::pair<Index, Index>> split = middle(a0, a1, b0, b1);
      if (!split || *split == std::pair{a0, b0} || *split == std::pair{a1, b1}) {
        // Not reached: the middle of a box whose ends differ lies strictly inside it.
        // Kept so that no input can loop, and any ends in a valid (if not minimal) diff.
        std::fill(removed_.begin() + a0, removed_.begin() + a1, 1);
        std::fill(added_.begin() + b0, added_.begin() + b1, 1);
        return;
      }
      compare(a0, split->first, b0, split->second);
      a0 = split->first;
      b0 = split->second;
    }
  }

 private:
  // A point (x, y) of an optimal path through the box, strictly inside it in the
  // sense that both halves are smaller than the box. Both ends of the box differ
  // (the caller stripped equal lines), so the edit distance is at least 2.
  std::optional<std::pair<Index, Index>> middle(Index a0, Index a1, Index b0, Index b1) {
    const Index n = a1 - a0;
    const Index m = b1 - b0;
    const Index max_d = (n + m + 1) / 2;
    const Index offset = max_d + 1;
    const Index delta = n - m;
    const bool odd = (delta & 1) != 0;
    // forward_[offset + k]: the furthest x on diagonal k (x - y = k) from the top left;
    // backward_[offset + k]: the same from the bottom right, in reversed coordinates.
    std::fill(forward_.begin(), forward_.begin() + 2 * offset + 1, Index{-1});
    std::fill(backward_.begin(), backward_.begin() + 2 * offset + 1, Index{-1});
    forward_[offset + 1] = 0;
    backward_[offset + 1] = 0;
    // Diagonals that left the box on one side are not searched again.
    Index f_lo = 0, f_hi = 0, b_lo = 0, b_hi = 0;
    for (Index d = 0; d <= max_d; ++d) {
      for (Index k = -d + f_lo; k <= d - f_hi; k += 2) {
        Index x = (k == -d || (k != d && forward_[offset + k - 1] < forward_[offset + k + 1]))
                      ? forward_[offset + k + 1]
                      : forward_[offset + k - 1] + 1;
        Index y = x - k;
        while (x < n && y < m && a_[a0 + x] == b_[b0 + y]) ++x, ++y;
        forward_[offset + k] = x;
        if (x > n) {
          f_hi += 2;
        } else if (y > m) {
          f_lo += 2;
        } else if (odd) {
          const Index rk = delta - k;
          if (rk >= -(d - 1) && rk <= d - 1) {
            const Index rx = backward_[offset + rk];
            const Index ry = rx - rk;
            if (rx >= 0 && rx <= n && ry >= 0 && ry <= m && x >= n - rx) return std::pair{a0 + x, b0 + y};
          }
        }
      }
      for (Index k = -d + b_lo; k <= d - b_hi; k += 2) {
        Index x = (k == -d || (k != d && backward_[offset + k - 1] < backward_[offset + k + 1]))
                      ? backward_[offset + k + 1]
                      : backward_[offset + k - 1] + 1;
        Index y = x - k;
        while (x < n && y < m && a_[a1 - 1 - x] == b_[b1 - 1 - y]) ++x, ++y;
        backward_[offset + k] = x;
        if (x > n) {
          b_hi += 2;
        } else if (y > m) {
          b_lo += 2;
        } else if (!odd) {
          const Index fk = delta - k;
          if (fk >= -d && fk <= d) {
            const Index fx = forward_[offset + fk];
            const Index fy = fx - fk;
            if (fx >= 0 && fx <= n && fy >= 0 && fy <= m && fx >= n - x) return std::pair{a0 + fx, b0 + fy};
          }
        }
      }
    }
    return std::nullopt;
  }

  std::span<const std::uint32_t> a_;
  std::span<const std::uint32_t> b_;
  std::vector<char>& removed_;
  std::vector<char>& added_;
  std::vector<Index> forward_;
  std::vector<Index> backward_;
};

// Marks the lines of each side that the minimal diff removes or adds.
void mark_changes(std::span<const std::uint32_t> a, std::span<const std::uint32_t> b, std::size_t symbols,
                  std::vector<char>& removed, std::vector<char>& added) {
  removed.assign(a.size(), 0);
  added.assign(b.size(), 0);
  std::size_t lo = 0;
  while (lo < a.size() && lo < b.size() && a[lo] == b[lo]) ++lo;
  std::size_t a_hi = a.size(), b_hi = b.size();
  while (a_hi > lo && b_hi > lo && a[a_hi - 1] == b[b_hi - 1]) --a_hi, --b_hi;

  // A line that the other side doesn't have at all can't be in any common
  // subsequence: set it aside and diff the rest, which gives the same edit count.
  std::vector<char> in_a(symbols, 0), in_b(symbols, 0);
  for (std::size_t i = lo; i < a_hi; ++i) in_a[a[i]] = 1;
  for (std::size_t j = lo; j < b_hi; ++j) in_b[b[j]] = 1;
  std::vector<std::uint32_t> ra, rb;
  std::vector<std::size_t> ra_at, rb_at;
  for (std::size_t i = lo; i < a_hi; ++i) {
    if (in_b[a[i]]) {
      ra.push_back(a[i]);
      ra_at.push_back(i);
    } else {
      removed[i] = 1;
    }
  }
  for (std::size_t j = lo; j < b_hi; ++j) {
    if (in_a[b[j]]) {
      rb.push_back(b[j]);
      rb_at.push_back(j);
    } else {
      added[j] = 1;
    }
  }
  std::vector<char> r_removed(ra.size(), 0), r_added(rb.size(), 0);
  Myers myers(ra, rb, r_removed, r_added);
  myers.compare(0, static_cast<Index>(ra.size()), 0, static_cast<Index>(rb.size()));
  for (std::size_t i = 0; i < ra.size(); ++i) {
    if (r_removed[i]) removed[ra_at[i]] = 1;
  }
  for (std::size_t j = 0; j < rb.size(); ++j) {
    if (r_added[j]) added[rb_at[j]] = 1;
  }
}

// Numbers the lines of both texts so that equal lines, and only those, share a
// number; the numbers count from 0 in order of first appearance. Returns how many
// there are. Most lines of a document are unique, so the cost is one table probe per
// line: the table is kept small (8 bytes a slot) and each probe is fetched ahead.
std::size_t number_lines(const std::vector<std::string_view>& base, const std::vector<std::string_view>& proposed,
                         std::vector<std::uint32_t>& a, std::vector<std::uint32_t>& b) {
  const std::size_t total = base.size() + proposed.size();
  auto line_at = [&](std::size_t n) { return n < base.size() ? base[n] : proposed[n - base.size()]; };
  const std::hash<std::string_view> hasher;
  std::vector<std::uint64_t> hashes(total);
  for (std::size_t n = 0; n < total; ++n) hashes[n] = hasher(line_at(n));

  struct Slot {
    std::uint32_t tag = 0;  // 0: empty
    std::uint32_t number = 0;
  };
  std::size_t capacity = 16;
  while (capacity < 2 * total) capacity *= 2;
  const std::size_t mask = capacity - 1;
  std::vector<Slot> table(capacity);
  std::vector<std::size_t> first;  // by number: the line where it first appeared
  std::vector<std::uint32_t> numbers(total);
  constexpr std::size_t AHEAD = 16;
  for (std::size_t n = 0; n < total; ++n) {
    if (n + AHEAD < total) __builtin_prefetch(&table[hashes[n + AHEAD] & mask]);
    const std::uint64_t hash = hashes[n];
    const std::uint32_t tag = static_cast<std::uint32_t>(hash >> 32) | 1u;
    std::size_t at = hash & mask;
    for (;; at = (at + 1) & mask) {
      Slot& slot = table[at];
      if (slot.tag == 0) {
        slot = Slot{tag, static_cast<std::uint32_t>(first.size())};
        first.push_back(n);
        break;
      }
      if (slot.tag == tag && line_at(first[slot.number]) == line_at(n)) break;
    }
    numbers[n] = table[at].number;
  }
  a.assign(numbers.begin(), numbers.begin() + static_cast<std::ptrdiff_t>(base.size()));
  b.assign(numbers.begin() + static_cast<std::ptrdiff_t>(base.size()), numbers.end());
  return first.size();
}

void add_lines(Hunk& hunk, char tag, std::span<const std::string_view> lines) {
  for (std::string_view line : lines) hunk.lines.push_back(HunkLine{tag, strip_line_end(line)});
}

}  // namespace

std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  // The next "\r" and "\n" are found with the library's fast search, each again only
  // once the cut has passed it.
  std::size_t next_cr = text.find('\r');
  std::size_t next_lf = text.find('\n');
  std::size_t start = 0;
  while (start < text.size()) {
    if (next_cr != std::string_view::npos && next_cr < start) next_cr = text.find('\r', start);
    if (next_lf != std::string_view::npos && next_lf < start) next_lf = text.find('\n', start);
    std::size_t end = std::min(next_cr, next_lf);
    if (end == std::string_view::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    if (end == next_cr && end + 1 < text.size() && text[end + 1] == '\n') ++end;
    lines.push_back(text.substr(start, end + 1 - start));
    start = end + 1;
  }
  return lines;
}

std::string_view strip_line_end(std::string_view line) noexcept {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  return line;
}

std::string hunk_header(const Hunk& hunk) {
  return "@@ -" + std::to_string(hunk.base_start + 1) + "," + std::to_string(hunk.base_count) + " +" +
         std::to_string(hunk.proposed_start + 1) + "," + std::to_string(hunk.proposed_count) + " @@";
}

LineDiff diff(std::string_view base, std::string_view proposed) {
  LineDiff out;
  out.base = split_lines(base);
  out.proposed = split_lines(proposed);

  // Equal lines get equal numbers, so the search compares integers.
  std::vector<std::uint32_t> a, b;
  const std::size_t symbols = number_lines(out.base, out.proposed, a, b);

  std::vector<char> removed, added;
  mark_changes(a, b, symbols, removed, added);

  // Runs: between two pairs of equal lines, every removed line and every added line
  // form one changed run, its removed lines listed first.
  std::size_t i = 0, j = 0;
  while (i < a.size() || j < b.size()) {
    Run run;
    run.base_start = i;
    run.proposed_start = j;
    if (i < a.size() && j < b.size() && !removed[i] && !added[j]) {
      while (i < a.size() && j < b.size() && !removed[i] && !added[j]) ++i, ++j;
      run.kind = RunKind::Equal;
    } else {
      while (i < a.size() && removed[i]) ++i;
      while (j < b.size() && added[j]) ++j;
      const bool any_removed = i > run.base_start;
      const bool any_added = j > run.proposed_start;
      run.kind = any_removed && any_added ? RunKind::Replaced : any_removed ? RunKind::Removed : RunKind::Added;
    }
    run.base_count = i - run.base_start;
    run.proposed_count = j - run.proposed_start;
    out.runs.push_back(run);
  }

  // Hunks: each change with 3 lines of context on either side; changes closer than
  // twice the context share a hunk.
  const std::span<const std::string_view> base_lines(out.base);
  const std::span<const std::string_view> proposed_lines(out.proposed);
  std::optional<Hunk> open;
  std::size_t base_end = 0, proposed_end = 0;
  auto close = [&] {
    open->base_count = base_end - open->base_start;
    open->proposed_count = proposed_end - open->proposed_start;
    out.hunks.push_back(std::move(*open));
    open.reset();
  };
  for (std::size_t r = 0; r < out.runs.size(); ++r) {
    Run& run = out.runs[r];
    if (run.kind == RunKind::Equal) continue;
    if (!open) {
      open.emplace();
      open->index = static_cast<std::uint32_t>(out.hunks.size());
      open->base_start = run.base_start;
      open->proposed_start = run.proposed_start;
      if (r > 0) {
        const Run& before = out.runs[r - 1];
        const std::size_t lead = std::min(CONTEXT_LINES, before.base_count);
        open->base_start -= lead;
        open->proposed_start -= lead;
        add_lines(*open, ' ', base_lines.subspan(run.base_start - lead, lead));
      }
    }
    run.hunk = open->index;
    add_lines(*open, '-', base_lines.subspan(run.base_start, run.base_count));
    add_lines(*open, '+', proposed_lines.subspan(run.proposed_start, run.proposed_count));
    base_end = run.base_start + run.base_count;
    proposed_end = run.proposed_start + run.proposed_count;
    if (r + 1 == out.runs.size()) {
      close();
      break;
    }
    const Run& after = out.runs[r + 1];
    const bool more_changes = r + 2 < out.runs.size();
    const std::size_t shown = more_changes && after.base_count <= 2 * CONTEXT_LINES
                                  ? after.base_count
                                  : std::min(CONTEXT_LINES, after.base_count);
    add_lines(*open, ' ', base_lines.subspan(after.base_start, shown));
    base_end = after.base_start + shown;
    proposed_end = after.proposed_start + shown;
    if (shown != after.base_count || !more_changes) close();
  }
  return out;
}

std::string rebuild(const LineDiff& diff, std::span<const std::uint32_t> accepted) {
  std::vector<char> take(diff.hunks.size(), 0);
  for (std::uint32_t n : accepted) {
    if (n < take.size()) take[n] = 1;
  }
  std::string out;
  auto append = [&out](std::span<const std::string_view> lines) {
    for (std::string_view line : lines) out += line;
  };
  const std::span<const std::string_view> base_lines(diff.base);
  const std::span<const std::string_view> proposed_lines(diff.proposed);
  for (const Run& run : diff.runs) {
    if (run.kind != RunKind::Equal && take[run.hunk]) {
      append(proposed_lines.subspan(run.proposed_start, run.proposed_count));
    } else {
      append(base_lines.subspan(run.base_start, run.base_count));
    }
  }
  return out;
}

}  // namespace line_diff
