// Item statuses by type, the progress fields each status implies, and the two
// edits that change an item's status or approval in its front matter.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/src/base/error.h"
#include "core/src/repo/items.h"

namespace status {

// The statuses of a type in their order of progress; the first is a new item's.
[[nodiscard]] std::span<const std::string_view> item_statuses(ItemType type) noexcept;
// The position of a status in its type's list, compared byte for byte.
[[nodiscard]] std::optional<std::size_t> status_rank(ItemType type, std::string_view status) noexcept;

}  // namespace status

namespace items {
// The front-matter keys and values that a status implies, in writing order.
[[nodiscard]] std::vector<std::pair<std::string, std::string>> status_side_fields(ItemType type,
                                                                                  std::string_view status);
}  // namespace items

namespace status {

// Sets an item's status, its implied progress fields and `updated`.
[[nodiscard]] Result<Item> set_item_status(const std::filesystem::path& root, std::string_view rel_path,
                                           std::string_view status);

// Approves (or revokes the approval of) items named by path or id, in order.
[[nodiscard]] Result<std::vector<Item>> set_item_approval(const std::filesystem::path& root,
                                                          const std::vector<std::string>& targets, bool approve);

}  // namespace status
