// The attachment store: where a document's attachments live, keeping its list in step
// with the files, and adding, pasting, renaming and removing attachment files.
//
// Every document path and every attachment path a caller or a stored list gives is
// joined with util::join_repo_path, so nothing outside the repository (for documents)
// or outside the attachment root (for attachment files) is ever read, written, copied,
// renamed or deleted. New files arrive under a temporary name that begins with "." and
// are renamed into place, so a copy or a paste cut short never leaves a partial file
// that the next reconcile would take for an attachment.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/src/attach/attachment_list.h"
#include "core/src/base/error.h"

// One stored attachment, as its callers insert it into a document.
struct AttachedFile {
  AttachmentEntry entry;
  std::string link;      // the target documents write, spaces not encoded
  std::string markdown;  // "![](…)" or "[name](…)", spaces in the target as %20
  std::string abs_path;  // display text of the stored file's absolute path

  friend bool operator==(const AttachedFile&, const AttachedFile&) = default;
};

namespace repo_ext {

// Where a document's attachments go.
struct AttachmentBase {
  std::filesystem::path root;  // absolute
  bool is_spec = false;        // links then start with "spec-assets/"
};

// `root` is the repository root; `document` a repository-relative path with "/" separators.
[[nodiscard]] Result<AttachmentBase> attachment_base(const std::filesystem::path& root, std::string_view document);
[[nodiscard]] bool is_spec_document(const std::filesystem::path& root, std::string_view document);
[[nodiscard]] Result<std::string> attachment_file_path(const std::filesystem::path& root, std::string_view document,
                                                       std::string_view file);
// The list as stored, without looking at the folders and without writing.
[[nodiscard]] Result<AttachmentList> read_attachment_list(const std::filesystem::path& root, std::string_view document);
// The list made to match the folders; written back when it changed. Never touches `updated`.
[[nodiscard]] Result<AttachmentList> reconcile_attachments(const std::filesystem::path& root,
                                                           std::string_view document);
[[nodiscard]] Status set_attachment_description(const std::filesystem::path& root, std::string_view document,
                                                std::string_view file, std::string_view description);

// Copies an outside file into the document's attachment folders.
[[nodiscard]] Result<AttachedFile> attach_file(const std::filesystem::path& root, std::string_view document,
                                               const std::filesystem::path& source);
// Stores PNG bytes as a new "pasted-YYYYMMDD-HHMMSS.png" named after the current local time.
[[nodiscard]] Result<AttachedFile> save_pasted_image(const std::filesystem::path& root, std::string_view document,
                                                     std::string_view png);
// The same at a given moment (seconds since 1970 UTC), named in local time.
[[nodiscard]] Result<AttachedFile> save_pasted_image_at(const std::filesystem::path& root, std::string_view document,
                                                        std::string_view png, std::int64_t unix_seconds);
// The name of an image pasted at that moment, shifted by the local offset (UTC without one).
[[nodiscard]] std::string pasted_image_name(std::int64_t unix_seconds, std::optional<std::int64_t> offset_seconds);
// Reconciles after a file was stored at `file` (relative to the attachment root) and describes it.
[[nodiscard]] Result<AttachedFile> record_attachment(const std::filesystem::path& root, std::string_view document,
                                                     std::string_view file);
// Deletes an attachment under images/ or attachments/ (nothing there is no error); returns the new list.
[[nodiscard]] Result<AttachmentList> remove_attachment(const std::filesystem::path& root, std::string_view document,
                                                       std::string_view file);
// Renames an attachment within its folder, rewrites the document's links to it and keeps
// its description; returns the new `file`.
[[nodiscard]] Result<std::string> rename_attachment(const std::filesystem::path& root, std::string_view document,
                                                    std::string_view file, std::string_view new_name);

// The target a document writes for an attachment `file`.
[[nodiscard]] std::string attachment_link_path(bool is_spec, std::string_view file);
// Every space as "%20".
[[nodiscard]] std::string encode_spaces(std::string_view text);
// The document with its link targets `old_target` replaced by `new_target`.
[[nodiscard]] std::string rewrite_link_targets(std::string_view text, std::string_view old_target,
                                               std::string_view new_target);

}  // namespace repo_ext
