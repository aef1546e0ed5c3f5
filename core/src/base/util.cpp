#include "core/src/base/util.h"

#include <array>
#include <atomic>
#include <cstring>

namespace util {

// The error helpers, the platform's path conversions and the Unicode helpers, by their short names.
using error::fail;
using error::fail_message;
using os::path_from_utf8;
using os::path_to_display_string;
using os::path_to_utf8;
using unicode::append_utf8;
using unicode::ascii_iequals;
using unicode::ascii_upper;
using unicode::is_valid_utf8;
using unicode::next_char;
using unicode::trim;
using unicode::valid_utf8_prefix;

// ---------------------------------------------------------------- paths

namespace {

using NativeChar = os::NativeChar;
using NativeString = std::basic_string<NativeChar>;
using NativeView = std::basic_string_view<NativeChar>;

bool is_sep(NativeChar c) {
  return c == '/' || (os::WINDOWS_PATHS && c == '\\');
}

// A path taken apart the way the platform reads it: prefix (drive, UNC, verbatim),
// whether a root separator follows, then the components ("." dropped).
struct Components {
  NativeString prefix;
  bool disk_prefix = false;
  bool rooted = false;
  std::vector<NativeString> parts;  // ".." kept, so a caller can drop it
};

Components take_apart(NativeView s) {
  Components c;
  std::size_t i = 0;
  if constexpr (os::WINDOWS_PATHS) {
    auto take_until_sep = [&](std::size_t from) {
      std::size_t j = from;
      while (j < s.size() && !is_sep(s[j])) ++j;
      return j;
    };
    auto is_letter = [](NativeChar ch) { return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z'); };
    if (s.size() >= 4 && is_sep(s[0]) && is_sep(s[1]) && (s[2] == '?' || s[2] == '.') && is_sep(s[3])) {
      // \\?\C:, \\?\UNC\server\share, \\.\device
      std::size_t j = take_until_sep(4);
      NativeView first = s.substr(4, j - 4);
      if (first.size() == 2 && is_letter(first[0]) && first[1] == ':') {
        c.disk_prefix = true;
        i = j;
      } else if (first.size() == 3 && (first[0] == 'U' || first[0] == 'u') && (first[1] == 'N' || first[1] == 'n') &&
                 (first[2] == 'C' || first[2] == 'c')) {
        std::size_t k = j < s.size() ? take_until_sep(j + 1) : j;
        i = k < s.size() ? take_until_sep(k + 1) : k;
      } else {
        i = j;
      }
      c.prefix = NativeString(s.substr(0, i));
    } else if (s.size() >= 2 && is_sep(s[0]) && is_sep(s[1])) {
      std::size_t j = take_until_sep(2);
      i = j < s.size() ? take_until_sep(j + 1) : j;
      c.prefix = NativeString(s.substr(0, i));
    } else if (s.size() >= 2 && is_letter(s[0]) && s[1] == ':') {
      c.prefix = NativeString(s.substr(0, 2));
      c.disk_prefix = true;
      i = 2;
    }
  }
  if (i < s.size() && is_sep(s[i])) c.rooted = true;
  while (i < s.size()) {
    while (i < s.size() && is_sep(s[i])) ++i;
    std::size_t j = i;
    while (j < s.size() && !is_sep(s[j])) ++j;
    if (j > i) {
      NativeView part = s.substr(i, j - i);
      if (!(part.size() == 1 && part[0] == '.')) c.parts.emplace_back(part);
    }
    i = j;
  }
  return c;
}

bool same_prefix(const Components& a, const Components& b) {
  if (a.prefix.size() != b.prefix.size() || a.disk_prefix != b.disk_prefix) return false;
  for (std::size_t i = 0; i < a.prefix.size(); ++i) {
    NativeChar x = a.prefix[i], y = b.prefix[i];
    if (is_sep(x) && is_sep(y)) continue;
    // Only the drive letter (and the verbatim markers) compare without case.
    if (a.disk_prefix) {
      if (x >= 'a' && x <= 'z') x = static_cast<NativeChar>(x - 32);
      if (y >= 'a' && y <= 'z') y = static_cast<NativeChar>(y - 32);
    }
    if (x != y) return false;
  }
  return true;
}

}  // namespace

Error io_error_at(const std::filesystem::path& path, const os::SysError& error) {
  return Error{Error::Kind::Io, os::path_to_display_string(path) + ": " + os::describe(error)};
}

namespace {

// A Windows device name ("CON", "com1", "LPT\u00B2", "CONIN$"), also before an extension
// ("nul.tar.gz") and with spaces before the dot ("AUX .txt"): Windows opens the device,
// in any folder.
[[maybe_unused]] bool is_windows_device_name(std::string_view part) {
  std::string_view base = part.substr(0, part.find('.'));
  while (!base.empty() && base.back() == ' ') base.remove_suffix(1);
  const std::string upper = ascii_upper(base);
  if (upper == "CON" || upper == "PRN" || upper == "AUX" || upper == "NUL" || upper == "CONIN$" || upper == "CONOUT$")
    return true;
  if (!upper.starts_with("COM") && !upper.starts_with("LPT")) return false;
  const std::string_view number = std::string_view(upper).substr(3);
  if (number.size() == 1) return number[0] >= '1' && number[0] <= '9';
  // Superscript one, two and three count as digits here.
  return number == "\xC2\xB9" || number == "\xC2\xB2" || number == "\xC2\xB3";
}

}  // namespace

bool is_drive_like_name(std::string_view part) {
  // Windows takes any character followed by ":" as a drive, whatever the character.
  std::size_t pos = 0;
  (void)next_char(part, pos);
  return pos < part.size() && part[pos] == ':';
}

// Whether one component of a repository-relative path is a plain name of this system:
// something that, appended to a folder, names an entry of that folder and nothing else.
bool is_plain_repo_name(std::string_view part) {
  if (part.empty() || part == "." || part == "..") return false;
  // The system cuts a path at a NUL, so "..\0x" would reach the parent.
  if (part.find('\0') != std::string_view::npos) return false;
  if (is_drive_like_name(part)) return false;
  if constexpr (os::WINDOWS_PATHS) {
    // "item.md:x" names a stream of item.md; Windows strips a trailing "." or " ", so
    // "..." and ".. " would name the parent and "a." the file "a".
    if (part.find(':') != std::string_view::npos) return false;
    if (part.back() == '.' || part.back() == ' ') return false;
    if (is_windows_device_name(part)) return false;
  }
  return true;
}

void append_path_name(std::filesystem::path& path, std::string_view name) {
  // Concatenation, not "/=": a join lets a name that reads as a drive or root replace the path.
  // The whole text is parsed afresh: the library's "+=" of a path that reads as a drive
  // ("C:x") leaves parts that don't match the text.
  NativeString text = path.native();
  const bool drive_alone = os::WINDOWS_PATHS && text.size() == 2 && text[1] == ':';
  if (!text.empty() && !is_sep(text.back()) && !drive_alone) text += std::filesystem::path::preferred_separator;
  text += path_from_utf8(name).native();
  path = std::filesystem::path(std::move(text));
}

Result<std::filesystem::path> join_repo_path(const std::filesystem::path& root, std::string_view rel) {
  auto refuse = [&] { return fail_message("\u201C" + std::string(rel) + "\u201D isn't a path inside the repo"); };
  if (!rel.empty() && (rel[0] == '/' || rel[0] == '\\')) return refuse();
  std::filesystem::path out = root;
  std::size_t i = 0;
  while (i <= rel.size()) {
    std::size_t j = rel.find_first_of("/\\", i);
    if (j == std::string_view::npos) j = rel.size();
    std::string_view part = rel.substr(i, j - i);
    i = j + 1;
    if (part.empty() || part == ".") continue;
    if (!is_plain_repo_name(part)) return refuse();
    append_path_name(out, part);
  }
  return out;
}

std::string rel_slash_path(const std::filesystem::path& root, const std::filesystem::path& path) {
  Components r = take_apart(root.native());
  Components p = take_apart(path.native());
  std::size_t start = 0;
  bool under = same_prefix(r, p) && r.rooted == p.rooted && r.parts.size() <= p.parts.size();
  for (std::size_t k = 0; under && k < r.parts.size(); ++k) under = r.parts[k] == p.parts[k];
  if (under) start = r.parts.size();
  std::string out;
  for (std::size_t k = start; k < p.parts.size(); ++k) {
    const NativeString& part = p.parts[k];
    if (part.size() == 2 && part[0] == '.' && part[1] == '.') continue;
    auto name = os::native_to_utf8(part);
    if (!name) continue;
    if (!out.empty()) out += '/';
    out += *name;
  }
  return out;
}

// ---------------------------------------------------------------- files

/* Atomic write.
   The new content goes to a temporary file beside the target, is flushed to the
   device, and only then replaces the target with one rename, so a crash or a full
   disk at any moment leaves either the old file or the new one, never a torn one.
   The temporary name carries a random tag so that two writers of the same target
   can't truncate each other's temporary file; it still begins with "." and ends
   with ".tavrel-tmp", which the watcher and the tree walks ignore.
   A power loss: the flush (FlushFileBuffers, fsync) puts the new bytes on the device,
   past its write cache, before the rename is asked for, so the name never leads to
   blocks that were not written (the file of NUL bytes after a power cut). The rename
   is one journaled step on NTFS and ext4, so after recovery the name holds the old
   file or the new one; the journal reaches the disk within seconds, so a power cut
   right after a save may bring the old file back, never a mix. A process killed in
   the middle leaves its temporary file, under a name nothing reuses or shows. */
Status write_atomic(const std::filesystem::path& path_in, std::string_view bytes) {
  std::filesystem::path path = path_in;
  if (!path.has_filename() && path.has_relative_path()) path = path.parent_path();
  // The library doesn't know shares and verbatim prefixes as roots ("\\server\share",
  // "\\?\C:\"); the platform's own reading of the path does.
  if (path.empty() || !path.has_relative_path() || !path.has_filename() || take_apart(path.native()).parts.empty())
    return fail_message(path_to_display_string(path_in) + " has no parent folder");
  std::filesystem::path parent = path.parent_path();
  if (!parent.empty()) {
    if (auto made = os::create_directories(parent); !made) return fail(io_error_at(parent, made.error()));
  }
  auto name = path_to_utf8(path.filename());
  std::uint32_t tag = 0;
  os::system_random(&tag, sizeof tag);
  static constexpr char HEX[] = "0123456789abcdef";
  std::string tag_text;
  for (int k = 7; k >= 0; --k) tag_text += HEX[(tag >> (k * 4)) & 0xF];
  std::string tmp_name = "." + (name && !name->empty() ? *name : std::string("file")) + "." + tag_text + ".tavrel-tmp";
  std::filesystem::path tmp = parent.empty() ? path_from_utf8(tmp_name) : parent / path_from_utf8(tmp_name);
  if (auto wrote = os::write_file(tmp, bytes, true); !wrote) {
    // A unique temporary name is never reused, so a failed one would only litter the folder.
    os::remove_file(tmp);
    return fail(io_error_at(tmp, wrote.error()));
  }
  if (auto moved = os::rename_replace(tmp, path); !moved) {
    os::remove_file(tmp);
    return fail(io_error_at(path, moved.error()));
  }
  return {};
}

Result<std::string> read_file_text(const std::filesystem::path& path) {
  auto bytes = os::read_file(path);
  if (!bytes) return fail(io_error_at(path, bytes.error()));
  if (!is_valid_utf8(*bytes)) return fail(io_error_at(path, os::SysError{0, "stream did not contain valid UTF-8"}));
  return std::move(*bytes);
}

std::optional<std::string> read_text_prefix(const std::filesystem::path& path, std::size_t max_bytes) {
  auto bytes = os::read_prefix(path, max_bytes);
  if (!bytes) return std::nullopt;
  bytes->resize(valid_utf8_prefix(*bytes));
  return std::move(*bytes);
}

NameParts split_file_name(std::string_view name) noexcept {
  std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {name, std::nullopt};
  return {name.substr(0, dot), name.substr(dot + 1)};
}

std::filesystem::path unique_path(const std::filesystem::path& dir, std::string_view name) {
  std::filesystem::path first = dir;
  append_path_name(first, name);
  if (!os::exists(first)) return first;
  NameParts parts = split_file_name(name);
  for (std::uint64_t n = 2;; ++n) {
    std::string candidate = std::string(parts.stem) + "-" + std::to_string(n);
    if (parts.extension) candidate += "." + std::string(*parts.extension);
    std::filesystem::path p = dir;
    append_path_name(p, candidate);
    if (!os::exists(p)) return p;
  }
}

std::string sanitize_file_name(std::string_view text) {
  constexpr std::size_t LIMIT = 120;
  std::string s;
  s.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    char32_t c = next_char(text, pos);
    bool bad = c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == '"' || c == '/' || c == '\\' || c == ':' || c == '*' ||
               c == '?' || c == '<' || c == '>' || c == '|';
    append_utf8(s, bad ? U'-' : c);
  }
  std::string_view v = trim(s);
  while (!v.empty() && v.front() == '.') v.remove_prefix(1);
  while (!v.empty() && (v.back() == '.' || v.back() == ' ')) v.remove_suffix(1);
  std::string name = v.empty() ? std::string("file") : std::string(v);
  if (name.size() > LIMIT) {
    std::size_t dot = name.rfind('.');
    std::string ext = dot == std::string::npos ? std::string() : name.substr(dot);
    std::string stem = dot == std::string::npos ? name : name.substr(0, dot);
    if (ext.size() > LIMIT) {
      // An extension that alone is over the limit can't be kept; cut the whole name instead.
      stem = name;
      ext.clear();
    }
    while (!stem.empty() && stem.size() + ext.size() > LIMIT) {
      std::size_t cut = stem.size() - 1;
      while (cut > 0 && (static_cast<unsigned char>(stem[cut]) & 0xC0) == 0x80) --cut;
      stem.resize(cut);
    }
    // The cut can leave a name that begins with "." (only the extension left) or
    // ends in "." or " ", which Windows strips: the file made would not be this name.
    name = stem + ext;
    std::string_view cut = name;
    while (!cut.empty() && cut.front() == '.') cut.remove_prefix(1);
    while (!cut.empty() && (cut.back() == '.' || cut.back() == ' ')) cut.remove_suffix(1);
    name = cut.empty() ? std::string("file") : std::string(cut);
  }
  std::string head = ascii_upper(name.substr(0, name.find('.')));
  static constexpr std::array<std::string_view, 10> DEVICES = {"CON",  "PRN",  "AUX",  "NUL",  "COM1",
                                                               "COM2", "COM3", "LPT1", "LPT2", "LPT3"};
  for (auto d : DEVICES)
    if (head == d) return "_" + name;
  return name;
}

bool is_skipped_dir(std::string_view name) noexcept {
  if (!name.empty() && name[0] == '.') return name != ".plans";
  static constexpr std::array<std::string_view, 13> NAMES = {
      "out",   "bin",    "obj",    "Pods",        "dist",        "venv",        "build",
      "Build", "target", "vendor", "DerivedData", "__pycache__", "node_modules"};
  for (auto n : NAMES)
    if (name == n) return true;
  std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return false;
  std::string_view ext = name.substr(dot + 1);
  static constexpr std::array<std::string_view, 15> EXTS = {
      "xcodeproj", "xcworkspace", "xcassets", "xcdatamodeld", "xcframework", "app",      "framework", "bundle",
      "lproj",     "playground",  "appex",    "docc",         "swiftpm",     "egg-info", "dSYM"};
  for (auto e : EXTS)
    if (ascii_iequals(ext, e)) return true;
  return false;
}

// ---------------------------------------------------------------- time and randomness

namespace {

// Days since 1970-01-01 to a civil date (proleptic Gregorian).
void civil_from_days(std::int64_t z, std::int64_t& y, unsigned& m, unsigned& d) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = static_cast<std::int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  if (m <= 2) ++y;
}

std::optional<std::uint64_t> parse_seed(const std::string& s) {
  std::string_view v = s;
  if (!v.empty() && v[0] == '+') v.remove_prefix(1);
  if (v.empty()) return std::nullopt;
  std::uint64_t n = 0;
  for (char c : v) {
    if (c < '0' || c > '9') return std::nullopt;
    std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    if (n > (UINT64_MAX - digit) / 10) return std::nullopt;
    n = n * 10 + digit;
  }
  return n;
}

inline std::uint64_t rotl(std::uint64_t x, int b) {
  return (x << b) | (x >> (64 - b));
}

struct Sip {
  std::uint64_t v0, v1, v2, v3;
  void round() {
    v0 += v1;
    v1 = rotl(v1, 13);
    v1 ^= v0;
    v0 = rotl(v0, 32);
    v2 += v3;
    v3 = rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = rotl(v1, 17);
    v1 ^= v2;
    v2 = rotl(v2, 32);
  }
};

// SipHash-1-3 of a message whose length is a multiple of 8 bytes.
std::uint64_t siphash13(std::uint64_t k0, std::uint64_t k1, const unsigned char* data, std::size_t len) {
  Sip s{k0 ^ 0x736f6d6570736575ULL, k1 ^ 0x646f72616e646f6dULL, k0 ^ 0x6c7967656e657261ULL, k1 ^ 0x7465646279746573ULL};
  for (std::size_t i = 0; i + 8 <= len; i += 8) {
    std::uint64_t m = 0;
    for (int b = 0; b < 8; ++b) m |= static_cast<std::uint64_t>(data[i + b]) << (8 * b);
    s.v3 ^= m;
    s.round();
    s.v0 ^= m;
  }
  std::uint64_t last = static_cast<std::uint64_t>(len & 0xFF) << 56;
  s.v3 ^= last;
  s.round();
  s.v0 ^= last;
  s.v2 ^= 0xFF;
  s.round();
  s.round();
  s.round();
  return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

std::atomic<std::uint64_t> UNSEEDED_COUNTER{0};

}  // namespace

std::string today() {
  if (auto fixed = os::get_env("TAVREL_TODAY"); fixed && fixed->size() == 10) return *fixed;
  std::int64_t nanos = os::now_unix_nanos();
  std::int64_t secs = nanos >= 0 ? nanos / 1'000'000'000 : -((-nanos + 999'999'999) / 1'000'000'000);
  if (auto off = os::local_offset_seconds(secs); off && *off > -26 * 3600 && *off < 26 * 3600) secs += *off;
  std::int64_t days = secs >= 0 ? secs / 86400 : -((-secs + 86399) / 86400);
  std::int64_t y;
  unsigned m, d;
  civil_from_days(days, y, m, d);
  if (y < 0 || y > 9999) return "1970-01-01";
  char buf[40];  // room for any unsigned month and day, which GCC can't rule out
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", static_cast<int>(y), m, d);
  return buf;
}

