// Attachment files of an item folder or of a spec's assets folder.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace repo_ext {

// The files under the folder's `images/` and `attachments/` (names beginning with "."
// skipped), as "/" paths relative to the folder, sorted by their bytes. Never fails:
// what can't be read contributes nothing. Links are not followed.
[[nodiscard]] std::vector<std::string> list_attachment_files(const std::filesystem::path& folder);

}  // namespace repo_ext
