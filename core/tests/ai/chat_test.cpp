/*
 * Checks how a streamed chat reply becomes text pieces, tool calls, a cost or an error, at three
 * levels: the line reader fed by hand, provider::chat over a local HTTP server, and provider::chat
 * with a scripted mock. Bytes are held until a line is complete; text goes to the callback at
 * once, and the rest is gathered for the finished reply. Two signals can end an exchange early and
 * end it differently: the stop flag keeps the text received so far as a success, while the
 * shutdown signal gives an error. Rate limits are repeated through a sleep function that the tests
 * replace, so no test waits out a real back-off.
 */
#include "core/src/ai/chat.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/tests/support/loopback_server.h"

namespace {

using namespace std::chrono_literals;
using provider::AiErrorKind;
using provider::ChatReply;
using provider::ChatToolCall;
using provider::SseReader;
using testing_support::CannedReply;
using testing_support::LoopbackServer;
using testing_support::StreamedReply;

// Records the pieces in the order they were delivered, as copies. The callback holds a pointer to
// this object, so the object must stay in place for as long as the callback is in use.
struct Collected {
  std::vector<std::string> pieces;
  provider::TextCallback callback() {
    return [this](std::string_view p) { pieces.emplace_back(p); };
  }
};

// ---------------------------------------------------------------- the line reader

TEST(SseReader, LinesSplitAcrossChunksAndInsideCharacters) {
  Collected got;
  SseReader r;
  std::string line = "data: {\"choices\":[{\"delta\":{\"content\":\"h\xC3\xA9llo\"}}]}\n";
  // Points between the two bytes C3 and A9, so the second chunk ends with half a character.
  // Decoding chunk by chunk would break it; decoding whole lines doesn't.
  std::size_t mid = line.find("\xC3") + 1;                  // inside the two bytes of the character
  EXPECT_FALSE(r.feed(line.substr(0, 3), got.callback()));  // inside "data:"
  EXPECT_FALSE(r.feed(line.substr(3, mid - 3), got.callback()));
  EXPECT_FALSE(r.feed(line.substr(mid), got.callback()));
  // One piece, not three: nothing is delivered until the newline arrives with the last chunk.
  EXPECT_EQ(got.pieces, (std::vector<std::string>{"h\xC3\xA9llo"}));
}

TEST(SseReader, DoneMarkerForms) {
  struct Case {
    std::string line;
    bool done;
  } cases[] = {{"data: [DONE]\n", true},  {"data:[DONE]\n", true}, {"data: [DONE]  \r\n", true},
               {"data: [done]\n", false}, {": comment\n", false},  {"event: x\n", false},
               {"data:\n", false},        {"data: [DONE]", false}};
  // The marker counts with or without the blank after the colon and with trailing blanks or a CR,
  // but it must be in capitals. The last case has no newline, so that line isn't complete and
  // isn't looked at.
  for (const auto& c : cases) {
    SseReader r;
    Collected got;
    // A false result means no error. Comments, other fields and an empty data line are passed over
    // quietly and don't end the stream.
    EXPECT_FALSE(r.feed(c.line, got.callback()));
    EXPECT_EQ(r.done(), c.done) << c.line;
  }
}

TEST(SseReader, CarriageReturnsAtTheEndAreRemoved) {
  SseReader r;
  Collected got;
  // A doubled CR before the newline mustn't cost the line its content.
  EXPECT_FALSE(r.feed("data: {\"choices\":[{\"delta\":{\"content\":\"a\"}}]}\r\r\n", got.callback()));
  EXPECT_EQ(got.pieces, (std::vector<std::string>{"a"}));
}

TEST(SseReader, ToolCallDeltasByIndex) {
  SseReader r;
  Collected got;
  // Both deltas have index 0, so their parts are joined: "read_" and "file" make the name, and the
  // two halves of the arguments make {"path":1}. The id comes from the first delta; the second
  // brings none.
  EXPECT_FALSE(r.feed(
      "data: {\"choices\":[{\"delta\":{\"tool_calls\":[{\"index\":0,\"id\":\"c0\",\"function\":{\"name\":\"read_\","
      "\"arguments\":\"{\\\"pa\"}}]}}]}\n"
      "data: {\"choices\":[{\"delta\":{\"tool_calls\":[{\"index\":0,\"function\":{\"name\":\"file\","
      "\"arguments\":\"th\\\":1}\"}}]}}]}\n",
      got.callback()));
  EXPECT_EQ(r.finish().tool_calls, (std::vector<ChatToolCall>{{"c0", "read_file", "{\"path\":1}"}}));

  // A first call with index 2 leaves 0 and 1 unused, and they don't show up as empty calls. A
  // missing id is made from the index, here call_2, and missing arguments become an empty object.
  SseReader gap;
  EXPECT_FALSE(gap.feed(
      "data: {\"choices\":[{\"delta\":{\"tool_calls\":[{\"index\":2,\"function\":{\"name\":\"search\"}}]}}]}\n",
      got.callback()));
  EXPECT_EQ(gap.finish().tool_calls, (std::vector<ChatToolCall>{{"call_2", "search", "{}"}}));

  // A delta without an index and one with a negative index still become two separate calls,
  // numbered 0 and 1 in the order they come. Arguments of blanks alone also become {}.
  SseReader no_index;
  EXPECT_FALSE(
      no_index.feed("data: {\"choices\":[{\"delta\":{\"tool_calls\":[{\"function\":{\"name\":\"a\"}},"
                    "{\"index\":-1,\"function\":{\"name\":\"b\",\"arguments\":\"  \"}}]}}]}\n",
                    got.callback()));
  EXPECT_EQ(no_index.finish().tool_calls, (std::vector<ChatToolCall>{{"call_0", "a", "{}"}, {"call_1", "b", "{}"}}));
}

TEST(SseReader, UsageCostWithEmptyChoicesAndLaterReportsWin) {
  SseReader r;
  Collected got;
  EXPECT_FALSE(r.feed("data: {\"choices\":[],\"usage\":{\"cost\":2}}\n", got.callback()));
  // finish can be called in the middle: the reader goes on accepting lines afterwards. The cost is
  // a whole number here and has to be read as a double all the same.
  EXPECT_DOUBLE_EQ(r.finish().cost, 2.0);
  EXPECT_FALSE(r.feed("data: {\"usage\":{\"cost\":0.125}}\n", got.callback()));
  // Replaced, not added up: a sum would be 2.125.
  EXPECT_DOUBLE_EQ(r.finish().cost, 0.125);
}

TEST(SseReader, ErrorObjects) {
  struct Case {
    std::string payload;
    AiErrorKind kind;
    std::string message;
  } cases[] = {
      {R"({"error":{"message":"boom","code":"x"}})", AiErrorKind::Other, "boom"},
      {R"({"error":{"code":500,"message":"down"}})", AiErrorKind::Other, "OpenRouter returned HTTP 500. down"},
      {R"({"error":{"code":429,"message":"slow"}})", AiErrorKind::RateLimited,
       "OpenRouter is rate limiting requests. slow"},
      {R"({"error":{"code":65536}})", AiErrorKind::Other, "The model stopped with an error."},
      {R"({"error":"text"})", AiErrorKind::Other, "The model stopped with an error."},
  };
  // A numeric code is treated as an HTTP status and shapes the text, and 429 also sets the kind. A
  // code that is a string, or too large for a status such as 65536, is ignored. Without a usable
  // message the general text is used.
  for (const auto& c : cases) {
    SseReader r;
    Collected got;
    auto failed = r.feed("data: " + c.payload + "\n", got.callback());
    // Fatal, because the lines below read the error that feed returned.
    ASSERT_TRUE(failed.has_value()) << c.payload;
    EXPECT_EQ(failed->kind, c.kind) << c.payload;
    EXPECT_EQ(failed->message, c.message) << c.payload;
  }
}

TEST(SseReader, InvalidJsonAndUnfinishedLastLineAreIgnored) {
  SseReader r;
  Collected got;
  // The broken first line is skipped without an error. The second is valid JSON but has no
  // newline, so its text is neither delivered nor added by finish.
  EXPECT_FALSE(r.feed("data: {not json\ndata: {\"choices\":[{\"delta\":{\"content\":\"x\"}}]}", got.callback()));
  EXPECT_TRUE(got.pieces.empty());
  EXPECT_EQ(r.finish().text, "");
}

// ---------------------------------------------------------------- over the loopback server

struct Real {
  Real() {
    auto client = http::Client::create({"Scrivana/1.0.2", 20000ms});
    EXPECT_TRUE(client.has_value());
    provider = std::make_unique<provider::Provider>(provider::Provider::real(server.base_url(), *client));
  }
  // Declared before the provider because the constructor takes the address from it. Members are
  // destroyed in reverse, so the provider is gone before its server.
  LoopbackServer server;
  std::unique_ptr<provider::Provider> provider;
  ai::StopFlag stop;
  http::Abort shutdown;
};

// The JSON object keeps its keys sorted, so the text sent is exactly {"model":"m","stream":true},
// and the tests can compare the body byte for byte.
const nlohmann::json BODY = {{"model", "m"}, {"stream", true}};

TEST(ChatOverHttp, StreamWithoutDoneAndTheRequestHeaders) {
  Real t;
  StreamedReply reply;
  // The second data line is cut after "da", so the reader has to join it across two network
  // pieces. No end marker follows: the closing connection ends the reply.
  reply.pieces = {"data: {\"choices\":[{\"delta\":{\"content\":\"Hel\"}}]}\n\nda",
                  "ta: {\"choices\":[{\"delta\":{\"content\":\"lo\"}}]}\n"};
  t.server.stream("/chat/completions", reply);
  Collected got;
  auto result = provider::chat(*t.provider, "sk-1", BODY, got.callback(), {t.stop.subscribe(), t.shutdown, {}});
  ASSERT_TRUE(result.has_value()) << result.error().message;
  EXPECT_EQ(result->text, "Hello");
  EXPECT_EQ(got.pieces, (std::vector<std::string>{"Hel", "lo"}));
  auto seen = t.server.requests();
  // Fatal, since the checks below index the first request.
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "POST");
  EXPECT_EQ(seen[0].body, R"({"model":"m","stream":true})");
  EXPECT_EQ(seen[0].header("Authorization"), std::optional<std::string>("Bearer sk-1"));
  EXPECT_EQ(seen[0].header("X-Title"), std::optional<std::string>("Scrivana"));
  EXPECT_EQ(seen[0].header("Content-Type"), std::optional<std::string>("application/json"));
  EXPECT_TRUE(seen[0].header("HTTP-Referer").has_value());
}

