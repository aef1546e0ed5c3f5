/*
 * Tests the self-test runner as a whole, then single cases and helpers called directly. The runner
 * tests swap in a line writer and a private temporary folder, call run or run_cases, and compare
 * the collected PASS and FAIL lines with what is left on disk; a true result there means that
 * something failed. The direct tests build a context by hand and judge a case by the error text it
 * returns. Environment variables belong to the whole process, so scoped objects hold the changes
 * and two of these tests must not run at the same time in one process.
 */
#include "core/src/selftest/selftest.h"

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/src/ai/events.h"
#include "core/src/ai/staging.h"
#include "core/src/base/sync.h"
#include "core/src/base/util.h"
#include "core/src/repo/scan.h"
#include "core/src/selftest/ai_cases.h"
#include "core/tests/support/test_support.h"

namespace {

using testing_support::ScopedEnv;
using testing_support::TempDir;

// Collects the runner's lines instead of printing them.
class CapturedLines {
 public:
  // Installing a writer hands back the one it replaces, which is kept for the destructor. The
  // object must therefore be created before the run whose lines it should collect.
  CapturedLines() {
    previous_ = selftest::set_line_writer([this](std::string_view line) { lines.emplace_back(line); });
  }
  ~CapturedLines() { selftest::set_line_writer(std::move(previous_)); }
  // The installed writer holds a pointer to this object, so a copy would not receive any lines,
  // and its destructor would put the previous writer back a second time.
  CapturedLines(const CapturedLines&) = delete;
  CapturedLines& operator=(const CapturedLines&) = delete;

  std::vector<std::string> lines;

 private:
  selftest::LineWriter previous_;
};

// A run's surroundings: the temporary folder moved into a folder of the test's own (so
// that the base folder can be found and checked), and the variables the runner sets
// put back afterwards.
struct RunEnvironment {
  // Must stay the first member: the initializers below read its path, and since members are
  // destroyed in reverse order, the variables are put back before the folder object goes.
  TempDir temp;
  // Three names are set to the same path because platforms differ in which one they look at:
  // TMPDIR is the usual one on POSIX systems, TMP and TEMP on Windows.
  ScopedEnv tmpdir{"TMPDIR", os::path_to_display_string(temp.path())};
  ScopedEnv tmp{"TMP", os::path_to_display_string(temp.path())};
  ScopedEnv temp_env{"TEMP", os::path_to_display_string(temp.path())};
  // A run leaves its config folder and keyring setting in the environment. Without these guards, a
  // later test in the same process would start with values that point into an earlier test's
  // folder.
  ScopedEnv config{"SCRIVANA_CONFIG_DIR", std::nullopt};
  ScopedEnv keyring{"SCRIVANA_KEYRING", std::nullopt};
  ScopedEnv mock{"SCRIVANA_AI_MOCK", std::nullopt};

