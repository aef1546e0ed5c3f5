// The one place the menus read the repository model's word lists (item statuses and
// default priorities), so the menus never keep copies of those tables.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace menu_lists {

// The status words of an item type (0 feature, 1 bug, 2 task), in the type's order;
// empty for any other number.
[[nodiscard]] std::vector<std::string> status_words(std::uint8_t item_type);
// The default priority words, in order.
[[nodiscard]] std::vector<std::string> priority_words();

}  // namespace menu_lists