TEST(ChatOverHttp, RateLimitedIsRepeatedThreeTimesWithTheBackOffs) {
  Real t;
  t.server.reply("/chat/completions", CannedReply{429, R"({"error":{"message":"wait"}})"});
  std::vector<std::chrono::milliseconds> slept;
  // Takes the place of the real wait: it notes the length and returns at once, so 21 seconds of
  // back-off take no time here.
  provider::SleepFn sleep = [&](std::chrono::milliseconds d, const http::Abort&) { slept.push_back(d); };
  Collected got;
  auto result = provider::chat(*t.provider, "k", BODY, got.callback(), {t.stop.subscribe(), t.shutdown, sleep});
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().kind, AiErrorKind::RateLimited);
  EXPECT_EQ(slept, (std::vector<std::chrono::milliseconds>{1000ms, 4000ms, 16000ms}));
  // One first attempt and three repeats. After the third back-off fails too, the last error is
  // returned.
  EXPECT_EQ(t.server.requests().size(), 4u);
}

// An error object with code 429 inside a 200 stream is a rate limit too: the same body is
// sent again after each back-off, and the pieces of the failed attempts stay delivered.
TEST(ChatOverHttp, RateLimitInsideTheStreamIsRepeatedLikeA429) {
  Real t;
  StreamedReply reply;
  reply.pieces = {"data: {\"choices\":[{\"delta\":{\"content\":\"Hi\"}}]}\n",
                  "data: {\"error\":{\"code\":429,\"message\":\"slow down\"}}\n"};
  t.server.stream("/chat/completions", reply);
  std::vector<std::chrono::milliseconds> slept;
  provider::SleepFn sleep = [&](std::chrono::milliseconds d, const http::Abort&) { slept.push_back(d); };
  Collected got;
  auto result = provider::chat(*t.provider, "k", BODY, got.callback(), {t.stop.subscribe(), t.shutdown, sleep});
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().kind, AiErrorKind::RateLimited);
  EXPECT_EQ(result.error().message, "OpenRouter is rate limiting requests. slow down");
  EXPECT_EQ(slept, (std::vector<std::chrono::milliseconds>{1000ms, 4000ms, 16000ms}));
  auto seen = t.server.requests();
  ASSERT_EQ(seen.size(), 4u);
  // A repeat must not carry anything over from the failed attempt, such as the partial text.
  for (const auto& r : seen) EXPECT_EQ(r.body, R"({"model":"m","stream":true})");
  // One piece from each of the four attempts. Text already handed to the callback can't be taken
  // back, so a caller sees it again on each repeat.
  EXPECT_EQ(got.pieces, (std::vector<std::string>{"Hi", "Hi", "Hi", "Hi"}));
}

