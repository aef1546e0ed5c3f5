// write_file, edit_file, new_item and ask_user: proposals go into the staging map only.
#include <gtest/gtest.h>

#include <string>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "core/src/ai/tools.h"
#include "core/src/repo/templates.h"
#include "core/tests/ai/tool_fixture.h"

namespace {

using nlohmann::json;
using testing_support::ScopedEnv;
using tool_test::ToolRepo;

std::string q(std::string_view s) {
  return "\u201C" + std::string(s) + "\u201D";
}

constexpr std::string_view ITEM = ".plans/features/FEAT-b.md";
constexpr std::string_view ITEM_TEXT = "---\nid: FEAT-b\ntype: feature\nstatus: proposed\n---\n# B\n\nOne aaa two.\n";

struct ProposeRepo : ToolRepo {
  ProposeRepo() : ToolRepo(true) {
    dir().write(std::string(ITEM), std::string(ITEM_TEXT));
    dir().write(".plans/features/FEAT-latin1.md", "caf\xE9\n");
  }
};

// ---- write_file ----

TEST(WriteFile, StagesTheWholeTextWithTheDisksBase) {
  ProposeRepo repo;
  const std::string proposed = "---\nid: FEAT-b\ntype: feature\nstatus: planned\n---\n# B\n";
  EXPECT_EQ(repo.text("write_file", json{{"path", ITEM}, {"content", proposed}}),
            "Proposed new content for .plans/features/FEAT-b.md. It will be shown to the user for review when you "
            "finish.");
  ASSERT_EQ(repo.staging.size(), 1u);
  const StagedFile& staged = repo.staging.at(std::string(ITEM));
  EXPECT_EQ(staged.proposed, proposed);
  EXPECT_EQ(staged.base, std::string(ITEM_TEXT));
  EXPECT_FALSE(staged.new_item);
  EXPECT_EQ(repo.dir().read(std::string(ITEM)), ITEM_TEXT);  // nothing written
}

TEST(WriteFile, ANewFileNeedsNewItem) {
  ProposeRepo repo;
  EXPECT_EQ(repo.text("write_file", json{{"path", ".plans/features/FEAT-nope.md"}, {"content", "x"}}),
            "Error: " + q(".plans/features/FEAT-nope.md") + " doesn't exist. Use new_item to propose a new item.");
  EXPECT_TRUE(repo.staging.empty());
}

TEST(WriteFile, RefusalsOfTheTargetAndOfTheGuard) {
  ProposeRepo repo;
  EXPECT_EQ(repo.text("write_file", json{{"path", ".plans/features/AGENTS.md"}, {"content", "x"}}),
            "Error: .plans/features/AGENTS.md is maintained by the app and can't be edited.");
  EXPECT_EQ(repo.text("write_file", json{{"path", "../x.md"}, {"content", "x"}}),
            "Error: " + q("../x.md") + " is outside the repo. Use a path relative to the repo root.");
  EXPECT_EQ(
      repo.text("write_file", json{{"path", ITEM}, {"content", "---\nid: FEAT-b\ntype: feature\nstatus: done\n---\n"}}),
      "Error: Rejected: this feature isn't approved for implementation, so its status can't move past `planned`.");
  EXPECT_EQ(repo.text("write_file", json{{"path", ITEM}}),
            repo.text("write_file", json{{"path", ITEM}, {"content", ""}}));
  repo.staging.clear();
  EXPECT_EQ(repo.text("write_file", json{{"path", ITEM}, {"content", "---\napproved: yes\n---\n"}}),
            "Error: Rejected: the change alters `approved`. Only people approve items; leave `approved` and "
            "`approved-on` exactly as they are.");
  EXPECT_TRUE(repo.staging.empty());
}

// ---- edit_file ----

TEST(EditFile, SuccessiveEditsBuildOnEachOther) {
  ProposeRepo repo;
  EXPECT_EQ(repo.text("edit_file", json{{"path", ITEM}, {"old", "One"}, {"new", "First"}}),
            "Proposed the edit to .plans/features/FEAT-b.md. It will be shown to the user for review when you finish.");
  EXPECT_EQ(repo.text("edit_file", json{{"path", ITEM}, {"old", "First aaa"}, {"new", "Second"}}),
            "Proposed the edit to .plans/features/FEAT-b.md. It will be shown to the user for review when you finish.");
  const StagedFile& staged = repo.staging.at(std::string(ITEM));
  EXPECT_EQ(staged.proposed, "---\nid: FEAT-b\ntype: feature\nstatus: proposed\n---\n# B\n\nSecond two.\n");
  EXPECT_EQ(staged.base, std::string(ITEM_TEXT));
}

TEST(EditFile, ExactlyOneOccurrence) {
  ProposeRepo repo;
  // "aa" in "aaa" is one occurrence, replaced at its start.
  EXPECT_TRUE(repo.text("edit_file", json{{"path", ITEM}, {"old", "aa"}, {"new", "X"}}).starts_with("Proposed"));
  EXPECT_EQ(repo.staging.at(std::string(ITEM)).proposed,
            "---\nid: FEAT-b\ntype: feature\nstatus: proposed\n---\n# B\n\nOne Xa two.\n");
  repo.staging.clear();
  EXPECT_EQ(repo.text("edit_file", json{{"path", ITEM}, {"old", "---\n"}, {"new", "x"}}),
            "Error: `old` appears 2 times in .plans/features/FEAT-b.md. Include more surrounding text so it appears "
            "once.");
  EXPECT_EQ(repo.text("edit_file", json{{"path", ITEM}, {"old", "one aaa"}, {"new", "x"}}),
            "Error: `old` wasn't found in .plans/features/FEAT-b.md. Read the file again and copy the text exactly.");
  EXPECT_EQ(repo.text("edit_file", json{{"path", ITEM}, {"old", ""}, {"new", "x"}}),
            "Error: `old` is empty. Give the exact text to replace.");
  EXPECT_EQ(repo.text("edit_file", json{{"path", ITEM}, {"new", "x"}}),
            "Error: `old` is empty. Give the exact text to replace.");
  EXPECT_TRUE(repo.staging.empty());
  // An empty (or missing) `new` deletes the occurrence.
  EXPECT_TRUE(repo.text("edit_file", json{{"path", ITEM}, {"old", " two"}}).starts_with("Proposed"));
  EXPECT_EQ(repo.staging.at(std::string(ITEM)).proposed,
            "---\nid: FEAT-b\ntype: feature\nstatus: proposed\n---\n# B\n\nOne aaa.\n");
}

TEST(EditFile, AFileThatCantBeReadAsTextDoesntExist) {
  ProposeRepo repo;
  EXPECT_EQ(repo.text("edit_file", json{{"path", ".plans/features/FEAT-gone.md"}, {"old", "a"}, {"new", "b"}}),
            "Error: " + q(".plans/features/FEAT-gone.md") + " doesn't exist.");
  EXPECT_EQ(repo.text("edit_file", json{{"path", ".plans/features/FEAT-latin1.md"}, {"old", "caf"}, {"new", "b"}}),
            "Error: " + q(".plans/features/FEAT-latin1.md") + " doesn't exist.");
  EXPECT_EQ(repo.text("edit_file", json{{"path", "notes.txt"}, {"old", "a"}, {"new", "b"}}),
            "Error: notes.txt isn't a Markdown file. Only items and spec.md files can be changed.");
}

#ifndef _WIN32
TEST(EditFile, APipeIsNotOpened) {
  ProposeRepo repo;
  ASSERT_EQ(::mkfifo((repo.root() / ".plans" / "features" / "FEAT-pipe.md").c_str(), 0600), 0);
  EXPECT_EQ(repo.text("edit_file", json{{"path", ".plans/features/FEAT-pipe.md"}, {"old", "a"}, {"new", "b"}}),
            "Error: " + q(".plans/features/FEAT-pipe.md") + " doesn't exist.");
  EXPECT_EQ(repo.text("write_file", json{{"path", ".plans/features/FEAT-pipe.md"}, {"content", "x"}}),
            "Error: " + q(".plans/features/FEAT-pipe.md") + " doesn't exist. Use new_item to propose a new item.");
}
#endif

TEST(EditFile, LineEndsAreKeptAndCount) {
  ProposeRepo repo;
  repo.dir().write(".plans/features/FEAT-crlf.md", "# C\r\n\r\nline one\r\nline two\r\n");
  EXPECT_EQ(repo.text("edit_file", json{{"path", ".plans/features/FEAT-crlf.md"}, {"old", "one\n"}, {"new", "x"}}),
            "Error: `old` wasn't found in .plans/features/FEAT-crlf.md. Read the file again and copy the text "
            "exactly.");
  EXPECT_TRUE(
      repo.text("edit_file", json{{"path", ".plans/features/FEAT-crlf.md"}, {"old", "one\r\n"}, {"new", "1\r\n"}})
          .starts_with("Proposed"));
  EXPECT_EQ(repo.staging.at(".plans/features/FEAT-crlf.md").proposed, "# C\r\n\r\nline 1\r\nline two\r\n");
}

// ---- new_item ----

TEST(NewItem, StagesANewItemWithAnIdTheAppGives) {
  ProposeRepo repo;
  ScopedEnv today("TAVREL_TODAY", "2024-05-06");
  ScopedEnv seed("SCRIVANA_ID_SEED", "7");
  const std::string reply = repo.text("new_item", json{{"type", "Feature"}, {"title", "  Export to CSV "}});
  ASSERT_EQ(repo.staging.size(), 1u);
  const auto& [key, staged] = *repo.staging.begin();
  ASSERT_TRUE(key.starts_with(".plans/features/FEAT-")) << key;
  ASSERT_TRUE(key.ends_with("-export-to-csv/README.md")) << key;
  const std::string id =
      key.substr(std::string(".plans/features/").size(),
                 key.size() - std::string(".plans/features/").size() - std::string("-export-to-csv/README.md").size());
  EXPECT_EQ(reply, "Proposed new item " + id + " at " + key +
                       ". It will be created only if the user accepts it in the review. You can refine it with "
                       "edit_file on that path.");
  EXPECT_EQ(staged.proposed, items::new_item_front_matter(id, ItemType::Feature, "Export to CSV", "2024-05-06") +
                                 items::body_template(ItemType::Feature, "Export to CSV"));
  EXPECT_NE(staged.proposed.find("## Summary"), std::string::npos);
  EXPECT_FALSE(staged.base);
  ASSERT_TRUE(staged.new_item);
  EXPECT_EQ(*staged.new_item, (StagedNewItem{".plans/features", ItemType::Feature}));
  EXPECT_FALSE(repo.dir().exists(key));

  // The staged item can be refined at its key, though nothing of it is on disk.
  EXPECT_TRUE(repo.text("edit_file",
                        json{{"path", key}, {"old", "title: Export to CSV\n"}, {"new", "title: Export to CSV files\n"}})
                  .starts_with("Proposed the edit to " + key));
  EXPECT_TRUE(repo.text("write_file", json{{"path", key}, {"content", "---\ntype: feature\n---\n# X\n"}})
                  .starts_with("Proposed new content for " + key));
  EXPECT_TRUE(repo.staging.at(key).new_item);
  EXPECT_FALSE(repo.staging.at(key).base);
}

TEST(NewItem, TheBodyRules) {
  ProposeRepo repo;
  ScopedEnv today("TAVREL_TODAY", "2024-05-06");
  const auto body_of = [&](const json& body) {
    repo.staging.clear();
    json args = {{"type", "task"}, {"title", "Tidy up"}};
    if (!body.is_null()) args["body"] = body;
    const std::string reply = repo.text("new_item", args);
    EXPECT_TRUE(reply.starts_with("Proposed new item TASK-")) << reply;
    const std::string& text = repo.staging.begin()->second.proposed;
    return text.substr(text.find("\n---\n\n") + 6);
  };
  EXPECT_EQ(body_of("  # Own heading\nText.  \n"), "# Own heading\nText.\n");
  EXPECT_EQ(body_of("Plain text."), "# Tidy up\n\nPlain text.\n");
  EXPECT_EQ(body_of("#NoSpace"), "# Tidy up\n\n#NoSpace\n");
  EXPECT_EQ(body_of("   "), items::body_template(ItemType::Task, "Tidy up"));
  EXPECT_EQ(body_of(json()), items::body_template(ItemType::Task, "Tidy up"));
  EXPECT_EQ(body_of(42), items::body_template(ItemType::Task, "Tidy up"));
  EXPECT_TRUE(repo.staging.begin()->first.starts_with(".plans/tasks/TASK-")) << repo.staging.begin()->first;
}

TEST(NewItem, RefusalsLeaveTheMapAsItWas) {
  ProposeRepo repo;
  EXPECT_EQ(repo.text("new_item", json{{"type", "epic"}, {"title", "x"}}),
            "Error: " + q("epic") + " isn't an item type. Use feature, bug or task.");
  EXPECT_EQ(repo.text("new_item", json{{"title", "x"}}),
            "Error: " + q("") + " isn't an item type. Use feature, bug or task.");
  EXPECT_EQ(repo.text("new_item", json{{"type", "bug"}, {"title", " \t "}}), "Error: Give the new item a title.");
  EXPECT_EQ(repo.text("new_item", json{{"type", "bug"}, {"title", "Crash"}, {"body", "- [x] fixed it already"}}),
            "Error: Rejected: this item isn't approved for implementation, so no checklist box may be checked. Ask "
            "the user to approve it first.");
  EXPECT_TRUE(repo.staging.empty());
}

TEST(NewItem, IdsProposedEarlierAreNotGivenAgain) {
  ProposeRepo repo;
  // Two calls in one conversation: the first id is staged, so it is in the second call's pool.
  std::string first_key;
  {
    ScopedEnv seed("SCRIVANA_ID_SEED", "99");
    ASSERT_TRUE(repo.text("new_item", json{{"type", "bug"}, {"title", "One"}}).starts_with("Proposed"));
    first_key = repo.staging.begin()->first;
  }
  ScopedEnv seed("SCRIVANA_ID_SEED", "99");
  ASSERT_TRUE(repo.text("new_item", json{{"type", "bug"}, {"title", "One"}}).starts_with("Proposed"));
  ASSERT_EQ(repo.staging.size(), 2u);
  auto it = repo.staging.begin();
  const std::string a = it->first, b = (++it)->first;
  EXPECT_NE(a.substr(0, a.size() - std::string("-one/README.md").size()),
            b.substr(0, b.size() - std::string("-one/README.md").size()));
}

// ---- ask_user ----

TEST(AskUser, QuestionsAreCheckedAndTrimmed) {
  ToolRepo repo;
  const auto questions = [&](const char* arguments) -> std::vector<UserQuestion> {
    ToolOutcome outcome = repo.run("ask_user", json::parse(arguments));
    const auto* asked = std::get_if<ToolOutcome::Questions>(&outcome);
    if (!asked) {
      ADD_FAILURE() << arguments << ": " << std::get<ToolOutcome::Reply>(outcome).text;
      return {};
    }
    return asked->questions;
  };
  EXPECT_EQ(questions(R"({"questions":[{"question":" Which? ","options":["Yes"," ","No",3]}]})"),
            (std::vector<UserQuestion>{{"Which?", {"Yes", "No"}}}));
  EXPECT_EQ(questions(R"({"questions":[{"question":"Q","options":["a","b","c","d","e"]}]})"),
            (std::vector<UserQuestion>{{"Q", {"a", "b", "c", "d"}}}));
  const auto five = questions(
      R"({"questions":[{"question":"1","options":["a","b"]},{"question":"2","options":["a","b"]},{"question":"3","options":["a","b"]},{"question":"4","options":["a","b"]},{"question":"5","options":["a"]}]})");
  ASSERT_EQ(five.size(), 4u);
  EXPECT_EQ(five[3].question, "4");

  const struct {
    const char* arguments;
    const char* reply;
  } refused[] = {
      {R"({"questions":"Which?"})", "Error: `questions` must be a list."},
      {R"({})", "Error: `questions` must be a list."},
      {R"([])", "Error: `questions` must be a list."},
      {R"({"questions":[]})", "Error: ask at least one question."},
      {R"({"questions":[{"question":"Q","options":["Yes"]}]})",
       "Error: each question needs text and 2\u20134 options."},
      {R"({"questions":[{"question":" ","options":["a","b"]}]})",
       "Error: each question needs text and 2\u20134 options."},
      {R"({"questions":[{"question":"Q","options":"a,b"}]})", "Error: each question needs text and 2\u20134 options."},
      {R"({"questions":["Q"]})", "Error: each question needs text and 2\u20134 options."},
      {R"({"questions":[{"question":"A","options":["a","b"]},{"question":"B","options":["a"," "]}]})",
       "Error: each question needs text and 2\u20134 options."},
  };
  for (const auto& r : refused) EXPECT_EQ(repo.text("ask_user", json::parse(r.arguments)), r.reply) << r.arguments;
}

}  // namespace
