// YAML front matter: finding the block, reading it, editing it one key line at a time.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace frontmatter {

// Byte offsets of a front-matter block: the YAML text is [yaml_start, yaml_end)
// (it includes the line end of its last line); the body begins at body_start.
struct Span {
  std::size_t yaml_start = 0;
  std::size_t yaml_end = 0;
  std::size_t body_start = 0;
  friend bool operator==(const Span&, const Span&) = default;
};

[[nodiscard]] std::optional<Span> split(std::string_view text) noexcept;

}  // namespace frontmatter