// An error object with another code inside the stream ends the exchange at once.
TEST(ChatOverHttp, OtherErrorObjectsInsideTheStreamAreNotRepeated) {
  Real t;
  StreamedReply reply;
  // The error ends the reading, so the end marker after it can't turn the reply into a success.
  reply.pieces = {"data: {\"error\":{\"code\":502,\"message\":\"upstream\"}}\n", "data: [DONE]\n"};
  t.server.stream("/chat/completions", reply);
  int sleeps = 0;
  provider::SleepFn sleep = [&](std::chrono::milliseconds, const http::Abort&) { ++sleeps; };
  Collected got;
  auto result = provider::chat(*t.provider, "k", BODY, got.callback(), {t.stop.subscribe(), t.shutdown, sleep});
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().message, "OpenRouter returned HTTP 502. upstream");
  EXPECT_EQ(sleeps, 0);
  EXPECT_EQ(t.server.requests().size(), 1u);
}

// Stop ends a rate-limit back-off at once: the sleep is handed a signal that Stop
// triggers, and no further request is sent.
TEST(ChatOverHttp, StopEndsARateLimitBackOff) {
  Real t;
  t.server.reply("/chat/completions", CannedReply{429, R"({"error":{"message":"wait"}})"});
  std::promise<void> sleeping;
  std::atomic<int> sleeps{0};
  std::atomic<bool> woken{false};
  provider::SleepFn sleep = [&](std::chrono::milliseconds, const http::Abort& wake) {
    // Set on the first sleep alone: setting a promise twice throws, and a wrong second back-off
    // should show up in the count below instead.
    if (sleeps++ == 0) sleeping.set_value();
    std::mutex m;
    std::condition_variable cv;
    bool fired = false;
    // Registered before the mutex is taken, so a callback that runs at once can't block on it. The
    // flag keeps a signal that comes before the wait begins.
    std::uint64_t id = wake.on_trigger([&] {
      std::lock_guard lock(m);
      fired = true;
      cv.notify_all();
    });
    {
      std::unique_lock lock(m);
      // The result is true when the signal came and false after 30 seconds. That limit keeps a
      // broken stop from hanging the test.
      woken = cv.wait_for(lock, 30s, [&] { return fired; });
    }
    // The callback refers to the mutex, the condition and the flag on this stack, so it must be
    // taken off before they go out of scope.
    wake.forget(id);
  };
  std::thread stopper([&] {
    // Waits until the back-off has really begun; a stop before the request would test another
    // path.
    sleeping.get_future().wait();
    t.stop.store(true);
  });
  Collected got;
  auto result = provider::chat(*t.provider, "k", BODY, got.callback(), {t.stop.subscribe(), t.shutdown, sleep});
  stopper.join();
  ASSERT_FALSE(result.has_value());
  // There is no text to keep, so a stop during the back-off returns the rate-limit error that led
  // to it.
  EXPECT_EQ(result.error().kind, AiErrorKind::RateLimited);
  EXPECT_TRUE(woken.load());
  EXPECT_EQ(sleeps.load(), 1);
  EXPECT_EQ(t.server.requests().size(), 1u);
  // The sleep was woken although the shutdown signal is untouched, so the signal it gets reacts to
  // the stop flag as well.
  EXPECT_FALSE(t.shutdown.triggered());
}

