/*
 * Locates a leading front-matter block by testing whole lines for the opening and closing marker,
 * and gives back byte offsets only, so the text is neither copied nor parsed.
 */
#include "core/src/frontmatter.h"

#include "core/src/util.h"

namespace frontmatter {

std::optional<Span> split(std::string_view text) noexcept {
  std::size_t start = text.starts_with("\xEF\xBB\xBF") ? 3 : 0;
  std::size_t first_end = text.find('\n', start);
  if (first_end == std::string_view::npos) return std::nullopt;
  if (util::trim_end(text.substr(start, first_end - start)) != "---") return std::nullopt;
  std::size_t line = first_end + 1;
  while (line < text.size()) {
    std::size_t end = text.find('\n', line);
    std::size_t stop = end == std::string_view::npos ? text.size() : end;
    std::string_view content = util::trim_end(text.substr(line, stop - line));
    if (content == "---" || content == "...") {
      // An empty block gives yaml_start == yaml_end: for "---\n---\nx" the span is {4, 4, 8}.
      return Span{first_end + 1, line, end == std::string_view::npos ? text.size() : end + 1};
    }
    if (end == std::string_view::npos) break;
    line = end + 1;
  }
  return std::nullopt;
}

}  // namespace frontmatter
