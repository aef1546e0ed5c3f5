/*
 * Runs HTTP requests through libcurl on one background thread and hands the answers to callers
 * that block on a condition variable. A call to `send` checks the address, fills a `Transfer` and
 * queues it. The thread in `Core::run` then drives it, and the curl callbacks write the head and
 * body into the `Transfer` under its mutex, where `send` and `Response::next` pick them up. Locks
 * are taken in one order: a parent signal's mutex, then its child's, then a transfer's. After the
 * hand-over only the background thread may touch a curl easy handle, so stopping and resuming go
 * through queues too.
 */
#include "core/src/ai/http.h"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "core/src/base/unicode.h"
#include "core/src/os/os.h"

namespace http {

// ---------------------------------------------------------------- abort

struct Abort::State {
  std::mutex mutex;
  // Atomic so that `triggered` can be asked without the mutex, as the wait predicates do while
  // they hold a transfer's mutex.
  std::atomic<bool> triggered{false};
  std::map<std::uint64_t, std::function<void()>> wakes;  // guarded by mutex
  // Starts at 1 because `on_trigger` returns 0 for a wake that isn't registered, and `forget`
  // ignores 0.
  std::uint64_t next_id = 1;                             // guarded by mutex
  // The child owns its parent, while the wake that the parent holds has only a weak pointer back.
  // With strong pointers both ways neither state would ever be freed.
  std::shared_ptr<State> parent;
  std::uint64_t parent_wake = 0;

  ~State() {
    // Once the parent has triggered, its wakes are running or done and only hold this
    // state weakly, so there is nothing to take back. Skipping the call also matters:
    // when the parent's wake held the last reference, this destructor runs on the thread
    // that fires the parent, under the parent's mutex, and `forget` would lock it again.
    if (parent && parent_wake != 0 && !parent->triggered.load()) Abort(parent).forget(parent_wake);
  }

