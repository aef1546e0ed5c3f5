// The vocabulary of work items (types, ids, folder kinds, id drawing) and the item
// files of a Tavrel folder: how they are found, read into an Item, counted and ordered.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/src/error.h"
#include "core/src/frontmatter.h"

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

  // The kind a folder's name announces ("Bug_Reports" gives bugs).
  [[nodiscard]] static std::optional<FolderKind> from_name(std::string_view name);
  // The kind that follows from the item types found in a folder.
  [[nodiscard]] static FolderKind from_counts(std::uint32_t features_count, std::uint32_t bugs_count,
                                              std::uint32_t tasks_count, FolderKind fallback);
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

// The four priority words in their order.
[[nodiscard]] std::vector<std::string> default_priorities();

// ---------------------------------------------------------------- items

enum class TriState : std::uint8_t { Unset, Yes, No };

struct Item {
  std::string path;  // repository-relative, "/" separators; an item folder's README
  std::string folder;
  std::string title;
  std::optional<std::string> item_dir;
  std::optional<std::string> id;
  std::optional<std::string> status;
  std::optional<std::string> priority;
  std::optional<std::string> created;
  std::optional<std::string> updated;
  std::optional<std::string> implementation;
  std::optional<std::string> fix;
  std::optional<std::string> approved_on;
  std::uint32_t checked = 0;
  std::uint32_t total = 0;
  std::uint32_t attachments = 0;
  bool has_front_matter = false;
  TriState verified = TriState::Unset;
  TriState done = TriState::Unset;
  TriState approved = TriState::Unset;
  std::optional<ItemType> item_type;

  [[nodiscard]] bool is_done() const;

  friend bool operator==(const Item&, const Item&) = default;
};

struct ChecklistEntry {
  bool checked = false;
  std::string text;
  friend bool operator==(const ChecklistEntry&, const ChecklistEntry&) = default;
};

struct CheckboxCounts {
  std::uint32_t checked = 0;
  std::uint32_t total = 0;
  friend bool operator==(const CheckboxCounts&, const CheckboxCounts&) = default;
};

namespace items {

[[nodiscard]] std::optional<std::filesystem::path> find_folder_readme(const std::filesystem::path& folder);
[[nodiscard]] bool is_folder_readme(const std::filesystem::path& file, const std::filesystem::path& tavrel_folder);
[[nodiscard]] std::string item_name(const std::filesystem::path& file);
// The item files of a Tavrel folder, at most `limit` of them, sorted part by part.
[[nodiscard]] std::vector<std::filesystem::path> scan_markdown_files(const std::filesystem::path& folder,
                                                                     std::size_t limit);
[[nodiscard]] Item parse_item(const std::filesystem::path& root, const std::filesystem::path& tavrel_folder,
                              FolderKind kind, const std::filesystem::path& file, std::string_view text);
[[nodiscard]] std::vector<ChecklistEntry> parse_checklist(std::string_view body);
[[nodiscard]] CheckboxCounts checkbox_counts(std::string_view body);
[[nodiscard]] std::uint32_t count_open_boxes(std::string_view body);
[[nodiscard]] TriState yes_no(const yaml::Value* value);
[[nodiscard]] std::optional<std::string> first_heading_title(std::string_view body);
[[nodiscard]] bool front_matter_is_done(ItemType type, const frontmatter::FrontMatter& fm,
                                        std::optional<std::string_view> status);

}  // namespace items

// The sort key of an item with an id: its `created` ("9999" when missing) and its parsed id.
struct ItemOrderKey {
  std::string created;
  ItemId id;
};
[[nodiscard]] std::optional<ItemOrderKey> item_order_key(const Item& item);
// Whether `a` sorts strictly before `b`.
[[nodiscard]] bool item_order(const Item& a, const Item& b);
// The same order on prepared keys: each item's sort key and its title fully lower-cased
// (so a sort can build them once per item instead of once per comparison).
[[nodiscard]] bool item_order_by_key(const std::optional<ItemOrderKey>& a, std::string_view a_title_lower,
                                     const std::optional<ItemOrderKey>& b, std::string_view b_title_lower);