TEST(ChatOverHttp, OtherStatusesAreNotRepeated) {
  Real t;
  t.server.reply("/chat/completions", CannedReply{500, R"({"error":{"message":"down"}})"});
  int sleeps = 0;
  // Counts calls without waiting. A status of 500 must end the exchange after the first request,
  // so the count stays at zero.
  provider::SleepFn sleep = [&](std::chrono::milliseconds, const http::Abort&) { ++sleeps; };
  Collected got;
  auto result = provider::chat(*t.provider, "k", BODY, got.callback(), {t.stop.subscribe(), t.shutdown, sleep});
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().message, "OpenRouter returned HTTP 500. down");
  EXPECT_EQ(sleeps, 0);
  EXPECT_EQ(t.server.requests().size(), 1u);
}

TEST(ChatOverHttp, AStreamHeldOpenIsAbandonedOnStop) {
  Real t;
  StreamedReply reply;
  reply.pieces = {"data: {\"choices\":[{\"delta\":{\"content\":\"first\"}}]}\n"};
  // The server sends one piece and then keeps the connection open, so nothing but the stop can end
  // the read.
  reply.hold_open = true;
  t.server.stream("/chat/completions", reply);
  Collected got;
  std::atomic<bool> first{false};
  provider::TextCallback cb = [&](std::string_view p) {
    got.pieces.emplace_back(p);
    first = true;
  };
  std::chrono::steady_clock::time_point stopped_at;
  std::thread stopper([&] {
    while (!first) std::this_thread::sleep_for(1ms);
    // Taken just before the stop. The main thread reads it after the join, so the two threads
    // don't touch it at the same time.
    stopped_at = std::chrono::steady_clock::now();
    t.stop.store(true);
  });
  auto result = provider::chat(*t.provider, "k", BODY, cb, {t.stop.subscribe(), t.shutdown, {}});
  // Taken before the join, so the time the helper thread needs to end isn't counted in the 100 ms.
  auto ended = std::chrono::steady_clock::now();
  stopper.join();
  // A stopped stream counts as a success with the text received so far.
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->text, "first");
  EXPECT_LT(ended - stopped_at, 100ms);
  // The client has to close the connection too; returning early while the transfer ran on would
  // fail here.
  EXPECT_TRUE(t.server.wait_client_left(2s));
}