  void fire() {
    // The wakes run under the mutex, so `forget` can't return while one of them runs.
    std::lock_guard lock(mutex);
    // A second trigger finds the flag set and returns, so each wake runs at most once. The flag is
    // set before the wakes run, so a waiter woken by one of them already sees the signal as
    // triggered.
    if (triggered.exchange(true)) return;
    for (auto& [id, wake] : wakes) wake();
    wakes.clear();
  }
};

Abort::Abort() : state_(std::make_shared<State>()) {}
Abort::Abort(std::shared_ptr<State> state) : state_(std::move(state)) {}

// This signal has no state, and the methods test for that: `trigger` does nothing, `triggered` is
// false and `on_trigger` drops the wake and returns 0.
const Abort& Abort::never() {
  static const Abort NEVER{std::shared_ptr<State>()};
  return NEVER;
}

Abort Abort::child() const {
  Abort out;
  // A child of the signal that never triggers is simply an independent one, which can still be
  // triggered by itself.
  if (!state_) return out;
  std::weak_ptr<State> weak = out.state_;
  out.state_->parent = state_;
  // If this signal has already triggered, the wake runs inside this call, so the child comes back
  // triggered and `parent_wake` stays 0. Otherwise the id is kept so that the child's destructor
  // can take the wake back.
  out.state_->parent_wake = on_trigger([weak] {
    if (auto child = weak.lock()) child->fire();
  });
  return out;
}

void Abort::trigger() const {
  if (state_) state_->fire();
}

bool Abort::triggered() const noexcept {
  return state_ && state_->triggered.load();
}

std::uint64_t Abort::on_trigger(std::function<void()> wake) const {
  if (!state_) return 0;
  {
    std::lock_guard lock(state_->mutex);
    // The flag is tested under the mutex that `fire` holds while it sets it and runs the wakes. A
    // wake is therefore either in the map in time for `fire` or sees the flag here and runs below;
    // it can't fall between the two.
    if (!state_->triggered.load()) {
      std::uint64_t id = state_->next_id++;
      state_->wakes.emplace(id, std::move(wake));
      return id;
    }
  }
  wake();
  return 0;
}

void Abort::forget(std::uint64_t id) const {
  if (!state_ || id == 0) return;
  // Blocks while `fire` is running wakes. The caller must not hold a lock that one of those wakes
  // needs, or the two threads wait for each other for good.
  std::lock_guard lock(state_->mutex);
  state_->wakes.erase(id);
}

// ---------------------------------------------------------------- addresses

namespace {

bool parse_ipv4(std::string_view text, std::uint8_t out[4]) {
  int part = 0;
  std::size_t i = 0;
  while (part < 4) {
    if (i >= text.size() || text[i] < '0' || text[i] > '9') return false;
    unsigned value = 0;
    std::size_t digits = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
      value = value * 10 + static_cast<unsigned>(text[i] - '0');
      // The digit count refuses long runs of zeros such as "0001", which the value test would let
      // through. Checking at each digit also keeps `value` from overflowing.
      if (++digits > 3 || value > 255) return false;
      ++i;
    }
    out[part++] = static_cast<std::uint8_t>(value);
    if (part < 4) {
      if (i >= text.size() || text[i] != '.') return false;
      ++i;
    }
  }
  return i == text.size();
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Eight 16-bit groups of an IPv6 text (one "::" allowed, an IPv4 tail allowed).
bool parse_ipv6(std::string_view text, std::uint16_t out[8]) {
  // Groups before the "::" go to `head` and those after it to `tail`; the zeros between them can
  // be counted only at the end. For "fe80::1" that is {fe80} and {1}, with six zero groups to fill
  // in.
  std::vector<std::uint16_t> head, tail;
  bool gap = false;
  std::size_t i = 0;
  if (text.starts_with("::")) {
    gap = true;
    i = 2;
  }
  while (i < text.size()) {
    std::size_t end = text.find(':', i);
    std::string_view part = text.substr(i, end == std::string_view::npos ? std::string_view::npos : end - i);
    std::vector<std::uint16_t>& groups = gap ? tail : head;
    if (part.find('.') != std::string_view::npos) {
      std::uint8_t v4[4];
      if (end != std::string_view::npos || !parse_ipv4(part, v4)) return false;
      groups.push_back(static_cast<std::uint16_t>(v4[0] << 8 | v4[1]));
      groups.push_back(static_cast<std::uint16_t>(v4[2] << 8 | v4[3]));
      i = text.size();
      break;
    }
    // An empty part means a colon where a group should be, as at the start of ":1" or after the
    // gap in "1:::2".
    if (part.empty() || part.size() > 4) return false;
    unsigned value = 0;
    for (char c : part) {
      int h = hex_value(c);
      if (h < 0) return false;
      value = value * 16 + static_cast<unsigned>(h);
    }
    groups.push_back(static_cast<std::uint16_t>(value));
    if (end == std::string_view::npos) {
      i = text.size();
      break;
    }
    i = end + 1;
    // The separator was just passed, so another colon here makes a "::". A second gap is refused
    // because the zeros couldn't be divided between the two. Text that ends right after the gap,
    // as in "1::", is valid and ends the loop with an empty `tail`.
    if (i < text.size() && text[i] == ':') {
      if (gap) return false;
      gap = true;
      ++i;
    } else if (i == text.size()) {
      return false;  // a single trailing ':'
    }
  }
  std::size_t count = head.size() + tail.size();
  // A gap has to stand for at least one group, so at most seven may be written out beside it;
  // without a gap all eight are needed.
  if (gap ? count > 7 : count != 8) return false;
  std::size_t k = 0;
  for (auto g : head) out[k++] = g;
  for (std::size_t z = 0; z < 8 - count; ++z) out[k++] = 0;
  for (auto g : tail) out[k++] = g;
  return true;
}

struct ParsedUrl {
  std::string scheme;
  std::string host;
};

// Splits an address with libcurl's own parser, so that the checks see the same scheme and host as
// the transfer will. On failure the result is empty and `why` holds the reason; on success `why`
// is left alone.
std::optional<ParsedUrl> parse_url(std::string_view url, std::string& why) {
  CURLU* handle = curl_url();
  if (!handle) {
    why = "out of memory";
    return std::nullopt;
  }
  std::string text(url);
  std::optional<ParsedUrl> out;
  // The flag lets the parser accept schemes that libcurl can't transfer, so `refuse_url` can name
  // the scheme in its message instead of passing on a parser error.
  CURLUcode rc = curl_url_set(handle, CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME);
  if (rc == CURLUE_OK) {
    char* scheme = nullptr;
    char* host = nullptr;
    if (curl_url_get(handle, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK) {
      out = ParsedUrl{unicode::ascii_lower(scheme), ""};
      // A file:// address has no host; the scheme alone refuses it.
      if (curl_url_get(handle, CURLUPART_HOST, &host, 0) == CURLUE_OK) out->host = unicode::ascii_lower(host);
    } else {
      why = "the address " + text + " has no scheme";
    }
    // Both strings were allocated by libcurl and need its own free function. A pointer still null,
    // as for a missing host, is fine here.
    curl_free(scheme);
    curl_free(host);
  } else {
    why = std::string(curl_url_strerror(rc)) + " (" + text + ")";
  }
  curl_url_cleanup(handle);
  return out;
}

}  // namespace

// Decides from the text alone and looks up no name, so a host name other than "localhost" is false
// even if it resolves to this computer.
bool is_loopback_host(std::string_view host) {
  std::string h = unicode::ascii_lower(host);
  if (h == "localhost") return true;
  if (h.size() >= 2 && h.front() == '[' && h.back() == ']') {
    std::string_view inner = std::string_view(h).substr(1, h.size() - 2);
    // A zone after '%' names a network interface and isn't part of the address, so it's cut off
    // before parsing.
    if (std::size_t zone = inner.find('%'); zone != std::string_view::npos) inner = inner.substr(0, zone);
    std::uint16_t g[8];
    if (!parse_ipv6(inner, g)) return false;
    bool zero_head = g[0] == 0 && g[1] == 0 && g[2] == 0 && g[3] == 0 && g[4] == 0;
    if (zero_head && g[5] == 0 && g[6] == 0 && g[7] == 1) return true;  // ::1
    return zero_head && g[5] == 0xFFFF && (g[6] >> 8) == 127;           // ::ffff:127.x.x.x
  }
  std::uint8_t v4[4];
  return parse_ipv4(h, v4) && v4[0] == 127;
}

std::optional<std::string> refuse_url(std::string_view url) {
  std::string why;
  auto parsed = parse_url(url, why);
  if (!parsed) return why;
  if (parsed->scheme == "https" || parsed->scheme == "http") {
    if (parsed->host.empty()) return "the address " + std::string(url) + " has no host";
  }
  if (parsed->scheme == "https") return std::nullopt;
  if (parsed->scheme == "http") {
    if (is_loopback_host(parsed->host)) return std::nullopt;
    return "plain http:// is only used for this computer (localhost, 127.0.0.0/8, ::1); " + parsed->host +
           " needs an https:// address, so nothing was sent";
  }
  return "the address must begin with https:// (it begins with " + parsed->scheme + "://)";
}

// ---------------------------------------------------------------- text decoding

namespace {

// windows-1252's characters for the bytes 0x80 to 0x9F (WHATWG's table; the five holes map
// to the C1 controls of the same number).
constexpr char16_t CP1252_HIGH[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

enum class Charset { Utf8, Windows1252, Utf16Le, Utf16Be };

// Returns the value of the first parameter named charset, lower-cased and without quotes, or an
// empty string. `text/html; Charset="UTF-8"` gives utf-8.
std::string charset_label(std::string_view content_type) {
  std::size_t i = content_type.find(';');
  while (i != std::string_view::npos) {
    std::string_view rest = content_type.substr(i + 1);
    std::size_t next = rest.find(';');
    std::string_view param = unicode::trim(rest.substr(0, next));
    std::size_t eq = param.find('=');
    if (eq != std::string_view::npos && unicode::ascii_lower(unicode::trim(param.substr(0, eq))) == "charset") {
      std::string_view value = unicode::trim(param.substr(eq + 1));
      if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
      return unicode::ascii_lower(unicode::trim(value));
    }
    // `next` counts from the start of `rest`, which is one past `i`. In "a/b;x=1;charset=l1" the
    // first semicolon is at 3 and `next` is 3, so the new `i` is 3 + 1 + 3 = 7, the second
    // semicolon.
    i = next == std::string_view::npos ? std::string_view::npos : i + 1 + next;
  }
  return {};
}

// Matches whole labels, which `charset_label` has already lower-cased. The Latin-1 and ASCII
// labels share windows-1252, which differs from Latin-1 only in the bytes 0x80 to 0x9F. Plain
// "utf-16" is read as little-endian.
Charset charset_of(std::string_view content_type) {
  std::string label = charset_label(content_type);
  static const char* const LATIN[] = {"ansi_x3.4-1968", "ascii",           "cp1252",     "cp819",     "csisolatin1",
                                      "ibm819",         "iso-8859-1",      "iso-ir-100", "iso8859-1", "iso88591",
                                      "iso_8859-1",     "iso_8859-1:1987", "l1",         "latin1",    "us-ascii",
                                      "windows-1252",   "x-cp1252"};
  for (const char* l : LATIN)
    if (label == l) return Charset::Windows1252;
  if (label == "utf-16be" || label == "unicodefffe") return Charset::Utf16Be;
  static const char* const UTF16LE[] = {"csunicode",   "iso-10646-ucs-2", "ucs-2",   "unicode",
                                        "unicodefeff", "utf-16",          "utf-16le"};
  for (const char* l : UTF16LE)
    if (label == l) return Charset::Utf16Le;
  return Charset::Utf8;
}

std::string decode_utf16(std::string_view bytes, bool big_endian) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  auto unit = [&](std::size_t at) -> char16_t {
    auto a = static_cast<unsigned char>(bytes[at]);
    auto b = static_cast<unsigned char>(bytes[at + 1]);
    return static_cast<char16_t>(big_endian ? (a << 8 | b) : (b << 8 | a));
  };
  // Needs two bytes for each unit, so a single byte left at the end stops the loop and is replaced
  // below.
  while (i + 1 < bytes.size()) {
    char16_t u = unit(i);
    i += 2;
    if (u >= 0xD800 && u <= 0xDBFF) {
      if (i + 1 < bytes.size()) {
        char16_t low = unit(i);
        if (low >= 0xDC00 && low <= 0xDFFF) {
          i += 2;
          // A surrogate pair gives one character above U+FFFF. For D83D DE00 that is 0x10000 +
          // (0x3D << 10) + 0x200 = 0x1F600.
          unicode::append_utf8(out, 0x10000 + ((char32_t(u) - 0xD800) << 10) + (char32_t(low) - 0xDC00));
          continue;
        }
      }
      // Only the lone high surrogate is used up. The unit after it is read again as its own
      // character, so D83D 0041 becomes U+FFFD followed by "A".
      unicode::append_utf8(out, 0xFFFD);
    } else if (u >= 0xDC00 && u <= 0xDFFF) {
      unicode::append_utf8(out, 0xFFFD);
    } else {
      unicode::append_utf8(out, u);
    }
  }
  if (i < bytes.size()) unicode::append_utf8(out, 0xFFFD);  // an odd last byte
  return out;
}

}  // namespace

std::string decode_text(std::string_view bytes, std::string_view content_type) {
  // The byte-order marks are tested before the label is looked at, which is how they win over it.
  if (bytes.starts_with("\xEF\xBB\xBF")) return unicode::to_valid_utf8(bytes.substr(3));
  if (bytes.starts_with("\xFF\xFE")) return decode_utf16(bytes.substr(2), false);
  if (bytes.starts_with("\xFE\xFF")) return decode_utf16(bytes.substr(2), true);
  switch (charset_of(content_type)) {
    case Charset::Windows1252: {
      std::string out;
      out.reserve(bytes.size());
      for (char c : bytes) {
        auto b = static_cast<unsigned char>(c);
        // Bytes outside 0x80 to 0x9F have the same number as their character: 0xE9 becomes U+00E9,
        // while 0x80 goes through the table and becomes U+20AC.
        unicode::append_utf8(out, b >= 0x80 && b <= 0x9F ? char32_t(CP1252_HIGH[b - 0x80]) : char32_t(b));
      }
      return out;
    }
    case Charset::Utf16Le:
      return decode_utf16(bytes, false);
    case Charset::Utf16Be:
      return decode_utf16(bytes, true);
    case Charset::Utf8:
      break;
  }
  return unicode::to_valid_utf8(bytes);
}

std::string tls_backend() {
  const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
  if (!info || !(info->features & CURL_VERSION_SSL) || !info->ssl_version) return {};
  return info->ssl_version;
}

bool has_http2() {
  const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
  return info && (info->features & CURL_VERSION_HTTP2);
}

// ---------------------------------------------------------------- the client's thread

namespace detail {

// How much of a body is held for a reader that hasn't taken it yet; beyond it the
// transfer pauses until the reader catches up.
constexpr std::size_t BUFFER_LIMIT = std::size_t{1} << 20;

// The meeting point of one request, shared by the waiting caller and the client's thread. The
// thread's queues and `active_` keep it alive while curl holds raw pointers into it, even after
// the caller has given up.
struct Transfer {
  std::mutex mutex;
  std::condition_variable changed;

