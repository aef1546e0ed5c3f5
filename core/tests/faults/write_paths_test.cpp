// Every write path of the core driven through every failure of the file system: a
// folder that can't be made, a file that can't be opened, a write that fails or falls
// short, a flush, a close or a rename that fails, and a cleanup that can't remove what
// it left. Each path must leave every file with its old bytes or its new ones, no
// temporary file where the listing or the watcher would see it, and give its caller
// the error it promises.
#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <iostream>
#include <string>
#include <tuple>
#include <vector>

#include "core/src/ai/accept.h"
#include "core/src/ai/mock.h"
#include "core/src/ai/provider.h"
#include "core/src/attach/attachment_store.h"
#include "core/src/base/util.h"
#include "core/src/repo/create.h"
#include "core/src/repo/instructions.h"
#include "core/src/repo/scan.h"
#include "core/src/repo/status.h"
#include "core/src/settings/config.h"
#include "core/src/settings/repo_prefs.h"
#include "core/tests/support/test_support.h"
#include "core/tests/support/write_faults.h"

namespace {

using testing_support::golden;
using testing_support::ScopedEnv;
using write_faults::at;
using write_faults::FailedCall;
using write_faults::Outcome;
using write_faults::outcome_of;
using write_faults::put;
using write_faults::WritePath;

// Every caller gets a RepoRoot: when opening fails, one is made from the bare path, so the action
// under test still runs and its own outcome is what gets compared.
RepoRoot repo_root(const std::filesystem::path& root) {
  auto opened = scan::open_repo_root(root);
  return opened ? **opened : RepoRoot{root};
}

// The seeded id of the golden feature ("SCRIVANA_ID_SEED" 42 draws it first).
std::string golden_feature_id() {
  // The id is read from the golden file, not drawn anew, so the expected paths don't depend on
  // SCRIVANA_ID_SEED being set while the table is built. The golden file must hold an "id: " line.
  // For "---\nid: FEAT-a\n" the search gives 4, the value starts at 8, the line ends at 14, and
  // the six characters "FEAT-a" are returned.
  const std::string text = golden("create/feature.md");
  const std::size_t start = text.find("id: ") + 4;
  return text.substr(start, text.find('\n', start) - start);
}

// The curly quotation marks are part of the note expected below; straight ones would make the
// comparison of the outcome fail.
std::string quoted(std::string_view text) {
  return "\u201C" + std::string(text) + "\u201D";
}

// Built once, by a lambda called on the spot. Every line carries its number, so a text cut short
// at any point differs from the whole. The 400 lines come to 9892 bytes: 22 fixed bytes a line and
// 1092 digits.
const std::string LONG_TEXT = [] {
  std::string out;
  for (int n = 1; n <= 400; ++n) out += "line " + std::to_string(n) + " of the new text\n";
  return out;
}();

// The table of write paths, one entry per block. The position of an entry is the parameter of the
// test that drives it. Each entry has a folder to prepare (arrange), the action (act) and the
// files that differ afterwards (changes). Arrange and act run later, long after the block's locals
// are gone, so their lambdas capture by value. The table is rebuilt on every call, also while
// tests are being named, so building it may read golden files but must not rely on the variables
// the test sets.
std::vector<WritePath> write_paths() {
  std::vector<WritePath> paths;

  {
    WritePath p;
    p.name = "write_atomic replaces a file";
    p.arrange = [](const auto& root) { put(root, "notes/a.md", "the old text\n"); };
    p.act = [](const auto& root) { return outcome_of(util::write_atomic(at(root, "notes/a.md"), LONG_TEXT)); };
    // The keys are paths below the root with forward slashes, and the values are the bytes
    // expected once the action has succeeded.
    p.changes = {{"notes/a.md", LONG_TEXT}};
    paths.push_back(std::move(p));
  }

  {
    WritePath p;
    p.name = "write_atomic creates a file and its folders";
    // There is no arrange step: neither sub nor sub/dir exists, so making the folders is part of
    // what can fail here.
    p.act = [](const auto& root) { return outcome_of(util::write_atomic(at(root, "sub/dir/new.md"), "new\n")); };
    p.changes = {{"sub/dir/new.md", "new\n"}};
    paths.push_back(std::move(p));
  }

  {
    WritePath p;
    p.name = "write_atomic empties a file";
    p.arrange = [](const auto& root) { put(root, "a.md", "the old text\n"); };
    p.act = [](const auto& root) { return outcome_of(util::write_atomic(at(root, "a.md"), "")); };
    // An empty string means a file that exists with no bytes; a file that must be gone is written
    // as std::nullopt, as in the conversion below.
    p.changes = {{"a.md", ""}};
    paths.push_back(std::move(p));
  }

  {
    WritePath p;
    p.name = "a status change";
    p.arrange = [](const auto& root) {
      // The rules are put in place beforehand, so the status change finds them current and the
      // item is the one file listed in changes.
      EXPECT_TRUE(instructions::install_rules(at(root, ".plans/tasks"), FolderKind::tasks));
      put(root, ".plans/tasks/TASK-0006.md", "---\nid: TASK-0006\nstatus: todo\n---\nBody\n");
    };
    p.act = [](const auto& root) {
      return outcome_of(status::set_item_status(root, ".plans/tasks/TASK-0006.md", "done"));
    };
    // Setting the status to done also adds "done: yes" and stamps the date, which is the day the
    // test puts in TAVREL_TODAY. The id and the body stay as they were.
    p.changes = {
        {".plans/tasks/TASK-0006.md", "---\nid: TASK-0006\nstatus: done\ndone: yes\nupdated: 2030-05-06\n---\nBody\n"}};
    paths.push_back(std::move(p));
  }

  {
    WritePath p;
    p.name = "approving two items";
    p.arrange = [](const auto& root) {
      EXPECT_TRUE(instructions::install_rules(at(root, ".plans/features"), FolderKind::features));
      put(root, ".plans/features/a.md", "---\nid: FEAT-0007\nstatus: planned\n---\n");
      put(root, ".plans/features/b.md", "---\nid: FEAT-brave-otter-7K2M\nstatus: proposed\n---\n");
    };
    p.act = [](const auto& root) {
      // The ids are written differently from those in the files: "feat-7" has to find FEAT-0007
      // and "feat-brave-otter-7k2m" has to find FEAT-brave-otter-7K2M, so neither letter case nor
      // leading zeros may matter. The items lie in two files, so a failure can also come between
      // the two replacements.
      return outcome_of(status::set_item_approval(root, {"feat-7", "feat-brave-otter-7k2m"}, true));
    };
    p.changes = {
        {".plans/features/a.md",
         "---\nid: FEAT-0007\nstatus: planned\napproved: yes\napproved-on: 2030-05-06\nupdated: 2030-05-06\n"
         "---\n"},
        {".plans/features/b.md",
         "---\nid: FEAT-brave-otter-7K2M\nstatus: proposed\napproved: yes\napproved-on: 2030-05-06\n"
         "updated: 2030-05-06\n---\n"},
    };
    paths.push_back(std::move(p));
  }

  // Set Up (spec.md, the plans folder and its three type folders with their rules), then the item.
  {
    // The folder name is the id followed by the title in lower case with a hyphen for the space:
    // "Login page" gives "-login-page".
    const std::string readme = ".plans/features/" + golden_feature_id() + "-login-page/README.md";
    WritePath p;
    p.name = "creating an item in a repository without plans";
    p.act = [](const auto& root) {
      // The action doesn't use outcome_of, because a successful creation may carry a note. The
      // note is copied into the outcome's text, so that it is compared as well.
      auto made = create::create_item(repo_root(root), ItemType::Feature, "Login page", std::nullopt);
      if (!made) return Outcome{false, made.error().text};
      return Outcome{true, made->note.value_or("")};
    };
    // This success has a text, so it must be spelled out: the caller is told that the repository
    // was set up along the way.
    p.success = Outcome{true, std::string(create::SET_UP_NOTE)};
    p.changes = {{"spec.md", golden("setup/spec-shop.md")}, {readme, golden("create/feature.md")}};

    // Four folders with three files each, which together with spec.md and the README makes 14
    // files written by one action. For .plans/bugs the loop expects the marker of the bugs kind,
    // the golden file rules/AGENTS-bugs.md and the CLAUDE.md text that is the same for every kind.
    for (auto [folder, kind, word] : {std::tuple{".plans", FolderKind::mixed, "mixed"},
                                      std::tuple{".plans/features", FolderKind::features, "features"},
                                      std::tuple{".plans/bugs", FolderKind::bugs, "bugs"},
                                      std::tuple{".plans/tasks", FolderKind::tasks, "tasks"}}) {
      const std::string f(folder);
      p.changes[f + "/.tavrel.toml"] = instructions::marker_text(kind);
      p.changes[f + "/AGENTS.md"] = golden("rules/AGENTS-" + std::string(word) + ".md");
      p.changes[f + "/CLAUDE.md"] = instructions::new_claude_text();
    }
    paths.push_back(std::move(p));
  }

  // Once the item is written, a failure to bring the folder's rules up to date is a note.
  {
    // Kept without the leading folders, because the failure handler below looks for this piece
    // inside a full path of the platform's own form.
    const std::string item_folder = golden_feature_id() + "-login-page";
    WritePath p;
    p.name = "creating an item in a folder without rules";
    // With spec.md and the folder's marker present nothing has to be set up, but AGENTS.md and
    // CLAUDE.md are lacking, so the creation also has to write those two. The marker is already
    // right and so isn't in changes.
    p.arrange = [](const auto& root) {
      put(root, "spec.md", "# Shop\n");
      put(root, ".plans/features/.tavrel.toml", instructions::marker_text(FolderKind::features));
    };
    p.act = [](const auto& root) {
      auto made = create::create_item(repo_root(root), ItemType::Feature, "Login page", std::nullopt);
      if (!made) return Outcome{false, made.error().text};
      return Outcome{true, made->note.value_or("")};
    };
    p.changes = {{".plans/features/" + item_folder + "/README.md", golden("create/feature.md")},
                 {".plans/features/AGENTS.md", golden("rules/AGENTS-features.md")},
                 {".plans/features/CLAUDE.md", instructions::new_claude_text()}};
    // The expected outcome depends on which file failed. A path holding the item's folder name
    // means the item itself wasn't written, which is an error. For another path, such as
    // .plans/features/AGENTS.md, the item exists already, so the action still succeeds and the
    // failure's text becomes the end of its note.
    p.on_failure = [item_folder](const FailedCall& call) {
      const std::string text = write_faults::io_text(call.path, call.description);
      if (os::path_to_display_string(call.path).find(item_folder) != std::string::npos) return Outcome{false, text};
      return Outcome{
          true, "The rules for agents in " + quoted(".plans/features") + " weren't brought up to date: " + text + "."};
    };

    paths.push_back(std::move(p));
  }

  {
    WritePath p;
    p.name = "the rules beside the user's own AGENTS.md and CLAUDE.md";
    // Both files exist with text of the user's own and no rules in them, and there is no marker
    // yet.
    p.arrange = [](const auto& root) {
      put(root, "f/AGENTS.md", "# My agents\n\nBe kind.\n");
      put(root, "f/CLAUDE.md", "my notes\n");
    };
    p.act = [](const auto& root) { return outcome_of(instructions::install_rules(at(root, "f"), FolderKind::tasks)); };
    // The rules go in front and the user's text follows unchanged after one more newline. Were the
    // user's part altered or dropped, these exact bytes wouldn't match.
    p.changes = {{"f/.tavrel.toml", instructions::marker_text(FolderKind::tasks)},
                 {"f/AGENTS.md", instructions::rules_block(FolderKind::tasks) + "\n# My agents\n\nBe kind.\n"},
                 {"f/CLAUDE.md", instructions::new_claude_text() + "\nmy notes\n"}};
    paths.push_back(std::move(p));
  }

  // The new README is written first; a failure to remove the old file leaves both.
  {
    WritePath p;
    p.name = "converting an item into an item folder";
    p.arrange = [](const auto& root) {
      EXPECT_TRUE(instructions::install_rules(at(root, ".plans/bugs"), FolderKind::bugs));
      // The item has only an id, a status and a heading, so the conversion has to fill in the
      // other fields.
      put(root, ".plans/bugs/d.md", "---\nid: BUG-0004\nstatus: Duplicate\n---\n# Dup\n");
    };
    p.act = [](const auto& root) { return outcome_of(create::convert_to_item_folder(root, ".plans/bugs/d.md")); };
    // std::nullopt says that the old file must be gone. In the new README the title comes from the
    // heading "# Dup", the dates from the day set by the test, and the status "Duplicate" stays
    // while "fix: wont-fix", "verified: no" and "approved: yes" appear beside it. The folder name
    // joins the id and the title in lower case.
    p.changes = {{".plans/bugs/d.md", std::nullopt},
                 {".plans/bugs/BUG-0004-dup/README.md",
                  "---\nid: BUG-0004\nstatus: Duplicate\nfix: wont-fix\nverified: no\napproved: yes\ntype: bug\n"
                  "title: Dup\ncreated: 2030-05-06\nupdated: 2030-05-06\n---\n# Dup\n"}};
    paths.push_back(std::move(p));
  }

  // The README gets the new id first, then its folder follows under the new name.
  {
    const std::string new_id = golden_feature_id();
    const std::string old_readme = ".plans/features/FEAT-brave-otter-7K2M-copy/README.md";
    const std::string new_text = "---\nid: " + new_id + "\ncreated: 2024-02-01\nupdated: 2030-05-06\n---\n# Copy\n";
    WritePath p;
    p.name = "a new id for a duplicate";
    p.arrange = [](const auto& root) {
      EXPECT_TRUE(instructions::install_rules(at(root, ".plans/features"), FolderKind::features));
      // Two items share one id. Only the copy is renumbered; the login item isn't in changes, so
      // its bytes must stay the same.
      put(root, ".plans/features/FEAT-brave-otter-7K2M-login/README.md",
          "---\nid: FEAT-brave-otter-7K2M\ncreated: 2024-01-01\n---\n# Login\n");
      put(root, ".plans/features/FEAT-brave-otter-7K2M-copy/README.md",
          "---\nid: FEAT-brave-otter-7K2M\ncreated: 2024-02-01\n---\n# Copy\n");
    };
    p.act = [old_readme](const auto& root) { return outcome_of(create::renumber_item(root, old_readme)); };
    // The folder is renamed as a whole, so the README vanishes under its old path and appears
    // under the new one with the new id.
    p.changes = {{old_readme, std::nullopt}, {".plans/features/" + new_id + "-copy/README.md", new_text}};
    // Between the two steps the old path holds the new text, which is neither its old bytes nor
    // its final state, a missing file. A failure of the folder's rename stops there, so that text
    // has to be allowed.
    p.passing = {{old_readme, {new_text}}};
    // For a rename, the path of the failed call is the one renamed to. The test on the file name
    // picks out the folder's rename from that of the README, whose last part is a file name. The
    // message expected for the folder names it with its old id.
    p.on_failure = [new_id](const FailedCall& call) {
      // The folder's rename names the folder as it was.
      if (call.op == os::FaultOp::Rename && call.path.filename() == os::path_from_utf8(new_id + "-copy"))
        return Outcome{false,
                       write_faults::io_text(call.path.parent_path() / "FEAT-brave-otter-7K2M-copy", call.description)};
      return Outcome{false, write_faults::io_text(call.path, call.description)};
    };

    paths.push_back(std::move(p));
  }

  // A damaged settings file is kept as a copy first; when the copy fails, nothing is replaced.
  {
    WritePath p;
    p.name = "saving config.toml over a damaged one";
    // A line without a key isn't TOML, so the existing file can't be read as settings.
    p.arrange = [](const auto& root) { put(root, "config.toml", "= broken"); };
    p.act = [](const auto& root) {
      // The settings folder is the root only while the action runs; the variable gets its former
      // state back when this object goes out of scope.
      ScopedEnv dir("SCRIVANA_CONFIG_DIR", os::path_to_display_string(root));
      return outcome_of(settings::save_config(Config::defaults()));
    };
    // The copy must hold the damaged bytes exactly. The new file has the default settings with the
    // keys in alphabetical order.
    p.changes = {{"config.toml.bak", "= broken"},
                 {"config.toml",
                  "blend_input_weight = 3.0\nblend_output_weight = 1.0\nexpand_instruction = \"Expand this spec. Ask "
                  "any questions in an interactive manner to clarify.\"\nmodel = \"auto\"\nweb_access = true\n"}};
    paths.push_back(std::move(p));
  }

  {
    WritePath p;
    p.name = "saving repos.toml over a damaged one";
    // The string after "filter" is never closed, which makes the whole file unreadable, the entry
    // for C:\a included.
    p.arrange = [](const auto& root) { put(root, "repos.toml", "[repos.'C:\\a']\nfilter = \"open\n"); };
    p.act = [](const auto& root) {
      ScopedEnv dir("SCRIVANA_CONFIG_DIR", os::path_to_display_string(root));
      return outcome_of(settings::save_repo_prefs("C:\\b", RepoPrefs{"done", 0.5}));
    };
    // The entry for C:\a survives in the copy alone; the new file has just the one saved now. The
    // path is written in double quotes there, where TOML wants each backslash doubled, so the four
    // backslashes in this source are two in the file and one in the path.
    p.changes = {{"repos.toml.bak", "[repos.'C:\\a']\nfilter = \"open\n"},
                 {"repos.toml", "[repos.\"C:\\\\b\"]\nfilter = \"done\"\nsplit_fraction = 0.5\n"}};
    paths.push_back(std::move(p));
  }

  // A new task whose folder doesn't exist yet (made with its rules), then an edit of the spec.
  {
    const std::string task = "---\nid: TASK-0001\ntype: task\ntitle: T\nstatus: todo\ndone: no\n---\n# T\n";
    WritePath p;
    p.name = "accepting the assistant's changes";
    p.arrange = [](const auto& root) {
      put(root, "spec.md", "one\ntwo\n");
      EXPECT_TRUE(instructions::install_rules(at(root, ".plans"), FolderKind::mixed));
    };
    p.act = [task](const auto& root) {
      StagingMap staged;
      // A staged file has the new text first and then the text the change was based on, which here
      // equals what arrange wrote to spec.md. The task below has std::nullopt in that place
      // because no such file exists yet, and names its folder and type instead.
      staged["spec.md"] = StagedFile{"one\nTWO\n", "one\ntwo\n", std::nullopt};
      staged[".plans/tasks/TASK-0001-t.md"] =
          StagedFile{task, std::nullopt, StagedNewItem{".plans/tasks", ItemType::Task}};
      AcceptResult accepted =
          ai::accept_staged(repo_root(root), staged, {{"spec.md", {0}}, {".plans/tasks/TASK-0001-t.md", {0}}});
      if (!accepted) return Outcome{false, accepted.error().error.text};
      // Two files count as written, the spec and the task. The three rules files made for the new
      // folder are on disk too, as changes says, but aren't in this number.
      if (accepted->written.size() != 2) return Outcome{false, "written: " + std::to_string(accepted->written.size())};
      return Outcome{};
    };
    p.changes = {{"spec.md", "one\nTWO\n"},
                 {".plans/tasks/TASK-0001-t.md", task},
                 {".plans/tasks/.tavrel.toml", instructions::marker_text(FolderKind::tasks)},
                 {".plans/tasks/AGENTS.md", golden("rules/AGENTS-tasks.md")},
                 {".plans/tasks/CLAUDE.md", instructions::new_claude_text()}};

    paths.push_back(std::move(p));
  }
  // A model list fetched (from the mock service): prices.json, then models.json. Neither
  // failure reaches the caller: a cache that can't be written only costs a fetch next time.
  {
    WritePath p;
    p.name = "the model caches after a fetch";
    // Both caches exist beforehand, so each write replaces a file and a failed one has old bytes
    // to leave behind.
    p.arrange = [](const auto& root) {
      put(root, "models.json", "{\"fetched_at\":1,\"list\":[]}");
      put(root, "prices.json", "{}");
    };
    p.act = [](const auto& root) {
      mock::MockScript script;
      // The service gives prices as strings and the kinds of input as a list. The caches must hold
      // numbers and flags instead: "0.000002" becomes 2e-06, and "image" without a file kind
      // becomes image_input true and file_input false.
      script.models =
          nlohmann::json::parse(R"({"data":[{"id":"openai/gpt-6.1-sol","name":"GPT 6.1 Sol","created":1720000000,)"
                                R"("context_length":400000,"pricing":{"prompt":"0.000002","completion":"0.000012"},)"
                                R"("architecture":{"input_modalities":["text","image"]}}]})");
      // The weights 3 and 1 and the time 1800000000 are passed in and come back in the files
      // below, so the expected bytes don't depend on the clock.
      auto list = provider::refresh_model_list(provider::Provider::mock(std::move(script)), root, 3, 1, 1800000000);
      if (!list) return Outcome{false, list.error().message};
      return list->size() == 1 ? Outcome{} : Outcome{false, std::to_string(list->size()) + " models"};
    };
    // The model as it stands in the candidates of prices.json, two spaces deeper than the same
    // fields under "choice".
    const std::string gpt =
        "      \"id\": \"openai/gpt-6.1-sol\",\n      \"name\": \"GPT 6.1 Sol\",\n      \"created\": 1720000000,\n"
        "      \"prompt_price\": 2e-06,\n      \"completion_price\": 1.2e-05,\n      \"context_length\": 400000,\n"
        "      \"image_input\": true,\n      \"file_input\": false\n";
    // The two files have different forms: models.json is one line with its keys in alphabetical
    // order, prices.json is indented and begins with the time of the fetch. A change of either
    // layout shows up here.
    p.changes = {
        {"models.json", R"({"fetched_at":1800000000,"list":[{"completion_price":1.2e-05,"context_length":400000,)"
                        R"("created":1720000000,"file_input":false,"id":"openai/gpt-6.1-sol","image_input":true,)"
                        R"("name":"GPT 6.1 Sol","prompt_price":2e-06}]})"},
        {"prices.json",
         "{\n  \"fetched_at\": 1800000000,\n  \"choice\": {\n    \"id\": \"openai/gpt-6.1-sol\",\n    \"name\": "
         "\"GPT 6.1 Sol\",\n    \"created\": 1720000000,\n    \"prompt_price\": 2e-06,\n    \"completion_price\": "
         "1.2e-05,\n    \"context_length\": 400000,\n    \"image_input\": true,\n    \"file_input\": false\n  },\n"
         "  \"candidates\": [\n    {\n" +
             gpt + "    }\n  ],\n  \"blend_input_weight\": 3.0,\n  \"blend_output_weight\": 1.0,\n  \"rule\": 2\n}"},
    };
    // Whichever call fails, the caller must see a plain success with the list of one model.
    p.on_failure = [](const FailedCall&) { return Outcome{}; };
    // A failure doesn't end this action: when prices.json can't be written, models.json still
    // follows.
    p.goes_on = true;
    paths.push_back(std::move(p));
  }

  // The attachment store: a file copied in, an image pasted, an attachment renamed. The
  // new file lands under a temporary name and is renamed into place; the item's list
  // follows in its README.
  const std::string item_readme = ".plans/features/FEAT-0001-login/README.md";
  // The list starts as an empty "[]" on one line, so the first attachment also has to turn it into
  // a block of entries.
  const std::string item_text = "---\nid: FEAT-0001\ntitle: Login\nattachments: []\n---\n# Login\n";
  {
    WritePath p;
    p.name = "attaching a file to an item";
    p.arrange = [item_readme, item_text](const auto& root) {
      EXPECT_TRUE(instructions::install_rules(at(root, ".plans/features"), FolderKind::features));
      put(root, item_readme, item_text);
      // The source lies outside the repository, beside it.
      put(root.parent_path(), "report.log", LONG_TEXT + LONG_TEXT);
    };
    p.act = [item_readme](const auto& root) {
      return outcome_of(repo_ext::attach_file(root, item_readme, root.parent_path() / "report.log"));
    };
    // The text is doubled, so the size expected in the list is 19784 bytes. The ".log" name gives
    // the kind "log".
    p.changes = {
        {".plans/features/FEAT-0001-login/attachments/report.log", LONG_TEXT + LONG_TEXT},
        {item_readme,
         "---\nid: FEAT-0001\ntitle: Login\nattachments:\n  - file: attachments/report.log\n"
         "    kind: log\n    size: " +
             std::to_string(2 * LONG_TEXT.size()) + "\n    added: 2030-05-06\n    description: \"\"\n---\n# Login\n"}};
    p.on_failure = [](const FailedCall& call) {
      // A failure inside the copy names the source.
      const std::string name = os::path_to_display_string(call.path.filename());
      // The temporary file lies at .plans/features/FEAT-0001-login/attachments/ below the root.
      // The first parent is attachments, the fifth is the root and the sixth is the folder beside
      // it where arrange put report.log, so the six steps must change if the item lies deeper.
      if (name == ".report.log.tavrel-tmp")
        return Outcome{
            false,
            "Copying " +
                os::path_to_display_string(
                    call.path.parent_path().parent_path().parent_path().parent_path().parent_path().parent_path() /
                    "report.log") +
                ": " + call.description};
      // The other calls, such as the rename to report.log or the write of the README, name the
      // path that failed.
      return Outcome{false, write_faults::io_text(call.path, call.description)};
    };
    paths.push_back(std::move(p));
  }

  {
    // 2030-05-06 12:00:00 UTC; the name follows the local time of that moment.
    constexpr std::int64_t PASTED_AT = 1904040000;
    // The eight bytes of the PNG signature, then plain text: it starts like a PNG without being a
    // picture that could be shown. The whole is 9900 bytes, the size expected in the list.
    const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + LONG_TEXT;
    // The name is computed with the offset of the machine's own time zone, so the test passes in
    // any zone.
    const std::string image = ".plans/features/FEAT-0001-login/images/" +
                              repo_ext::pasted_image_name(PASTED_AT, os::local_offset_seconds(PASTED_AT));
    WritePath p;
    p.name = "pasting an image into an item";
    p.arrange = [item_readme, item_text](const auto& root) {
      EXPECT_TRUE(instructions::install_rules(at(root, ".plans/features"), FolderKind::features));
      put(root, item_readme, item_text);
    };
    p.act = [item_readme, png](const auto& root) {
      return outcome_of(repo_ext::save_pasted_image_at(root, item_readme, png, PASTED_AT));
    };
    // The list gives the file relative to the item's folder, so everything before "images/" is cut
    // off.
    const std::string file = image.substr(image.find("images/"));
    p.changes = {{image, png},
                 {item_readme, "---\nid: FEAT-0001\ntitle: Login\nattachments:\n  - file: " + file +
                                   "\n    kind: image\n    size: " + std::to_string(png.size()) +
                                   "\n    added: 2030-05-06\n    description: \"\"\n---\n# Login\n"}};
    paths.push_back(std::move(p));
  }

  {
    // The same name appears in two forms: with a plain space in the list, and with "%20" in the
    // link of the body. Renaming has to find both.
    const std::string old_text =
        "---\nid: FEAT-0001\ntitle: Login\nattachments:\n  - file: images/old shot.png\n    kind: image\n"
        "    size: 4\n    added: 2030-05-01\n    description: the main view\n---\n# Login\n\n"
        "![](images/old%20shot.png)\n";
    // The first state on the way: the link has the new name while the list still has the old one.
    const std::string links_text =
        "---\nid: FEAT-0001\ntitle: Login\nattachments:\n  - file: images/old shot.png\n    kind: image\n"
        "    size: 4\n    added: 2030-05-01\n    description: the main view\n---\n# Login\n\n"
        "![](images/new.png)\n";
    // The renamed file is listed anew (added today) and keeps its description.
    const std::string listed_text =
        "---\nid: FEAT-0001\ntitle: Login\nattachments:\n  - file: images/new.png\n    kind: image\n"
        "    size: 4\n    added: 2030-05-06\n    description: \"\"\n---\n# Login\n\n"
        "![](images/new.png)\n";
    // The final state differs from the one before it only in the description, which has been
    // carried over from the old entry.
    const std::string new_text =
        "---\nid: FEAT-0001\ntitle: Login\nattachments:\n  - file: images/new.png\n    kind: image\n"
        "    size: 4\n    added: 2030-05-06\n    description: the main view\n---\n# Login\n\n"
        "![](images/new.png)\n";
    WritePath p;
    p.name = "renaming an attachment";
    p.arrange = [item_readme, old_text](const auto& root) {
      EXPECT_TRUE(instructions::install_rules(at(root, ".plans/features"), FolderKind::features));
      put(root, item_readme, old_text);
      // Four bytes, in agreement with "size: 4" in the list.
      put(root, ".plans/features/FEAT-0001-login/images/old shot.png", "shot");
    };
    p.act = [item_readme](const auto& root) {
      return outcome_of(repo_ext::rename_attachment(root, item_readme, "images/old shot.png", "new.png"));
    };
    p.changes = {{".plans/features/FEAT-0001-login/images/old shot.png", std::nullopt},
                 {".plans/features/FEAT-0001-login/images/new.png", "shot"},
                 {item_readme, new_text}};
    // The links are rewritten first, then the list follows the new name, then the
    // description is put back.
    p.passing = {{item_readme, {links_text, listed_text}}};
    // Only the rename of the picture ends in new.png, so this test tells it from the renames that
    // put the README in place. The error expected for it names the old file, though the failed
    // call gives the new path.
    p.on_failure = [](const FailedCall& call) {
      // The attachment's rename names the file as it was.
      if (call.op == os::FaultOp::Rename && os::path_to_display_string(call.path.filename()) == "new.png")
        return Outcome{false, write_faults::io_text(call.path.parent_path() / os::path_from_utf8("old shot.png"),
                                                    call.description)};
      return Outcome{false, write_faults::io_text(call.path, call.description)};
    };
    paths.push_back(std::move(p));
  }

  {
    WritePath p;
    p.name = "attaching a file to the spec";
    p.arrange = [](const auto& root) {
      put(root, "spec.md", "# Shop\n");
      // The bytes are plain text, so the kind "image" and the images folder can only follow from
      // the file's name.
      put(root.parent_path(), "diagram.png", LONG_TEXT);
    };
    p.act = [](const auto& root) {
      return outcome_of(repo_ext::attach_file(root, "spec.md", root.parent_path() / "diagram.png"));
    };
    // The spec has no item folder or front matter list of its own: its files go to spec-assets and
    // the list to a YAML file there. The spec.md itself isn't in changes and must stay as it was.
    p.changes = {{"spec-assets/images/diagram.png", LONG_TEXT},
                 {"spec-assets/attachments.yaml",
                  "# Attachments of the spec.md next to this folder. Kept in step with images/ and attachments/ by "
                  "Scrivana.\nattachments:\n  - file: images/diagram.png\n    kind: image\n    size: " +
                      std::to_string(LONG_TEXT.size()) + "\n    added: 2030-05-06\n    description: \"\"\n"}};
    p.on_failure = [](const FailedCall& call) {
      const std::string name = os::path_to_display_string(call.path.filename());
      // Here the temporary file is in spec-assets/images below the root, so the third parent is
      // the root and the fourth is the folder that holds diagram.png.
      if (name == ".diagram.png.tavrel-tmp")
        return Outcome{
            false, "Copying " +
                       os::path_to_display_string(call.path.parent_path().parent_path().parent_path().parent_path() /
                                                  "diagram.png") +
                       ": " + call.description};
      return Outcome{false, write_faults::io_text(call.path, call.description)};
    };
    paths.push_back(std::move(p));
  }
  return paths;
}

// The parameter is an index and not the entry itself, so the tests can be registered from a plain
// range of numbers.
class WritePaths : public ::testing::TestWithParam<std::size_t> {};

// Both variables must be set before the drive and stay set through all its runs: the expected
// texts hold this fixed date, and the ids drawn must equal the one in the golden file.
TEST_P(WritePaths, EveryFailureLeavesOldOrNewBytesAndNoVisibleTemporaryFile) {
  ScopedEnv today("TAVREL_TODAY", "2030-05-06");
  ScopedEnv seed("SCRIVANA_ID_SEED", "42");
  const std::vector<WritePath> paths = write_paths();
  ASSERT_LT(GetParam(), paths.size());
  const write_faults::Coverage coverage = write_faults::drive(paths[GetParam()]);
  // The figures of the drive, for the record.
  std::cout << "[ coverage ] " << paths[GetParam()].name << ": " << coverage.summary() << "\n";
  // Guards against an empty drive: a path in which no rename was reached would pass without having
  // tested the step that puts a file in place.
  EXPECT_GT(coverage.points.at(os::FaultOp::Rename), 0u);
}

// Must be raised or lowered together with the table above, since the range of the tests is made
// from it.
constexpr std::size_t PATH_COUNT = 18;

// Test names from the paths' names: letters and digits, the rest as "_".
std::string test_name(const ::testing::TestParamInfo<std::size_t>& info) {
  // This runs while the tests are registered, before the test body has set its variables, and
  // builds the whole table once for each name.
  const std::string name = write_paths()[info.param].name;
  std::string out;
  // GoogleTest takes only letters, digits and underscores in such names, and they must differ from
  // one another. "saving config.toml over a damaged one" becomes
  // "saving_config_toml_over_a_damaged_one". The cast is needed because isalnum is undefined for
  // negative values.
  for (char c : name) out += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return out;
}

// The range leaves out its end, so the indices run from 0 to 17.
INSTANTIATE_TEST_SUITE_P(Core, WritePaths, ::testing::Range<std::size_t>(0, PATH_COUNT), test_name);

// An entry added without raising PATH_COUNT would never be driven, and no other test would tell.
// The parameterized tests are registered under "Core/WritePaths", so this plain test can share the
// name.
TEST(WritePaths, TheTableAndTheRangeAgree) {
  EXPECT_EQ(write_paths().size(), PATH_COUNT);
}

}  // namespace
