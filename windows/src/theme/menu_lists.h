// The one place the menus read the repository model's word lists (item statuses and
// default priorities), so the menus never keep copies of those tables.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/src/repo/vocabulary.h"

namespace menu_lists {

// The status words of an item type, in the type's order.
[[nodiscard]] std::vector<std::string> status_words(ItemType item_type);
// The default priority words, in order.
[[nodiscard]] std::vector<std::string> priority_words();

}  // namespace menu_lists