  // Written by the client's thread, read by the waiting caller (under `mutex`).
  bool head = false;         // the final status and headers came, or the transfer ended without them
  bool head_failed = false;  // it ended before a head came
  long status = 0;
  std::string content_type;
  std::string body;  // arrived, not yet taken
  bool done = false;
  std::optional<TransportError> error;
  bool paused = false;

  // Written by the caller.
  bool abandoned = false;

  // The client's thread's own, after the hand-over.
  CURL* easy = nullptr;
  curl_slist* headers = nullptr;
  // curl reads the body from this string without copying it, so the string must not change or move
  // until the easy handle is gone.
  std::string request_body;
  std::string block_content_type;  // of the header block being read
  char errbuf[CURL_ERROR_SIZE] = {};
};

// `clear` alone would leave the old characters in the buffer, so they are overwritten first.
void wipe(std::string& s) {
  std::fill(s.begin(), s.end(), '\0');
  s.clear();
}

// The easy handle refers to this list, so it must already be cleaned up or never be used again
// when this runs.
void free_headers(Transfer& t) {
  for (curl_slist* item = t.headers; item; item = item->next) {
    if (item->data) std::memset(item->data, 0, std::strlen(item->data));
  }
  curl_slist_free_all(t.headers);
  t.headers = nullptr;
}

// Prefers curl's message for this very transfer, which tells more than the general text for the
// code, and falls back on that text when the buffer is empty.
std::string describe(CURLcode code, const char* errbuf) {
  std::string detail = errbuf ? errbuf : "";
  while (!detail.empty() && (detail.back() == '\n' || detail.back() == '\r')) detail.pop_back();
  if (!detail.empty()) return detail;
  return curl_easy_strerror(code);
}

size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  std::size_t n = size * count;
  std::string_view line(data, n);
  // A blank line ends a header block. One request can bring several blocks, for example a 103
  // before the final 200, and only a status of 200 or above counts as the head. Trailers after the
  // body find `head` already set and change nothing.
  if (line == "\r\n" || line == "\n") {
    long code = 0;
    curl_easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &code);
    if (code >= 200) {
      std::lock_guard lock(t->mutex);
      if (!t->head) {
        t->head = true;
        t->status = code;
        t->content_type = t->block_content_type;
        t->changed.notify_all();
      }
    }
    t->block_content_type.clear();
    return n;
  }
  // A status line opens a new block, so a content type left from an earlier block must not carry
  // over.
  if (line.starts_with("HTTP/")) {
    t->block_content_type.clear();
    return n;
  }
  std::size_t colon = line.find(':');
  if (colon != std::string_view::npos && unicode::ascii_iequals(line.substr(0, colon), "content-type")) {
    t->block_content_type = std::string(unicode::trim(line.substr(colon + 1)));
  }
  return n;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  std::size_t n = size * count;
  std::lock_guard lock(t->mutex);
  if (t->abandoned) return 0;  // ends the transfer
  // Body bytes without a recorded head still have to release the caller waiting in `send`, so the
  // head is filled in from what is known by now.
  if (!t->head) {
    long code = 0;
    curl_easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &code);
    t->head = true;
    t->status = code;
    t->content_type = t->block_content_type;
  }
  // Tested before the append, so the buffer may pass the limit by one delivery: with one byte less
  // than 1 MB held, the next bytes are still taken whole.
  if (t->body.size() >= BUFFER_LIMIT) {
    // libcurl hands the same bytes again once the transfer is unpaused.
    t->paused = true;
    return CURL_WRITEFUNC_PAUSE;
  }
  t->body.append(data, n);
  t->changed.notify_all();
  return n;
}

