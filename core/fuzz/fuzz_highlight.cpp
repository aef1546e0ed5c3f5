// The highlighter on any text: the spans keep their invariants, and each line's
// task toggle and list continuation keep theirs.
#include <string>
#include <string_view>

#include "core/fuzz/fuzz_support.h"
#include "core/src/text/highlight.h"
#include "core/tests/text/span_checks.h"

namespace {

void check_line(std::string_view INPUT, std::string_view line) {
  std::optional<std::string> toggled = highlight::toggle_checkbox(line);
  std::optional<highlight::ListContinuation> cont = highlight::list_continuation(line);
  if (toggled) {
    // One byte changes, a box's mark, and the line keeps its length.
    FUZZ_CHECK(toggled->size() == line.size(), "toggled: " + *toggled);
    std::size_t changed = 0;
    std::size_t at = 0;
    for (std::size_t i = 0; i < line.size(); ++i) {
      if ((*toggled)[i] != line[i]) {
        ++changed;
        at = i;
      }
    }
    FUZZ_CHECK(changed == 1, "toggled: " + *toggled);
    FUZZ_CHECK(at > 0 && at + 1 < line.size() && line[at - 1] == '[' && line[at + 1] == ']', "toggled: " + *toggled);
    FUZZ_CHECK(
        (line[at] == ' ' && (*toggled)[at] == 'x') || ((line[at] == 'x' || line[at] == 'X') && (*toggled)[at] == ' '),
        "toggled: " + *toggled);
    std::optional<std::string> back = highlight::toggle_checkbox(*toggled);
    FUZZ_CHECK(back.has_value() && back->size() == line.size(), "toggled back: " + back.value_or("none"));
    // A task line is a list line.
    FUZZ_CHECK(cont.has_value(), "a task line without a list continuation");
  }
  if (cont) {
    if (cont->kind == highlight::ListContinuation::EndList) {
      FUZZ_CHECK(cont->prefix.empty(), "EndList with a prefix: " + cont->prefix);
    } else {
      FUZZ_CHECK(cont->kind == highlight::ListContinuation::Continue, "unknown continuation kind");
      FUZZ_CHECK(!cont->prefix.empty(), "Continue without a prefix");
      // The marker's white space (and a fresh box's) ends the prefix; the indent begins it.
      FUZZ_CHECK(unicode::trim_end(cont->prefix).size() < cont->prefix.size(), "prefix: " + cont->prefix);
      // The new marker is ASCII; what stands before it is the line's indent as written.
      std::size_t marker = cont->prefix.find_first_of("-*+0123456789");
      FUZZ_CHECK(marker != std::string::npos && line.substr(0, marker) == cont->prefix.substr(0, marker),
                 "prefix: " + cont->prefix);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view INPUT = fuzz::as_text(data, size);
  std::vector<highlight::StyleSpan> spans = highlight::spans(INPUT);
  std::string wrong = span_checks::violation(INPUT, spans);
  FUZZ_CHECK(wrong.empty(), wrong);

  std::size_t pos = 0;
  for (int n = 0; n < 64 && pos <= INPUT.size(); ++n) {
    std::size_t nl = INPUT.find('\n', pos);
    std::size_t end = nl == std::string_view::npos ? INPUT.size() : nl;
    check_line(INPUT, INPUT.substr(pos, end - pos));
    if (nl == std::string_view::npos) break;
    pos = nl + 1;
  }
  return 0;
}
