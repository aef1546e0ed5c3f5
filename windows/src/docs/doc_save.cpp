/*
 * Stamps a document's text, converts its line ends and writes it, touching the record only once
 * the write has succeeded.
 */
#include "windows/src/docs/doc_save.h"

#include "core/src/base/util.h"
#include "core/src/repo/frontmatter.h"
#include "windows/src/docs/doc_rules.h"

namespace docs {

std::string stamped_text(std::string_view text, bool is_spec) {
  if (!is_spec) {
    if (auto edit = frontmatter::updated_stamp_edit(text)) return apply_stamp(text, *edit);
  }
  return std::string(text);
}

std::string file_bytes(std::string_view stamped, bool crlf) {
  return crlf ? to_crlf_line_endings(stamped) : std::string(stamped);
}

std::optional<SaveFailure> write_document(const std::filesystem::path& root, DocumentState& doc) {
  if (!doc.dirty) return std::nullopt;
  // The stamp goes into a local copy, so that both failure returns leave `doc` as it was.
  std::string text = stamped_text(doc.text, doc.is_spec);
  const auto fail = [&](std::string reason) {
    std::string message = "Couldn't save " + doc.path + ": " + reason;
    return SaveFailure{std::move(reason), std::move(message)};
  };
  auto path = util::join_repo_path(root, doc.path);
  if (!path) return fail(path.error().text);
  if (auto written = util::write_atomic(*path, file_bytes(text, doc.crlf)); !written) {
    return fail(written.error().text);
  }
  // The record keeps the LF text rather than the bytes written, so a later reload compares like
  // with like.
  doc.text = text;
  doc.saved_text = std::move(text);
  doc.dirty = false;
  return std::nullopt;
}

}  // namespace docs
