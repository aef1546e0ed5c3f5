#include "core/src/ai/tool_paths.h"

#include <algorithm>
#include <array>
#include <vector>

#include "core/src/base/unicode.h"
#include "core/src/base/util.h"
#include "core/src/os/os.h"
#include "core/src/repo/items.h"
#include "core/src/repo/scan.h"

namespace tools {

namespace {

constexpr std::string_view OPEN_QUOTE = "\u201C";
constexpr std::string_view CLOSE_QUOTE = "\u201D";

std::string in_quotes(std::string_view text) {
  std::string out(OPEN_QUOTE);
  out += text;
  out += CLOSE_QUOTE;
  return out;
}

using NativeString = std::basic_string<os::NativeChar>;

bool is_sep(os::NativeChar c) {
  return c == '/' || (os::WINDOWS_PATHS && c == '\\');
}

std::vector<NativeString> native_parts(const std::filesystem::path& path) {
  std::vector<NativeString> parts;
  const NativeString& s = path.native();
  std::size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && is_sep(s[i])) ++i;
    std::size_t j = i;
    while (j < s.size() && !is_sep(s[j])) ++j;
    if (j > i) parts.emplace_back(s.substr(i, j - i));
    i = j;
  }
  return parts;
}

bool same_part(const NativeString& a, const NativeString& b) {
  if constexpr (!os::WINDOWS_PATHS) {
    return a == b;
  } else {
    // Windows' names don't differ by case; canonical paths give the stored case anyway.
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
      auto x = a[i], y = b[i];
      if (x >= 'a' && x <= 'z') x = static_cast<os::NativeChar>(x - 32);
      if (y >= 'a' && y <= 'z') y = static_cast<os::NativeChar>(y - 32);
      if (x != y) return false;
    }
    return true;
  }
}

}  // namespace

bool lies_within(const std::filesystem::path& root, const std::filesystem::path& path) {
  const auto r = native_parts(root);
  const auto p = native_parts(path);
  if (p.size() < r.size()) return false;
  for (std::size_t i = 0; i < r.size(); ++i)
    if (!same_part(r[i], p[i])) return false;
  return true;
}

bool is_in_git_dir(std::string_view rel) {
  std::size_t start = 0;
  while (start <= rel.size()) {
    std::size_t end = rel.find('/', start);
    if (end == std::string_view::npos) end = rel.size();
    if (unicode::ascii_iequals(rel.substr(start, end - start), ".git")) return true;
    start = end + 1;
  }
  return false;
}

std::string git_dir_refusal(std::string_view path) {
  return in_quotes(path) + " is inside the .git folder, which the assistant doesn't read.";
}

