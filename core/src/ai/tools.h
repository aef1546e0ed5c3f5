// The assistant's tools as the engine calls them. (Stand-in for the tools module: the
// definitions and the executor land with it and replace this header and tools_pending.cpp.)
#pragma once

#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/src/ai/staging.h"
#include "core/src/ai/user_question.h"
#include "core/src/repo/scan.h"

// What one tool call runs against; built by the chat loop for each call.
struct ToolContext {
  std::optional<std::string> current_document;
  const RepoRoot& repo;
  std::filesystem::path root;
  StagingMap& staging;
  bool image_input = false;
  bool file_input = false;
};

namespace tool_outcome {

struct Reply {
  std::string text;
  std::vector<nlohmann::json> parts;

  friend bool operator==(const Reply&, const Reply&) = default;
};

struct Questions {
  std::vector<UserQuestion> questions;

  friend bool operator==(const Questions&, const Questions&) = default;
};

}  // namespace tool_outcome

struct ToolOutcome : std::variant<tool_outcome::Reply, tool_outcome::Questions> {
  using Reply = tool_outcome::Reply;
  using Questions = tool_outcome::Questions;
  using variant::variant;
};

namespace tools {

[[nodiscard]] nlohmann::json definitions();
[[nodiscard]] ToolOutcome execute(ToolContext& context, std::string_view name, const nlohmann::json& arguments);
[[nodiscard]] std::string activity_line(std::string_view name, const nlohmann::json& arguments);

}  // namespace tools
