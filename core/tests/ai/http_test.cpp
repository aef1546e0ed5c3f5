/*
 * Runs the HTTP client against a server on the loopback interface and checks the helpers beside
 * it: URL policy, charset decoding and abort signals. A client test usually registers replies by
 * path, builds a client, sends a request, reads the answer through text, next or read_all, and
 * then looks at what the server recorded. Replies must be registered before the request that asks
 * for them. Streaming and abort tests add a second line of control: a gate that releases held
 * output on the server, and a signal that ends a blocked call on the client.
 */
#include "core/src/ai/http.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/tests/support/loopback_server.h"

namespace {

using namespace std::chrono_literals;
using testing_support::CannedReply;
using testing_support::LoopbackServer;
using testing_support::StreamedReply;

// A wait that would otherwise hang the suite; not a timing check.
constexpr auto HANG_GUARD = 20s;

// Returns null after recording a non-fatal failure, because the fatal gtest macros can't be used
// in a function that returns a value. Callers therefore check the pointer with ASSERT_TRUE before
// they use it. The agent string given here is the one the User-Agent check further down expects.
std::shared_ptr<http::Client> make_client() {
  auto client = http::Client::create(http::ClientOptions{"Scrivana/1.0.2", 20000ms});
  EXPECT_TRUE(client.has_value()) << (client ? "" : client.error().text);
  return client ? *client : nullptr;
}

http::Request get(std::string url, std::vector<http::Header> headers = {}) {
  return http::Request{"GET", std::move(url), std::move(headers), ""};
}

TEST(HttpAddresses, LoopbackHostsAreThisComputerOnly) {
  struct Case {
    const char* host;
    bool loopback;
  } cases[] = {
      {"localhost", true},
      {"LocalHost", true},
      {"127.0.0.1", true},
      {"127.255.255.254", true},
      {"127.1.2.3", true},
      {"[::1]", true},
      {"[0:0:0:0:0:0:0:1]", true},
      {"[::ffff:127.0.0.1]", true},
      {"[::1%25lo]", true},
      {"128.0.0.1", false},
      {"10.0.0.1", false},
      {"0.0.0.0", false},
      {"[::]", false},
      {"[::2]", false},
      {"[::ffff:10.0.0.1]", false},
      {"localhost.example.com", false},
      {"127.0.0.1.example.com", false},
      {"127.0.0.256", false},
      {"127.0.0", false},
      {"", false},
      {"openrouter.ai", false},
  };
  for (const auto& c : cases) EXPECT_EQ(http::is_loopback_host(c.host), c.loopback) << c.host;
}

TEST(HttpAddresses, PlainHttpOnlyToLoopbackAndNoOtherSchemes) {
  // These must pass: https to a remote host on a default or explicit port, and http to loopback.
  // Scheme and host are matched without regard to case, and a user:pw@ part must not be taken for
  // the host. The short form 127.1 is accepted here although is_loopback_host rejects 127.0.0, so
  // the two functions don't treat shortened addresses alike.
  for (const char* ok :
       {"https://openrouter.ai/api/v1/models", "http://127.0.0.1:8080/x", "http://localhost/x", "http://[::1]:9/x",
        "HTTP://LOCALHOST/x", "http://user:pw@127.0.0.1/x", "http://127.1/x", "https://example.com:8443/api/v1"}) {
    EXPECT_FALSE(http::refuse_url(ok).has_value()) << ok << ": " << http::refuse_url(ok).value_or("");
  }
  // An empty optional means the URL may be used; a value is the reason for the refusal. The full
  // sentence is compared, so a change of wording has to be made here as well.
  auto clear = http::refuse_url("http://example.com/api/v1/key");
  ASSERT_TRUE(clear.has_value());
  EXPECT_EQ(*clear,
            "plain http:// is only used for this computer (localhost, 127.0.0.0/8, ::1); example.com needs an "
            "https:// address, so nothing was sent");
  for (const char* bad : {"http://127.0.0.1.example.com/", "http://10.0.0.1/x", "ftp://127.0.0.1/x",
                          "file:///etc/passwd", "openrouter.ai/api/v1", "", "https://"}) {
    EXPECT_TRUE(http::refuse_url(bad).has_value()) << bad;
  }
  EXPECT_EQ(http::refuse_url("file:///etc/passwd").value_or(""),
            "the address must begin with https:// (it begins with file://)");
}

TEST(HttpText, DecodesByTheDeclaredCharset) {
  struct Case {
    // A std::string because several rows contain zero bytes. Those rows pass an explicit length,
    // since building from a plain literal would stop at the first zero.
    std::string bytes;
    const char* content_type;
    std::string text;
  } cases[] = {
      {"caf\xC3\xA9", "application/json", "caf\xC3\xA9"},
      {"caf\xC3\xA9", "", "caf\xC3\xA9"},
      {"caf\xE9", "application/json; charset=ISO-8859-1", "caf\xC3\xA9"},
      {"caf\xE9 \x80", "text/plain;charset=\"windows-1252\"", "caf\xC3\xA9 \xE2\x82\xAC"},
      {"caf\xE9", "text/plain; Charset=US-ASCII", "caf\xC3\xA9"},
      {"caf\xE9", "text/plain; charset=utf-8", "caf\xEF\xBF\xBD"},
      {"caf\xE9", "text/plain; charset=klingon", "caf\xEF\xBF\xBD"},
      {std::string("h\0i\0", 4), "text/plain; charset=utf-16le", "hi"},
      {std::string("\0h\0i", 4), "text/plain; charset=UTF-16BE", "hi"},
      {std::string("\xFF\xFEh\0", 4), "text/plain; charset=iso-8859-1", "h"},
      {"\xEF\xBB\xBF{}", "application/json; charset=iso-8859-1", "{}"},
      {std::string("=\xD8\x00\xDE", 4), "text/plain; charset=utf-16le", "\xF0\x9F\x98\x80"},
      {std::string("\x00\xD8x", 3), "text/plain; charset=utf-16le", "\xEF\xBF\xBD\xEF\xBF\xBD"},
  };
  // Expected text is UTF-8. A byte order mark wins over the declared charset: FF FE followed by
  // UTF-16 gives "h" although the header says iso-8859-1. An unknown or absent charset is read as
  // UTF-8, and a byte that doesn't fit becomes U+FFFD (EF BF BD). In UTF-16LE the units D83D DE00
  // join into one character, U+1F600, while a lone D800 and a leftover odd byte give one U+FFFD
  // apiece.
  for (const auto& c : cases) EXPECT_EQ(http::decode_text(c.bytes, c.content_type), c.text) << c.content_type;
}

TEST(HttpTransport, TheBuildHasTlsAndHttp2) {
  // The library differs by platform, so the expected name does too. It is searched for within the
  // string, which leaves room for further text such as a version.
  std::string backend = http::tls_backend();
#ifdef _WIN32
  EXPECT_NE(backend.find("Schannel"), std::string::npos) << backend;
#else
  EXPECT_NE(backend.find("OpenSSL"), std::string::npos) << backend;
#endif
  EXPECT_TRUE(http::has_http2());
}

TEST(HttpClient, GetsStatusHeadersAndBody) {
  LoopbackServer server;
  server.reply("/ok", CannedReply{200, R"({"x":1})", "application/json; charset=utf-8"});
  server.reply("/missing", CannedReply{404, "not here", "text/plain"});
  server.reply("/moved", CannedReply{302, "elsewhere", "text/plain", {{"Location", "https://example.com/"}}});
  auto client = make_client();
  ASSERT_TRUE(client);

  // The outer result tells whether an answer arrived at all; what the server thought of the
  // request is in status().
  auto ok = client->send(get(server.base_url() + "/ok", {{"Authorization", "Bearer sk-secret", true}}));
  ASSERT_TRUE(ok.has_value()) << ok.error().text;
  EXPECT_EQ(ok->status(), 200);
  EXPECT_EQ(ok->content_type(), "application/json; charset=utf-8");
  auto body = ok->text();
  ASSERT_TRUE(body.has_value());
  EXPECT_EQ(*body, R"({"x":1})");

  // A 404 still counts as a successful send. Callers that care about HTTP errors must look at the
  // status themselves, and the error body stays readable.
  auto missing = client->send(get(server.base_url() + "/missing"));
  ASSERT_TRUE(missing.has_value());
  EXPECT_EQ(missing->status(), 404);
  EXPECT_EQ(missing->text().value_or(""), "not here");

  // Redirects are answers like any other, never followed.
  auto moved = client->send(get(server.base_url() + "/moved"));
  ASSERT_TRUE(moved.has_value());
  EXPECT_EQ(moved->status(), 302);
  EXPECT_EQ(moved->text().value_or(""), "elsewhere");

  // The sends above ran one after another, so the log has a fixed order and can be indexed.
  auto seen = server.requests();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].method, "GET");
  EXPECT_EQ(seen[0].path, "/ok");
  EXPECT_EQ(seen[0].header("User-Agent"), "Scrivana/1.0.2");
  EXPECT_EQ(seen[0].header("Authorization"), "Bearer sk-secret");
  // Headers belong to one request: the Authorization value sent to /ok must not stick to the
  // client and reappear on the next call.
  EXPECT_FALSE(seen[1].header("Authorization").has_value());
  EXPECT_EQ(seen.size(), 3u);  // the redirect's target was never asked
}

