/*
 * Converts between the strings the preview page exchanges with the application and the values the
 * application can act on. The script builders write text as JSON so that it can stand inside a
 * JavaScript call, and parse_message reads what the page posts back. Outside addresses are cut
 * into parts and put together again from the parts that passed, so one refused character refuses
 * the address. Links into the repository are decoded first and then resolved against the
 * document's folder. No function keeps state, so they can be called in any order.
 */
#include "windows/src/preview/bridge_rules.h"

#include <array>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/src/attach/attachment_list.h"
#include "core/src/base/jsonio.h"
#include "core/src/base/unicode.h"
#include "windows/src/webview/host_rules.h"

namespace preview {
namespace {

int hex_value(char c) noexcept {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool starts_with(std::string_view text, std::string_view prefix) noexcept {
  return text.substr(0, prefix.size()) == prefix;
}

// Empty pieces are kept: "a//b/" gives "a", "", "b" and "", and empty text gives one empty piece,
// because the loop still runs when start equals the size. resolve_link skips the empty ones of a
// decoded link itself.
std::vector<std::string_view> split_slash(std::string_view text) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t slash = text.find('/', start);
    if (slash == std::string_view::npos) slash = text.size();
    parts.push_back(text.substr(start, slash - start));
    start = slash + 1;
  }
  return parts;
}

bool is_alpha(char c) noexcept {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_digit(char c) noexcept {
  return c >= '0' && c <= '9';
}

// A character an address may carry as it is (RFC 3986 unreserved, sub-delims and the
// gen-delims that have a place after the authority); "%" only as a full escape.
bool address_char(char c) noexcept {
  if (is_alpha(c) || is_digit(c)) return true;
  return std::string_view("-._~!$&'()*+,;=:@/?").find(c) != std::string_view::npos;
}

// The part as it goes to the shell: valid escapes kept, non-ASCII bytes escaped; none
// for a space, a quote, a control or another character an address can't hold.
std::optional<std::string> clean_part(std::string_view part, bool allow_hash) {
  static constexpr char HEX[] = "0123456789ABCDEF";
  std::string out;
  for (std::size_t i = 0; i < part.size(); ++i) {
    const char c = part[i];
    // Where char is signed, a byte from 0x80 up is negative; the cast makes the comparison below
    // work and keeps the shift inside HEX.
    const auto u = static_cast<unsigned char>(c);
    if (c == '%') {
      // Stricter than percent_decode, which leaves a broken escape as it stands: "%4" or "%zz"
      // refuses the whole part here.
      if (i + 2 >= part.size() || hex_value(part[i + 1]) < 0 || hex_value(part[i + 2]) < 0) return std::nullopt;
      out += part.substr(i, 3);
      i += 2;
    } else if (u >= 0x80) {
      // Each byte gets its own escape: 0xC3 has the halves 12 and 3 and becomes "%C3".
      out += '%';
      out += HEX[u >> 4];
      out += HEX[u & 15];
    } else if (address_char(c) || (allow_hash && c == '#')) {
      out += c;
    } else {
      return std::nullopt;
    }
  }
  return out;
}

std::optional<std::string> web_address(std::string_view href) {
  const std::size_t colon = href.find(':');
  std::string scheme = unicode::ascii_lower(href.substr(0, colon));
  std::string_view rest = href.substr(colon + 3);
  const std::size_t end = rest.find_first_of("/?#");
  const std::string_view authority = rest.substr(0, end);
  const std::string_view tail = end == std::string_view::npos ? std::string_view() : rest.substr(end);
  // host[:port]: names, IPv4 and bracketed IPv6; no user part.
  std::string_view host = authority;
  std::string_view port;
  // A bracketed host holds colons of its own, so the port is looked for after the "]": "[a:b]:80"
  // gives the host "[a:b]" and the port "80". Anything else than a colon straight after the
  // bracket is refused.
  if (starts_with(host, "[")) {
    const std::size_t close = host.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    for (char c : host.substr(1, close - 1)) {
      if (!(is_digit(c) || hex_value(c) >= 0 || c == ':' || c == '.')) return std::nullopt;
    }
    port = host.substr(close + 1);
    host = host.substr(0, close + 1);
    if (!port.empty()) {
      if (port.front() != ':') return std::nullopt;
      port.remove_prefix(1);
    }
  } else {
    const std::size_t pc = host.find(':');
    if (pc != std::string_view::npos) {
      port = host.substr(pc + 1);
      host = host.substr(0, pc);
    }
    // This branch is also where a user part fails: "@" isn't a host character, and "me:1@h" splits
    // at its first colon into the port "1@h", which the digit check below refuses.
    if (host.empty() || host.front() == '.' || host.front() == '-') return std::nullopt;
    for (char c : host) {
      if (!(is_alpha(c) || is_digit(c) || c == '.' || c == '-')) return std::nullopt;
    }
  }
  if (port.size() > 5) return std::nullopt;
  for (char c : port) {
    if (!is_digit(c)) return std::nullopt;
  }
  // The first "#" starts the fragment; another one in it is refused.
  const std::size_t hash = tail.find('#');
  auto before = clean_part(tail.substr(0, hash), false);
  if (!before) return std::nullopt;
  std::string out = scheme + "://" + unicode::ascii_lower(host);
  // Searching from the end of the host passes over the colons inside brackets: in "[a:b]" the
  // search starts at 5 and finds none. An empty port keeps its colon, so "host:" stays "host:".
  if (authority.find(':', host.size()) != std::string_view::npos) out += ":" + std::string(port);
  out += *before;
  if (hash != std::string_view::npos) {
    auto fragment = clean_part(tail.substr(hash + 1), false);
    if (!fragment) return std::nullopt;
    out += "#" + *fragment;
  }
  return out;
}

// The caller must have matched "mailto:", whose seven characters are cut off unchecked. Fields are
// rebuilt one by one: "x?Subject=Hi&&cc=y" becomes "x?subject=Hi&cc=y", with the empty field
// dropped and the names in lower case.
std::optional<std::string> mail_address(std::string_view href) {
  std::string_view rest = href.substr(7);
  const std::size_t question = rest.find('?');
  auto to = clean_part(rest.substr(0, question), false);
  // clean_part lets "/" through because paths need it; a recipient may not hold it.
  if (!to || to->find_first_of("?/") != std::string::npos) return std::nullopt;
  std::string out = "mailto:" + *to;
  if (question == std::string_view::npos) return out;
  std::string_view fields = rest.substr(question + 1);
  char sep = '?';
  std::size_t start = 0;
  while (start <= fields.size()) {
    std::size_t amp = fields.find('&', start);
    if (amp == std::string_view::npos) amp = fields.size();
    const std::string_view field = fields.substr(start, amp - start);
    start = amp + 1;
    if (field.empty()) continue;
    const std::size_t eq = field.find('=');
    // The name is decoded before it is compared, so "%73ubject" counts as "subject" and is written
    // out in its plain form.
    const std::string name = unicode::ascii_lower(percent_decode(field.substr(0, eq)));
    if (name != "to" && name != "cc" && name != "bcc" && name != "subject" && name != "body") return std::nullopt;
    // A field without "=" gets an empty value: "cc" is written as "cc=".
    auto value = clean_part(eq == std::string_view::npos ? std::string_view() : field.substr(eq + 1), false);
    if (!value || value->find('&') != std::string::npos) return std::nullopt;
    out += sep;
    out += name + "=" + *value;
    sep = '&';
  }
  return out;
}

}  // namespace

// One pass, so a decoded "%" doesn't start another escape: "%2541" gives "%41", not "A". The UTF-8
// repair waits until the end because one character's bytes can come from several escapes, as in
// "%C3%A9".
std::string percent_decode(std::string_view text) {
  std::string bytes;
  bytes.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      const int hi = hex_value(text[i + 1]);
      const int lo = hex_value(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        bytes += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    bytes += text[i];
  }
  return unicode::to_valid_utf8(bytes);
}

std::string note_folder(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash));
}

