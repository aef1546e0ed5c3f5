// Model resolution: the model setting turned into a concrete model, preferring the day-old
// caches and fetching the service's list at most once; and the two Settings/self-test tasks
// that build their own provider from the environment.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/src/ai/models.h"
#include "core/src/ai/provider.h"

namespace ai {

struct ResolvedModel {
  models::ModelChoice choice;
  models::ModelInfo info;
  // Set only for a chosen id that no list contains: why it isn't confirmed.
  std::optional<std::string> unavailable_reason;

  friend bool operator==(const ResolvedModel&, const ResolvedModel&) = default;
};

[[nodiscard]] std::expected<ResolvedModel, provider::AiError> resolve_model(
    const provider::Provider& provider, const std::filesystem::path& config_dir, const Config& config, std::int64_t now,
    const http::Abort& abort = http::Abort::never());

}  // namespace ai

namespace models {

// The same resolution for the self-test, without the unavailable reason.
[[nodiscard]] std::expected<std::pair<ModelInfo, ModelChoice>, provider::AiError> resolve_auto_task(
    const provider::Provider& provider, const std::filesystem::path& config_dir, const Config& config, std::int64_t now,
    const http::Abort& abort = http::Abort::never());

// The Settings page's model-list job: a fresh `models.json`, else a refresh.
[[nodiscard]] std::expected<std::vector<ModelInfo>, provider::AiError> load_model_list_task(
    const http::Abort& abort = http::Abort::never());

}  // namespace models