TEST(HttpClient, PostsTheBodyWithoutWaitingForContinue) {
  LoopbackServer server;
  server.reply("/chat", CannedReply{200, "{}", "application/json"});
  auto client = make_client();
  ASSERT_TRUE(client);
  // 2 << 20 is 2,097,152 bytes. HTTP clients commonly add an Expect: 100-continue header to
  // uploads of such a size and then pause for the server's go-ahead, which the last check of this
  // test rules out.
  std::string big(2 << 20, 'x');
  auto answer =
      client->send(http::Request{"POST", server.base_url() + "/chat", {{"Content-Type", "application/json"}}, big});
  ASSERT_TRUE(answer.has_value()) << answer.error().text;
  EXPECT_EQ(answer->status(), 200);
  auto seen = server.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "POST");
  // The length is compared first, so a cut-off upload shows up as two readable numbers.
  EXPECT_EQ(seen[0].body.size(), big.size());
  EXPECT_EQ(seen[0].body, big);
  EXPECT_EQ(seen[0].header("Content-Type"), "application/json");
  EXPECT_FALSE(seen[0].header("Expect").has_value());
}

TEST(HttpClient, RefusesPlainHttpElsewhereBeforeSendingAnything) {
  auto client = make_client();
  ASSERT_TRUE(client);
  // 192.0.2.0/24 is reserved for documentation: nothing answers there, and nothing is tried.
  auto answer = client->send(get("http://192.0.2.7/api/v1/key", {{"Authorization", "Bearer sk-secret", true}}));
  ASSERT_FALSE(answer.has_value());
  // A refusal is an ordinary error. The aborted flag is kept for calls ended by a signal, so
  // callers can tell a user's stop from a failure.
  EXPECT_FALSE(answer.error().aborted);
  EXPECT_NE(answer.error().text.find("192.0.2.7 needs an https:// address"), std::string::npos);
}

