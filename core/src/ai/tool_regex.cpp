/*
 * Compiles a pattern once with PCRE2 and tests it against many lines under fixed limits. compile
 * gathers the code, the match context with its limits, the match data and, if the JIT is usable,
 * its stack into one State, which find reuses for each line. Engine errors come back as text, not
 * exceptions. Copies of a SearchRegex share the State, and matching writes to it, so they must not
 * run in two threads at once.
 */
#include "core/src/ai/tool_regex.h"

#include <pcre2.h>

#include <vector>

namespace tools {

// Owns the PCRE2 handles. They start null, so an early return from compile frees just what was
// created; copying is deleted because it would free them twice.
struct SearchRegex::State {
  pcre2_code* code = nullptr;
  pcre2_match_context* context = nullptr;
  pcre2_match_data* data = nullptr;
  pcre2_jit_stack* stack = nullptr;

  State() = default;
  State(const State&) = delete;
  State& operator=(const State&) = delete;
  ~State() {
    if (data) pcre2_match_data_free(data);
    if (context) pcre2_match_context_free(context);
    if (stack) pcre2_jit_stack_free(stack);
    if (code) pcre2_code_free(code);
  }
};

namespace {

std::string error_text(int code) {
  std::vector<PCRE2_UCHAR> buf(256);
  const int n = pcre2_get_error_message(code, buf.data(), buf.size());
  // A negative result means PCRE2 gave no complete message, so the bare number is shown.
  if (n < 0) return "error " + std::to_string(code);
  return std::string(reinterpret_cast<const char*>(buf.data()), static_cast<std::size_t>(n));
}

}  // namespace

std::expected<SearchRegex, std::string> SearchRegex::compile(std::string_view pattern, bool jit) {
  auto state = std::make_shared<State>();
  int code = 0;
  PCRE2_SIZE offset = 0;
  // \C could stop inside a character of the UTF-8 text; nobody searching needs it.
  const std::uint32_t options = PCRE2_UTF | PCRE2_UCP | PCRE2_NEVER_BACKSLASH_C;
  state->code =
      pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), options, &code, &offset, nullptr);
  if (!state->code) return std::unexpected(error_text(code) + " at offset " + std::to_string(offset));

  state->context = pcre2_match_context_create(nullptr);
  // One offset pair is enough, since find only tells whether a line matches.
  state->data = pcre2_match_data_create(1, nullptr);
  if (!state->context || !state->data) return std::unexpected(std::string("out of memory"));
  pcre2_set_match_limit(state->context, REGEX_MATCH_LIMIT);
  pcre2_set_depth_limit(state->context, REGEX_DEPTH_LIMIT);
  pcre2_set_heap_limit(state->context, REGEX_HEAP_LIMIT_KIB);

  SearchRegex out;
  std::uint32_t have_jit = 0;
  if (jit && pcre2_config(PCRE2_CONFIG_JIT, &have_jit) >= 0 && have_jit &&
      pcre2_jit_compile(state->code, PCRE2_JIT_COMPLETE) == 0) {
    state->stack = pcre2_jit_stack_create(REGEX_JIT_STACK_START, REGEX_JIT_STACK_MAX, nullptr);
    if (state->stack) {
      // With a null callback, PCRE2 takes the last argument as the stack itself.
      pcre2_jit_stack_assign(state->context, nullptr, state->stack);
      out.jit_ = true;
    }
  }
  out.state_ = std::move(state);
  return out;
}

std::expected<bool, std::string> SearchRegex::find(std::string_view line) const {
  // A JIT-compiled pattern runs the JIT unless told otherwise; without its own stack
  // the JIT would run on a small default one, so then the interpreter runs.
  const std::uint32_t options = PCRE2_NO_UTF_CHECK | (jit_ ? 0 : PCRE2_NO_JIT);
  const int rc = pcre2_match(state_->code, reinterpret_cast<PCRE2_SPTR>(line.data()), line.size(), 0, options,
                             state_->data, state_->context);
  // Zero is a match too: it means the pattern has more groups than the single offset pair can
  // hold.
  if (rc >= 0) return true;
  if (rc == PCRE2_ERROR_NOMATCH || rc == PCRE2_ERROR_PARTIAL) return false;
  if (rc == PCRE2_ERROR_MATCHLIMIT) return std::unexpected(std::string(REGEX_TOO_LONG));
  if (rc == PCRE2_ERROR_DEPTHLIMIT || rc == PCRE2_ERROR_HEAPLIMIT || rc == PCRE2_ERROR_JIT_STACKLIMIT ||
      rc == PCRE2_ERROR_NOMEMORY)
    return std::unexpected(std::string(REGEX_TOO_BIG));
  return std::unexpected(error_text(rc));
}

}  // namespace tools