// Owns the multi handle and the thread that drives it. The client and its responses share it, so a
// response can still be read after its client is gone.
class Core {
 public:
  Core(ClientOptions options, CURLM* multi) : options_(std::move(options)), multi_(multi) {}

  ~Core() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    // Without the wake-up the thread could sleep in its poll for up to a second before it sees
    // `stopping_`. The join comes before the cleanup because the thread uses the multi handle
    // until it returns.
    curl_multi_wakeup(multi_);
    if (thread_.joinable()) thread_.join();
    curl_multi_cleanup(multi_);
  }

  [[nodiscard]] os::SysResult<void> start() {
    // The thread gets a bare `this` and no share of the ownership. So it never holds the last
    // reference, and the destructor never has to join the thread it runs on.
    auto thread = os::start_thread("scrivana-http", [this] { run(); });
    if (!thread) return std::unexpected(thread.error());
    thread_ = std::move(*thread);
    return {};
  }

  const ClientOptions& options() const { return options_; }

  void add(std::shared_ptr<Transfer> t) { post(adds_, std::move(t)); }
  void remove(std::shared_ptr<Transfer> t) { post(removes_, std::move(t)); }
  void unpause(std::shared_ptr<Transfer> t) { post(unpauses_, std::move(t)); }

 private:
  void post(std::vector<std::shared_ptr<Transfer>>& queue, std::shared_ptr<Transfer> t) {
    {
      std::lock_guard lock(mutex_);
      queue.push_back(std::move(t));
    }
    // curl remembers a wake-up sent while no poll is under way and ends the next poll at once, so
    // work queued in the middle of a round isn't left waiting.
    curl_multi_wakeup(multi_);
  }

  void finish(const std::shared_ptr<Transfer>& t, std::optional<TransportError> error) {
    // A null handle marks a transfer that has already ended. A removal that was queued while the
    // transfer was completing therefore does nothing.
    if (!t->easy) return;
    // The order matters: the handle leaves the multi handle before it is cleaned up, and the
    // headers and body it points to are released only after that.
    curl_multi_remove_handle(multi_, t->easy);
    curl_easy_cleanup(t->easy);
    t->easy = nullptr;
    free_headers(*t);
    wipe(t->request_body);
    active_.erase(std::remove(active_.begin(), active_.end(), t), active_.end());
    std::lock_guard lock(t->mutex);
    // Sets `head` although no answer came, because that is what `send` waits for; `head_failed`
    // tells it to return the error.
    if (!t->head) {
      t->head = true;
      t->head_failed = true;
    }
    t->done = true;
    if (error && !t->error) t->error = std::move(error);
    t->changed.notify_all();
  }

  void run() {
    for (;;) {
      // The queues are swapped out so that the curl calls below run without `mutex_`, and callers
      // can go on posting meanwhile.
      std::vector<std::shared_ptr<Transfer>> adds, removes, unpauses;
      bool stopping = false;
      {
        std::lock_guard lock(mutex_);
        adds.swap(adds_);
        removes.swap(removes_);
        unpauses.swap(unpauses_);
        stopping = stopping_;
      }
      for (auto& t : adds) {
        if (curl_multi_add_handle(multi_, t->easy) == CURLM_OK) {
          active_.push_back(t);
        } else {
          active_.push_back(t);
          // A handle that curl refused goes through `finish` as well, so that the caller waiting
          // in `send` wakes with the error.
          finish(t, TransportError{"the request couldn't be started"});
        }
      }
      // Removals come after additions because a request can be sent and aborted within one round.
      // The other way round, `finish` would clean up the handle and the addition would then pass a
      // null one to curl.
      for (auto& t : removes) finish(t, TransportError{"the request was stopped", true});
      for (auto& t : unpauses) {
        if (!t->easy) continue;
        {
          std::lock_guard lock(t->mutex);
          // Cleared before the transfer resumes, since `on_body` may pause it again during that
          // call and the new mark must stay.
          t->paused = false;
        }
        // May call the write callback at once, which takes the transfer's mutex.
        curl_easy_pause(t->easy, CURLPAUSE_CONT);
      }
      if (stopping) {
        // Works on a copy because `finish` erases from `active_`, which would invalidate the loop.
        auto left = active_;
        for (auto& t : left) finish(t, TransportError{"the connection was closed"});
        return;
      }
      int running = 0;
      curl_multi_perform(multi_, &running);
      int queued = 0;
      while (CURLMsg* msg = curl_multi_info_read(multi_, &queued)) {
        if (msg->msg != CURLMSG_DONE) continue;
        auto it = std::find_if(active_.begin(), active_.end(),
                               [&](const std::shared_ptr<Transfer>& t) { return t->easy == msg->easy_handle; });
        if (it == active_.end()) continue;
        // The copy keeps the transfer alive while `finish` erases it from `active_`. The result
        // code is also read beforehand, since `msg` is no longer valid once the handle is removed.
        std::shared_ptr<Transfer> t = *it;
        CURLcode code = msg->data.result;
        std::optional<TransportError> error;
        if (code != CURLE_OK) error = TransportError{describe(code, t->errbuf)};
        finish(t, std::move(error));
      }
      // libcurl also wakes for its own time-outs. The short wait while transfers run bounds
      // the cost of a socket-writable event that never comes (Wine 8 drops some, which
      // turned a 2 MB upload into eight one-second waits).
      curl_multi_poll(multi_, nullptr, 0, active_.empty() ? 1000 : 50, nullptr);
    }
  }

  ClientOptions options_;
  CURLM* multi_;
  std::thread thread_;
  std::mutex mutex_;
  std::vector<std::shared_ptr<Transfer>> adds_, removes_, unpauses_;  // guarded by mutex_
  bool stopping_ = false;                                             // guarded by mutex_
  std::vector<std::shared_ptr<Transfer>> active_;                     // the thread's own

  friend class http::Client;
  friend class http::Response;
};

}  // namespace detail