TEST(HttpClient, AFailedConnectionIsATransportError) {
  int port = 0;
  {
    // Lives just long enough to obtain a port number. Once the block ends the server is gone, and
    // connecting to that port should fail.
    LoopbackServer gone;
    port = gone.port();
  }
  auto client = make_client();
  ASSERT_TRUE(client);
  auto answer = client->send(get("http://127.0.0.1:" + std::to_string(port) + "/x"));
  ASSERT_FALSE(answer.has_value());
  EXPECT_FALSE(answer.error().aborted);
  EXPECT_FALSE(answer.error().text.empty());
}

TEST(HttpClient, BodyPiecesArriveBeforeTheBodyEnds) {
  LoopbackServer server;
  server.stream("/events", StreamedReply{200, "text/event-stream", {"data: one\n\n", "data: two\n\n"}, 1, false});
  auto client = make_client();
  ASSERT_TRUE(client);
  auto answer = client->send(get(server.base_url() + "/events"));
  ASSERT_TRUE(answer.has_value()) << answer.error().text;
  EXPECT_EQ(answer->content_type(), "text/event-stream");
  // The second piece is held back by the server until the gate opens, so the first one
  // can only come from a body that is still streaming.
  auto first = answer->next();
  ASSERT_TRUE(first.has_value());
  // The kind is asserted before the data is read, because an End or Aborted piece also arrives as
  // a value.
  ASSERT_EQ(first->kind, http::PieceKind::Data);
  EXPECT_EQ(first->data, "data: one\n\n");
  // Must come after the first piece has been checked. Opened any earlier, a client that buffers
  // the whole body before handing it out would pass as well.
  server.open_gate();
  // read_all continues from where next stopped: it returns the second piece alone, not the whole
  // body again.
  auto rest = answer->read_all();
  ASSERT_TRUE(rest.has_value()) << rest.error().text;
  EXPECT_EQ(*rest, "data: two\n\n");
  // Asking again after the end is allowed and gives End, not an error.
  auto after = answer->next();
  ASSERT_TRUE(after.has_value());
  EXPECT_EQ(after->kind, http::PieceKind::End);
}

