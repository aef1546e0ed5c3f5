// Staged writes: the assistant's proposals, the guards that keep items honest, and
// the review diff of everything staged.
//
// Nothing the assistant writes reaches the disk during a run. Each proposal is kept
// here beside the file's text as it was when the path was first staged, and the
// user later accepts it hunk by hunk. The guards enforce the one rule the assistant
// may never break: only people approve work items. So the assistant can't touch
// `approved` or `approved-on`, and while an item isn't approved it can't tick its
// boxes, move its status past planning or set a progress field to anything but its
// reset value. They run when a text is staged and again on the text that accepting
// rebuilds from the accepted hunks, because a partial accept makes a text nobody
// checked yet.
//
// The guards are pure functions of their texts; the map has no lock of its own (its
// owner, the conversation, guards it).
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/src/repo/vocabulary.h"

// Where a proposed new item goes: its Tavrel folder (repository-relative) and type.
struct StagedNewItem {
  std::string folder;
  ItemType item_type;

  friend bool operator==(const StagedNewItem&, const StagedNewItem&) = default;
};

// One staged file.
struct StagedFile {
  // The whole file as the assistant wants it.
  std::string proposed;
  // The file's text when its path was first staged in this conversation, byte for
  // byte; none when it didn't exist or wasn't readable as text. Never replaced.
  std::optional<std::string> base;
  // Set only for an item proposed by `new_item`; kept by later stagings.
  std::optional<StagedNewItem> new_item;

  friend bool operator==(const StagedFile&, const StagedFile&) = default;
};

// Staged files by repository-relative path ("/" separators), in the paths' byte
// order, which is the order of the review and of writing.
using StagingMap = std::map<std::string, StagedFile, std::less<>>;

// One line of a hunk: ' ' context, '-' removed, '+' added; the text without its line end.
struct DiffLine {
  char tag = ' ';
  std::string text;

  friend bool operator==(const DiffLine&, const DiffLine&) = default;
};

struct DiffHunk {
  std::string header;  // "@@ -{},{} +{},{} @@"
  std::vector<DiffLine> lines;
  std::uint32_t index = 0;  // the hunk's number in its file, from 0

  friend bool operator==(const DiffHunk&, const DiffHunk&) = default;
};

// The review of one staged file.
struct FileDiff {
  std::string path;
  std::vector<DiffHunk> hunks;
  std::string proposed;
  bool is_new = false;           // staged without a base text
  bool changed_on_disk = false;  // the file no longer holds the base text

  friend bool operator==(const FileDiff&, const FileDiff&) = default;
};

namespace staging {

// Nothing, or why the text was refused (guards) or is out of step (consistency).
using Verdict = std::expected<void, std::string>;

// Stages a whole new text for a path, keeping the base of its first staging.
[[nodiscard]] Verdict stage_write(StagingMap& map, const std::filesystem::path& root, std::string_view path,
                                  std::string proposed);

// The approval guard: a refusal begins with "Rejected: ". No base means a new file.
[[nodiscard]] Verdict check_item_edit(std::optional<std::string_view> base, std::string_view proposed);

// Whether an item's status, progress fields and checklist agree with each other.
[[nodiscard]] Verdict check_item_consistency(std::string_view text);

// The hunks of the line diff of a base (none: the empty text) and a proposal.
[[nodiscard]] std::vector<DiffHunk> diff_hunks(std::optional<std::string_view> base, std::string_view proposed);

// The review of every staged file that differs from its base, in path order, each
// compared with the disk as it is now. Reads every staged file once; writes nothing.
[[nodiscard]] std::vector<FileDiff> diff_staged(const StagingMap& map, const std::filesystem::path& root);

}  // namespace staging
