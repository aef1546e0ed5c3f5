/*
 * Runs a cpp-httplib server on a thread of its own and answers from tables that the test fills in.
 * Impl::handle runs on the library's threads: it records the request, waits if the head is held,
 * then looks for a canned reply before a streamed one. Tests and handlers share this state under
 * one mutex, and one condition variable announces that the gate opened, the server is stopping or
 * a client left. A reply has to be registered before its lookup, or the path gets 404.
 */
#include "core/tests/support/loopback_server.h"

#include <httplib.h>

#include <cctype>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

#ifndef _WIN32
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include "core/tests/support/test_support.h"
#endif

namespace testing_support {

std::optional<std::string> SeenRequest::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    // Equal lengths keep the index below within both texts.
    if (key.size() != name.size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < key.size() && same; ++i) {
      // The casts matter because tolower is undefined for negative char values.
      same = std::tolower(static_cast<unsigned char>(key[i])) == std::tolower(static_cast<unsigned char>(name[i]));
    }
    if (same) return value;
  }
  return std::nullopt;
}

#ifndef _WIN32
namespace {

// A fresh key and a certificate for 127.0.0.1 signed by itself, as PEM files in `dir`.
void write_self_signed(const std::filesystem::path& cert, const std::filesystem::path& key) {
  EVP_PKEY* pkey = EVP_RSA_gen(2048);
  X509* x509 = X509_new();
  if (!pkey || !x509) throw std::runtime_error("couldn't make a test certificate");
  ASN1_INTEGER_set(X509_get_serialNumber(x509), 1);
  // Valid from an hour ago until an hour from now, which leaves room for small clock differences.
  X509_gmtime_adj(X509_getm_notBefore(x509), -3600);
  X509_gmtime_adj(X509_getm_notAfter(x509), 3600);
  X509_set_pubkey(x509, pkey);
  X509_NAME* name = X509_get_subject_name(x509);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
  // Issuer and subject are the same name, which together with signing by its own key makes the
  // certificate self-signed. Signing comes last because the signature covers the fields set
  // before.
  X509_set_issuer_name(x509, name);
  X509_sign(x509, pkey, EVP_sha256());
  FILE* f = std::fopen(cert.string().c_str(), "wb");
  PEM_write_X509(f, x509);
  std::fclose(f);
  f = std::fopen(key.string().c_str(), "wb");
  PEM_write_PrivateKey(f, pkey, nullptr, nullptr, 0, nullptr, nullptr);
  std::fclose(f);
  X509_free(x509);
  EVP_PKEY_free(pkey);
}

}  // namespace
#endif

struct LoopbackServer::Impl {
  std::unique_ptr<httplib::Server> server;
  std::thread thread;
  int port = 0;
  bool tls = false;

  // Guards the tables, flags, counter and log below, which the test's thread and the handlers both
  // use.
  mutable std::mutex mutex;
  mutable std::condition_variable changed;
  std::map<std::string, CannedReply> replies;
  std::map<std::string, StreamedReply> streams;
  std::set<std::string> held_heads;
  // Stays true once set, so requests that come after open_gate don't wait either.
  bool gate_open = false;
  bool stopping = false;
  int clients_left = 0;
  std::vector<SeenRequest> seen;

  void client_left() {
    std::lock_guard lock(mutex);
    ++clients_left;
    changed.notify_all();
  }

  void handle(const httplib::Request& req, httplib::Response& res) {
    SeenRequest r{req.method, req.path, req.body, {}, req.remote_port};
    for (const auto& [key, value] : req.headers) r.headers.emplace_back(key, value);
    std::unique_lock lock(mutex);
    // Recorded before any waiting, so a test can see a request whose head is still held back.
    seen.push_back(std::move(r));
    // The wait releases the mutex, so replies can still be set meanwhile; the lookup comes after
    // it.
    if (held_heads.count(req.path)) changed.wait(lock, [&] { return gate_open || stopping; });
    if (auto it = replies.find(req.path); it != replies.end()) {
      res.status = it->second.status;
      for (const auto& [key, value] : it->second.headers) res.set_header(key.c_str(), value);
      res.set_content(it->second.body, it->second.content_type.c_str());
      return;
    }
    auto it = streams.find(req.path);
    if (it == streams.end()) {
      res.status = 404;
      res.set_content("no reply for " + req.path, "text/plain");
      return;
    }
    // A copy, because the provider runs after this method has returned, when stream() may have
    // replaced the entry.
    StreamedReply reply = it->second;
    lock.unlock();
    res.status = reply.status;
    // The position has to outlive each call of the provider, which sends one piece at a time, and
    // copies of the provider must share it.
    auto next = std::make_shared<std::size_t>(0);
    res.set_chunked_content_provider(reply.content_type, [this, reply, next](std::size_t, httplib::DataSink& sink) {
      if (*next < reply.pieces.size()) {
        // With gated_from 1 and three pieces, piece 0 goes out at once and pieces 1 and 2 wait.
        // The lock ends with this block, so the write runs without it and client_left() can take
        // it.
        if (*next >= reply.gated_from) {
          std::unique_lock wait(mutex);
          changed.wait(wait, [&] { return gate_open || stopping; });
        }
        const std::string& piece = reply.pieces[(*next)++];
        if (sink.write(piece.data(), piece.size())) return true;
        client_left();  // it went away before this piece
        return false;
      }
      if (reply.hold_open) {
        std::unique_lock wait(mutex);
        while (!stopping) {
          // Nothing signals a client's departure, so the connection is asked every 20 ms. The
          // count is raised right here because client_left() would lock the mutex this thread
          // already holds.
          if (!sink.is_writable()) {
            ++clients_left;
            changed.notify_all();
            return false;
          }
          changed.wait_for(wait, std::chrono::milliseconds(20));
        }
        return false;
      }
      // Ends the chunked body properly; with no pieces and no hold_open this happens on the first
      // call.
      sink.done();
      return true;
    });
  }
};