TEST(HttpClient, ABodyThatNeverEndsIsAbandonedOnAbort) {
  LoopbackServer server;
  // The largest std::size_t takes the place of the 1 in the previous test, so the first piece
  // comes without the gate being opened.
  server.stream("/forever",
                StreamedReply{200, "text/event-stream", {"data: start\n\n"}, static_cast<std::size_t>(-1), true});
  auto client = make_client();
  ASSERT_TRUE(client);
  http::Abort stop;
  auto answer = client->send(get(server.base_url() + "/forever"), stop);
  ASSERT_TRUE(answer.has_value()) << answer.error().text;
  auto first = answer->next(stop);
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->data, "data: start\n\n");

  // next blocks, so it runs on another thread. The lambda borrows answer and stop; the future is
  // declared after both and a std::async future waits in its destructor, so the borrowed objects
  // outlive the call even when an assertion leaves the test early.
  auto waiting = std::async(std::launch::async, [&] { return answer->next(stop); });
  EXPECT_EQ(waiting.wait_for(200ms), std::future_status::timeout);  // nothing more comes by itself
  stop.trigger();
  ASSERT_EQ(waiting.wait_for(HANG_GUARD), std::future_status::ready);
  auto piece = waiting.get();
  // An abort while reading the body arrives as a piece of kind Aborted, not as an error. An abort
  // before the head has come is reported differently, as AbortEndsTheWaitForTheHead shows.
  ASSERT_TRUE(piece.has_value());
  EXPECT_EQ(piece->kind, http::PieceKind::Aborted);
  // Returning to the caller isn't enough: the connection has to be given up too, which the server
  // notices as the client leaving.
  EXPECT_TRUE(server.wait_client_left(HANG_GUARD));
  // No signal is passed this time. The response itself remembers that it was aborted and doesn't
  // go back to waiting.
  auto again = answer->next();
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(again->kind, http::PieceKind::Aborted);
}

TEST(HttpClient, DroppingTheResponseClosesTheTransfer) {
  LoopbackServer server;
  server.stream("/forever",
                StreamedReply{200, "text/event-stream", {"data: start\n\n"}, static_cast<std::size_t>(-1), true});
  auto client = make_client();
  ASSERT_TRUE(client);
  {
    // The body is left unread on purpose; the end of this block destroys the response while its
    // transfer is still running.
    auto answer = client->send(get(server.base_url() + "/forever"));
    ASSERT_TRUE(answer.has_value());
  }
  // The client is still alive here, so the closing must come from the response's destruction and
  // not from the client's.
  EXPECT_TRUE(server.wait_client_left(HANG_GUARD));
}

TEST(HttpClient, AbortEndsTheWaitForTheHead) {
  LoopbackServer server;
  server.reply("/slow", CannedReply{200, "late", "text/plain"});
  server.hold_head("/slow");
  auto client = make_client();
  ASSERT_TRUE(client);
  http::Abort stop;
  auto sending = std::async(std::launch::async, [&] { return client->send(get(server.base_url() + "/slow"), stop); });
  // send returns once the head is there, and the head is held, so it must still be blocked.
  EXPECT_EQ(sending.wait_for(200ms), std::future_status::timeout);
  stop.trigger();
  ASSERT_EQ(sending.wait_for(HANG_GUARD), std::future_status::ready);
  auto answer = sending.get();
  // Without a head there is no response to carry an Aborted piece, so the abort comes back as an
  // error with aborted set.
  ASSERT_FALSE(answer.has_value());
  EXPECT_TRUE(answer.error().aborted);
  // Releases the held reply, so the failure of the next send is owed to its signal and not to a
  // server that keeps silent.
  server.open_gate();

  // A signal triggered before the call stops it at once.
  http::Abort already;
  already.trigger();
  auto none = client->send(get(server.base_url() + "/slow"), already);
  ASSERT_FALSE(none.has_value());
  EXPECT_TRUE(none.error().aborted);
}

