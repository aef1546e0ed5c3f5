// Fuzzes the glob matcher and the tools' path resolution.
//
// The first byte picks the part. Globs: the rest is "pattern\ntext"; a compiled
// pattern must match within its step bound, and on short inputs agree with a
// backtracking matcher written from Git's description. Paths: the rest is a path
// the model might send, resolved in a scratch repository that holds a link out of it,
// a dangling link and a link that stays inside; a success must lie below the canonical
// root (checked with the library's own relative path, not with our comparison), and
// so must whatever it leads to; a refusal must be one of the known texts.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/src/ai/tool_paths.h"
#include "core/src/base/unicode.h"
#include "core/src/os/os.h"
#include "core/src/walk/glob.h"

namespace {

[[noreturn]] void fail(const char* what) {
  __builtin_trap();
  (void)what;
}

// ---- globs ----

std::vector<char32_t> chars(std::string_view s) {
  std::vector<char32_t> out;
  std::size_t pos = 0;
  while (pos < s.size()) out.push_back(unicode::next_char(s, pos));
  return out;
}

bool ref_class(const std::vector<char32_t>& p, std::size_t& i, char32_t t, bool& ok) {
  ++i;
  bool negated = false;
  if (i < p.size() && (p[i] == '!' || p[i] == '^')) {
    negated = true;
    ++i;
  }
  bool matched = false;
  // Git marks "no character before" with NUL, which its C strings can't hold; here a NUL
  // is a character like any other, so a flag says it.
  char32_t prev = 0;
  bool have_prev = false;
  bool first = true;
  for (;; ++i) {
    if (i >= p.size()) {
      ok = false;
      return false;
    }
    char32_t c = p[i];
    if (c == ']' && !first) break;
    first = false;
    if (c == '\\') {
      if (++i >= p.size()) {
        ok = false;
        return false;
      }
      c = p[i];
      if (t == c) matched = true;
      prev = c;
      have_prev = true;
    } else if (c == '-' && have_prev && i + 1 < p.size() && p[i + 1] != ']') {
      char32_t hi = p[++i];
      if (hi == '\\') {
        if (++i >= p.size()) {
          ok = false;
          return false;
        }
        hi = p[i];
      }
      if (t >= prev && t <= hi) matched = true;
      have_prev = false;
    } else if (c == '[' && i + 1 < p.size() && p[i + 1] == ':') {
      ok = false;  // named classes: left to the unit tests
      return false;
    } else {
      if (t == c) matched = true;
      prev = c;
      have_prev = true;
    }
  }
  return matched != negated && t != '/';
}

bool ref_match(const std::vector<char32_t>& p, std::size_t pi, const std::vector<char32_t>& t, std::size_t ti,
               bool& ok) {
  for (; pi < p.size(); ++pi, ++ti) {
    if (!ok) return false;
    const char32_t c = p[pi];
    if (ti >= t.size() && c != '*') return false;
    if (c == '\\') {
      if (pi + 1 >= p.size()) {
        ok = false;
        return false;
      }
      if (t[ti] != p[++pi]) return false;
    } else if (c == '?') {
      if (t[ti] == '/') return false;
    } else if (c == '[') {
      if (!ref_class(p, pi, t[ti], ok)) return false;
    } else if (c == '*') {
      std::size_t end = pi;
      while (end < p.size() && p[end] == '*') ++end;
      bool all = false;
      const bool slash = end < p.size() && p[end] == '/';
      const bool escaped_slash = end + 1 < p.size() && p[end] == '\\' && p[end + 1] == '/';
      if (end - pi >= 2 && (pi == 0 || p[pi - 1] == '/') && (end == p.size() || slash || escaped_slash)) {
        if (slash && ref_match(p, end + 1, t, ti, ok)) return true;
        if (escaped_slash && ref_match(p, end + 2, t, ti, ok)) return true;
        all = true;
      }
      if (end == p.size()) {
        if (all) return true;
        for (std::size_t k = ti; k < t.size(); ++k)
          if (t[k] == '/') return false;
        return true;
      }
      for (std::size_t k = ti;; ++k) {
        if (ref_match(p, end, t, k, ok)) return true;
        if (!ok || k >= t.size() || (!all && t[k] == '/')) return false;
      }
    } else if (t[ti] != c) {
      return false;
    }
  }
  return ti == t.size();
}

void fuzz_glob(std::string_view data) {
  const std::size_t nl = data.find('\n');
  const std::string_view pattern = data.substr(0, nl);
  const std::string_view text = nl == std::string_view::npos ? std::string_view() : data.substr(nl + 1);
  auto compiled = glob::Pattern::compile(pattern);
  if (!compiled) {
    if (compiled.error().empty()) fail("an error without a text");
    return;
  }
  std::uint64_t steps = 0;
  const bool matched = compiled->matches(text, &steps);
  if (steps > 2 * compiled->state_count() * (text.size() + 1)) fail("more steps than the bound");
  const auto p = chars(pattern), t = chars(text);
  if (p.size() <= 12 && t.size() <= 12) {
    bool ok = true;
    const bool expected = ref_match(p, 0, t, 0, ok);
    if (ok && expected != matched) fail("differs from the backtracking matcher");
  }
}

// ---- paths ----

struct Scratch {
  std::filesystem::path base;
  std::filesystem::path root;
  std::filesystem::path canonical_root;

