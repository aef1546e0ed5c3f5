// Writing an open document back to its file, without the window: the text as the editor
// gave it (LF line ends), with the front matter's `updated` line set to today unless the
// document is the spec, in the line ends the file had, replaced atomically. A failure
// leaves the document exactly as it was, still dirty, so that the next save tries again;
// with no window code here, every failure of the write can be driven in tests.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace docs {

// What a save reads of an open document and what it changes in it.
struct DocumentState {
  std::string path;        // repository-relative, "/" separators
  std::string text;        // live text, LF line ends
  std::string saved_text;  // as last read or written, LF line ends
  bool is_spec = false;
  bool crlf = false;  // written back with CR LF line ends
  bool dirty = false;
  friend bool operator==(const DocumentState&, const DocumentState&) = default;
};

// Why a save failed: the error's own text, and the message the user is shown.
struct SaveFailure {
  std::string reason;
  std::string message;  // "Couldn't save {path}: {reason}"
};

// The text a document is saved as: `updated` set to today, except in the spec.
[[nodiscard]] std::string stamped_text(std::string_view text, bool is_spec);

// The bytes of the file for a stamped text: every LF as CR LF when the file had CR LF.
[[nodiscard]] std::string file_bytes(std::string_view stamped, bool crlf);

// Writes a dirty document to its file under `root`. On success `text` and `saved_text`
// become the stamped text and `dirty` false; on failure nothing in `doc` changes (the
// stamp isn't kept) and the failure says why. A document that isn't dirty isn't written.
[[nodiscard]] std::optional<SaveFailure> write_document(const std::filesystem::path& root, DocumentState& doc);

}  // namespace docs