// The parent's wake may end up holding the last reference to a child (its owner let go
// while the wake ran); the child then goes away on the thread that fires the parent, which
// must not wait for the parent's own lock.
TEST(HttpAbort, AChildReleasedWhileItsParentFiresDoesNotDeadlock) {
  http::Abort parent;
  // The optional lets the callback destroy the child in place, while the shared pointer keeps the
  // slot itself around for the check at the end.
  auto child = std::make_shared<std::optional<http::Abort>>(parent.child());
  // The child's wake drops the only outside copy of the child, as an owner on another
  // thread might at that moment.
  (void)(*child)->on_trigger([child] { child->reset(); });
  std::promise<void> done;
  auto fired = done.get_future();
  // The thread triggers its own copy of parent. The later check on the original holds because
  // copies of an Abort share one state.
  std::thread firing([parent, &done] {
    parent.trigger();
    done.set_value();
  });
  // Waits on the future first, since joining a deadlocked thread would hang the suite. The detach
  // is needed because FAIL returns from the test, and destroying a joinable std::thread ends the
  // process.
  if (fired.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
    firing.detach();  // deadlocked: leave it, the failure says why
    FAIL() << "triggering the parent deadlocked";
  }
  firing.join();
  EXPECT_TRUE(parent.triggered());
  EXPECT_FALSE(child->has_value());
}

TEST(HttpAbort, AChildTriggersWithItsParentButNotTheOtherWay) {
  http::Abort parent;
  http::Abort child = parent.child();
  http::Abort sibling = parent.child();
  EXPECT_FALSE(child.triggered());
  // Triggering one child reaches neither the parent nor the other child.
  sibling.trigger();
  EXPECT_TRUE(sibling.triggered());
  EXPECT_FALSE(parent.triggered());
  EXPECT_FALSE(child.triggered());
  int woken = 0;
  std::uint64_t id = child.on_trigger([&] { ++woken; });
  parent.trigger();
  EXPECT_TRUE(child.triggered());
  EXPECT_EQ(woken, 1);
  // The callback has already run by now; forgetting its id must neither fail nor change the count.
  child.forget(id);
  // Waiting on a triggered signal wakes at once; never() never triggers.
  (void)child.on_trigger([&] { ++woken; });
  // The second callback ran inside on_trigger itself: one wake from the parent plus this one makes
  // 2. Code that registers a callback must therefore be ready for it to run before the call
  // returns.
  EXPECT_EQ(woken, 2);
  http::Abort::never().trigger();
  EXPECT_FALSE(http::Abort::never().triggered());
  // A child made from a signal that has already fired starts out triggered, so late work under a
  // cancelled parent doesn't begin.
  http::Abort late = parent.child();
  EXPECT_TRUE(late.triggered());
}

TEST(HttpClient, ALongBodyArrivesWholeWhenTheReaderIsSlow) {
  LoopbackServer server;
  std::string big;
  // 6u << 20 is 6,291,456 bytes. The running number makes lines differ, so a lost, repeated or
  // swapped stretch changes the text, which a body of one repeated letter would hide.
  for (int i = 0; big.size() < (6u << 20); ++i) big += "line " + std::to_string(i) + "\n";
  // Not a text type: the test server would spend seconds compressing it.
  server.reply("/big", CannedReply{200, big, "application/octet-stream"});
  auto client = make_client();
  ASSERT_TRUE(client);
  auto answer = client->send(get(server.base_url() + "/big"));
  ASSERT_TRUE(answer.has_value());
  // Give the transfer time to fill the transport's buffer and pause.
  std::this_thread::sleep_for(300ms);
  auto body = answer->read_all();
  ASSERT_TRUE(body.has_value()) << body.error().text;
  EXPECT_EQ(body->size(), big.size());
  // Compared inside EXPECT_TRUE, because EXPECT_EQ would print both bodies of several megabytes on
  // failure.
  EXPECT_TRUE(*body == big);
}

TEST(HttpClient, AWholeBodyReadHasALimit) {
  LoopbackServer server;
  server.reply("/twenty", CannedReply{200, std::string(20, 'a'), "text/plain"});
  auto client = make_client();
  ASSERT_TRUE(client);
  auto answer = client->send(get(server.base_url() + "/twenty"));
  ASSERT_TRUE(answer.has_value());
  // The limit of 10 is below the 20 bytes sent. The outcome is an error, not the first 10 bytes,
  // so a caller can't mistake a cut body for a whole one.
  auto body = answer->read_all(http::Abort::never(), 10);
  ASSERT_FALSE(body.has_value());
  EXPECT_EQ(body.error().text, "the answer is larger than 10 bytes");
}

