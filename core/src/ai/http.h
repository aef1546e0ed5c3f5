// The HTTPS transport of the AI provider, on libcurl.
//
// One `Client` per provider. A thread of the client's own drives one curl multi handle, so
// every request of the provider shares one connection pool (HTTP/2 streams multiplex on one
// connection) while callers on any thread only hand requests over and wait for what comes
// back. libcurl 7.88 doesn't support sharing a connection cache between threads that each
// run their own easy handle, which is why no caller ever touches a curl handle.
//
// A request waits for the answer's head (the final status and headers). The body then
// arrives through the `Response` piece by piece, as the network delivers it; while nobody
// takes it, at most about a megabyte is held and the transfer pauses. Dropping a `Response`
// abandons its transfer. An `Abort` triggered on any thread ends a wait at once and
// abandons the transfer it was waiting for.
//
// What goes over the wire: the user agent of the options, TLS 1.2 or newer with the
// system's certificates (Schannel and the Windows certificate store on Windows, OpenSSL and
// the system's bundle elsewhere), HTTP/2 where the server offers it, a connect time-out
// and no other time-out, no retries, no redirects followed. Only http and https are
// spoken, and plain http only to this computer's loopback addresses, so a mistyped or
// planted base address can't send a key in clear text. libcurl's verbose output stays
// off: no header, and so no key, is ever printed.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace http {

// A failure of the transport, in the client's own words.
struct TransportError {
  std::string text;
  bool aborted = false;  // ended by an `Abort`, not by the network
};

// A stop signal that any thread may trigger; copies share it. Once triggered it stays so.
class Abort {
 public:
  Abort();
  // A signal that never triggers (the default of every wait).
  [[nodiscard]] static const Abort& never();

  // A new signal that triggers together with this one, and can also be triggered alone.
  [[nodiscard]] Abort child() const;

  void trigger() const;
  [[nodiscard]] bool triggered() const noexcept;

  // For waits: `wake` runs once when the signal triggers, at once when it already has. The
  // returned id takes it back; `forget` returns only after a `wake` that is running ended.
  // `wake` must not call into this signal.
  [[nodiscard]] std::uint64_t on_trigger(std::function<void()> wake) const;
  void forget(std::uint64_t id) const;

  struct State;

 private:
  explicit Abort(std::shared_ptr<State> state);
  std::shared_ptr<State> state_;
};

struct Header {
  std::string name;
  std::string value;
  bool sensitive = false;  // a credential: wiped from the transport's memory after use
};

struct Request {
  std::string method = "GET";
  std::string url;
  std::vector<Header> headers;
  std::string body;
};

struct ClientOptions {
  std::string user_agent;
  std::chrono::milliseconds connect_timeout{20000};
};

// The most a whole body read may hold.
inline constexpr std::size_t MAX_BODY_BYTES = std::size_t{64} << 20;

enum class PieceKind { Data, End, Aborted };

struct BodyPiece {
  PieceKind kind = PieceKind::End;
  std::string data;  // Data: every byte that arrived since the last piece
};

namespace detail {
class Core;
struct Transfer;
}  // namespace detail

// The answer to one request: its head, and its body as it streams in.
class Response {
 public:
  Response(Response&& other) noexcept;
  Response& operator=(Response&& other) noexcept;
  Response(const Response&) = delete;
  Response& operator=(const Response&) = delete;
  ~Response();

  [[nodiscard]] int status() const noexcept { return status_; }
  // The Content-Type header's value, empty when there is none.
  [[nodiscard]] const std::string& content_type() const noexcept { return content_type_; }

  // Waits for the next piece of the body: the bytes that arrived, the end of the body, or
  // the abort. After an abort the transfer is abandoned and every later call says Aborted.
  [[nodiscard]] std::expected<BodyPiece, TransportError> next(const Abort& abort = Abort::never());
  // The rest of the body, at most `max_bytes` of it (a longer one is an error).
  [[nodiscard]] std::expected<std::string, TransportError> read_all(const Abort& abort = Abort::never(),
                                                                    std::size_t max_bytes = MAX_BODY_BYTES);
  // The rest of the body as text, decoded by the charset the answer declares.
  [[nodiscard]] std::expected<std::string, TransportError> text(const Abort& abort = Abort::never(),
                                                                std::size_t max_bytes = MAX_BODY_BYTES);

 private:
  friend class Client;
  Response(std::shared_ptr<detail::Core> core, std::shared_ptr<detail::Transfer> transfer, int status,
           std::string content_type);
  void abandon() noexcept;

  std::shared_ptr<detail::Core> core_;
  std::shared_ptr<detail::Transfer> transfer_;
  int status_ = 0;
  std::string content_type_;
  bool finished_ = false;  // the end, an error or an abort was seen
};

class Client {
 public:
  [[nodiscard]] static std::expected<std::shared_ptr<Client>, TransportError> create(ClientOptions options);
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // Sends the request and waits for the answer's head. Safe to call from any thread, from
  // several at once.
  [[nodiscard]] std::expected<Response, TransportError> send(Request request, const Abort& abort = Abort::never());

 private:
  explicit Client(std::shared_ptr<detail::Core> core);
  std::shared_ptr<detail::Core> core_;
};

// Whether a URL's host is this computer: "localhost", 127.0.0.0/8 or ::1 (also written as
// an IPv4-mapped address). Takes the host as libcurl's URL parser gives it.
[[nodiscard]] bool is_loopback_host(std::string_view host);

// Checks an address before anything is sent: http or https only, and plain http only to a
// loopback host. None when it may be used, else why not.
[[nodiscard]] std::optional<std::string> refuse_url(std::string_view url);

// Bytes of a body decoded as text by the charset parameter of a Content-Type value: UTF-8
// when none is given or the label is unknown, windows-1252 for the Latin-1 and ASCII labels,
// UTF-16 for its labels; a byte-order mark decides over the label and is dropped. Invalid
// sequences become U+FFFD.
[[nodiscard]] std::string decode_text(std::string_view bytes, std::string_view content_type);

// The TLS library libcurl was built with ("Schannel", "OpenSSL/3.0.x"), empty without one.
[[nodiscard]] std::string tls_backend();
// Whether libcurl was built with HTTP/2.
[[nodiscard]] bool has_http2();

}  // namespace http
