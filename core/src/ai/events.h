// What the engine tells the outside world: the eleven kinds of `AiEvent`, the sink that
// receives them, the modes a run can be asked for, and the conversation's own record of
// what the panel shows.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/src/ai/models.h"
#include "core/src/ai/provider.h"
#include "core/src/ai/staging.h"
#include "core/src/ai/user_question.h"
#include "core/src/base/sync.h"

namespace ai {

namespace event {
struct Started {
  std::string mode;
};
struct ModelChosen {
  models::ModelChoice choice;
};
struct ModelLabel {
  std::string label;
  bool is_auto = false;
};
struct Notice {
  std::string text;
};
struct AssistantText {
  std::string text;
};
struct ToolActivity {
  std::string text;
};
struct Questions {
  std::vector<UserQuestion> questions;
  std::uint64_t id = 0;
};
struct Cost {
  double total = 0;
};
struct Review {
  std::vector<FileDiff> files;
};
struct Error {
  provider::AiError error;
};
struct Finished {
  bool stopped = false;
};
}  // namespace event

// The variants in their fixed order (index 0 to 10).
using AiEvent =
    std::variant<event::Started, event::ModelChosen, event::ModelLabel, event::Notice, event::AssistantText,
                 event::ToolActivity, event::Questions, event::Cost, event::Review, event::Error, event::Finished>;

// Takes events from any thread; the engine calls nothing else on it.
using AiEventSink = std::shared_ptr<const std::function<void(AiEvent)>>;

// The sink around the sending end of an unbounded channel: an event sent after the
// receiving end is gone is dropped.
[[nodiscard]] AiEventSink channel_sink(conc::Sender<AiEvent> sender);
void event_channel_send(const conc::Sender<AiEvent>& sender, AiEvent event);

namespace run_mode {
struct Chat {
  std::string text;
};
struct Complete {};
struct Expand {};
struct CheckProgress {};
struct CheckFolder {
  std::string folder;
};
struct Retry {};
}  // namespace run_mode

using RunMode = std::variant<run_mode::Chat, run_mode::Complete, run_mode::Expand, run_mode::CheckProgress,
                             run_mode::CheckFolder, run_mode::Retry>;

// "chat", "complete", "expand", "check-progress", "check-folder" or "retry".
[[nodiscard]] std::string_view mode_name(const RunMode& mode) noexcept;

struct TranscriptEntry {
  std::string role;  // "user", "assistant", "tool", "notice", "error" or "break"
  std::string text;

  friend bool operator==(const TranscriptEntry&, const TranscriptEntry&) = default;
};

}  // namespace ai
