// The tool list the model is offered, the dispatch of its calls and the activity
// lines. The arms live in tool_read.cpp, tool_attach.cpp and tool_propose.cpp.
#include "core/src/ai/tools.h"

#include <exception>

#include "core/src/base/util.h"
#include "core/src/os/os.h"

namespace tools {

using nlohmann::json;

namespace {

json string_schema() {
  return json{{"type", "string"}};
}

// The schema of an object argument. A property left out of `required` is optional to the model, so
// the tool must cope without it, as read_file does with offset and limit.
json object_schema(json properties, std::vector<std::string> required) {
  return json{{"properties", std::move(properties)}, {"required", std::move(required)}, {"type", "object"}};
}

// Each name here must also be known to dispatch, or the model is offered a tool that only answers
// with an error. Limits told in words, such as 2000 lines and 200 matches, repeat READ_MAX_LINES
// and SEARCH_MAX_RESULTS and must change with them.
json build_definitions() {
  json list = json::array();
  // nlohmann::json reads a brace list as an object when each element is a pair led by a string,
  // which is why even a single property needs the double braces.
  list.push_back(tool_definition(
      "list_dir", "List a directory inside the repo (respects .gitignore). Use \"\" or \".\" for the repo root.",
      object_schema({{"path", string_schema()}}, {"path"})));
  list.push_back(tool_definition(
      "read_file", "Read a text file inside the repo, up to 2000 lines per call. offset is the first line (1-based).",
      object_schema({{"path", string_schema()}, {"offset", {{"type", "integer"}}}, {"limit", {{"type", "integer"}}}},
                    {"path"})));
  list.push_back(tool_definition(
      "search",
      "Regex search of file contents inside the repo (at most 200 matches). path limits it "
      "to a folder; glob filters file names, for example \"*.rs\".",
      object_schema({{"pattern", string_schema()}, {"path", string_schema()}, {"glob", string_schema()}},
                    {"pattern"})));
  list.push_back(tool_definition("read_attachment",
                                 "Read an attachment of the current item or spec, for example "
                                 "\"attachments/report.pdf\" or \"images/screen.png\". For a file inside a zip "
                                 "attachment use \"attachments/logs.zip!folder/file.txt\".",
                                 object_schema({{"path", string_schema()}}, {"path"})));
  list.push_back(
      tool_definition("write_file",
                      "Propose the full new content of an item (a .md file in a tavrel folder) or a "
                      "spec.md. Nothing is written until the user accepts it in the review.",
                      object_schema({{"path", string_schema()}, {"content", string_schema()}}, {"path", "content"})));
  list.push_back(
      tool_definition("edit_file",
                      "Propose replacing one exact occurrence of `old` with `new` in an item or spec.md. "
                      "`old` must appear exactly once. Nothing is written until the user accepts it.",
                      object_schema({{"path", string_schema()}, {"old", string_schema()}, {"new", string_schema()}},
                                    {"path", "old", "new"})));
  // The three names in "enum" become a JSON array, as they are plain strings and not pairs.
  list.push_back(tool_definition("new_item",
                                 "Propose a new item. The app assigns its id and folder. body is optional Markdown "
                                 "for the item (after the front matter); without it the standard template is used.",
                                 object_schema({{"type", {{"enum", {"feature", "bug", "task"}}, {"type", "string"}}},
                                                {"title", string_schema()},
                                                {"body", string_schema()}},
                                               {"type", "title"})));
  // The bounds of 2 to 4 options, like the 1 to 4 questions below, stand both in the schema and in
  // the description's words, so a change has to touch both.
  const json options = {{"items", string_schema()}, {"maxItems", 4}, {"minItems", 2}, {"type", "array"}};
  const json question = object_schema({{"question", string_schema()}, {"options", options}}, {"question", "options"});
  list.push_back(tool_definition(
      "ask_user",
      "Ask the user 1\u20134 clarifying questions, each with 2\u20134 short options (the user can also type another "
      "answer). Wait for the answers before going on.",
      object_schema({{"questions", {{"items", question}, {"maxItems", 4}, {"minItems", 1}, {"type", "array"}}}},
                    {"questions"})));
  return list;
}

// Matches names exactly, case included. An unknown name gets an ordinary error reply, so the model
// can go on with another tool.
ToolOutcome dispatch(ToolContext& context, std::string_view name, const json& arguments) {
  if (name == "list_dir") return arms::list_dir(context, arguments);
  if (name == "read_file") return arms::read_file(context, arguments);
  if (name == "search") return arms::search(context, arguments);
  if (name == "read_attachment") return arms::read_attachment(context, arguments);
  if (name == "write_file") return arms::write_file(context, arguments);
  if (name == "edit_file") return arms::edit_file(context, arguments);
  if (name == "new_item") return arms::new_item(context, arguments);
  if (name == "ask_user") return arms::ask_user(context, arguments);
  return failure("There is no tool named " + std::string(name) + ".");
}

}  // namespace

json tool_definition(std::string_view name, std::string_view description, json parameters) {
  return json{{"function", {{"description", description}, {"name", name}, {"parameters", std::move(parameters)}}},
              {"type", "function"}};
}

json definitions() {
  // Built on the first call and kept; C++ makes this initialization safe between threads. Callers
  // get a copy, so changing theirs doesn't alter the list.
  static const json LIST = build_definitions();
  return LIST;
}

// A Reply has no error flag, so the "Error: " prefix is the only thing that marks a failed call.
ToolOutcome failure(std::string_view message) {
  return ToolOutcome::Reply{"Error: " + std::string(message), {}};
}

// Turns exceptions derived from std::exception into error replies. It rolls nothing back: whatever
// a tool had staged before it threw stays in the context.
ToolOutcome execute(ToolContext& context, std::string_view name, const json& arguments) {
  try {
    return dispatch(context, name, arguments);
  } catch (const std::exception& e) {
    // Nothing the model sends may end the run: an exhausted allocation or a library's
    // complaint is a failed call like any other.
    return failure(e.what());
  }
}

// A missing key, a value of another type and arguments that aren't an object all give none.
// Callers that add value_or("") therefore treat a path of 5 like an empty path, which list_dir
// takes as the root.
std::optional<std::string> str_arg(const json& arguments, std::string_view key) {
  if (!arguments.is_object()) return std::nullopt;
  auto found = arguments.find(key);
  if (found == arguments.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

// Sees no outcome, so the wording is the same whether the call succeeds or fails. The arguments
// may be malformed, so each value read has a fallback.
std::string activity_line(std::string_view name, const json& arguments) {
  const std::string path = str_arg(arguments, "path").value_or("");
  if (name == "search") {
    std::string line = "Searched for \u201C" + str_arg(arguments, "pattern").value_or("") + "\u201D";
    if (!path.empty()) line += " in " + path;
    return line;
  }
  // "" and "." both name the root and read the same in the transcript.
  if (name == "list_dir") return "Listed " + (path.empty() || path == "." ? std::string("the repo root") : path);
  if (name == "read_file") return "Read " + path;
  if (name == "read_attachment") return "Read attachment " + path;
  if (name == "write_file" || name == "edit_file") return "Proposed a change to " + path;
  if (name == "new_item")
    return "Proposed a new " + str_arg(arguments, "type").value_or("item") + ": " +
           str_arg(arguments, "title").value_or("");
  if (name == "ask_user") {
    // Stays 0 when "questions" is missing or isn't an array, giving "Asked 0 questions"; one
    // question drops the plural s.
    std::size_t count = 0;
    if (arguments.is_object()) {
      auto found = arguments.find("questions");
      if (found != arguments.end() && found->is_array()) count = found->size();
    }
    return "Asked " + std::to_string(count) + " question" + (count == 1 ? "" : "s");
  }
  return "Called " + std::string(name);
}

// Only the root is made canonical here, so `path` should already be, as it is when it comes from
// resolve_tool_path. If the root /link leads to /data/repo, then /data/repo/a.md gives "a.md";
// against the unresolved root the two would share no prefix. The root itself gives an empty
// string, which the reading tools test for when they build a prefix.
std::string display_path(const std::filesystem::path& root, const std::filesystem::path& path) {
  const std::filesystem::path canonical_root = os::canonical(root).value_or(root);
  return util::rel_slash_path(canonical_root, path);
}

}  // namespace tools
