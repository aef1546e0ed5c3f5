// A scratch repository with a conversation's staging map, for the tool tests.
#pragma once

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "core/src/ai/tools.h"
#include "core/src/os/os.h"
#include "core/src/repo/scan.h"
#include "core/src/repo/setup.h"
#include "core/tests/support/test_support.h"

namespace tool_test {

using nlohmann::json;

class ToolRepo {
 public:
  // With `set_up`, the repository gets spec.md and the .plans folders (features,
  // bugs, tasks) that Set Up writes.
  explicit ToolRepo(bool set_up = false) : repo_{os::canonical(dir_.path()).value_or(dir_.path())} {
    if (set_up) {
      auto report = setup::set_up_repo(repo_, std::nullopt);
      EXPECT_TRUE(report) << (report ? "" : report.error().text);
    }
  }

  const testing_support::TempDir& dir() const { return dir_; }
  // The root as the tests name it (not made canonical).
  const std::filesystem::path& root() const { return dir_.path(); }
  const RepoRoot& repo() const { return repo_; }

  ToolContext context() { return ToolContext{current, repo_, dir_.path(), staging, image_input, file_input}; }

  ToolOutcome run(std::string_view name, const json& arguments) {
    ToolContext c = context();
    return tools::execute(c, name, arguments);
  }

  // The reply's text (a failure when the call asked questions instead).
  std::string text(std::string_view name, const json& arguments) {
    ToolOutcome outcome = run(name, arguments);
    const auto* reply = std::get_if<ToolOutcome::Reply>(&outcome);
    if (!reply) {
      ADD_FAILURE() << name << " gave questions, not a reply";
      return {};
    }
    EXPECT_TRUE(reply->parts.empty()) << name;
    return reply->text;
  }

  std::optional<std::string> current;
  StagingMap staging;
  bool image_input = false;
  bool file_input = false;

 private:
  testing_support::TempDir dir_;
  RepoRoot repo_;
};

}  // namespace tool_test
