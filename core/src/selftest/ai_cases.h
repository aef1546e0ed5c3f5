// What the assistant's cases share: the model-list fixture, the wait for a run's end
// and the check of a hunk.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/src/ai/staging.h"

namespace selftest {

// The service's model list as the mock serves it: six models, of which Auto picks
// "openai/gpt-6.1-sol" at $4.50 per million tokens with the default weights.
[[nodiscard]] nlohmann::json mock_model_list();
[[nodiscard]] std::string no_review_text();
// Whether a line of the hunk adds (tag "+") a text holding "Self-test summary".
[[nodiscard]] bool hunk_adds_summary(const std::vector<DiffLine>& lines);

}  // namespace selftest