TEST(ChatOverHttp, ShutdownEndsTheWaitForTheHead) {
  Real t;
  // The server takes the request but holds back the status line and headers, so the client waits
  // at a point where no byte has arrived.
  t.server.hold_head("/chat/completions");
  t.server.reply("/chat/completions", CannedReply{200, "data: [DONE]\n", "text/event-stream"});
  std::thread killer([&] {
    std::this_thread::sleep_for(50ms);
    t.shutdown.trigger();
  });
  Collected got;
  auto result = provider::chat(*t.provider, "k", BODY, got.callback(), {t.stop.subscribe(), t.shutdown, {}});
  killer.join();
  ASSERT_FALSE(result.has_value());
  // With no head received there is no partial reply to keep, so the shutdown is reported as an
  // unreachable service.
  EXPECT_EQ(result.error().kind, AiErrorKind::Unreachable);
  // Releases the held answer, so the server isn't left with a waiting request when the test ends.
  t.server.open_gate();
}

// ---------------------------------------------------------------- the mock

TEST(ChatMock, PiecesEndAtBlanksAndTheScriptRunsOut) {
  // Three scripted answers for four calls. The third has a status and no text, which the mock
  // turns into an error, even for 200.
  auto script = mock::MockScript::from_json_text(R"({"responses":[{"text":"one two three"},{"text":"word "},)"
                                                 R"({"status":200}]})");
  ASSERT_TRUE(script.has_value());
  auto p = provider::Provider::mock(*script);
  ai::StopFlag stop;
  http::Abort shutdown;
  provider::ChatControls controls{stop.subscribe(), shutdown, {}};
  Collected a, b, c, d;
  auto r1 = provider::chat(p, "mock", BODY, a.callback(), controls);
  EXPECT_EQ(a.pieces, (std::vector<std::string>{"one ", "two ", "three"}));
  auto r2 = provider::chat(p, "mock", BODY, b.callback(), controls);
  // The text ends with a blank, and no empty piece follows it.
  EXPECT_EQ(b.pieces, (std::vector<std::string>{"word "}));
  auto r3 = provider::chat(p, "mock", BODY, c.callback(), controls);
  ASSERT_FALSE(r3.has_value());
  EXPECT_EQ(r3.error().message, "OpenRouter returned HTTP 200. mock error");
  auto r4 = provider::chat(p, "mock", BODY, d.callback(), controls);
  // A script that has run out still answers with a fixed text, so a test that asks once too often
  // gets a readable reply and not a hang.
  ASSERT_TRUE(r4.has_value());
  EXPECT_EQ(r4->text, "(The mock script has no more responses.)");
  // The call after the end of the script is logged too, so the log counts requests and not used
  // answers.
  EXPECT_EQ(p.mock_requests().size(), 4u);
}

}  // namespace
