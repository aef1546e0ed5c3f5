// One exchange with the model: the chat-completions request sent through the provider, the
// streamed reply read line by line as server-sent events (or the mock's scripted reply played
// back in pieces), rate-limited requests repeated after a back-off, and the reply assembled.
//
// Everything here runs on the calling thread (an engine worker). Stop ends a streaming reply
// at once and a mock playback before its next piece; the engine's shutdown signal ends every
// wait, a back-off included.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/src/ai/http.h"
#include "core/src/ai/provider.h"
#include "core/src/ai/runtime.h"

namespace provider {

struct ChatToolCall {
  std::string id;
  std::string name;
  std::string arguments;

  friend bool operator==(const ChatToolCall&, const ChatToolCall&) = default;
};

struct ChatReply {
  std::string text;
  std::vector<ChatToolCall> tool_calls;
  double cost = 0;

  friend bool operator==(const ChatReply&, const ChatReply&) = default;
};

using TextCallback = std::function<void(std::string_view)>;
// Waits for a back-off; returns early only when `abort` (the engine's shutdown) triggers.
using SleepFn = std::function<void(std::chrono::milliseconds, const http::Abort&)>;

inline constexpr std::array<std::uint32_t, 3> RATE_LIMIT_BACKOFF_SECS{1, 4, 16};
// The project's home page, sent as HTTP-Referer.
inline constexpr std::string_view HOME_PAGE = "https://scrivana.app";

// What an exchange watches besides its own answer.
struct ChatControls {
  // The chat loop's subscription to the engine's stop flag.
  ai::StopFlag::Subscription stop;
  // The engine's shutdown: ends every wait, sleeps included.
  http::Abort shutdown;
  SleepFn sleep;  // empty: a real sleep cut short only by `shutdown`
};

// The server-sent-event reader of one streamed reply. Feed it the body's bytes as they
// arrive; it hands each text piece to the callback at once.
class SseReader {
 public:
  // Handles every complete line of the chunk; an error object in the stream ends the
  // exchange with its error.
  [[nodiscard]] std::optional<AiError> feed(std::string_view chunk, const TextCallback& on_text);
  // "[DONE]" was seen.
  [[nodiscard]] bool done() const noexcept { return done_; }
  // The reply from everything read so far; an unfinished last line is dropped.
  [[nodiscard]] ChatReply finish() const;

 private:
  struct Slot {
    std::string id;
    std::string name;
    std::string arguments;
  };
  std::optional<AiError> line(std::string_view line, const TextCallback& on_text);

  std::string buffer_;
  std::string text_;
  std::vector<Slot> slots_;
  double cost_ = 0;
  bool done_ = false;
};

// One exchange. The callback gets every piece of text before this returns.
[[nodiscard]] std::expected<ChatReply, AiError> chat(const Provider& provider, std::string_view api_key,
                                                     const nlohmann::json& body, const TextCallback& on_text,
                                                     const ChatControls& controls);

}  // namespace provider