std::string render_script(std::string_view text, bool dark, std::string_view document_path, std::int64_t scroll_line) {
  // dump adds the surrounding quotes and escapes quotes, backslashes and line breaks, so the text
  // can't end the JavaScript string early.
  const auto str = [](std::string_view s) {
    return nlohmann::json(unicode::to_valid_utf8(s)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  };
  std::string out = "MD.render({\"text\":";
  out += str(text);
  out += ",\"theme\":";
  out += dark ? "\"dark\"" : "\"light\"";
  out += ",\"noteFolder\":" + str(note_folder(document_path));
  // repo_image_path strips this same prefix, closing slash included, from the picture addresses
  // the page reports; the two have to change together.
  out += ",\"assetBase\":" + str("https://" + std::string(webview::REPO_HOST) + "/");
  out += ",\"scrollLine\":" + std::to_string(scroll_line);
  out += ",\"showFrontMatter\":true});";
  return out;
}

std::string scroll_script(std::int64_t line) {
  return "MD.scrollToLine(" + std::to_string(line) + ", false);";
}

// Anything but a positive whole number gives the plain text: "0", "null" and an empty result all
// read "Preview rendered". "1" gives "1 diagram" and "+3" gives "3 diagrams".
std::string diagram_status(std::string_view result) {
  std::string_view t = unicode::trim(result);
  if (starts_with(t, "+")) t.remove_prefix(1);
  std::uint64_t n = 0;
  // Eighteen digits stay below 10^18, which fits 64 bits. Longer text may wrap n in the loop, but
  // ok is already false then and n isn't used.
  bool ok = !t.empty() && t.size() <= 18;
  for (char c : t) {
    if (!is_digit(c)) {
      ok = false;
      break;
    }
    n = n * 10 + static_cast<std::uint64_t>(c - '0');
  }
  if (!ok || n == 0) return "Preview rendered";
  return "Preview: " + std::to_string(n) + " diagram" + (n == 1 ? "" : "s") + " rendered as SVG";
}

// The order of steps matters. The fragment is cut before decoding, so "%23" can stand for a "#" in
// a file name; the ":" test and the splitting come after it, so "%3A" is refused and "%2F"
// separates folders. "../img/a%20b.png#x" in "docs/guide/n.md" gives "docs/img/a b.png". An empty
// result is the repository's root, not a failure.
std::optional<std::string> resolve_link(std::string_view href, std::string_view document_path) {
  const std::string_view kept = href.substr(0, href.find('#'));
  const std::string decoded = percent_decode(kept);
  if (decoded.empty() || decoded.find(':') != std::string::npos) return std::nullopt;
  std::vector<std::string> parts;
  const std::string folder = note_folder(document_path);
  if (!folder.empty()) {
    for (std::string_view p : split_slash(folder)) parts.emplace_back(p);
  }
  for (std::string_view p : split_slash(decoded)) {
    if (p.empty() || p == ".") continue;
    if (p == "..") {
      // Going up from the root stays there: "../../x" in "docs/n.md" gives "x".
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.emplace_back(p);
  }
  std::string out;
  for (const std::string& p : parts) {
    if (!out.empty()) out += '/';
    out += p;
  }
  return out;
}

// The match is case-sensitive. A scheme in capitals isn't outside, and resolve_link then refuses
// it for its ":".
bool is_outside_address(std::string_view href) noexcept {
  return starts_with(href, "http://") || starts_with(href, "https://") || starts_with(href, "mailto:");
}

std::optional<std::string> outside_address(std::string_view href) {
  if (starts_with(href, "mailto:")) return mail_address(href);
  if (starts_with(href, "http://") || starts_with(href, "https://")) return web_address(href);
  return std::nullopt;
}

FileAction file_action(std::string_view path, bool is_folder) {
  // The folder test comes first because a folder's name can end like a file's.
  if (is_folder) return FileAction::Open;
  return AttachmentKind::from_path(path) == AttachmentKind::Other ? FileAction::Reveal : FileAction::Open;
}

std::optional<std::string> repo_image_path(std::string_view src) {
  const std::string prefix = "https://" + std::string(webview::REPO_HOST) + "/";
  if (!starts_with(src, prefix)) return std::nullopt;
  return percent_decode(src.substr(prefix.size()));
}

std::optional<std::string> copy_image_path(std::string_view href) {
  constexpr std::string_view PREFIX = "nimbet-image://copy/";
  if (!starts_with(href, PREFIX)) return std::nullopt;
  return percent_decode(href.substr(PREFIX.size()));
}

std::optional<Message> parse_message(std::string_view json) {
  // The strict reader bounds the nesting a page can send.
  auto node = jsonio::parse_strict(json);
  if (!node) return std::nullopt;
  const nlohmann::json v = jsonio::to_json(*node);
  if (!v.is_object()) return std::nullopt;
  const auto type = v.find("type");
  if (type == v.end() || !type->is_string()) return std::nullopt;
  // From here on a missing or mistyped field leaves its member empty instead of failing the
  // message, so the handler has to check what its type needs.
  Message m;
  m.type = type->get<std::string>();
  if (const auto line = v.find("line"); line != v.end()) {
    if (line->is_number_unsigned()) {
      const auto n = line->get<std::uint64_t>();
      // A larger value would turn negative in the cast, so line stays unset, as it does for -1,
      // 2.5 or "3".
      if (n <= static_cast<std::uint64_t>(INT64_MAX)) m.line = static_cast<std::int64_t>(n);
    } else if (line->is_number_integer() && line->get<std::int64_t>() >= 0) {
      m.line = line->get<std::int64_t>();
    }
  }
  if (const auto href = v.find("href"); href != v.end() && href->is_string()) m.href = href->get<std::string>();
  if (const auto src = v.find("src"); src != v.end() && src->is_string()) m.src = src->get<std::string>();
  return m;
}

}  // namespace preview
