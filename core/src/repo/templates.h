// The three texts every new item starts from: its folder name, its front
// matter and its Markdown body.
#pragma once

#include <string>
#include <string_view>

#include "core/src/repo/items.h"

namespace items {

// "{id}-{slug}": the slug is the title's ASCII letters and digits, lower-cased,
// runs of anything else as one "-", at most 49 characters, "item" when empty.
[[nodiscard]] std::string slugify(std::string_view id, std::string_view title);
// The front-matter block of a new item, closing marker and one empty line included.
[[nodiscard]] std::string new_item_front_matter(std::string_view id, ItemType type, std::string_view title,
                                                std::string_view date);
// The Markdown body of a new item of the type, headed by the title.
[[nodiscard]] std::string body_template(ItemType type, std::string_view title);

}  // namespace items