  // The runner's base folders in the temporary folder after the run.
  std::vector<std::string> entries() const {
    std::vector<std::string> names;
    // The iteration order is unspecified, so callers check the number of names before they use the
    // first. Other entries in the temporary folder are passed over by the prefix test.
    for (const auto& entry : std::filesystem::directory_iterator(temp.path())) {
      std::string name = os::path_to_display_string(entry.path().filename());
      if (name.starts_with("scrivana-selftest-")) names.push_back(std::move(name));
    }
    return names;
  }
};

// Written out here instead of being taken from the runner's table, so that a renamed or moved case
// makes a test fail. The position counts: index 0 is reported as case 1.
const char* const CASE_NAMES[] = {
    "Set Up creates spec.md and .plans/{features,bugs,tasks}",
    "New items land in .plans/<type> with src/ selected",
    "Ids are unique and match the id format",
    "Approve and Revoke",
    "The done filter hides a done feature and a fixed bug",
    "Attachments of an item and of spec.md, and reconciling",
    "Pasting image bytes creates images/pasted-*.png",
    "Mock AI run: staged diff, partial accept, approval protection",
    "Auto model choice and the 24-hour price cache",
    "Web toggle off removes the web plugin",
};

// Builds the full output of a successful run: ten PASS lines and the closing line. For i = 0 the
// line is "PASS 1 Set Up creates spec.md and .plans/{features,bugs,tasks}".
std::vector<std::string> all_passed_lines() {
  std::vector<std::string> lines;
  for (int i = 0; i < 10; ++i) lines.push_back("PASS " + std::to_string(i + 1) + " " + CASE_NAMES[i]);
  lines.push_back("Self-test passed.");
  return lines;
}

TEST(SelfTestRun, AllTenCasesPassOnAScratchRepositoryAndItIsRemoved) {
  RunEnvironment env;
  CapturedLines out;
  EXPECT_FALSE(selftest::run(std::nullopt));
  EXPECT_EQ(out.lines, all_passed_lines());
  // The streamed part is evaluated only when the check fails, so front() is not called on an empty
  // list.
  EXPECT_TRUE(env.entries().empty()) << env.entries().front();
  // The runner's settings stay set for the rest of the process.
  const auto config_dir = os::get_env("SCRIVANA_CONFIG_DIR");
  // Stops the test here if the variable is missing, because the next lines dereference the
  // optional.
  ASSERT_TRUE(config_dir.has_value());
  EXPECT_TRUE(config_dir->starts_with(os::path_to_display_string(env.temp.path())));
  EXPECT_TRUE(config_dir->ends_with("config"));
  EXPECT_EQ(os::get_env("SCRIVANA_KEYRING"), "off");
}

TEST(SelfTestRun, TheCaseTableHasTheTenNamesInOrder) {
  const auto table = selftest::case_table();
  // Has to be fatal: the loop below indexes CASE_NAMES by the table's size and would read past its
  // end if the table had more than ten entries.
  ASSERT_EQ(table.size(), 10u);
  for (std::size_t i = 0; i < table.size(); ++i) EXPECT_EQ(table[i].name, CASE_NAMES[i]);
}

TEST(SelfTestRun, TheBaseFolderIsNamedAfterTheRandomValue) {
  EXPECT_EQ(selftest::base_folder_name(0), "scrivana-selftest-0");
  // This is the largest unsigned 64-bit value, 2^64 - 1. It shows that the number is written in
  // full as unsigned decimal; a signed conversion would give -1.
  EXPECT_EQ(selftest::base_folder_name(18446744073709551615ull), "scrivana-selftest-18446744073709551615");
}

// Given a path, the runner works in that folder itself instead of a scratch repository. The test
// checks three things afterwards: the user's own files are unchanged, the items made by the cases
// are still there, and no git repository was created.
TEST(SelfTestRun, WithARepoTheRepositoryKeepsWhatTheCasesMadeAndTheUsersFiles) {
  RunEnvironment env;
  TempDir user;
  user.write("src/main.rs", "fn main() { println!(\"mine\"); }\n");
  user.write("README.md", "my project\n");
  CapturedLines out;
  EXPECT_FALSE(selftest::run(os::path_to_display_string(user.path())));
  EXPECT_EQ(out.lines, all_passed_lines());

  EXPECT_EQ(user.read("src/main.rs"), "fn main() { println!(\"mine\"); }\n");
  EXPECT_EQ(user.read("README.md"), "my project\n");
  EXPECT_FALSE(user.exists(".git"));
  EXPECT_TRUE(user.exists("spec.md"));
  EXPECT_TRUE(user.exists(".plans/features/AGENTS.md"));
  EXPECT_TRUE(user.exists("spec-assets/attachments.yaml"));
  std::filesystem::path feature_file;
  // Counts folders only, since plain files such as AGENTS.md lie beside the items. One folder per
  // type is expected, and the one under features leads to the README.md examined below.
  for (const char* folder : {".plans/features", ".plans/bugs", ".plans/tasks"}) {
    std::size_t items = 0;
    for (const auto& entry : std::filesystem::directory_iterator(user.at(folder))) {
      if (!entry.is_directory()) continue;
      ++items;
      if (std::string_view(folder) == ".plans/features") feature_file = entry.path() / "README.md";
    }
    EXPECT_EQ(items, 1u) << folder;
  }
  // The mock run's accepted hunk is in the feature, the rejected one and the approval aren't.
  const auto feature = os::read_file(feature_file);
  // Also catches the case where no feature folder was found: feature_file is then still an empty
  // path, and the searches below would have no text to work on.
  ASSERT_TRUE(feature.has_value());
  EXPECT_NE(feature->find("Self-test summary written by the mock AI."), std::string::npos);
  EXPECT_EQ(feature->find("Self-test log line"), std::string::npos);
  // The template's comment has to survive next to the missing log line: rejecting a hunk means
  // that the old text stays, not just that the new text is absent.
  EXPECT_NE(feature->find("<!-- Agents append one dated entry per work session, newest last. -->"), std::string::npos);
  // The newlines on both sides make this match a whole line, so a longer value or a key that
  // merely ends in "approved" doesn't count.
  EXPECT_NE(feature->find("\napproved: no\n"), std::string::npos);
  EXPECT_EQ(feature->find("approved-on"), std::string::npos);
  // Only the base folder is left in the temporary folder, and it is empty.
  const auto entries = env.entries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_TRUE(entries[0].starts_with("scrivana-selftest-"));
  // Empty means that the config and scratch folders inside it are gone. Compare the run without a
  // repository, where the base folder goes too, and the failed opening, where both subfolders
  // stay.
  EXPECT_TRUE(std::filesystem::is_empty(env.temp.at(entries[0])));
}

TEST(SelfTestRun, AScratchRepositoryHasGitSrcAndMainRs) {
  RunEnvironment env;
  CapturedLines out;
  std::vector<std::string> seen;
  // The look has to happen inside a case, because the scratch repository is already removed when
  // run_cases returns. The lambda records what it finds by reference, and returning {} counts as
  // success.
  const selftest::SelfTestCase look[] = {{"Look", [&](selftest::SelfTestContext& context) -> selftest::CaseOutcome {
                                            for (const char* rel : {".git", "src", "src/main.rs"}) {
                                              if (std::filesystem::exists(selftest::path_in(context.repo, rel))) {
                                                // Only paths that exist are recorded, so a missing
                                                // one shows up as a shorter list in the comparison
                                                // below.
                                                seen.emplace_back(rel);
                                              }
                                            }
                                            auto text = os::read_file(selftest::path_in(context.repo, "src/main.rs"));
                                            if (text) seen.push_back(*text);
                                            return {};
                                          }}};
  EXPECT_FALSE(selftest::run_cases(std::nullopt, look));
  EXPECT_EQ(seen, (std::vector<std::string>{".git", "src", "src/main.rs", "fn main() {}\n"}));
  EXPECT_EQ(out.lines, (std::vector<std::string>{"PASS 1 Look", "Self-test passed."}));
}

TEST(SelfTestRun, ARepoThatCantBeOpenedGivesOneLineAndLeavesTheFolders) {
  RunEnvironment env;
  TempDir user;
  user.write("file.txt", "not a folder\n");
  // The path goes through a regular file, so no folder can exist at it or be created there, which
  // makes the opening fail on any platform.
  const std::string repo = os::path_to_display_string(user.at("file.txt/sub"));
  CapturedLines out;
  EXPECT_TRUE(selftest::run(repo));
  ASSERT_EQ(out.lines.size(), 2u);
  EXPECT_TRUE(out.lines[0].starts_with("FAIL 1 Open the repo: ")) << out.lines[0];
  // The reason after the prefix isn't compared with a fixed text; it just has to be there.
  EXPECT_GT(out.lines[0].size(), std::string("FAIL 1 Open the repo: ").size());
  EXPECT_EQ(out.lines[1], "Self-test FAILED.");
  const auto entries = env.entries();
  ASSERT_EQ(entries.size(), 1u);
  // After a failed opening the runner skips its cleanup, so both working folders can still be
  // found in the base folder.
  EXPECT_TRUE(std::filesystem::exists(env.temp.at(entries[0] + "/config")));
  EXPECT_TRUE(std::filesystem::exists(env.temp.at(entries[0] + "/scratch")));
}

// Covers the ways a case can end: success, a returned failure and a thrown exception. The counter
// shows that the later cases are still entered, and the expected lines show that numbers follow
// the position in the table, whatever the results were.
TEST(SelfTestRun, AFailingOrPanickingCaseEndsOnlyItselfAndNumbersRunOn) {
  RunEnvironment env;
  CapturedLines out;
  int ran = 0;
  const selftest::SelfTestCase cases[] = {
      {"Passes",
       [&](selftest::SelfTestContext&) -> selftest::CaseOutcome {
         ++ran;
         return {};
       }},
      {"Fails",
       [&](selftest::SelfTestContext&) -> selftest::CaseOutcome {
         ++ran;
         // A step that succeeds lets the case go on; the first one that fails returns its text
         // from the lambda. So the report has "the second check", and the final return isn't
         // reached.
         SELFTEST_STEP(selftest::ensure(true, "not this"));
         SELFTEST_STEP(selftest::ensure(false, "the second check"));
         return selftest::ensure(false, "not reached");
       }},
      {"Missing value",
       [&](selftest::SelfTestContext& context) -> selftest::CaseOutcome {
         ++ran;
         // No earlier case here has stored a feature, so value() throws on the empty optional. The
         // runner turns that into "panicked", without the exception's own text.
         return selftest::ensure(context.feature.value().path.empty(), "not reached");
       }},
      {"Out of range",
       [&](selftest::SelfTestContext&) -> selftest::CaseOutcome {
         ++ran;
         // Calling at(3) on an empty vector throws std::out_of_range, a different exception type
         // from the case above but with the same "panicked" report.
         return selftest::ensure(std::vector<int>{}.at(3) == 0, "not reached");
       }},
      {"Runs after",
       [&](selftest::SelfTestContext&) -> selftest::CaseOutcome {
         ++ran;
         return {};
       }},
  };
  EXPECT_TRUE(selftest::run_cases(std::nullopt, cases));
  EXPECT_EQ(ran, 5);
  EXPECT_EQ(out.lines, (std::vector<std::string>{
                           "PASS 1 Passes",
                           "FAIL 2 Fails: the second check",
                           "FAIL 3 Missing value: panicked",
                           "FAIL 4 Out of range: panicked",
                           "PASS 5 Runs after",
                           "Self-test FAILED.",
                       }));
  // Failed cases don't keep the scratch repository: with no path given, the base folder is removed
  // here just as after a successful run.
  EXPECT_TRUE(env.entries().empty());
}

TEST(SelfTestRun, WithoutTheItemsOfCaseTwoTheLaterCasesFailWithTheirOwnTexts) {
  RunEnvironment env;
  CapturedLines out;
  auto table = selftest::case_table();
  // Drops the set-up case and the one that creates the items. The remaining eight are numbered
  // from 1, so the id check, normally case 3, is reported as number 1.
  table.erase(table.begin(), table.begin() + 2);
  EXPECT_TRUE(selftest::run_cases(std::nullopt, table));
  // The first six depend on an item that was never stored in the context and say which one they
  // miss. The last two need no items and pass, but the run as a whole still counts as failed.
  EXPECT_EQ(out.lines, (std::vector<std::string>{
                           "FAIL 1 Ids are unique and match the id format: an item has no id",
                           "FAIL 2 Approve and Revoke: no feature",
                           "FAIL 3 The done filter hides a done feature and a fixed bug: no feature",
                           "FAIL 4 Attachments of an item and of spec.md, and reconciling: no task",
                           "FAIL 5 Pasting image bytes creates images/pasted-*.png: no task",
                           "FAIL 6 Mock AI run: staged diff, partial accept, approval protection: no feature",
                           "PASS 7 Auto model choice and the 24-hour price cache",
                           "PASS 8 Web toggle off removes the web plugin",
                           "Self-test FAILED.",
                       }));
}

TEST(SelfTestRun, WhenSetUpFailsCaseOneGivesItsTextAndCaseTwoStillRuns) {
  RunEnvironment env;
  // Makes writes fail for file names that contain "AGENTS.md" and lets other operations through by
  // returning nullopt. The name is searched, not compared, so a name with something before or
  // after that text fails too.
  testing_support::ScopedFaults faults(
      [](os::FaultOp op, const std::filesystem::path& path) -> std::optional<os::SysError> {
        const std::string name = os::path_to_display_string(path.filename());
        if (op == os::FaultOp::Write && name.find("AGENTS.md") != std::string::npos) {
          return os::SysError{0, "the rules can't be written"};
        }
        return std::nullopt;
      });
  CapturedLines out;
  auto table = selftest::case_table();
  table.resize(2);
  EXPECT_TRUE(selftest::run_cases(std::nullopt, table));
  ASSERT_EQ(out.lines.size(), 3u);
  // Only the two ends of the line are compared: the case's name at the front and the injected text
  // at the back. What the set-up code puts between them is left open.
  EXPECT_TRUE(out.lines[0].starts_with("FAIL 1 Set Up creates spec.md and .plans/{features,bugs,tasks}: "))
      << out.lines[0];
  EXPECT_TRUE(out.lines[0].ends_with(": the rules can't be written")) << out.lines[0];
  // Either result is accepted, because the test asks only that the second case still runs after
  // the first has failed and keeps its number.
  EXPECT_TRUE(out.lines[1].starts_with("FAIL 2 New items land in .plans/<type> with src/ selected: ") ||
              out.lines[1] == "PASS 2 New items land in .plans/<type> with src/ selected")
      << out.lines[1];
  EXPECT_EQ(out.lines[2], "Self-test FAILED.");
}

// A context on a fresh repository folder, for calling one case directly.
struct DirectContext {
  // Declared before the context so that the folder outlives it. The constructor creates the
  // folders first, since the root can be opened only on a folder that exists.
  TempDir dir;
  selftest::SelfTestContext context;
  DirectContext() {
    std::filesystem::create_directories(dir.at("repo/src"));
    std::filesystem::create_directories(dir.at("scratch"));
    auto root = scan::open_repo_root(dir.at("repo"));
    // A fatal assertion returns from its function, which a constructor doesn't allow, so this
    // check is non-fatal and the root is dereferenced only under the condition further down.
    EXPECT_TRUE(root.has_value());
    context.repo = dir.at("repo");
    context.scratch = dir.at("scratch");
    if (root) context.root = *root;
  }
};

// Reduces an outcome of any value type to one string, so a test can compare it directly and a
// mismatch prints the reason. The marker "(success)" keeps a success apart from a failure with an
// empty text.
template <class T>
std::string failure_of(const std::expected<T, std::string>& outcome) {
  return outcome ? std::string("(success)") : outcome.error();
}

Item item_with_id(std::string id) {
  Item item;
  item.id = std::move(id);
  return item;
}

TEST(SelfTestIds, EachBadIdFailsWithItsOwnText) {
  struct Case {
    const char* feature;
    const char* bug;
    const char* task;
    const char* failure;  // empty: passes
  };
  // The rows differ from the good first one in one respect each: a code without a digit, a capital
  // in a word, a code of five characters, a bare number, and a feature that has the task's id. The
  // last is well formed, so it gets past the format check and is reported as a duplicate.
  const Case cases[] = {
      {"FEAT-brave-otter-7K2M", "BUG-calm-heron-A1B2", "TASK-tidy-lynx-0000", ""},
      {"FEAT-brave-otter-ABCD", "BUG-calm-heron-A1B2", "TASK-tidy-lynx-0000",
       "FEAT-brave-otter-ABCD: the code has no digit"},
      {"FEAT-brave-otter-7K2M", "BUG-Calm-heron-A1B2", "TASK-tidy-lynx-0000",
       "BUG-Calm-heron-A1B2 doesn't match the id format"},
      {"FEAT-brave-otter-7K2M", "BUG-calm-heron-A1B2", "TASK-tidy-lynx-00000",
       "TASK-tidy-lynx-00000 doesn't match the id format"},
      {"FEAT-0007", "BUG-calm-heron-A1B2", "TASK-tidy-lynx-0000", "FEAT-0007 doesn't match the id format"},
      {"TASK-tidy-lynx-0000", "BUG-calm-heron-A1B2", "TASK-tidy-lynx-0000", "duplicate ids"},
  };
  for (const Case& c : cases) {
    // A fresh context for each row, so nothing a case stores or writes can affect the next row.
    DirectContext direct;
    direct.context.feature = item_with_id(c.feature);
    direct.context.bug = item_with_id(c.bug);
    direct.context.task = item_with_id(c.task);
    const auto outcome = selftest::case_ids(direct.context);
    EXPECT_EQ(outcome ? std::string() : outcome.error(), c.failure) << c.feature << " " << c.bug << " " << c.task;
  }
  DirectContext missing;
  missing.context.feature = item_with_id("FEAT-brave-otter-7K2M");
  // The bug is present here but has no id. That gives the same text as an absent item does in the
  // run without case two.
  missing.context.bug = Item{};
  missing.context.task = item_with_id("TASK-tidy-lynx-0000");
  EXPECT_EQ(failure_of(selftest::case_ids(missing.context)), "an item has no id");
}

TEST(SelfTestMockRun, AFeatureWithoutTheTemplatesCommentsEndsTheCaseBeforeAnyRun) {
  DirectContext direct;
  // The front matter is complete, so the file can be read as a feature. What it lacks is the
  // template's comments, which the case needs in order to build its edit, so it stops with a
  // message about the template.
  direct.dir.write("repo/.plans/features/FEAT-x.md",
                   "---\nid: FEAT-brave-otter-7K2M\ntype: feature\ntitle: X\nstatus: proposed\napproved: no\n---\n\n"
                   "# X\n\nNo template comments here.\n");
  Item feature;
  feature.path = ".plans/features/FEAT-x.md";
  direct.context.feature = feature;
  EXPECT_EQ(failure_of(selftest::case_mock_ai_run(direct.context)),
            "the template changed; the self-test can't build its edit");
}

TEST(SelfTestMockRun, AnUnreadableFeatureFailsWithTheReadersText) {
  DirectContext direct;
  Item feature;
  // No such file is written. The wording of the error belongs to the reader, so the test asks only
  // that it names the file.
  feature.path = ".plans/features/missing.md";
  direct.context.feature = feature;
  const std::string failure = failure_of(selftest::case_mock_ai_run(direct.context));
  EXPECT_NE(failure, "(success)");
  EXPECT_NE(failure.find("missing.md"), std::string::npos) << failure;
}

TEST(SelfTestWebToggle, APassingRunLeavesWebAccessOnInTheSettings) {
  DirectContext direct;
  // The case is called without the runner, which would otherwise set these two variables. Pointing
  // the config folder into the test's own directory keeps the user's settings out of it.
  ScopedEnv config("SCRIVANA_CONFIG_DIR", os::path_to_display_string(direct.dir.at("config")));
  ScopedEnv keyring("SCRIVANA_KEYRING", "off");
  EXPECT_EQ(failure_of(selftest::case_web_toggle(direct.context)), "(success)");
  EXPECT_TRUE(direct.dir.exists("config/config.toml"));
  // The case switches web access off to check the plugin, so finding it on afterwards shows that
  // the case also switches it back.
  EXPECT_NE(direct.dir.read("config/config.toml").find("web_access = true"), std::string::npos)
      << direct.dir.read("config/config.toml");
}

ai::AiEvent text_event(std::string text) {
  return ai::event::AssistantText{std::move(text)};
}

TEST(SelfTestWait, ReturnsEachRunsEventsUpToItsFinishedEvent) {
  // Both runs are queued before anything is read, in the same thread, so sending must not block.
  // The first wait has to stop right after its Finished event: it takes three events and leaves
  // two for the second wait.
  auto [sender, receiver] = conc::channel<ai::AiEvent>();
  sender.send(ai::event::Started{"chat"});
  sender.send(text_event("one"));
  sender.send(ai::event::Finished{false});
  sender.send(ai::event::Started{"chat"});
  sender.send(ai::event::Finished{true});
  auto first = selftest::wait_for_run_end(receiver);
  ASSERT_TRUE(first.has_value());
  ASSERT_EQ(first->size(), 3u);
  // Index 0 is the Started alternative of the event variant, so this depends on the order in which
  // the variant lists its types.
  EXPECT_EQ((*first)[0].index(), 0u);
  EXPECT_EQ(std::get<ai::event::AssistantText>((*first)[1]).text, "one");
  EXPECT_FALSE(std::get<ai::event::Finished>((*first)[2]).stopped);
  auto second = selftest::wait_for_run_end(receiver);
  ASSERT_TRUE(second.has_value());
  ASSERT_EQ(second->size(), 2u);
  EXPECT_TRUE(std::get<ai::event::Finished>((*second)[1]).stopped);
}

TEST(SelfTestWait, AClosedChannelWithoutFinishedWaitsTheWhole20Seconds) {
  // The sender is moved into a block-local variable below and destroyed there, which closes the
  // channel after a single event. The wait must not take that for the end of a run.
  auto [sender, receiver] = conc::channel<ai::AiEvent>();
  sender.send(ai::event::Started{"chat"});
  { auto gone = std::move(sender); }
  // A steady clock, because a change of the system time during the wait would spoil the
  // measurement. The test really takes 20 seconds, and only the lower bound is checked, so a slow
  // machine doesn't make it fail.
  const auto start = std::chrono::steady_clock::now();
  auto events = selftest::wait_for_run_end(receiver);
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(failure_of(events), "the mock run didn't finish within 20 s");
  EXPECT_GE(waited, std::chrono::seconds(20));
}

TEST(SelfTestHelpers, EnsureAndErrorText) {
  EXPECT_TRUE(selftest::ensure(true, "x").has_value());
  EXPECT_EQ(failure_of(selftest::ensure(false, "the check's text")), "the check's text");

  // The helper brings several result types to one form with a string as error. A value passes
  // through unchanged, here 7, and a failure keeps just its message.
  EXPECT_EQ(selftest::error_text(Result<int>(7)).value_or(0), 7);
  EXPECT_EQ(failure_of(selftest::error_text(Result<int>(error::fail_message("Couldn't do it.")))), "Couldn't do it.");
  EXPECT_EQ(failure_of(selftest::error_text(Status(error::fail(Error::not_found("“x” isn't there."))))),
            "“x” isn't there.");
  EXPECT_EQ(
      failure_of(selftest::error_text(os::SysResult<int>(std::unexpected(os::SysError{0, "the disk is on fire"})))),
      "the disk is on fire");
}

TEST(SelfTestHelpers, ItemLookups) {
  Item a;
  a.path = ".plans/features/FEAT-a/README.md";
  a.id = "FEAT-brave-otter-7K2M";
  Item b;
  b.path = ".plans/bugs/BUG-b.md";
  EXPECT_TRUE(selftest::item_in_list({a, b}, ".plans/bugs/BUG-b.md"));
  // Paths are compared exactly: a difference in case is a mismatch, and so is the parent folder of
  // a listed item.
  EXPECT_FALSE(selftest::item_in_list({a, b}, ".plans/bugs/bug-b.md"));
  EXPECT_FALSE(selftest::item_in_list({a, b}, ".plans/bugs"));
  EXPECT_FALSE(selftest::item_in_list({}, ""));
  EXPECT_EQ(selftest::item_id(a), "FEAT-brave-otter-7K2M");
  // An item without an id and no item at all give the same nullopt, so a caller can handle both
  // with one check.
  EXPECT_EQ(selftest::item_id(b), std::nullopt);
  EXPECT_EQ(selftest::item_id(std::nullopt), std::nullopt);
}

TEST(SelfTestHelpers, CaseResultLines) {
  EXPECT_EQ(selftest::format_case_result({"Approve and Revoke", "", 4, true}), "PASS 4 Approve and Revoke");
  EXPECT_EQ(selftest::format_case_result({"Approve and Revoke", "no feature", 4, false}),
            "FAIL 4 Approve and Revoke: no feature");
  // A failure without a text still gets the colon and the space, so the line keeps its shape and
  // ends in a blank.
  EXPECT_EQ(selftest::format_case_result({"Open the repo", "", 1, false}), "FAIL 1 Open the repo: ");
}

TEST(SelfTestHelpers, PastedNamePattern) {
  const char* pattern = R"(^pasted-\d{8}-\d{6}(-\d+)?\.png$)";
  EXPECT_TRUE(selftest::full_match(pattern, "pasted-20261226-153000.png"));
  EXPECT_TRUE(selftest::full_match(pattern, "pasted-20261226-153000-2.png"));
  EXPECT_FALSE(selftest::full_match(pattern, "pasted-20261226-1530.png"));
  // Some regex engines let $ match before a final newline. Here the whole string has to match, so
  // the extra character makes it fail.
  EXPECT_FALSE(selftest::full_match(pattern, "pasted-20261226-153000.png\n"));
  // The date contains a full-width 6, which is a digit in Unicode but must not match \d.
  EXPECT_FALSE(selftest::full_match(pattern, "pasted-2026122６-153000.png"));
  // An unclosed group is an invalid pattern and must throw instead of counting as no match. The
  // cast discards the result, which the test has no use for.
  EXPECT_THROW(static_cast<void>(selftest::full_match("(", "x")), std::runtime_error);
}

TEST(SelfTestHelpers, OnlyAnAddedLineCountsAsAddingTheSummary) {
  using Lines = std::vector<DiffLine>;
  EXPECT_TRUE(selftest::hunk_adds_summary(Lines{{' ', "x"}, {'+', "Self-test summary written by the mock AI."}}));
  // The phrase is in both lines, but one is context and the other a removal, so the hunk adds
  // nothing.
  EXPECT_FALSE(selftest::hunk_adds_summary(Lines{{' ', "Self-test summary"}, {'-', "Self-test summary"}}));
  EXPECT_FALSE(selftest::hunk_adds_summary(Lines{{'+', "Self-test log line."}}));
  EXPECT_FALSE(selftest::hunk_adds_summary(Lines{}));
  EXPECT_EQ(selftest::no_review_text(), "no review after the run");
}

TEST(SelfTestHelpers, TheModelListFixture) {
  const nlohmann::json list = selftest::mock_model_list();
  ASSERT_EQ(list.size(), 1u);
  const auto& data = list.at("data");
  ASSERT_EQ(data.size(), 6u);
  const char* ids[] = {"anthropic/claude-sonnet-5.5", "anthropic/claude-sonnet-5", "openai/gpt-6.1-sol",
                       "openai/gpt-6.1-sol:online",   "anthropic/claude-opus-5.5", "openai/gpt-6.1-astra"};
  // Listed in the order of the ids above, not by age: the second model is older than the first,
  // for example.
  const int created[] = {300, 200, 310, 320, 330, 340};
  for (std::size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(data[i].at("id"), ids[i]);
    EXPECT_EQ(data[i].at("created"), created[i]);
    EXPECT_TRUE(data[i].at("created").is_number_integer());
    EXPECT_TRUE(data[i].at("pricing").at("prompt").is_string());
    // Just the first and third models describe their input types; for the others the key is
    // missing altogether, not empty.
    EXPECT_EQ(data[i].contains("architecture"), i == 0 || i == 2) << ids[i];
  }
  // The JSON library keeps object keys sorted, so the dump is the same whatever order the fixture
  // was written in: architecture comes first and pricing last. Prices are decimal strings, hence
  // the quotes.
  EXPECT_EQ(data[0].dump(), R"({"architecture":{"input_modalities":["text","image","file"]},"created":300,)"
                            R"("id":"anthropic/claude-sonnet-5.5","name":"Claude Sonnet 5.5",)"
                            R"("pricing":{"completion":"0.000015","prompt":"0.000003"}})");
  EXPECT_EQ(data[2].at("architecture").dump(), R"({"input_modalities":["text","image"]})");
}

}  // namespace
