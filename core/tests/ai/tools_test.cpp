/*
 * Pins the fixed text around the tool layer: the JSON definitions a model receives, the one-line
 * activity summaries, and the replies to bad calls. The definition, summary and `str_arg` tests
 * call functions in `tools` directly and need no repo. The `ToolExecute` tests go through a
 * `ToolRepo`, whose `text` takes a tool name with its arguments and gives back the reply as a
 * string, failures included. Expected strings are compared whole, so a change of wording, order or
 * punctuation in the tools has to be made here as well.
 */
#include "core/src/ai/tools.h"

#include <gtest/gtest.h>

#include "core/tests/ai/tool_fixture.h"

namespace {

using nlohmann::json;
using tool_test::ToolRepo;

// The definitions exactly as the model gets them: compact, keys in byte order.
constexpr std::string_view GOLDEN_DEFINITIONS =
    R"json([{"function":{"description":"List a directory inside the repo (respects .gitignore). Use \"\" or \".\" for the repo root.","name":"list_dir","parameters":{"properties":{"path":{"type":"string"}},"required":["path"],"type":"object"}},"type":"function"},)json"
    R"json({"function":{"description":"Read a text file inside the repo, up to 2000 lines per call. offset is the first line (1-based).","name":"read_file","parameters":{"properties":{"limit":{"type":"integer"},"offset":{"type":"integer"},"path":{"type":"string"}},"required":["path"],"type":"object"}},"type":"function"},)json"
    R"json({"function":{"description":"Regex search of file contents inside the repo (at most 200 matches). path limits it to a folder; glob filters file names, for example \"*.rs\".","name":"search","parameters":{"properties":{"glob":{"type":"string"},"path":{"type":"string"},"pattern":{"type":"string"}},"required":["pattern"],"type":"object"}},"type":"function"},)json"
    R"json({"function":{"description":"Read an attachment of the current item or spec, for example \"attachments/report.pdf\" or \"images/screen.png\". For a file inside a zip attachment use \"attachments/logs.zip!folder/file.txt\".","name":"read_attachment","parameters":{"properties":{"path":{"type":"string"}},"required":["path"],"type":"object"}},"type":"function"},)json"
    R"json({"function":{"description":"Propose the full new content of an item (a .md file in a tavrel folder) or a spec.md. Nothing is written until the user accepts it in the review.","name":"write_file","parameters":{"properties":{"content":{"type":"string"},"path":{"type":"string"}},"required":["path","content"],"type":"object"}},"type":"function"},)json"
    R"json({"function":{"description":"Propose replacing one exact occurrence of `old` with `new` in an item or spec.md. `old` must appear exactly once. Nothing is written until the user accepts it.","name":"edit_file","parameters":{"properties":{"new":{"type":"string"},"old":{"type":"string"},"path":{"type":"string"}},"required":["path","old","new"],"type":"object"}},"type":"function"},)json"
    R"json({"function":{"description":"Propose a new item. The app assigns its id and folder. body is optional Markdown for the item (after the front matter); without it the standard template is used.","name":"new_item","parameters":{"properties":{"body":{"type":"string"},"title":{"type":"string"},"type":{"enum":["feature","bug","task"],"type":"string"}},"required":["type","title"],"type":"object"}},"type":"function"},)json"
    R"json({"function":{"description":"Ask the user 1)json"
    "\xE2\x80\x93"
    R"json(4 clarifying questions, each with 2)json"
    "\xE2\x80\x93"
    R"json(4 short options (the user can also type another answer). Wait for the answers before going on.","name":"ask_user","parameters":{"properties":{"questions":{"items":{"properties":{"options":{"items":{"type":"string"},"maxItems":4,"minItems":2,"type":"array"},"question":{"type":"string"}},"required":["question","options"],"type":"object"},"maxItems":4,"minItems":1,"type":"array"}},"required":["questions"],"type":"object"}},"type":"function"}])json";

TEST(ToolDefinitions, AreTheGoldenTextByteForByte) {
  // `dump()` without arguments writes no whitespace, and nlohmann's default object sorts its keys,
  // so the order in which the code adds them doesn't matter. Arrays keep their order: for
  // write_file, `properties` has content before path, while `required` stays path, content. The en
  // dashes are compared as raw UTF-8 bytes, because `dump()` doesn't escape non-ASCII text by
  // default.
  EXPECT_EQ(tools::definitions().dump(), GOLDEN_DEFINITIONS);
}

TEST(ToolDefinitions, EightInTheirOrderAndTheSameOnEveryCall) {
  const json first = tools::definitions();
  const json second = tools::definitions();
  EXPECT_EQ(first, second);
  ASSERT_TRUE(first.is_array());
  // Has to be an ASSERT: the loop below indexes a const array, and nlohmann doesn't check the
  // bounds there, so a shorter list must end the test first.
  ASSERT_EQ(first.size(), 8u);
  const char* names[] = {"list_dir",   "read_file", "search",   "read_attachment",
                         "write_file", "edit_file", "new_item", "ask_user"};
  for (std::size_t i = 0; i < 8; ++i) EXPECT_EQ(first[i]["function"]["name"], names[i]);
}

