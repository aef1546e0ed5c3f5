/*
 * Decides what the web view may do with addresses, bytes and paths by pure text work, without
 * opening a window, file or process. Address checks match literal prefixes, and file requests go
 * on through host comparison, percent-decoding, a UTF-8 check and a part-by-part path check. Both
 * launch builders refuse paths they can't quote and then append the same switch list. Failure is
 * reported as an empty result, not as an error. Only MessageSplitter keeps state between calls:
 * feed() queues complete messages and next() hands them out in order.
 */
#include "windows/src/webview/host_rules.h"

#include <algorithm>
#include <array>

namespace webview {
namespace {

bool starts_with(std::string_view text, std::string_view prefix) noexcept {
  return text.substr(0, prefix.size()) == prefix;
}

char ascii_lower(char c) noexcept {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

int hex_value(char c) noexcept {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads each lead byte for the number of continuation bytes, collects the code point and then
// checks its range. An empty text is valid.
bool valid_utf8(std::string_view s) noexcept {
  std::size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    std::size_t n = 0;
    std::uint32_t cp = 0;
    if (c < 0x80) {
      ++i;
      continue;
    }
    // Starting at 0xC2 leaves out 0xC0 and 0xC1, which could only begin overlong forms of ASCII.
    if (c >= 0xC2 && c <= 0xDF) {
      n = 1;
      cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      n = 2;
      cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      n = 3;
      cp = c & 0x07;
    } else {
      return false;
    }
    for (std::size_t k = 1; k <= n; ++k) {
      if (i + k >= s.size()) return false;
      const auto d = static_cast<unsigned char>(s[i + k]);
      if ((d & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (d & 0x3F);
    }
    // Rejects overlong forms, values past U+10FFFF and surrogates. E0 80 80 gives cp 0, below
    // 0x800, and ED A0 80 gives 0xD800, so both fail.
    if ((n == 2 && cp < 0x800) || (n == 3 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF))
      return false;
    i += n + 1;
  }
  return true;
}

// Characters that survive inside single quotes of sh and inside the double quotes of
// a Windows command line: printable ASCII or UTF-8, without ' " \ and controls.
bool quotable(std::string_view s) noexcept {
  if (s.empty() || !valid_utf8(s)) return false;
  for (char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    // Percent and exclamation marks are refused too, beyond the characters named above.
    if (c < 0x20 || c == 0x7F || ch == '\'' || ch == '"' || ch == '\\' || ch == '%' || ch == '!') return false;
  }
  return true;
}

}  // namespace

Navigation navigation_for(std::string_view uri) noexcept {
  // The "/" right after the host is what ends the name: without it a longer host that merely
  // begins with PREVIEW_HOST would pass. The substr calls can't throw, since each runs only after
  // the prefix before it has matched.
  const bool preview = starts_with(uri, "https://") && starts_with(uri.substr(8), PREVIEW_HOST) &&
                       uri.substr(8 + PREVIEW_HOST.size(), 1) == "/";
  if (preview || starts_with(uri, "data:") || starts_with(uri, "about:")) return Navigation::Proceed;
  if (starts_with(uri, "http://") || starts_with(uri, "https://")) return Navigation::CancelAndOpenOutside;
  return Navigation::Cancel;
}

// Unlike navigation_for, this makes no exception for the preview host: its addresses go outside as
// well.
bool new_window_opens_outside(std::string_view uri) noexcept {
  return starts_with(uri, "http://") || starts_with(uri, "https://");
}

// Applies the same test as the preview case in navigation_for, so the two must change together.
bool is_preview_page(std::string_view source) noexcept {
  return starts_with(source, "https://") && starts_with(source.substr(8), PREVIEW_HOST) &&
         source.substr(8 + PREVIEW_HOST.size(), 1) == "/";
}

std::string https_host(std::string_view url) {
  if (!starts_with(url, "https://")) return {};
  std::string_view rest = url.substr(8);
  const std::size_t end = rest.find_first_of("/?#");
  std::string host(rest.substr(0, end));
  for (char& c : host) c = ascii_lower(c);
  // A port or user part makes it another origin than the mapped name.
  if (host.find_first_of(":@") != std::string::npos) return {};
  return host;
}

// Maps a request to a relative path in the order cut, decode, check, split. For example, a path of
// "/a//./b%20c.md?x" loses "?x", decodes to "/a//./b c.md" and comes out as "a/b c.md". `host`
// must be given in lower case, because https_host lower-cases its side.
std::optional<std::string> virtual_host_file(std::string_view url, std::string_view host) {
  if (host.empty() || https_host(url) != host) return std::nullopt;
  // Lower-casing keeps the length, so the matched host covers exactly this many characters of the
  // original address.
  std::string_view rest = url.substr(8 + host.size());
  // Cutting before decoding keeps an escaped "?" or "#" (%3F, %23) as part of the file name.
  rest = rest.substr(0, rest.find_first_of("?#"));
  if (rest.empty() || rest.front() != '/') return std::nullopt;
  std::string decoded;
  decoded.reserve(rest.size());
  for (std::size_t i = 0; i < rest.size(); ++i) {
    // A "%" without two hex digits after it is kept as it stands. Decoding runs once, so "%252e"
    // becomes "%2e" and no further.
    if (rest[i] == '%' && i + 2 < rest.size()) {
      const int hi = hex_value(rest[i + 1]);
      const int lo = hex_value(rest[i + 2]);
      if (hi >= 0 && lo >= 0) {
        decoded += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    decoded += rest[i];
  }
  if (!valid_utf8(decoded)) return std::nullopt;
  std::string out;
  std::size_t start = 0;
  // Splitting the decoded text means "%2e%2e" is seen as ".." and "%2F" as a separator. Using <=
  // lets a trailing slash yield one last empty part, which is dropped.
  while (start <= decoded.size()) {
    std::size_t slash = decoded.find('/', start);
    if (slash == std::string::npos) slash = decoded.size();
    const std::string_view part = std::string_view(decoded).substr(start, slash - start);
    start = slash + 1;
    if (part.empty() || part == ".") continue;
    // The explicit length 3 is needed because the set begins with a NUL, which would otherwise end
    // it at once. A ".." is refused even where the path would stay inside the folder.
    if (part == ".." || part.find_first_of(std::string_view("\0\\:", 3)) != std::string_view::npos) return std::nullopt;
    if (!out.empty()) out += '/';
    out += part;
  }
  if (out.empty()) return std::nullopt;
  return out;
}

std::string_view content_type_for(std::string_view path) noexcept {
  struct Row {
    std::string_view ext;
    std::string_view type;
  };
  static constexpr std::array<Row, 22> ROWS{{
      {"html", "text/html; charset=utf-8"},
      {"htm", "text/html; charset=utf-8"},
      {"js", "text/javascript; charset=utf-8"},
      {"mjs", "text/javascript; charset=utf-8"},
      {"css", "text/css; charset=utf-8"},
      {"json", "application/json"},
      {"md", "text/plain; charset=utf-8"},
      {"txt", "text/plain; charset=utf-8"},
      {"png", "image/png"},
      {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},
      {"gif", "image/gif"},
      {"svg", "image/svg+xml"},
      {"webp", "image/webp"},
      {"bmp", "image/bmp"},
      {"ico", "image/x-icon"},
      {"tif", "image/tiff"},
      {"tiff", "image/tiff"},
      {"woff", "font/woff"},
      {"woff2", "font/woff2"},
      {"ttf", "font/ttf"},
      {"otf", "font/otf"},
  }};
  // Looks for the dot in the last path part only, so a dot in a folder name is not taken for an
  // extension.
  const std::size_t slash = path.find_last_of('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return "application/octet-stream";
  std::string ext(name.substr(dot + 1));
  for (char& c : ext) c = ascii_lower(c);
  for (const Row& row : ROWS) {
    if (row.ext == ext) return row.type;
  }
  return "application/octet-stream";
}

std::optional<std::string> base64_decode(std::string_view text, std::size_t limit) {
  while (!text.empty() && text.back() == '=') text.remove_suffix(1);
  // One leftover character carries 6 bits and can't make a byte. The size test counts whole groups
  // only, refusing oversized input before memory is reserved; the tail is checked at the end. With
  // limit 4, 7 characters pass here as 3 bytes but decode to 5 and are refused there.
  if (text.size() % 4 == 1 || text.size() / 4 * 3 > limit) return std::nullopt;
  std::string out;
  out.reserve(text.size() / 4 * 3 + 2);
  std::uint32_t acc = 0;
  int bits = 0;
  for (char ch : text) {
    int v;
    if (ch >= 'A' && ch <= 'Z') {
      v = ch - 'A';
    } else if (ch >= 'a' && ch <= 'z') {
      v = ch - 'a' + 26;
    } else if (ch >= '0' && ch <= '9') {
      v = ch - '0' + 52;
    } else if (ch == '+') {
      v = 62;
    } else if (ch == '/') {
      v = 63;
    } else {
      return std::nullopt;
    }
    // Old bits shifted out of the top are already written: fewer than 8 are pending between
    // characters.
    acc = (acc << 6) | static_cast<std::uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((acc >> bits) & 0xFF);
    }
  }
  if (out.size() > limit) return std::nullopt;
  return out;
}

std::string base64_encode(std::string_view bytes) {
  static constexpr char ALPHABET[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t n = (static_cast<unsigned char>(bytes[i]) << 16) |
                            (static_cast<unsigned char>(bytes[i + 1]) << 8) | static_cast<unsigned char>(bytes[i + 2]);
    out += ALPHABET[(n >> 18) & 63];
    out += ALPHABET[(n >> 12) & 63];
    out += ALPHABET[(n >> 6) & 63];
    out += ALPHABET[n & 63];
  }
  // One leftover byte gives two characters and "==", two give three and "=". The byte 0x4D yields
  // indices 19 and 16, so "TQ==".
  if (const std::size_t left = bytes.size() - i; left > 0) {
    std::uint32_t n = static_cast<unsigned char>(bytes[i]) << 16;
    if (left == 2) n |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    out += ALPHABET[(n >> 18) & 63];
    out += ALPHABET[(n >> 12) & 63];
    out += left == 2 ? ALPHABET[(n >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

// Takes pieces cut anywhere, since an unfinished message waits in partial_ for the next call. With
// limit 4, "abc" followed by "de", NUL, "f", NUL exceeds the limit at 5, counts one skipped
// message and queues "f". A message of exactly the limit is kept.
void MessageSplitter::feed(std::string_view bytes) {
  while (!bytes.empty()) {
    const std::size_t nul = bytes.find('\0');
    const std::string_view chunk = bytes.substr(0, nul);
    if (!skipping_) {
      if (partial_.size() + chunk.size() > limit_) {
        partial_.clear();
        partial_.shrink_to_fit();
        skipping_ = true;
      } else {
        partial_.append(chunk);
      }
    }
    if (nul == std::string_view::npos) return;
    if (skipping_) {
      ++skipped_;
      skipping_ = false;
    } else {
      ready_.push_back(std::move(partial_));
      // A moved-from string has an unspecified value, so it is cleared before the next message is
      // appended.
      partial_.clear();
    }
    bytes.remove_prefix(nul + 1);
  }
}

// Call until it returns none: only then are the used slots of ready_ released and front_ reset.
std::optional<std::string> MessageSplitter::next() {
  if (front_ >= ready_.size()) {
    ready_.clear();
    front_ = 0;
    return std::nullopt;
  }
  return std::move(ready_[front_++]);
}

// Both launch builders append these unquoted, so a switch must hold no space or character special
// to a shell.
std::vector<std::string> browser_switches() {
  return {"--headless=new",
          "--remote-debugging-pipe",
          "--no-first-run",
          "--no-default-browser-check",
          "--disable-background-networking",
          "--disable-component-update",
          "--disable-sync",
          "--disable-extensions",
          "--disable-default-apps",
          "--disable-features=Translate,MediaRouter,OptimizationHints",
          "--disable-gpu",
          "--mute-audio",
          "--password-store=basic",
          "--force-color-profile=srgb"};
}

// The steps are chained with &&, so a failed one stops the start. Opening "in" and "out" waits for
// the program's ends, hence "ready" is written first. The ":" after kill keeps the chain going if
// the watchdog has already ended, and exec lets the browser inherit descriptors 3 and 4.
std::optional<std::string> wine_launch_script(std::string_view browser, std::string_view run_dir,
                                              std::string_view user_data_dir, int release_after_seconds) {
  if (!quotable(browser) || !quotable(run_dir) || !quotable(user_data_dir)) return std::nullopt;
  const auto q = [](std::string_view s) { return "'" + std::string(s) + "'"; };
  // The browser refuses its sandbox as root; the pipes are ours alone (mode 600).
  // The pipes' names go as soon as both ends are open, so that nothing is left behind
  // that could block whoever opens it later. Opening a pipe both ways never blocks, which
  // is how the watchdog lets a shell go whose program never came; it goes once the
  // program has come, since it would look like a browser process until then.
  std::string script = "cd " + q(run_dir) + " && rm -f in out ready && mkfifo -m 600 in out && { (sleep " +
                       std::to_string(std::max(release_after_seconds, 1)) +
                       "; [ -p in ] || exit 0; exec 5<>in 6<>out; sleep 2) </dev/null >/dev/null 2>&1 & } && w=$! && "
                       ": > ready && exec 3<in 4>out && { kill $w 2>/dev/null || :; } && "
                       "rm -f in out ready && s= && { [ \"$(id -u)\" != 0 ] || s=--no-sandbox; } && exec " +
                       q(browser);
  for (const std::string& flag : browser_switches()) script += " " + flag;
  // $s stays unquoted so that it vanishes when empty instead of becoming an empty argument.
  script += " " + q("--user-data-dir=" + std::string(user_data_dir)) + " $s about:blank </dev/null >/dev/null 2>&1";
  return script;
}

std::optional<std::string> wine_launch_command(std::string_view browser, std::string_view run_dir,
                                               std::string_view user_data_dir) {
  const auto script = wine_launch_script(browser, run_dir, user_data_dir, 30);
  if (!script) return std::nullopt;
  // Inside the Windows command line's double quotes a double quote must be escaped.
  std::string escaped;
  // Escaping quotes alone is enough: the script has no backslashes, as quotable refuses them in
  // the paths.
  for (char c : *script) {
    if (c == '"') escaped += '\\';
    escaped += c;
  }
  return "\"Z:\\bin\\sh\" -c \"" + escaped + "\"";
}

std::optional<std::string> windows_launch_command(std::string_view browser, std::string_view user_data_dir) {
  const auto ok = [](std::string_view s) {
    // A trailing backslash would escape the closing quote added below and run the path into the
    // next argument.
    if (s.empty() || s.back() == '\\' || !valid_utf8(s)) return false;
    for (char ch : s) {
      const auto c = static_cast<unsigned char>(ch);
      if (c < 0x20 || ch == '"') return false;
    }
    return true;
  };
  if (!ok(browser) || !ok(user_data_dir)) return std::nullopt;
  std::string line = "\"" + std::string(browser) + "\"";
  for (const std::string& flag : browser_switches()) line += " " + flag;
  line += " \"--user-data-dir=" + std::string(user_data_dir) + "\" about:blank";
  return line;
}

// Base64 keeps characters such as "#" and "%" in the HTML from being read as address syntax.
std::string html_data_address(std::string_view html) {
  return "data:text/html;charset=utf-8;base64," + base64_encode(html);
}

bool is_own_page(std::string_view source, std::string_view own) noexcept {
  // Without the empty check, an empty source would equal an empty `own`.
  return !own.empty() && source == own;
}

}  // namespace webview