// ---------------------------------------------------------------- client

namespace {

std::once_flag CURL_INIT;
// Kept outside the once-only call so that later calls of `create` also see that the first
// initialisation failed.
CURLcode CURL_INIT_RESULT = CURLE_OK;

// Waits on a transfer until `ready` holds or the abort triggers; true when it was `ready`.
template <class Ready>
bool wait_for(detail::Transfer& t, const Abort& abort, std::unique_lock<std::mutex>& lock, Ready ready) {
  // The abort wins: if data is ready and the signal has triggered as well, the result is false and
  // the data isn't delivered.
  t.changed.wait(lock, [&] { return ready() || abort.triggered(); });
  return !abort.triggered();
}

// Ties a wait to a signal for the length of a scope. It keeps a reference to the signal, which
// must outlive it.
class WakeOnAbort {
 public:
  WakeOnAbort(const Abort& abort, const std::shared_ptr<detail::Transfer>& t) : abort_(abort) {
    std::weak_ptr<detail::Transfer> weak = t;
    id_ = abort.on_trigger([weak] {
      if (auto tr = weak.lock()) {
        // Taking the mutex before notifying closes the gap between a waiter's test of the signal
        // and its going to sleep; a notice sent in that gap would be lost.
        std::lock_guard lock(tr->mutex);
        tr->changed.notify_all();
      }
    });
  }
  ~WakeOnAbort() { abort_.forget(id_); }
  WakeOnAbort(const WakeOnAbort&) = delete;
  WakeOnAbort& operator=(const WakeOnAbort&) = delete;

