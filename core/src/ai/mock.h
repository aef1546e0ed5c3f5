// The scripted mock of the AI service: the script, its strict reader and the shared state
// that every copy of one mock provider works on.
//
// The reader is strict on purpose: a script is written by hand for tests and the
// self-test, and a typo should fail loudly with its line and column instead of silently
// becoming a default. Every record may be written as an object (unknown keys ignored, no
// key twice) or as an array of its values in declared order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace mock {

struct MockToolCall {
  std::string name;
  nlohmann::json arguments;  // null when left out
};

struct MockResponse {
  std::string text;
  std::vector<MockToolCall> tool_calls;
  double cost = 0;
  std::optional<std::uint16_t> status;  // the request fails as if the service answered with it
};

struct MockKey {
  std::string label;
  std::optional<double> limit_remaining;
  double usage = 0;
};

struct MockScript {
  std::optional<nlohmann::json> models;  // the model-list answer, as parsed JSON
  std::optional<MockKey> key;
  std::vector<MockResponse> responses;
  std::uint64_t chunk_delay_ms = 0;

  // The reader's message on failure names the record ("struct MockResponse"), the line and
  // the column.
  [[nodiscard]] static std::expected<MockScript, std::string> from_json_text(std::string_view text);
};

// What one chat request gets from the script.
struct MockTurn {
  std::optional<MockResponse> response;  // none when the script has no more
  std::uint64_t chunk_delay_ms = 0;
};

// The state of one mock provider, shared by all its copies. Every access holds the mutex only
// for its own few steps; nothing waits or sleeps under it.
class MockState {
 public:
  explicit MockState(MockScript script) : script_(std::move(script)) {}
  MockState(const MockState&) = delete;
  MockState& operator=(const MockState&) = delete;

  // A model-list fetch: counted first, whatever follows; then a copy of the script's
  // `models`, none when it has none.
  [[nodiscard]] std::optional<nlohmann::json> fetch_models();
  // A copy of the script's key record.
  [[nodiscard]] std::optional<MockKey> key() const;
  // A chat request: its body is recorded, the next response (if any) handed out, and the
  // position moves on either way.
  [[nodiscard]] MockTurn take_chat_turn(std::string body);

  [[nodiscard]] std::uint64_t fetch_count() const;
  [[nodiscard]] std::vector<std::string> request_log() const;

 private:
  mutable std::mutex mutex_;
  const MockScript script_;
  std::vector<std::string> request_log_;  // guarded by mutex_
  std::size_t next_response_ = 0;         // guarded by mutex_
  std::uint64_t fetch_count_ = 0;         // guarded by mutex_
};

}  // namespace mock
