/*
 * Runs a fixed list of self-test cases against one repository, prints a line for each and reports
 * whether one failed. The run makes a base folder in the temp folder, points the settings there
 * through environment variables, and only then opens the repository. One context goes through the
 * cases in order, so a case can use what an earlier one stored. A case ends at its first failed
 * check with a text, and an exception counts as a failure too. Output goes through one replaceable
 * writer behind a mutex.
 */
#include "core/src/selftest/selftest.h"

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <utility>

#include <fmt/format.h>
#include <pcre2.h>

#include "core/src/base/util.h"

namespace selftest {

namespace {

// A static inside a function is created on first use, so a line can be written even while other
// globals are still being set up.
std::mutex& output_mutex() {
  static std::mutex mutex;
  return mutex;
}

// Adds the line break itself, so callers pass the text without one. The flush after each line
// keeps the results visible if a later case ends the process.
void write_stdout(std::string_view line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  // A failed flush (a closed pipe) is no reason to stop the run.
  static_cast<void>(std::fflush(stdout));
}

// Gives a reference to the shared writer itself, so the caller must hold the output mutex while
// using it.
LineWriter& line_writer() {
  static LineWriter writer = write_stdout;
  return writer;
}

// Errors are dropped here; a folder that is missing shows up in the case that needs it. A folder
// that already exists is no error.
void make_folders(const std::filesystem::path& path) {
  std::error_code ignored;
  std::filesystem::create_directories(path, ignored);
}

void remove_tree(const std::filesystem::path& path) {
  std::error_code ignored;
  std::filesystem::remove_all(path, ignored);
}

// The scratch repository's own files. In a folder named with --repo the user's files
// stay as they are: only what is missing is made, and no `.git` folder is added.
void prepare_repository(const std::filesystem::path& repo, bool scratch) {
  make_folders(repo);
  if (scratch) make_folders(path_in(repo, ".git"));
  const std::filesystem::path src = path_in(repo, "src");
  make_folders(src);
  const std::filesystem::path main_rs = path_in(src, "main.rs");
  if (scratch || !os::exists(main_rs)) static_cast<void>(os::write_file(main_rs, "fn main() {}\n", false));
}

}  // namespace

// Returns the writer that was in place, so a caller can put it back afterwards.
LineWriter set_line_writer(LineWriter writer) {
  std::lock_guard lock(output_mutex());
  return std::exchange(line_writer(), std::move(writer));
}

// The writer runs while the mutex is held, which keeps lines from different threads apart. It must
// not call this function or set_line_writer, because the mutex isn't recursive and the thread
// would block itself.
void write_line(std::string_view line) {
  std::lock_guard lock(output_mutex());
  line_writer()(line);
}

// A pass reads "PASS 4 Approve and Revoke", a failure "FAIL 4 Approve and Revoke: approved isn't
// yes".
std::string format_case_result(const CaseResult& result) {
  if (result.passed) return fmt::format("PASS {} {}", result.number, result.name);
  return fmt::format("FAIL {} {}: {}", result.number, result.name, result.message);
}

void print_case_result(const CaseResult& result) {
  write_line(format_case_result(result));
}

// The text is built before the call, even when the check passes, so it must not use a value that
// exists only on failure.
CaseOutcome ensure(bool condition, std::string_view text) {
  if (condition) return {};
  return std::unexpected(std::string(text));
}

bool item_in_list(const std::vector<Item>& items, std::string_view path) {
  return std::ranges::any_of(items, [&](const Item& item) { return item.path == path; });
}

std::optional<std::string> item_id(const std::optional<Item>& item) {
  if (!item) return std::nullopt;
  return item->id;
}

// The function adds no anchors: the pattern needs its own ^ and $ to cover the whole subject. With
// the end-only option, $ doesn't match before a final line break, so a name followed by one is
// refused. A subject that isn't valid UTF-8 gives false, while a pattern that doesn't compile
// throws.
bool full_match(std::string_view pattern, std::string_view subject) {
  int code = 0;
  PCRE2_SIZE offset = 0;
  pcre2_code* re = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                                 PCRE2_UTF | PCRE2_DOLLAR_ENDONLY, &code, &offset, nullptr);
  if (re == nullptr) throw std::runtime_error("selftest: a pattern doesn't compile");
  pcre2_match_data* data = pcre2_match_data_create_from_pattern(re, nullptr);
  const int rc = data == nullptr ? PCRE2_ERROR_NOMEMORY
                                 : pcre2_match(re, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), 0, 0,
                                               data, nullptr);
  // Both objects are released before the exception below, and freeing a null match block does
  // nothing.
  pcre2_match_data_free(data);
  pcre2_code_free(re);
  if (rc == PCRE2_ERROR_NOMEMORY) throw std::runtime_error("selftest: out of memory matching a pattern");
  return rc >= 0;
}

