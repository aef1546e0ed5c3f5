// The built-in self-test: ten cases that run the real code paths of the repository
// model, the attachment store and the assistant (against the scripted mock provider)
// on a scratch repository, one line per case on standard output.
//
// The runner points the settings at a scratch configuration folder and switches the
// credential store off before the first case, so nothing of the user's own settings,
// caches or credentials is read or written. A case is a chain of checks; the first one
// that fails ends it with its own text. An exception escaping a case (a missing value,
// an index out of range) is the case's abnormal end: the runner's one deliberate
// catch-all reports it as "panicked" and goes on with the next case.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/src/base/error.h"
#include "core/src/os/os.h"
#include "core/src/repo/items.h"
#include "core/src/repo/scan.h"

namespace selftest {

// Success, or the case's one failure text.
using CaseOutcome = std::expected<void, std::string>;
template <class T>
using Step = std::expected<T, std::string>;

struct SelfTestContext {
  std::filesystem::path repo;
  std::filesystem::path scratch;
  std::optional<Item> feature;
  std::optional<Item> bug;
  std::optional<Item> task;
  std::shared_ptr<const RepoRoot> root;
};

struct SelfTestCase {
  std::string_view name;
  std::function<CaseOutcome(SelfTestContext&)> run;
};

struct CaseResult {
  std::string name;
  std::string message;
  std::uint32_t number = 0;
  bool passed = false;

  friend bool operator==(const CaseResult&, const CaseResult&) = default;
};

// ---- the runner

// Runs the ten cases on a scratch repository, or on `repo` (the path that followed
// --repo). Prints every line; returns true when a case failed or the repository
// couldn't be opened.
[[nodiscard]] bool run(const std::optional<std::string>& repo);
// The same with another case table (the runner's own tests use it).
[[nodiscard]] bool run_cases(const std::optional<std::string>& repo, std::span<const SelfTestCase> cases);
// The ten cases in their order.
[[nodiscard]] std::vector<SelfTestCase> case_table();
// The base folder's name for a random value: "scrivana-selftest-{}".
[[nodiscard]] std::string base_folder_name(std::uint64_t value);

// ---- output

// Where the lines go: a function that writes one line and its line end and flushes.
// Standard output by default; the Windows program writes to its console this way.
using LineWriter = std::function<void(std::string_view line)>;
// Installs a writer and returns the one it replaces.
LineWriter set_line_writer(LineWriter writer);
// Writes one line (its line end added) through the writer, under the output's lock.
void write_line(std::string_view line);
// "PASS {} {}" or "FAIL {} {}: {}".
[[nodiscard]] std::string format_case_result(const CaseResult& result);
void print_case_result(const CaseResult& result);

// ---- the helpers of the cases

[[nodiscard]] CaseOutcome ensure(bool condition, std::string_view text);

// An operation's outcome as a case step: the value passes through, a failure becomes
// the callee's own words.
template <class T>
[[nodiscard]] Step<T> error_text(Result<T> result) {
  if (result) return std::move(*result);
  return std::unexpected(result.error().fmt());
}
[[nodiscard]] inline CaseOutcome error_text(Status result) {
  if (result) return {};
  return std::unexpected(result.error().fmt());
}
template <class T>
[[nodiscard]] Step<T> error_text(os::SysResult<T> result) {
  if (result) return std::move(*result);
  return std::unexpected(os::describe(result.error()));
}
[[nodiscard]] inline CaseOutcome error_text(os::SysResult<void> result) {
  if (result) return {};
  return std::unexpected(os::describe(result.error()));
}

[[nodiscard]] bool item_in_list(const std::vector<Item>& items, std::string_view path);
[[nodiscard]] std::optional<std::string> item_id(const std::optional<Item>& item);
// Whether the whole subject matches the pattern (a constant of the cases: a pattern
// that doesn't compile is an abnormal end).
[[nodiscard]] bool full_match(std::string_view pattern, std::string_view subject);
// A repository-relative path ("/" separators) below a folder.
[[nodiscard]] std::filesystem::path path_in(const std::filesystem::path& folder, std::string_view rel);
[[nodiscard]] bool is_file(const std::filesystem::path& path);

// ---- the cases

[[nodiscard]] CaseOutcome case_set_up(SelfTestContext& context);
[[nodiscard]] CaseOutcome case_new_items(SelfTestContext& context);
[[nodiscard]] CaseOutcome case_ids(SelfTestContext& context);
[[nodiscard]] CaseOutcome case_approve_revoke(SelfTestContext& context);
[[nodiscard]] CaseOutcome case_done_filter(SelfTestContext& context);
[[nodiscard]] CaseOutcome case_attachments(SelfTestContext& context);
[[nodiscard]] CaseOutcome case_pasted_image(SelfTestContext& context);
[[nodiscard]] CaseOutcome case_mock_ai_run(SelfTestContext& context);
[[nodiscard]] CaseOutcome case_auto_model(SelfTestContext& context);
[[nodiscard]] CaseOutcome case_web_toggle(SelfTestContext& context);

}  // namespace selftest

// Ends the case with the step's failure text; goes on when it succeeded.
#define SELFTEST_STEP(expr)                                      \
  do {                                                           \
    if (auto selftest_step_ = (expr); !selftest_step_) {         \
      return std::unexpected(std::move(selftest_step_).error()); \
    }                                                            \
  } while (false)