LoopbackServer::LoopbackServer(Tls tls) : impl_(std::make_unique<Impl>()) {
  if (tls == Tls::SelfSigned) {
#ifdef _WIN32
    throw std::runtime_error("a self-signed test server needs OpenSSL, which the Windows tests don't have");
#else
    // One certificate serves every TLS server of the process, since making an RSA key is slow.
    static TempDir certs;
    static std::once_flag made;
    std::call_once(made, [] { write_self_signed(certs.at("cert.pem"), certs.at("key.pem")); });
    impl_->server = std::make_unique<httplib::SSLServer>(certs.at("cert.pem").string().c_str(),
                                                         certs.at("key.pem").string().c_str());
    impl_->tls = true;
#endif
  } else {
    impl_->server = std::make_unique<httplib::Server>();
  }
  // The raw pointer stays valid in the handlers: the destructor joins the thread before Impl goes.
  Impl* impl = impl_.get();
  auto handler = [impl](const httplib::Request& req, httplib::Response& res) { impl->handle(req, res); };
  impl->server->Get(".*", handler);
  impl->server->Post(".*", handler);
  impl->server->Delete(".*", handler);
  impl->server->Put(".*", handler);
  // Binding happens before the thread starts, so the port is known when the constructor returns.
  impl->port = impl->server->bind_to_any_port("127.0.0.1");
  if (impl->port <= 0) throw std::runtime_error("the loopback server couldn't bind a port");
  // The constructor then waits until the server runs, so a test can connect at once and the
  // destructor's stop() finds it listening.
  impl->thread = std::thread([impl] { impl->server->listen_after_bind(); });
  while (!impl->server->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

LoopbackServer::~LoopbackServer() {
  {
    // Handlers blocked on the gate or a held-open body must be released first; otherwise the join
    // below could wait for them forever.
    std::lock_guard lock(impl_->mutex);
    impl_->stopping = true;
  }
  impl_->changed.notify_all();
  impl_->server->stop();
  impl_->thread.join();
}

int LoopbackServer::port() const {
  return impl_->port;
}

std::string LoopbackServer::base_url() const {
  return std::string(impl_->tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(impl_->port);
}

void LoopbackServer::reply(std::string path, CannedReply reply) {
  std::lock_guard lock(impl_->mutex);
  // Replaces an earlier reply for the same path.
  impl_->replies[std::move(path)] = std::move(reply);
}

void LoopbackServer::stream(std::string path, StreamedReply reply) {
  std::lock_guard lock(impl_->mutex);
  impl_->streams[std::move(path)] = std::move(reply);
}

void LoopbackServer::hold_head(std::string path) {
  std::lock_guard lock(impl_->mutex);
  impl_->held_heads.insert(std::move(path));
}

void LoopbackServer::open_gate() {
  {
    // Setting the flag under the mutex keeps a handler from missing the wake-up between its check
    // and its sleep.
    std::lock_guard lock(impl_->mutex);
    impl_->gate_open = true;
  }
  impl_->changed.notify_all();
}

std::vector<SeenRequest> LoopbackServer::requests() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->seen;
}

bool LoopbackServer::wait_client_left(std::chrono::milliseconds limit) const {
  std::unique_lock lock(impl_->mutex);
  // The count never goes down, so a departure before this call also satisfies it, without waiting.
  return impl_->changed.wait_for(lock, limit, [&] { return impl_->clients_left > 0; });
}

}  // namespace testing_support