  Scratch() {
    base = std::filesystem::temp_directory_path() / ("scrivana-fuzz-paths-" + std::to_string(os::process_id()));
    std::filesystem::remove_all(base);
    root = base / "repo";
    std::filesystem::create_directories(root / "sub" / "deep");
    std::filesystem::create_directories(base / "outside");
    (void)os::write_file(root / "a.md", "a", false);
    (void)os::write_file(base / "outside" / "secret.txt", "s", false);
    std::error_code ec;
    std::filesystem::create_directory_symlink(base / "outside", root / "out", ec);
    std::filesystem::create_directory_symlink(root / "sub", root / "alias", ec);
    std::filesystem::create_symlink(base / "nowhere", root / "dangling", ec);
    std::filesystem::create_directory_symlink("../..", root / "sub" / "up", ec);
    canonical_root = std::filesystem::canonical(root);
  }
  ~Scratch() {
    std::error_code ec;
    std::filesystem::remove_all(base, ec);
  }
};

bool below(const std::filesystem::path& root, const std::filesystem::path& path) {
  const std::filesystem::path rel = path.lexically_relative(root);
  if (rel.empty()) return false;
  for (const auto& part : rel)
    if (part == "..") return false;
  return true;
}

void fuzz_path(std::string_view text) {
  static Scratch scratch;
  auto resolved = tools::resolve_tool_path(scratch.root, text);
  if (!resolved) {
    const std::string& why = resolved.error().text;
    const bool known = why.ends_with(" is outside the repo. Use a path relative to the repo root.") ||
                       why.ends_with(" leads outside the repo (through a symlink).") ||
                       why.ends_with(" can't be used.");
    if (!known || !why.starts_with("\u201C")) fail("an unknown refusal");
    return;
  }
  if (*resolved == scratch.root) return;  // the empty path and "."
  if (!below(scratch.canonical_root, *resolved) && *resolved != scratch.canonical_root) fail("outside the root");
  // Whatever exists of it must stay inside too, once every link is followed.
  std::error_code ec;
  const std::filesystem::path real = std::filesystem::weakly_canonical(*resolved, ec);
  if (!ec && real != scratch.canonical_root && !below(scratch.canonical_root, real)) {
    // A dangling link is the one way out that resolves: it names nothing that exists.
    if (std::filesystem::exists(real)) fail("leads outside the root");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  if (data[0] & 1)
    fuzz_path(rest);
  else
    fuzz_glob(rest);
  return 0;
}