Result<std::filesystem::path> resolve_tool_path(const std::filesystem::path& root, std::string_view text) {
  // 1. Clean: blanks around, "\" as "/", every leading "./".
  std::string cleaned(unicode::trim(text));
  std::replace(cleaned.begin(), cleaned.end(), '\\', '/');
  while (cleaned.starts_with("./")) cleaned.erase(0, 2);
  // 2. The root itself.
  if (cleaned.empty() || cleaned == ".") return root;

  // 3. Nothing but plain names below the root.
  auto outside = [&] {
    return error::fail_message(in_quotes(cleaned) + " is outside the repo. Use a path relative to the repo root.");
  };
  if (cleaned[0] == '/') return outside();  // a root, a share ("//server/share"), "//?/C:/"
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (start <= cleaned.size()) {
    std::size_t end = cleaned.find('/', start);
    if (end == std::string::npos) end = cleaned.size();
    const std::string_view part = std::string_view(cleaned).substr(start, end - start);
    start = end + 1;
    if (part.empty() || part == ".") continue;
    if (part == ".." || util::is_drive_like_name(part)) return outside();
    parts.push_back(part);
  }
  for (std::string_view part : parts) {
    if (!util::is_plain_repo_name(part)) {
      // A NUL cuts the path short, and Windows reads streams ("item.md:x"), device names
      // ("CON", "nul.txt") and names ending in "." or " " as something else than they look.
      return error::fail_message(in_quotes(cleaned) +
                                 " isn't a plain path. Device names such as CON or NUL, \":\" and names that end "
                                 "in a dot or a space can't be used.");
    }
  }
  if (parts.empty()) return root;

  // 4. Joined as names only, so that no part can replace what comes before it.
  std::vector<std::filesystem::path> prefixes;
  prefixes.reserve(parts.size() + 1);
  prefixes.push_back(root);
  for (std::string_view part : parts) {
    std::filesystem::path next = prefixes.back();
    util::append_path_name(next, part);
    prefixes.push_back(std::move(next));
  }

  // 5. The deepest part that exists, links followed (a dangling link counts as missing).
  std::size_t existing = parts.size();
  while (existing > 0 && !os::exists_followed(prefixes[existing])) --existing;

  // 6. That part made canonical, the missing names after it.
  auto canonical = os::canonical(prefixes[existing]);
  if (!canonical) return error::fail(util::io_error_at(prefixes[existing], canonical.error()));
  std::filesystem::path resolved = std::move(*canonical);
  for (std::size_t i = existing; i < parts.size(); ++i) util::append_path_name(resolved, parts[i]);

  // 7, 8. Inside the canonical root, part by part.
  std::filesystem::path canonical_root = os::canonical(root).value_or(root);
  if (!lies_within(canonical_root, resolved))
    return error::fail_message(in_quotes(cleaned) + " leads outside the repo (through a symlink).");
  return resolved;
}

}  // namespace tools

namespace staging {

std::expected<std::string, std::string> check_target(const ToolContext& context, std::string_view path) {
  auto refuse = [](std::string text) { return std::unexpected<std::string>(std::move(text)); };
  // Resolved against the canonical root, so that the root itself (the empty path)
  // relates to it like every other result.
  const std::filesystem::path root = os::canonical(context.root).value_or(context.root);
  auto resolved = tools::resolve_tool_path(root, path);
  if (!resolved) return refuse(resolved.error().text);
  std::string rel = util::rel_slash_path(root, *resolved);

  // A new item staged in this conversation: its folder may not exist yet.
  if (auto found = context.staging.find(rel); found != context.staging.end() && found->second.new_item) return rel;

  const std::size_t slash = rel.rfind('/');
  const std::string_view name =
      slash == std::string::npos ? std::string_view(rel) : std::string_view(rel).substr(slash + 1);
  const std::string lower = unicode::ascii_lower(name);
  if (lower == "agents.md" || lower == "claude.md" || lower == ".tavrel.toml")
    return refuse(rel + " is maintained by the app and can't be edited.");

  std::size_t start = 0;
  while (start <= rel.size()) {
    std::size_t end = rel.find('/', start);
    if (end == std::string::npos) end = rel.size();
    const std::string_view part = std::string_view(rel).substr(start, end - start);
    if (part == "images" || part == "attachments" || part == "spec-assets")
      return refuse(rel + " is an attachment; attachments can't be edited.");
    start = end + 1;
  }

  if (lower == "spec.md" && scan::is_spec_file(root, *resolved)) return rel;
  if (!lower.ends_with(".md") && !lower.ends_with(".markdown"))
    return refuse(rel + " isn't a Markdown file. Only items and spec.md files can be changed.");

  const RepoScan scanned = scan::scan_repo(root);
  const TavrelFolder* best = nullptr;
  for (const TavrelFolder& folder : scanned.folders) {
    if (!folder.is_tavrel) continue;
    if (!rel.starts_with(folder.rel_path + "/")) continue;
    if (!best || folder.rel_path.size() > best->rel_path.size()) best = &folder;
  }
  if (!best)
    return refuse(rel + " isn't an item or a spec.md. Only items in tavrel folders and spec.md files can be changed.");
  const std::string_view rest = std::string_view(rel).substr(best->rel_path.size() + 1);
  if (rest.find('/') != std::string_view::npos) return rel;
  if (items::is_reserved_name(name)) return refuse(rel + " isn't an item.");
  return rel;
}

}  // namespace staging
