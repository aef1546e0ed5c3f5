// The vocabulary of work items: types, folder kinds, ids and id drawing, and the
// priority words. Part of the items module; it knows nothing of files, so that
// both the classifier and the item reader can build on it.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/src/base/error.h"

// ---------------------------------------------------------------- item types

class ItemType {
 public:
  enum Value : std::uint8_t { Feature, Bug, Task };

  constexpr ItemType() = default;
  constexpr ItemType(Value v) : v_(v) {}
  constexpr operator Value() const { return v_; }

  // The type whose id prefix is the whole text, ASCII case ignored ("feat" is a feature).
  [[nodiscard]] static std::optional<ItemType> from_id_prefix(std::string_view text);
  // The type named by a front-matter `type` value ("Bug Report", "todo", ...).
  [[nodiscard]] static std::optional<ItemType> parse(std::string_view text);

  [[nodiscard]] std::string_view word() const;            // "feature"
  [[nodiscard]] std::string_view id_prefix() const;       // "FEAT"
  [[nodiscard]] std::string_view folder_name() const;     // "features"
  [[nodiscard]] std::string_view default_status() const;  // "proposed"

  static constexpr std::array<Value, 3> ALL = {Feature, Bug, Task};

 private:
  Value v_ = Feature;
};

// ---------------------------------------------------------------- folder kinds

class FolderKind {
 public:
  enum Value : std::uint8_t { features, bugs, tasks, mixed, other };

  constexpr FolderKind() = default;
  constexpr FolderKind(Value v) : v_(v) {}
  constexpr operator Value() const { return v_; }

  // The kind a folder's name announces ("Bug_Reports" gives bugs). Telling names apart
  // is classify's work: it is defined there, with the words of a name.
  [[nodiscard]] static std::optional<FolderKind> from_name(std::string_view name);
  // The kind that follows from the item types found in a folder.
  [[nodiscard]] static FolderKind from_counts(std::uint32_t features_count, std::uint32_t bugs_count,
                                              std::uint32_t tasks_count, FolderKind fallback);
  // The kind of a folder that holds only items of one type.
  [[nodiscard]] static FolderKind of_type(ItemType type) noexcept;
  // The kind's word: "features", "bugs", "tasks", "mixed", "other".
  [[nodiscard]] std::string_view fmt() const;

 private:
  Value v_ = other;
};

// ---------------------------------------------------------------- ids

struct ItemId {
  std::string text;                     // canonical: "FEAT-0007", "FEAT-brave-otter-7K2M"
  std::optional<std::uint32_t> number;  // numeric ids only
  ItemType item_type;

  // A whole id as written in front matter or typed by a user.
  [[nodiscard]] static std::optional<ItemId> parse(std::string_view text);
  // An id at the start of a file or folder name that may go on with a slug or extension.
  [[nodiscard]] static std::optional<ItemId> from_name(std::string_view name);
  [[nodiscard]] static ItemId format_numeric(ItemType type, std::uint32_t number);
  [[nodiscard]] static ItemId format_words(ItemType type, std::string_view adjective, std::string_view noun,
                                           std::string_view code);

  friend bool operator==(const ItemId&, const ItemId&) = default;
};

// The state of id drawing: ids already taken (ASCII upper case) and a random source.
struct IdPool {
  std::unordered_set<std::string> taken;
  std::function<std::uint64_t()> random;

  IdPool();
  explicit IdPool(std::function<std::uint64_t()> source);
};

namespace items {

inline constexpr std::size_t ADJECTIVE_COUNT = 99;
inline constexpr std::size_t NOUN_COUNT = 85;
extern const std::array<std::string_view, ADJECTIVE_COUNT> ID_ADJECTIVES;
extern const std::array<std::string_view, NOUN_COUNT> ID_NOUNS;
inline constexpr std::string_view ID_CODE_ALPHABET = "23456789ABCDEFGHJKMNPQRSTUVWXYZ";

// Four ASCII letters or digits, at least one of them a digit.
[[nodiscard]] bool is_id_code(std::string_view text) noexcept;
// Draws a word id of the type that the pool doesn't hold yet and records it in the pool.
// Fails only when the random source keeps giving ids that are taken (or codes without
// a digit) for so long that it is clearly not random.
[[nodiscard]] Result<std::string> generate_id(IdPool& pool, ItemType type);

}  // namespace items

namespace items {
// The four priority words in their order.
[[nodiscard]] std::vector<std::string> default_priorities();
}  // namespace items