 private:
  const Abort& abort_;
  std::uint64_t id_ = 0;
};

}  // namespace

Client::Client(std::shared_ptr<detail::Core> core) : core_(std::move(core)) {}
Client::~Client() = default;

std::expected<std::shared_ptr<Client>, TransportError> Client::create(ClientOptions options) {
  std::call_once(CURL_INIT, [] { CURL_INIT_RESULT = curl_global_init(CURL_GLOBAL_DEFAULT); });
  if (CURL_INIT_RESULT != CURLE_OK) return std::unexpected(TransportError{curl_easy_strerror(CURL_INIT_RESULT)});
  CURLM* multi = curl_multi_init();
  if (!multi) return std::unexpected(TransportError{"couldn't create the transfer handle"});
  curl_multi_setopt(multi, CURLMOPT_PIPELINING, long{CURLPIPE_MULTIPLEX});
  // From here the core owns the multi handle, so a failed start below still cleans it up through
  // the core's destructor.
  auto core = std::make_shared<detail::Core>(std::move(options), multi);
  if (auto started = core->start(); !started) {
    return std::unexpected(TransportError{"couldn't start the transfer thread: " + os::describe(started.error())});
  }
  return std::shared_ptr<Client>(new Client(std::move(core)));
}

std::expected<Response, TransportError> Client::send(Request request, const Abort& abort) {
  // A refused request ends before any handle exists, but its sensitive header values are wiped all
  // the same.
  if (auto why = refuse_url(request.url)) {
    for (Header& h : request.headers)
      if (h.sensitive) detail::wipe(h.value);
    return std::unexpected(TransportError{*why});
  }
  std::string why;
  bool loopback = false;
  if (auto parsed = parse_url(request.url, why)) loopback = is_loopback_host(parsed->host);

  auto t = std::make_shared<detail::Transfer>();
  CURL* easy = curl_easy_init();
  if (!easy) return std::unexpected(TransportError{"couldn't create the request"});
  t->easy = easy;
  const ClientOptions& options = core_->options();
  curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  // A redirect is handed to the caller like any other answer, so a 301 shows up as status 301.
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(easy, CURLOPT_VERBOSE, 0L);
  // Keeps libcurl from using signals for its time-outs, which isn't safe in a program with several
  // threads.
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 1L);
  curl_easy_setopt(easy, CURLOPT_USERAGENT, options.user_agent.c_str());
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.connect_timeout.count()));
  // HTTP/2 is tried only over TLS; plain http to a loopback address stays with HTTP/1.1.
  curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, long{CURL_HTTP_VERSION_2TLS});
  curl_easy_setopt(easy, CURLOPT_SSLVERSION,
                   static_cast<long>(CURL_SSLVERSION_TLSv1_2) | static_cast<long>(CURL_SSLVERSION_MAX_DEFAULT));
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
#ifdef _WIN32
  // An unreachable revocation server (offline, behind a proxy) isn't a bad certificate.
  curl_easy_setopt(easy, CURLOPT_SSL_OPTIONS, long{CURLSSLOPT_REVOKE_BEST_EFFORT});