std::uint64_t random_u64() {
  thread_local std::uint64_t seeded_calls = 0;
  if (auto text = os::get_env("SCRIVANA_ID_SEED")) {
    if (auto seed = parse_seed(*text)) {
      std::uint64_t n = seeded_calls++;
      std::uint64_t z = *seed + (n + 1) * 0x9E3779B97F4A7C15ULL;
      z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
      z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
      return z ^ (z >> 31);
    }
  }
  thread_local std::array<std::uint64_t, 2> key = [] {
    std::array<std::uint64_t, 2> k{};
    os::system_random(k.data(), sizeof k);
    return k;
  }();
  unsigned char msg[24] = {};
  std::uint64_t counter = UNSEEDED_COUNTER.fetch_add(1);
  std::int64_t nanos = os::now_unix_nanos();
  std::uint64_t t = nanos > 0 ? static_cast<std::uint64_t>(nanos) : 0;
  for (int b = 0; b < 8; ++b) msg[b] = static_cast<unsigned char>(counter >> (8 * b));
  for (int b = 0; b < 8; ++b) msg[8 + b] = static_cast<unsigned char>(t >> (8 * b));
  std::uint64_t out = siphash13(key[0], key[1], msg, sizeof msg);
  ++key[0];
  return out;
}

bool contains_string(const std::vector<std::string>& list, std::string_view text) noexcept {
  for (const auto& s : list)
    if (s == text) return true;
  return false;
}

std::string crlf_to_lf(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    out += text[i];
  }
  return out;
}

}  // namespace util
