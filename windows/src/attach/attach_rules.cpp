/*
 * Turns strings, sizes and flags into edited Markdown, refusals, labels and yes-or-no decisions.
 * The functions hold no state between calls; what they share is the constant extension table and
 * the small text helpers at the top. Link insertion works on whole lines, so the text is split,
 * edited and joined again. Selections instead travel as distances from the end: keep_selection
 * runs before the document is rewritten and restore_selection runs on the new text. Offsets there
 * are UTF-16 units, while the string views count bytes.
 */
#include "windows/src/attach/attach_rules.h"

#include <fmt/format.h>

#include "core/src/base/unicode.h"
#include "core/src/repo/frontmatter.h"

#include <array>
#include <cctype>

namespace attachments {
namespace {

constexpr std::array<std::string_view, 28> USUAL{
    "png",  "jpg", "jpeg", "gif", "webp", "heic", "svg", "pdf",      "zip", "doc", "docx", "rtf",  "odt", "xls",
    "xlsx", "csv", "ods",  "ppt", "pptx", "odp",  "md",  "markdown", "txt", "log", "json", "yaml", "yml", "toml"};

std::string trim(std::string_view s) {
  std::size_t b = 0;
  std::size_t e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  return std::string(s.substr(b, e - b));
}

// Changes just the bytes A to Z, whatever the locale, so the bytes of multi-byte UTF-8 characters
// pass through untouched.
std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::vector<std::string> split_lines(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  // Stopping at the end of the text means a final line feed adds no empty line: "a\nb\n" gives two
  // lines, "a\n\n" gives "a" and an empty one, and empty text gives none. The caller puts a line
  // feed after each line again.
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    std::string_view line = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.emplace_back(line);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return lines;
}

bool starts_with(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

std::string replace_spaces(std::string_view s) {
  std::string out;
  for (char c : s) {
    if (c == ' ') {
      out += "%20";
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

std::string insert_attachment_links(std::string_view text, std::span<const std::string> image_links,
                                    std::span<const std::string> other_links) {
  std::vector<std::string> lines = split_lines(text);
  if (!other_links.empty()) {
    std::vector<std::string> items;
    for (const std::string& link : other_links) items.push_back("- " + link);
    std::optional<std::size_t> heading;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      // The first match wins, ignoring case and surrounding blanks, so "## ATTACHMENTS " counts
      // but "### Attachments" doesn't.
      if (lower(trim(lines[i])) == "## attachments") {
        heading = i;
        break;
      }
    }
    if (heading) {
      const std::size_t h = *heading;
      // The section runs to the next heading of level one or two, or to the end of the text;
      // deeper headings such as "### Old" belong to it.
      std::size_t end = lines.size();
      for (std::size_t i = h + 1; i < lines.size(); ++i) {
        if (starts_with(lines[i], "# ") || starts_with(lines[i], "## ")) {
          end = i;
          break;
        }
      }
      while (end > h + 1 && trim(lines[end - 1]).empty()) --end;
      // Trailing blank lines were stepped over, so new items join the existing list and the blanks
      // stay before the next heading. With the heading at 0, a blank, "- a", a blank and "# Next"
      // at 4, end drops from 4 to 3 and the items go in at 3. When nothing but blanks follow the
      // heading, an empty line is added first to part it from the list.
      std::vector<std::string> block;
      if (end == h + 1) block.emplace_back();
      block.insert(block.end(), items.begin(), items.end());
      lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(end), block.begin(), block.end());
    } else {
      if (!lines.empty()) lines.emplace_back();
      lines.emplace_back("## Attachments");
      lines.emplace_back();
      lines.insert(lines.end(), items.begin(), items.end());
    }
  }
  for (const std::string& link : image_links) {
    // The empty line before each image makes it a paragraph of its own; an empty document gets
    // none at its top.
    if (!lines.empty()) lines.emplace_back();
    lines.push_back(link);
  }
  std::string out;
  for (const std::string& line : lines) {
    out += line;
    out += '\n';
  }
  return out;
}

std::optional<KeptSelection> keep_selection(std::string_view text, std::size_t min, std::size_t max) {
  const std::size_t length = unicode::utf16_len(text);
  if (min > max || max > length) return std::nullopt;
  const auto span = frontmatter::split(text);
  // body_start is a byte offset into the text, so the front matter is measured again in UTF-16
  // units before it is compared with min. A selection starting exactly at the body is still kept.
  const std::size_t body = span ? unicode::utf16_len(text.substr(0, span->body_start)) : 0;
  if (min < body) return std::nullopt;
  // With 100 units and a selection of 40 to 50 this keeps 60 and 50; if the text then grows to
  // 120, restore_selection gives 60 to 70.
  return KeptSelection{length - min, length - max};
}

std::optional<std::pair<std::size_t, std::size_t>> restore_selection(std::string_view text, const KeptSelection& kept) {
  const std::size_t length = unicode::utf16_len(text);
  // These two checks put both distances within the length, so the unsigned subtractions below
  // can't wrap.
  if (kept.from_end_min > length || kept.from_end_max > kept.from_end_min) return std::nullopt;
  return std::pair{length - kept.from_end_min, length - kept.from_end_max};
}

bool links_at_caret(bool focus_went_to_button, bool page_shown, bool preview_only) noexcept {
  return focus_went_to_button && !page_shown && !preview_only;
}

std::uint64_t mib_rounded_up(std::uint64_t bytes) noexcept {
  // Dividing first and adding one for a remainder can't overflow, as adding to bytes beforehand
  // could. One byte over the limit, 52,428,801, gives 50 + 1 = 51, so the refusal doesn't call a
  // file of "50 MB" too large.
  return bytes / 1'048'576 + (bytes % 1'048'576 != 0 ? 1 : 0);
}

std::optional<std::string> file_problem(std::string_view name, const FileFacts& facts) {
  // The error has to be tested first: a file whose size couldn't be read keeps size 0 and would
  // otherwise be accepted.
  if (facts.error) return fmt::format("{}: {}", name, *facts.error);
  if (facts.is_folder) return fmt::format("{} is a folder. Zip it first, then use Attach Zip.", name);
  if (facts.size > MAX_ATTACH_BYTES) {
    return fmt::format(
        "{} is {} MB; files over 50 MB aren't attached. Keep large files outside the repo and link to them.", name,
        mib_rounded_up(facts.size));
  }
  return std::nullopt;
}

std::string last_component(std::string_view path) {
  const std::size_t cut = path.find_last_of("/\\");
  if (cut == std::string_view::npos) return std::string(path);
  return std::string(path.substr(cut + 1));
}

std::string extension_of(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  // ".gitignore" has no extension by this rule, "a.tar.GZ" has "gz", and "name." gives an empty
  // text as well.
  if (dot == std::string_view::npos || dot == 0) return {};
  return lower(name.substr(dot + 1));
}

std::span<const std::string_view> usual_extensions() noexcept {
  return USUAL;
}

bool is_usual_extension(std::string_view name) {
  const std::string ext = extension_of(name);
  if (ext.empty()) return false;
  for (std::string_view usual : USUAL) {
    if (usual == ext) return true;
  }
  return false;
}

std::string folder_text(bool is_spec, bool images_row) {
  const std::string_view folder = images_row ? "images/" : "attachments/";
  return is_spec ? "spec-assets/" + std::string(folder) : std::string(folder);
}

std::string dialog_text(std::string_view folder, std::string_view place) {
  return fmt::format("Copied to {} in {} so the assistant and coding agents can read them.", folder, place);
}

FileType row_file_type(std::string_view filter_name, std::span<const std::string_view> extensions) {
  std::string shown;
  std::string patterns;
  for (std::size_t i = 0; i < extensions.size(); ++i) {
    if (i > 0) {
      shown += ", ";
      patterns += ";";
    }
    shown += "*.";
    shown += extensions[i];
    patterns += "*.";
    patterns += extensions[i];
  }
  return {fmt::format("{} ({})", filter_name, shown), patterns};
}

// Callers need at least one stored file: with both counts zero, the last line would report 0
// files.
std::string attached_status(std::size_t images, std::size_t others, bool is_spec) {
  const auto part = [&](std::size_t n, std::string_view word, bool images_folder) {
    return fmt::format("{} {}{} to {}", n, word, n == 1 ? "" : "s", folder_text(is_spec, images_folder));
  };
  if (images > 0 && others > 0) {
    return "Attached " + part(images, "image", true) + " and " + part(others, "file", false) + ".";
  }
  if (images > 0) return "Attached " + part(images, "image", true) + ".";
  return "Attached " + part(others, "file", false) + ".";
}

std::string added_status(std::size_t count) {
  return fmt::format("Added {} attachment{}.", count, count == 1 ? "" : "s");
}

std::string rename_status(std::string_view new_file) {
  return fmt::format("Renamed to {}; links in the document were updated.", new_file);
}

std::string unusual_question(std::string_view name) {
  return fmt::format("\u201c{}\u201d isn't one of the usual attachment types. Add it as kind \u201cother\u201d?", name);
}

std::string remove_question(std::string_view name, bool is_spec, bool still_linked) {
  std::string text = fmt::format("Remove \u201c{}\u201d? The file is deleted from {}.", name,
                                 is_spec ? "the spec's spec-assets folder" : "the item's folder");
  if (still_linked) {
    text += fmt::format("\n\n{} still links to it; that link will break.", is_spec ? "spec.md" : "README.md");
  }
  return text;
}

std::string description_label(std::string_view name) {
  return fmt::format("Description of {}:", name);
}

std::string link_markdown(AttachmentKind kind, std::string_view name, std::string_view target) {
  // A bare space would end the link's destination in Markdown, so spaces are encoded; other
  // characters of the target are left as they are.
  const std::string encoded = replace_spaces(target);
  if (kind == AttachmentKind::Image) return "![](" + encoded + ")";
  return "[" + std::string(name) + "](" + encoded + ")";
}

bool document_links_to(std::string_view text, std::string_view target) {
  const std::string t(target);
  // Matching from "](" to the closing character keeps "a.png" from being found in "a.png.bak". The
  // form with a space after the target catches links that carry a title.
  return text.find("](" + t + ")") != std::string_view::npos || text.find("](" + t + " ") != std::string_view::npos ||
         text.find("](" + replace_spaces(t) + ")") != std::string_view::npos;
}

OpenAction open_action(std::string_view file) {
  return AttachmentKind::from_path(file) == AttachmentKind::Other ? OpenAction::Reveal : OpenAction::Open;
}

// The unit changes at exactly 1024 and 1,048,576 bytes: 1023 shows as "1023 B", 1024 as "1.0 KB"
// and 1536 as "1.5 KB".
std::string size_text(std::uint64_t bytes) {
  if (bytes < 1024) return fmt::format("{} B", bytes);
  if (bytes < 1'048'576) return fmt::format("{:.1f} KB", static_cast<double>(bytes) / 1024.0);
  return fmt::format("{:.1f} MB", static_cast<double>(bytes) / 1'048'576.0);
}

}  // namespace attachments