#endif
  curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");
  curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  // A proxy from the environment has no business with this computer's own addresses.
  if (loopback) curl_easy_setopt(easy, CURLOPT_NOPROXY, "*");
  // curl keeps this pointer and the two data pointers below without owning them, so the transfer
  // has to outlive the easy handle.
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, t->errbuf);
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &detail::on_header);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, t.get());
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &detail::on_body);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, t.get());

  for (Header& h : request.headers) {
    std::string line = h.name + ": " + h.value;
    // curl copies the line, so the local text can be wiped straight away. The result goes to
    // `next` first because a failed append returns null and leaves the old list to be freed.
    curl_slist* next = curl_slist_append(t->headers, line.c_str());
    if (h.sensitive) {
      detail::wipe(line);
      detail::wipe(h.value);
    }
    if (!next) {
      detail::free_headers(*t);
      curl_easy_cleanup(easy);
      return std::unexpected(TransportError{"out of memory"});
    }
    t->headers = next;
  }
  // No "Expect: 100-continue" round trip before a large body.
  if (curl_slist* next = curl_slist_append(t->headers, "Expect:")) t->headers = next;
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, t->headers);

  if (request.method == "POST") {
    // Moved into the transfer before its address is taken, since moving a string afterwards could
    // change where its data lies. The explicit size lets the body contain zero bytes.
    t->request_body = std::move(request.body);
    curl_easy_setopt(easy, CURLOPT_POST, 1L);
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, t->request_body.data());
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(t->request_body.size()));
  } else if (request.method != "GET") {
    curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }

  // Must come before the lock for two reasons. A signal that has already triggered runs the wake
  // right here, and the wake takes the transfer's mutex. On return the lock is released first;
  // holding it while `forget` waits for a running wake would deadlock.
  WakeOnAbort wake(abort, t);
  core_->add(t);
  std::unique_lock lock(t->mutex);
  if (!wait_for(*t, abort, lock, [&] { return t->head; })) {
    // Makes `on_body` end the transfer at its next delivery, even if the thread hasn't reached the
    // queued removal yet.
    t->abandoned = true;
    lock.unlock();
    core_->remove(t);
    return std::unexpected(TransportError{"the request was stopped", true});
  }
  if (t->head_failed) {
    return std::unexpected(t->error ? *t->error : TransportError{"the connection closed without an answer"});
  }
  Response response(core_, t, static_cast<int>(t->status), t->content_type);
  return response;
}

