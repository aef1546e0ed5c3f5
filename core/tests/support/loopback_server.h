// An HTTP server on 127.0.0.1 for the transport and provider tests, on both targets. It
// answers from canned replies, streams bodies piece by piece, can hold a body or a head back,
// and records what it was sent. cpp-httplib stays inside loopback_server.cpp.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace testing_support {

struct SeenRequest {
  std::string method;
  std::string path;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
  int remote_port = 0;

  // The first header of that name (any case), none when it wasn't sent.
  [[nodiscard]] std::optional<std::string> header(std::string_view name) const;
};

struct CannedReply {
  int status = 200;
  std::string body;
  std::string content_type = "application/json";
  std::vector<std::pair<std::string, std::string>> headers;
};

// A chunked body: `pieces` go out one by one; those from `gated_from` on wait until
// `open_gate`; with `hold_open` the body then stays open until the client leaves or the
// server stops.
struct StreamedReply {
  int status = 200;
  std::string content_type = "text/event-stream";
  std::vector<std::string> pieces;
  std::size_t gated_from = static_cast<std::size_t>(-1);
  bool hold_open = false;
};

class LoopbackServer {
 public:
  enum class Tls { None, SelfSigned };

  // A self-signed certificate is only available natively (OpenSSL).
  explicit LoopbackServer(Tls tls = Tls::None);
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  [[nodiscard]] int port() const;
  // "http://127.0.0.1:{port}" ("https://" with a certificate).
  [[nodiscard]] std::string base_url() const;

  // Every request to `path` (any method) gets this answer; a path without one gets 404.
  void reply(std::string path, CannedReply reply);
  void stream(std::string path, StreamedReply reply);
  // The head of answers to `path` waits until `open_gate` (or the server stops).
  void hold_head(std::string path);
  void open_gate();

  [[nodiscard]] std::vector<SeenRequest> requests() const;
  // Waits until a held-open body or a held head noticed that its client left; false when
  // that didn't happen within the limit.
  [[nodiscard]] bool wait_client_left(std::chrono::milliseconds limit) const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace testing_support
