// The assistant's eight tools: what the model is told about them and how a call runs.
//
// The model is an outside party, so every argument is untrusted. A call reads only
// inside the open repository (tool_paths.h keeps it there, links and Windows' special
// names included), writes nothing (the proposing tools only stage, staging.h), and
// ends quickly whatever it is given: the walk is bounded by the ignore rules and the
// tree, each file read by the search by 2 MiB, every regular-expression match by the
// engine's limits (tool_regex.h), and a glob can't backtrack (glob.h). The chat loop
// holds the conversation's lock while a tool runs, so a slow tool would freeze the
// window.
//
// Every failure is a reply whose text begins "Error: "; `execute` never fails in any
// other way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/src/ai/staging.h"
#include "core/src/ai/user_question.h"
#include "core/src/attach/extract.h"
#include "core/src/repo/scan.h"

// What one tool call runs against; built by the chat loop for each call.
struct ToolContext {
  // The repository-relative path ("/" separators) of the document open in the editor.
  std::optional<std::string> current_document;
  const RepoRoot& repo;
  std::filesystem::path root;
  // The conversation's staging map, borrowed for writing.
  StagingMap& staging;
  bool image_input = false;  // the conversation's model accepts images
  bool file_input = false;   // ... and files (PDF)
};

namespace tool_outcome {

// The tool message's text for the model, and the content parts that the chat loop
// sends after the tool messages (only `read_attachment` has any).
struct Reply {
  std::string text;
  std::vector<nlohmann::json> parts;

  friend bool operator==(const Reply&, const Reply&) = default;
};

// The questions of `ask_user`, for the chat loop to ask.
struct Questions {
  std::vector<UserQuestion> questions;

  friend bool operator==(const Questions&, const Questions&) = default;
};

}  // namespace tool_outcome

// The result of one call: a Reply or Questions (index 0 and 1).
struct ToolOutcome : std::variant<tool_outcome::Reply, tool_outcome::Questions> {
  using Reply = tool_outcome::Reply;
  using Questions = tool_outcome::Questions;
  using variant::variant;
};

namespace tools {

inline constexpr std::size_t READ_MAX_LINES = 2000;
inline constexpr std::size_t SEARCH_MAX_RESULTS = 200;
inline constexpr std::size_t SEARCH_LINE_CHARS = 300;
inline constexpr std::uint64_t SEARCH_MAX_FILE_BYTES = 2'097'152;
inline constexpr std::size_t BINARY_SNIFF_BYTES = 8000;
// A search that runs this long stops with what it found, so that a huge tree or a
// pattern just below the match limit on every line can't hold the conversation.
inline constexpr std::uint32_t SEARCH_TIME_LIMIT_MS = 10'000;

// ---- definitions ----

// The eight definitions, in their fixed order; the same on every call.
[[nodiscard]] nlohmann::json definitions();
// {"function": {"description", "name", "parameters"}, "type": "function"}.
[[nodiscard]] nlohmann::json tool_definition(std::string_view name, std::string_view description,
                                             nlohmann::json parameters);

// ---- execution ----

// Runs one call. Never fails: every failure is a Reply whose text begins "Error: ".
[[nodiscard]] ToolOutcome execute(ToolContext& context, std::string_view name, const nlohmann::json& arguments);

// The line that announces a call in the transcript, from its name and arguments alone.
[[nodiscard]] std::string activity_line(std::string_view name, const nlohmann::json& arguments);

// The string under `key` when the arguments are an object holding one there.
[[nodiscard]] std::optional<std::string> str_arg(const nlohmann::json& arguments, std::string_view key);

// The path relative to the canonical root (the root as given when it can't be made
// canonical), as "/"-separated plain parts: the staging map's key and the path shown.
[[nodiscard]] std::string display_path(const std::filesystem::path& root, const std::filesystem::path& path);

// The reply for a read attachment, by its kind and what the model can take.
[[nodiscard]] ToolOutcome::Reply attachment_reply(std::string_view name, const Extracted& extracted, bool image_input,
                                                  bool file_input);

// ---- the arms, for the dispatcher (tools.cpp) ----

namespace arms {
[[nodiscard]] ToolOutcome list_dir(ToolContext& context, const nlohmann::json& arguments);
[[nodiscard]] ToolOutcome read_file(ToolContext& context, const nlohmann::json& arguments);
[[nodiscard]] ToolOutcome search(ToolContext& context, const nlohmann::json& arguments);
[[nodiscard]] ToolOutcome read_attachment(ToolContext& context, const nlohmann::json& arguments);
[[nodiscard]] ToolOutcome write_file(ToolContext& context, const nlohmann::json& arguments);
[[nodiscard]] ToolOutcome edit_file(ToolContext& context, const nlohmann::json& arguments);
[[nodiscard]] ToolOutcome new_item(ToolContext& context, const nlohmann::json& arguments);
[[nodiscard]] ToolOutcome ask_user(ToolContext& context, const nlohmann::json& arguments);

// The search with an explicit clock budget, for tests of the time limit.
[[nodiscard]] ToolOutcome search_within(ToolContext& context, const nlohmann::json& arguments,
                                        std::uint32_t time_limit_ms);
}  // namespace arms

// "Error: {message}", without parts.
[[nodiscard]] ToolOutcome failure(std::string_view message);

}  // namespace tools