TEST(ToolDefinitions, TheWrapperAroundOneTool) {
  // The inner braces form a key and value pair, so the schema is the object {"type":"object"}. It
  // comes out unchanged under `parameters`.
  const json d = tools::tool_definition("x", "Does x.", json{{"type", "object"}});
  EXPECT_EQ(d.dump(),
            R"({"function":{"description":"Does x.","name":"x","parameters":{"type":"object"}},"type":"function"})");
}

// Missing and wrongly typed arguments give the same line: a path of 7 reads as empty, and a type
// of 3 becomes "item". A string type isn't checked against the allowed values, so "Feature" passes
// through. Only "" and "." name the root; "./" is shown as given. Questions are counted by array
// size whatever the elements are, so [1,2,3,4,5] gives 5, and a non-array gives 0.
TEST(ToolActivity, OneLineFromTheNameAndTheArguments) {
  const struct {
    const char* name;
    // JSON text, parsed for each case. It must be valid, since `json::parse` throws otherwise and
    // ends the test.
    const char* arguments;
    const char* line;
  } cases[] = {
      {"search", R"({"pattern":"TODO"})", "Searched for \u201CTODO\u201D"},
      {"search", R"({"pattern":"x","path":"src"})", "Searched for \u201Cx\u201D in src"},
      {"search", R"({"pattern":"x","path":""})", "Searched for \u201Cx\u201D"},
      {"search", R"({})", "Searched for \u201C\u201D"},
      {"list_dir", R"({})", "Listed the repo root"},
      {"list_dir", R"({"path":""})", "Listed the repo root"},
      {"list_dir", R"({"path":"."})", "Listed the repo root"},
      {"list_dir", R"({"path":"./"})", "Listed ./"},
      {"list_dir", R"({"path":"docs"})", "Listed docs"},
      {"list_dir", R"([])", "Listed the repo root"},
      {"read_file", R"({"path":"a.md"})", "Read a.md"},
      {"read_file", R"({"path":7})", "Read "},
      {"read_attachment", R"({"path":"images/x.png"})", "Read attachment images/x.png"},
      {"write_file", R"({"path":"spec.md"})", "Proposed a change to spec.md"},
      {"edit_file", R"({"path":"spec.md"})", "Proposed a change to spec.md"},
      {"new_item", R"({"type":"bug","title":"Crash"})", "Proposed a new bug: Crash"},
      {"new_item", R"({"title":"X"})", "Proposed a new item: X"},
      {"new_item", R"({"type":"Feature"})", "Proposed a new Feature: "},
      {"new_item", R"({"type":3,"title":"t"})", "Proposed a new item: t"},
      {"ask_user", R"({"questions":[{}]})", "Asked 1 question"},
      {"ask_user", R"({"questions":[1,2,3,4,5]})", "Asked 5 questions"},
      {"ask_user", R"({"questions":"x"})", "Asked 0 questions"},
      {"ask_user", R"({})", "Asked 0 questions"},
      {"List_dir", R"({"path":"a"})", "Called List_dir"},
      {"shell", R"({})", "Called shell"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(tools::activity_line(c.name, json::parse(c.arguments)), c.line) << c.name << " " << c.arguments;
}

// Names match by exact case, so a known tool in other capitals is unknown. An empty name gets the
// same sentence, with nothing before the full stop.
TEST(ToolExecute, AnUnknownNameIsRefusedWithItsName) {
  ToolRepo repo;
  EXPECT_EQ(repo.text("List_dir", json::object()), "Error: There is no tool named List_dir.");
  EXPECT_EQ(repo.text("READ_FILE", json::object()), "Error: There is no tool named READ_FILE.");
  EXPECT_EQ(repo.text("", json::object()), "Error: There is no tool named .");
}

TEST(ToolArguments, StringsOnlyFromAnObject) {
  EXPECT_EQ(tools::str_arg(json{{"a", "x"}}, "a"), "x");
  EXPECT_EQ(tools::str_arg(json{{"a", 1}}, "a"), std::nullopt);
  // A key that is present with null gives the same result as a missing key.
  EXPECT_EQ(tools::str_arg(json{{"a", nullptr}}, "a"), std::nullopt);
  EXPECT_EQ(tools::str_arg(json{{"b", "x"}}, "a"), std::nullopt);
  // An array holding "a" and "x" looks like a pair but has no keys, so the lookup finds nothing.
  EXPECT_EQ(tools::str_arg(json::array({"a", "x"}), "a"), std::nullopt);
  // Parentheses make a JSON string here; braces could make a one-element array instead.
  EXPECT_EQ(tools::str_arg(json("a"), "a"), std::nullopt);
}

TEST(ToolExecute, ArgumentsOfTheWrongShapeCountAsEmpty) {
  ToolRepo repo;
  // One letter and a line feed, hence the 2 bytes in the listings below. Those compare the whole
  // reply, so another listed entry in the root would break them.
  repo.dir().write("a.txt", "x\n");
  // A non-object is no arguments at all: list_dir lists the root, read_file reads "".
  EXPECT_EQ(repo.text("list_dir", json::array()), "a.txt (2 bytes)");
  EXPECT_EQ(repo.text("list_dir", json{{"path", 3}}), "a.txt (2 bytes)");
  // The bare string isn't taken as the path, even though a.txt exists. The path becomes "", which
  // means the repo root, and read_file refuses a folder.
  EXPECT_EQ(repo.text("read_file", json("a.txt")), "Error: \u201C\u201D is a folder; use list_dir.");
}

}  // namespace
