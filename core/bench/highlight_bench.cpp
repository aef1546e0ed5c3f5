// highlight::spans beside cmark-gfm's bare parse of the same text, so the cost
// of the mapping (position corrections, id matching, sort, UTF-16 walk) can be
// read off as a ratio.
#include <benchmark/benchmark.h>
#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm.h>

#include <string>

#include "core/src/text/highlight.h"

namespace {

// A spec-like document: front matter, headings, prose with inline markup and
// ids, task lists, nested lists and quotes, tables, and code and diagram blocks.
std::string generated_document(std::size_t bytes) {
  std::string out =
      "---\nid: FEAT-12\ntitle: Generated \xE2\x80\x94 spec\nstatus: planned\nupdated: 2026-01-01\n---\n\n# Product "
      "spec\n\n";
  // The size is checked only before a whole section is added, so the text is at least `bytes` long
  // and may run over by part of one section. The running number makes ids and link targets differ
  // between sections.
  for (std::size_t n = 1; out.size() < bytes; ++n) {
    std::string k = std::to_string(n);
    out += "## Section " + k + " with **strong** and *emphasis*\n\n";
    // Byte and UTF-16 offsets drift apart in this paragraph: its four-byte character counts as two
    // UTF-16 units, its two-byte one as a single unit.
    out += "The editor keeps FEAT-" + k + " and TASK-brave-otter-7K2M in view; see [the notes](notes/" + k +
           ".md \"Notes\") and ![a diagram](images/d" + k +
           ".png). Text with `inline code`, ~~old words~~,\n"
           "a second line of the paragraph \xF0\x9F\x93\x9D with caf\xC3\xA9 and <kbd>Ctrl</kbd>+<kbd>S</kbd>.\n\n";
    // The nested id glues a 1 onto the section number, so section 7 gives FEAT-71.
    out += "- [x] done item BUG-" + k +
           "\n- [ ] open item with *stress*\n  continued on a second line\n"
           "  - nested **item** FEAT-" +
           k + "1\n\n";
    out += "> A quote with *emphasis\n> across lines* and `code`.\n> > nested quote\n\n";
    // The switch from a full stop to a bracket starts a second ordered list in CommonMark, so
    // `10)` doesn't continue the first.
    out += "1. first\n2. second `x`\n10) third\n\n";
    // The escaped pipe stays inside its cell; bare, it would split the row there.
    out += "| Column | Value |\n|---|:-:|\n| *a* | `b` |\n| FEAT-" + k + " | \\| pipe |\n\n";
    out += "```mermaid\ngraph TD; A-->B; BUG-7\n```\n\n```cpp\nint main() { return 0; }\n```\n\n";
    out += "    indented code FEAT-1\n\n---\n\n<div>\nhtml block\n</div>\n\n";
  }
  return out;
}

const std::string& spec_100k() {
  // Built on the first call and kept, so later runs parse the very same bytes.
  static const std::string text = generated_document(100 * 1024);
  return text;
}

const std::string& document_1m() {
  static const std::string text = generated_document(1024 * 1024);
  return text;
}

void bare_parse(const std::string& text) {
  // Registration has to come before the lookups by name below, which return null for an extension
  // that isn't registered. Repeating it on each call is harmless, as only the first one does the
  // work.
  cmark_gfm_core_extensions_ensure_registered();
  cmark_parser* parser = cmark_parser_new(CMARK_OPT_SOURCEPOS);
  for (const char* name : {"table", "strikethrough", "tasklist"}) {
    cmark_parser_attach_syntax_extension(parser, cmark_find_syntax_extension(name));
  }
  cmark_parser_feed(parser, text.data(), text.size());
  cmark_node* doc = cmark_parser_finish(parser);
  benchmark::DoNotOptimize(doc);
  // The finished tree belongs to the caller and not to the parser, so each needs its own free.
  cmark_node_free(doc);
  cmark_parser_free(parser);
}

void run_spans(benchmark::State& state, const std::string& text) {
  std::size_t count = 0;
  for (auto _ : state) {
    // The result dies at the end of each pass, so releasing it is timed too.
    auto spans = highlight::spans(text);
    count = spans.size();
    benchmark::DoNotOptimize(spans.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  state.counters["spans"] = static_cast<double>(count);
}

void run_bare(benchmark::State& state, const std::string& text) {
  for (auto _ : state) bare_parse(text);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_HighlightSpans_Spec100K(benchmark::State& state) {
  run_spans(state, spec_100k());
}
void BM_CmarkBareParse_Spec100K(benchmark::State& state) {
  run_bare(state, spec_100k());
}
void BM_HighlightSpans_Document1M(benchmark::State& state) {
  run_spans(state, document_1m());
}
void BM_CmarkBareParse_Document1M(benchmark::State& state) {
  run_bare(state, document_1m());
}

BENCHMARK(BM_HighlightSpans_Spec100K)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CmarkBareParse_Spec100K)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HighlightSpans_Document1M)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CmarkBareParse_Document1M)->Unit(benchmark::kMillisecond);

}  // namespace
