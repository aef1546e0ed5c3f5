/*
 * Runs one exchange and builds a single reply from it, whether it came from the network or a
 * script. For a real provider the body is serialized once and each attempt feeds the response's
 * pieces to a fresh SseReader, which cuts them into lines and gathers text, cost and tool calls.
 * Only a rate-limit error leads to another attempt. A Stop while the answer streams is not an
 * error: what has arrived by then becomes the reply.
 */
#include "core/src/ai/chat.h"

#include <cstdio>
#include <fstream>
#include <memory>
#include <utility>

#include "core/src/base/jsonio.h"
#include "core/src/base/unicode.h"
#include "core/src/os/os.h"

namespace provider {

namespace {

// Null when any step of the path is missing, as with "/choices/0" on an empty array; the check
// comes first because `at` throws then. The result points into `value` and lives no longer than it
// does.
const nlohmann::json* at_pointer(const nlohmann::json& value, const char* pointer) {
  nlohmann::json::json_pointer p(pointer);
  if (!value.contains(p)) return nullptr;
  return &value.at(p);
}

// A non-negative whole number, as JSON may hold one.
std::optional<std::uint64_t> non_negative_integer(const nlohmann::json& value) {
  // Asked first because the library counts unsigned numbers as integers too, and one above the
  // signed 64-bit range wouldn't survive the signed read below. A number written as 1.0 is neither
  // and gives nothing.
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  if (value.is_number_integer()) {
    auto v = value.get<std::int64_t>();
    if (v >= 0) return static_cast<std::uint64_t>(v);
  }
  return std::nullopt;
}

// A back-off that Stop ends as well as the shutdown: a user who presses Stop doesn't
// wait out a rate limit.
void backoff_sleep(const ChatControls& controls, std::chrono::milliseconds duration) {
  // A child signal, so that Stop ends this sleep without setting off the engine's shutdown.
  http::Abort wake = controls.shutdown.child();
  std::optional<ai::StopWatch> watch;
  if (controls.stop.flag) watch.emplace(*controls.stop.flag, [wake] { wake.trigger(); });
  // Checked after the watch is in place, so a Stop that came before or during its set-up still
  // ends the sleep.
  if (controls.stop.changed() || (controls.stop.flag && controls.stop.flag->load())) wake.trigger();
  if (controls.sleep) {
    controls.sleep(duration, wake);
  } else {
    (void)ai::sleep_for(duration, wake);
  }
}

// Both looks at Stop are needed: `changed` also sees a flag that was raised and lowered again
// since the subscription, while the load sees one that was up before it.
bool stop_seen(const ChatControls& controls) {
  return controls.shutdown.triggered() || controls.stop.changed() || (controls.stop.flag && controls.stop.flag->load());
}

// Appends one line for each request. An unset variable or a file that can't be opened is passed
// over, so logging never fails the exchange.
void append_mock_log(const std::string& body_text) {
  auto name = os::get_env("SCRIVANA_AI_MOCK_LOG");
  if (!name || name->empty()) return;
  std::ofstream out(os::path_from_utf8(*name), std::ios::binary | std::ios::app);
  if (!out) return;
  out << body_text << '\n';
}

std::expected<ChatReply, AiError> mock_chat(const Provider::Mock& mock, const nlohmann::json& body,
                                            const TextCallback& on_text, const ChatControls& controls) {
  std::string body_text;
  try {
    // A body that can't be serialized still uses up its turn of the script, with an empty text.
    body_text = jsonio::write_compact(body);
  } catch (...) {
    body_text.clear();
  }
  append_mock_log(body_text);
  mock::MockTurn turn = mock.state->take_chat_turn(body_text);
  ChatReply reply;
  if (!turn.response) {
    reply.text = "(The mock script has no more responses.)";
    on_text(reply.text);
    return reply;
  }
  const mock::MockResponse& response = *turn.response;
  if (response.status)
    return std::unexpected(error_from_response(*response.status, R"({"error":{"message":"mock error"}})"));

  // Each piece keeps the space that ends it, so the pieces joined give the text back exactly: "Hi
  // there you" becomes "Hi ", "there " and "you".
  std::vector<std::string_view> pieces;
  std::string_view rest = response.text;
  while (!rest.empty()) {
    std::size_t space = rest.find(' ');
    std::size_t len = space == std::string_view::npos ? rest.size() : space + 1;
    pieces.push_back(rest.substr(0, len));
    rest.remove_prefix(len);
  }
  for (std::string_view piece : pieces) {
    // The delay below watches only the shutdown, so a Stop during it is seen here, before the next
    // piece.
    if (controls.stop.flag && controls.stop.flag->load()) break;
    if (controls.shutdown.triggered()) break;
    if (turn.chunk_delay_ms != 0)
      (void)ai::sleep_for(std::chrono::milliseconds(turn.chunk_delay_ms), controls.shutdown);
    on_text(piece);
    reply.text += piece;
  }
  // Runs after a stopped playback too: the reply then holds part of the text but all the tool
  // calls.
  for (std::size_t n = 0; n < response.tool_calls.size(); ++n) {
    const mock::MockToolCall& call = response.tool_calls[n];
    std::string arguments;
    try {
      arguments = jsonio::write_compact(call.arguments);
    } catch (...) {
      arguments = "{}";
    }
    // The position keeps ids apart within one reply, as in "call_0_read" and "call_1_read";
    // another reply may use the same ids again.
    reply.tool_calls.push_back(ChatToolCall{"call_" + std::to_string(n) + "_" + call.name, call.name, arguments});
  }
  reply.cost = response.cost;
  return reply;
}

// One HTTPS attempt.
std::expected<ChatReply, AiError> real_attempt(const Provider::Real& real, std::string_view api_key,
                                               const std::string& body_text, const TextCallback& on_text,
                                               const ChatControls& controls) {
  http::Request request;
  request.method = "POST";
  request.url = real.base_url + "/chat/completions";
  request.headers.push_back({"Authorization", "Bearer " + std::string(api_key), true});
  request.headers.push_back({"Content-Type", "application/json", false});
  request.headers.push_back({"HTTP-Referer", std::string(HOME_PAGE), false});
  request.headers.push_back({"X-Title", "Scrivana", false});
  request.body = body_text;

  // Stop doesn't abandon the wait for the answer's head (the stream is cut as soon as it
  // begins); the engine's shutdown ends everything.
  auto sent = real.client->send(std::move(request), controls.shutdown);
  if (!sent) return std::unexpected(unreachable_error(sent.error()));
  http::Response response = std::move(*sent);
  // Any other status is an error, the rest of the 2xx range included. If its body can't be read,
  // the status alone decides which error it becomes.
  if (response.status() != 200) {
    auto text = response.text(controls.shutdown);
    return std::unexpected(error_from_response(static_cast<std::uint16_t>(response.status()), text ? *text : ""));
  }

  // The stream's own signal: Stop or the shutdown abandons the transfer.
  http::Abort stream_abort = controls.shutdown.child();
  std::optional<ai::StopWatch> watch;
  if (controls.stop.flag) {
    watch.emplace(*controls.stop.flag, [stream_abort] { stream_abort.trigger(); });
  }
  SseReader reader;
  for (;;) {
    // A fresh look at the subscription: any store since it was taken ends the stream.
    if (controls.stop.changed()) break;
    auto piece = response.next(stream_abort);
    if (!piece) {
      // An abort is a normal end, so the text received so far is kept; other transport failures
      // discard it and return an error.
      if (piece.error().aborted) break;
      return std::unexpected(unreachable_error(piece.error()));
    }
    if (piece->kind != http::PieceKind::Data) break;
    if (auto failed = reader.feed(piece->data, on_text)) return std::unexpected(std::move(*failed));
    if (reader.done()) break;
    // Catches a flag that was already up when the subscription was taken, which `changed` doesn't
    // report.
    if (controls.stop.flag && controls.stop.flag->load()) break;
  }
  return reader.finish();
}

}  // namespace

// Bytes after the last newline wait in `buffer_` for the next chunk: "data: [DO" does nothing
// until "NE]" and a newline arrive.
std::optional<AiError> SseReader::feed(std::string_view chunk, const TextCallback& on_text) {
  buffer_.append(chunk);
  std::size_t start = 0;
  std::optional<AiError> failed;
  for (;;) {
    std::size_t nl = buffer_.find('\n', start);
    if (nl == std::string::npos) break;
    // Repaired line by line, not chunk by chunk: a chunk may end inside a multi-byte character,
    // and repairing that half would spoil it. A newline byte never occurs within such a character.
    std::string text = unicode::to_valid_utf8(std::string_view(buffer_).substr(start, nl - start));
    start = nl + 1;
    while (!text.empty() && text.back() == '\r') text.pop_back();
    if (!failed) failed = line(text, on_text);
    if (failed) break;
  }
  // Drops the handled lines in one go, the failing one included.
  buffer_.erase(0, start);
  return failed;
}

std::optional<AiError> SseReader::line(std::string_view line, const TextCallback& on_text) {
  // Blank lines, comments and other fields are skipped. Each data line is parsed on its own, so a
  // JSON value has to fit on one line.
  if (line.size() < 5 || !line.starts_with("data:")) return std::nullopt;
  std::string_view payload = unicode::trim(line.substr(5));
  if (payload == "[DONE]") {
    // Only a mark: `feed` still handles the lines left in the chunk, and its caller asks `done`
    // afterwards.
    done_ = true;
    return std::nullopt;
  }
  auto parsed = jsonio::parse(payload);
  // A payload that isn't JSON is skipped and the stream goes on.
  if (!parsed) return std::nullopt;
  const nlohmann::json& value = *parsed;
  if (value.is_object() && value.contains("error")) {
    const nlohmann::json& error = value["error"];
    std::string detail = "The model stopped with an error.";
    if (error.is_object() && error.contains("message") && error["message"].is_string())
      detail = error["message"].get<std::string>();
    if (error.is_object() && error.contains("code")) {
      // The status has 16 bits, so a code that would be cut to 0, such as 65536, is left to the
      // general error below; 429 passes as it is.
      if (auto code = non_negative_integer(error["code"]); code && *code % 65536 != 0) {
        // Wrapped like the body of a failed response, so an error in mid-stream is classified by
        // the same function as an HTTP status.
        nlohmann::json body = {{"error", {{"message", detail}}}};
        return error_from_response(static_cast<std::uint16_t>(*code % 65536), jsonio::write_compact(body));
      }
    }
    return AiError::make(AiErrorKind::Other, detail);
  }
  // Read before the choices, since a chunk that reports usage may have none. A later cost replaces
  // an earlier one.
  if (const nlohmann::json* cost = at_pointer(value, "/usage/cost"); cost && cost->is_number())
    cost_ = cost->get<double>();
  const nlohmann::json* choice = at_pointer(value, "/choices/0");
  if (!choice || !choice->is_object()) return std::nullopt;
  auto delta_it = choice->find("delta");
  if (delta_it == choice->end() || !delta_it->is_object()) return std::nullopt;
  const nlohmann::json& delta = *delta_it;
  if (auto c = delta.find("content"); c != delta.end() && c->is_string()) {
    const std::string& piece = c->get_ref<const std::string&>();
    if (!piece.empty()) {
      text_ += piece;
      on_text(piece);
    }
  }
  if (auto calls = delta.find("tool_calls"); calls != delta.end() && calls->is_array()) {
    for (const nlohmann::json& element : *calls) {
      std::optional<std::uint64_t> index;
      if (element.is_object() && element.contains("index")) index = non_negative_integer(element["index"]);
      Slot* slot = nullptr;
      // A bounded index: the model's numbers can't make us allocate without limit.
      if (index && *index < 4096) {
        // Index 2 on an empty list makes slots 0 to 2; the blank ones wait for their own
        // fragments. Resizing can move the slots, so `slot` is good for this element only.
        if (slots_.size() <= *index) slots_.resize(*index + 1);
        slot = &slots_[*index];
      } else {
        // Without a usable index the element can't be matched to an earlier one and gets a new
        // slot.
        slot = &slots_.emplace_back();
      }
      if (!element.is_object()) continue;
      // The id is replaced, but name and arguments are appended, because they may come in
      // fragments: "{\"a\"" and then ":1}" under one index give "{\"a\":1}".
      if (auto id = element.find("id"); id != element.end() && id->is_string()) slot->id = id->get<std::string>();
      if (const nlohmann::json* name = at_pointer(element, "/function/name"); name && name->is_string())
        slot->name += name->get_ref<const std::string&>();
      if (const nlohmann::json* args = at_pointer(element, "/function/arguments"); args && args->is_string())
        slot->arguments += args->get_ref<const std::string&>();
    }
  }
  return std::nullopt;
}

// May be called wherever the stream broke off. Arguments aren't checked to be complete JSON, so
// after a Stop they can end in the middle of a value.
ChatReply SseReader::finish() const {
  ChatReply reply;
  reply.text = text_;
  reply.cost = cost_;
  for (std::size_t i = 0; i < slots_.size(); ++i) {
    const Slot& slot = slots_[i];
    // Drops slots that never got a name, such as gaps in the indexes.
    if (slot.name.empty()) continue;
    ChatToolCall call{slot.id, slot.name, slot.arguments};
    // Numbered by slot, not by place in the reply: if slot 0 was dropped, the first call is
    // "call_1".
    if (call.id.empty()) call.id = "call_" + std::to_string(i);
    // A call without arguments gets an empty object, so the text can still be parsed as JSON.
    if (unicode::trim(call.arguments).empty()) call.arguments = "{}";
    reply.tool_calls.push_back(std::move(call));
  }
  return reply;
}

std::expected<ChatReply, AiError> chat(const Provider& provider, std::string_view api_key, const nlohmann::json& body,
                                       const TextCallback& on_text, const ChatControls& controls) {
  if (const Provider::Mock* mock = provider.as_mock()) return mock_chat(*mock, body, on_text, controls);
  const Provider::Real* real = provider.as_real();
  std::string body_text = jsonio::write_compact(body);
  // With waits of 1, 4 and 16 seconds there are at most four attempts; the fourth rate-limit
  // error, at `repeats` 3, is returned.
  for (std::size_t repeats = 0;; ++repeats) {
    auto result = real_attempt(*real, api_key, body_text, on_text, controls);
    if (result || result.error().kind != AiErrorKind::RateLimited || repeats >= RATE_LIMIT_BACKOFF_SECS.size())
      return result;
    if (stop_seen(controls)) return result;
    backoff_sleep(controls, std::chrono::seconds(RATE_LIMIT_BACKOFF_SECS[repeats]));
    // The sleep may have been cut short by Stop or the shutdown; this look keeps that from sending
    // another request, and the caller gets the last rate-limit error.
    if (stop_seen(controls)) return result;
  }
}

}  // namespace provider