TEST(HttpClient, OneClientServesManyThreadsAndReusesItsConnections) {
  LoopbackServer server;
  for (int i = 0; i < 8; ++i)
    server.reply("/r" + std::to_string(i), CannedReply{200, "body " + std::to_string(i), "text/plain"});
  auto client = make_client();
  ASSERT_TRUE(client);

  auto first = client->send(get(server.base_url() + "/r0"));
  ASSERT_TRUE(first.has_value());
  // Reading the body to its end matters: the connection is free for the next request once this
  // transfer has finished.
  EXPECT_EQ(first->text().value_or(""), "body 0");
  auto second = client->send(get(server.base_url() + "/r1"));
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(second->text().value_or(""), "body 1");
  auto seen = server.requests();
  ASSERT_EQ(seen.size(), 2u);
  // remote_port is the client's end of the connection, so equal ports mean both requests travelled
  // over the same one.
  EXPECT_EQ(seen[0].remote_port, seen[1].remote_port) << "the second request should reuse the first connection";

  std::atomic<int> good{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    // t is copied because the loop goes on changing it; everything else is borrowed and stays
    // valid until the joins below.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 10; ++i) {
        // Spreads the paths so that threads ask for different ones at the same time: thread 7 in
        // round 3 gets (7 + 3) % 8 = 2 and must see "body 2". A body delivered to the wrong thread
        // lowers the count, which is 8 * 10 = 80 when nothing went wrong.
        int n = (t + i) % 8;
        auto answer = client->send(get(server.base_url() + "/r" + std::to_string(n)));
        if (answer && answer->status() == 200 && answer->text().value_or("") == "body " + std::to_string(n)) ++good;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(good.load(), 80);
}

TEST(HttpClient, NothingAboutARequestIsPrinted) {
  LoopbackServer server;
  server.reply("/key", CannedReply{200, "{}", "application/json"});
  auto client = make_client();
  ASSERT_TRUE(client);
  // Capturing starts before the send and stops after the inner block, so output written while the
  // response is being destroyed is examined too.
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  {
    auto answer = client->send(get(server.base_url() + "/key", {{"Authorization", "Bearer sk-very-secret", true}}));
    ASSERT_TRUE(answer.has_value());
    (void)answer->read_all();
  }
  std::string err = testing::internal::GetCapturedStderr();
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(err.find("sk-very-secret"), std::string::npos);
  EXPECT_EQ(out.find("sk-very-secret"), std::string::npos);
  EXPECT_EQ(err.find("Authorization"), std::string::npos);
}

#ifndef _WIN32
TEST(HttpClient, AServerCertificateThatTheSystemDoesntTrustIsRefused) {  // native: OpenSSL test server
  LoopbackServer server(LoopbackServer::Tls::SelfSigned);
  server.reply("/key", CannedReply{200, "{}", "application/json"});
  auto client = make_client();
  ASSERT_TRUE(client);
  auto answer = client->send(get(server.base_url() + "/key", {{"Authorization", "Bearer sk-secret", true}}));
  ASSERT_FALSE(answer.has_value());
  EXPECT_FALSE(answer.error().aborted);
  EXPECT_NE(answer.error().text.find("certificate"), std::string::npos) << answer.error().text;
  // The handshake fails before the request goes out, so the server never sees the path or the
  // Authorization header.
  EXPECT_TRUE(server.requests().empty());
}
#endif

TEST(HttpClient, HttpsToAServerWithoutTlsFailsInTheHandshake) {
  LoopbackServer server;  // plain HTTP
  server.reply("/key", CannedReply{200, "{}", "application/json"});
  auto client = make_client();
  ASSERT_TRUE(client);
  // Built by hand because the server speaks plain HTTP and the test needs an https address for it.
  auto answer = client->send(get("https://127.0.0.1:" + std::to_string(server.port()) + "/key"));
  ASSERT_FALSE(answer.has_value());
  EXPECT_FALSE(answer.error().aborted);
  EXPECT_FALSE(answer.error().text.empty());
  // The client's opening TLS bytes must not be recorded as a request.
  EXPECT_TRUE(server.requests().empty());
}

}  // namespace
