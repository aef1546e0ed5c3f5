/*
 * Copies the model's status words and default priorities into owned strings, in the model's order,
 * for the menu tables to number.
 */
#include "windows/src/theme/menu_lists.h"

#include "core/src/repo/items.h"
#include "core/src/repo/status.h"

namespace menu_lists {

std::vector<std::string> status_words(ItemType item_type) {
  std::vector<std::string> words;
  for (std::string_view word : status::item_statuses(item_type)) words.emplace_back(word);
  return words;
}

std::vector<std::string> priority_words() {
  return items::default_priorities();
}

}  // namespace menu_lists
