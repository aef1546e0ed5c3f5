// The line diff on any two texts (split at the input's first NUL, else in the
// middle): the runs cover both texts in order, equal runs hold equal lines, and
// rebuilding gives the proposal when every hunk is accepted, the base when none is,
// and for one hunk the base with that hunk's lines taken from the proposal.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/fuzz/fuzz_support.h"
#include "core/src/text/line_diff.h"

namespace {

std::string joined(const std::vector<std::string_view>& lines, std::size_t start, std::size_t count) {
  std::string out;
  for (std::size_t i = start; i < start + count; ++i) out += lines[i];
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view INPUT = fuzz::as_text(data, size);
  std::size_t nul = INPUT.find('\0');
  std::size_t cut = nul == std::string_view::npos ? INPUT.size() / 2 : nul;
  std::string_view base = INPUT.substr(0, cut);
  std::string_view proposed = INPUT.substr(cut == nul ? cut + 1 : cut);

  line_diff::LineDiff d = line_diff::diff(base, proposed);
  FUZZ_CHECK(d.base == line_diff::split_lines(base) && d.proposed == line_diff::split_lines(proposed), "the lines");

  std::size_t b = 0;
  std::size_t p = 0;
  for (std::size_t i = 0; i < d.runs.size(); ++i) {
    const line_diff::Run& r = d.runs[i];
    std::string at = "run " + std::to_string(i);
    FUZZ_CHECK(r.base_start == b && r.proposed_start == p, at + " leaves a gap");
    FUZZ_CHECK(b + r.base_count <= d.base.size() && p + r.proposed_count <= d.proposed.size(), at + " runs past");
    switch (r.kind) {
      case line_diff::RunKind::Equal:
        FUZZ_CHECK(r.base_count == r.proposed_count && r.base_count > 0, at);
        for (std::size_t k = 0; k < r.base_count; ++k) FUZZ_CHECK(d.base[b + k] == d.proposed[p + k], at);
        break;
      case line_diff::RunKind::Removed:
        FUZZ_CHECK(r.base_count > 0 && r.proposed_count == 0, at);
        break;
      case line_diff::RunKind::Added:
        FUZZ_CHECK(r.base_count == 0 && r.proposed_count > 0, at);
        break;
      case line_diff::RunKind::Replaced:
        FUZZ_CHECK(r.base_count > 0 && r.proposed_count > 0, at);
        break;
    }
    if (i > 0) {
      bool equal = r.kind == line_diff::RunKind::Equal;
      bool before = d.runs[i - 1].kind == line_diff::RunKind::Equal;
      FUZZ_CHECK(equal != before, at + " follows a run of its kind");
    }
    if (r.kind != line_diff::RunKind::Equal) {
      bool named = false;
      for (const line_diff::Hunk& h : d.hunks) named = named || h.index == r.hunk;
      FUZZ_CHECK(named, at + " has no hunk");
    }
    b += r.base_count;
    p += r.proposed_count;
  }
  FUZZ_CHECK(b == d.base.size() && p == d.proposed.size(), "the runs don't cover the texts");

  std::vector<std::uint32_t> all;
  for (const line_diff::Hunk& h : d.hunks) all.push_back(h.index);
  FUZZ_CHECK(line_diff::rebuild(d, all) == proposed, "accepting every hunk");
  FUZZ_CHECK(line_diff::rebuild(d, {}) == base, "accepting none");
  if (!d.hunks.empty()) {
    // One hunk: its changed runs from the proposal, everything else from the base.
    std::uint32_t one = d.hunks[d.hunks.size() / 2].index;
    std::string want;
    for (const line_diff::Run& r : d.runs) {
      bool take = r.kind != line_diff::RunKind::Equal && r.hunk == one;
      want +=
          take ? joined(d.proposed, r.proposed_start, r.proposed_count) : joined(d.base, r.base_start, r.base_count);
    }
    std::vector<std::uint32_t> just{one};
    FUZZ_CHECK(line_diff::rebuild(d, just) == want, "accepting hunk " + std::to_string(one));
  }
  return 0;
}