// ---------------------------------------------------------------- response

Response::Response(std::shared_ptr<detail::Core> core, std::shared_ptr<detail::Transfer> transfer, int status,
                   std::string content_type)
    : core_(std::move(core)), transfer_(std::move(transfer)), status_(status), content_type_(std::move(content_type)) {}

// Leaves the other response without a transfer, so its destructor has nothing to abandon.
Response::Response(Response&& other) noexcept
    : core_(std::move(other.core_)),
      transfer_(std::move(other.transfer_)),
      status_(other.status_),
      content_type_(std::move(other.content_type_)),
      finished_(other.finished_) {}

Response& Response::operator=(Response&& other) noexcept {
  if (this != &other) {
    // The transfer held so far is given up first; otherwise it would run on with no reader, up to
    // a full buffer.
    abandon();
    core_ = std::move(other.core_);
    transfer_ = std::move(other.transfer_);
    status_ = other.status_;
    content_type_ = std::move(other.content_type_);
    finished_ = other.finished_;
  }
  return *this;
}

Response::~Response() {
  abandon();
}

// Can be called repeatedly, since the pointers are cleared at the end. The lock sits in its own
// block because `transfer_.reset()` may destroy the very mutex it holds. Dropping the last
// reference to the core joins its thread here.
void Response::abandon() noexcept {
  if (!transfer_ || !core_) return;
  bool still_running = false;
  {
    std::lock_guard lock(transfer_->mutex);
    still_running = !transfer_->done && !transfer_->abandoned;
    transfer_->abandoned = true;
  }
  if (still_running) core_->remove(transfer_);
  transfer_.reset();
  core_.reset();
}

std::expected<BodyPiece, TransportError> Response::next(const Abort& abort) {
  // Without a transfer the answer depends on how the body ended: End if it had been read to its
  // end or to an error, Aborted if it was given up before.
  if (!transfer_) return BodyPiece{finished_ ? PieceKind::End : PieceKind::Aborted, {}};
  detail::Transfer& t = *transfer_;
  WakeOnAbort wake(abort, transfer_);
  std::unique_lock lock(t.mutex);
  if (t.abandoned) return BodyPiece{PieceKind::Aborted, {}};
  if (!wait_for(t, abort, lock, [&] { return !t.body.empty() || t.done; })) {
    // `abandon` takes the same mutex and may free the transfer, so the lock has to be released
    // before the call.
    lock.unlock();
    abandon();
    return BodyPiece{PieceKind::Aborted, {}};
  }
  // Bytes come before the outcome. If 300 bytes arrive and the connection then breaks, this call
  // returns the 300 bytes and the next one the error.
  if (!t.body.empty()) {
    BodyPiece piece{PieceKind::Data, std::move(t.body)};
    // A string that was moved from has no guaranteed content, and `on_body` goes on appending to
    // this one.
    t.body.clear();
    bool resume = t.paused;
    lock.unlock();
    // Resuming is left to the client's thread, which owns the handle. It's asked for only after
    // the buffer was emptied, so the bytes curl held back now fit.
    if (resume) core_->unpause(transfer_);
    return piece;
  }
  finished_ = true;
  if (t.error) return std::unexpected(*t.error);
  return BodyPiece{PieceKind::End, {}};
}

std::expected<std::string, TransportError> Response::read_all(const Abort& abort, std::size_t max_bytes) {
  std::string out;
  for (;;) {
    auto piece = next(abort);
    if (!piece) return std::unexpected(piece.error());
    switch (piece->kind) {
      case PieceKind::Data:
        // Compares with the room left, which can't go below zero because `out` never exceeds the
        // limit. With a limit of 10 and 6 bytes held, a piece of 4 fits and one of 5 is refused.
        if (piece->data.size() > max_bytes - out.size()) {
          abandon();
          // Whole megabytes are shown as such: 67108864 reads "64 MB", while 1500 reads "1500
          // bytes".
          std::string limit = max_bytes >= (std::size_t{1} << 20) && max_bytes % (std::size_t{1} << 20) == 0
                                  ? std::to_string(max_bytes >> 20) + " MB"
                                  : std::to_string(max_bytes) + " bytes";
          return std::unexpected(TransportError{"the answer is larger than " + limit});
        }
        out += piece->data;
        break;
      case PieceKind::End:
        return out;
      case PieceKind::Aborted:
        return std::unexpected(TransportError{"the request was stopped", true});
    }
  }
}

std::expected<std::string, TransportError> Response::text(const Abort& abort, std::size_t max_bytes) {
  // The bytes are collected in full before decoding, because a character may be split between two
  // pieces.
  auto bytes = read_all(abort, max_bytes);
  if (!bytes) return std::unexpected(bytes.error());
  return decode_text(*bytes, content_type_);
}

}  // namespace http