// Adds the parts of a slash-separated path one at a time. For "a/b" it takes "a" from 0 to 1 and
// "b" from 2 to 3, then stops at 4. Empty parts are skipped, so "a//b" gives the same path and an
// empty text gives the folder itself.
std::filesystem::path path_in(const std::filesystem::path& folder, std::string_view rel) {
  std::filesystem::path path = folder;
  std::size_t start = 0;
  while (start <= rel.size()) {
    const std::size_t end = std::min(rel.find('/', start), rel.size());
    if (end > start) util::append_path_name(path, rel.substr(start, end - start));
    start = end + 1;
  }
  return path;
}

// A failed lookup counts as "not a file", so a missing path gives false and no exception.
bool is_file(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec);
}

std::string base_folder_name(std::uint64_t value) {
  return fmt::format("scrivana-selftest-{}", value);
}

// The position in this list is the printed number, and the order matters: the first case sets the
// repository up, the second creates the items used by several cases after it.
std::vector<SelfTestCase> case_table() {
  return {
      {"Set Up creates spec.md and .plans/{features,bugs,tasks}", case_set_up},
      {"New items land in .plans/<type> with src/ selected", case_new_items},
      {"Ids are unique and match the id format", case_ids},
      {"Approve and Revoke", case_approve_revoke},
      {"The done filter hides a done feature and a fixed bug", case_done_filter},
      {"Attachments of an item and of spec.md, and reconciling", case_attachments},
      {"Pasting image bytes creates images/pasted-*.png", case_pasted_image},
      {"Mock AI run: staged diff, partial accept, approval protection", case_mock_ai_run},
      {"Auto model choice and the 24-hour price cache", case_auto_model},
      {"Web toggle off removes the web plugin", case_web_toggle},
  };
}

// True means that something failed, as in run_cases.
bool run(const std::optional<std::string>& repo) {
  const std::vector<SelfTestCase> table = case_table();
  return run_cases(repo, table);
}

bool run_cases(const std::optional<std::string>& repo, std::span<const SelfTestCase> cases) {
  std::vector<CaseResult> results;

  std::error_code ec;
  std::filesystem::path temp = std::filesystem::temp_directory_path(ec);
  // Without a temp folder the base path starts out empty instead of ending the run.
  if (ec) temp.clear();
  std::filesystem::path base = temp;
  // The random number gives each run its own folder, so two runs at once don't share settings or
  // fixtures.
  util::append_path_name(base, base_folder_name(util::random_u64()));

  const std::filesystem::path repo_dir = repo ? os::path_from_utf8(*repo) : path_in(base, "repo");
  const std::filesystem::path config_dir = path_in(base, "config");
  const std::filesystem::path scratch_dir = path_in(base, "scratch");
  prepare_repository(repo_dir, !repo);
  make_folders(config_dir);
  make_folders(scratch_dir);

  // Every setting, cache and key lookup of the cases stays in the base folder from here
  // to the end of the process.
  os::set_env("SCRIVANA_CONFIG_DIR", os::path_to_display_string(config_dir));
  os::set_env("SCRIVANA_KEYRING", "off");

  auto root = scan::open_repo_root(os::path_from_utf8(os::path_to_display_string(repo_dir)));
  // Without a repository no case can run, so this one failure stands in for the whole list as
  // number 1.
  if (!root) {
    results.push_back(CaseResult{"Open the repo", root.error().fmt(), 1, false});
    print_case_result(results.back());
  } else {
    {
      // The context lives in this inner block so that it, and the opened repository it holds, is
      // gone before the folders are removed.
      SelfTestContext context{repo_dir, scratch_dir, std::nullopt, std::nullopt, std::nullopt, std::move(*root)};
      std::uint32_t number = 0;
      for (const SelfTestCase& test_case : cases) {
        CaseOutcome outcome;
        try {
          outcome = test_case.run(context);
        } catch (...) {
          // The one deliberate catch-all: whatever escaped the case ends only the case.
          outcome = std::unexpected(std::string("panicked"));
        }
        // Values in braces are evaluated from left to right. Moving the error text out doesn't
        // change whether the outcome holds an error, so the last value is still right. The number
        // is raised before use, so the first case is 1.
        CaseResult result{std::string(test_case.name), outcome ? std::string() : std::move(outcome).error(), ++number,
                          outcome.has_value()};
        print_case_result(result);
        results.push_back(std::move(result));
      }
    }
    // A repository named by the user lies outside the base folder and is kept; the settings and
    // fixtures go. Without one, the scratch repository goes along with the base folder.
    if (repo) {
      remove_tree(config_dir);
      remove_tree(scratch_dir);
    } else {
      remove_tree(base);
    }
  }

  // With no cases there is no failed result, so an empty list counts as passed.
  const bool failed = std::ranges::any_of(results, [](const CaseResult& r) { return !r.passed; });
  write_line(failed ? "Self-test FAILED." : "Self-test passed.");
  return failed;
}

}  // namespace selftest
