// What the assistant's cases share: the model-list fixture, the wait for a run's end
// and the check of a hunk.
#pragma once

#include <expected>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/src/ai/events.h"
#include "core/src/ai/staging.h"
#include "core/src/base/sync.h"

namespace selftest {

// The service's model list as the mock serves it: six models, of which Auto picks
// "openai/gpt-6.1-sol" at $4.50 per million tokens with the default weights.
[[nodiscard]] nlohmann::json mock_model_list();
[[nodiscard]] std::string no_review_text();
// The events of one run up to and with its AiEvent::Finished, polled every 5 ms; after
// 20 s without it, "the mock run didn't finish within 20 s". The channel stays usable
// for the next run.
[[nodiscard]] std::expected<std::vector<ai::AiEvent>, std::string> wait_for_run_end(
    conc::Receiver<ai::AiEvent>& events);
// Whether a line of the hunk adds (tag "+") a text holding "Self-test summary".
[[nodiscard]] bool hunk_adds_summary(const std::vector<DiffLine>& lines);

}  // namespace selftest
