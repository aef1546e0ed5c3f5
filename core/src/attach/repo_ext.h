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

// The attachment folder of a spec: "spec-assets" beside the spec file ("." standing for
// the folder when the path has none).
[[nodiscard]] std::filesystem::path spec_assets_dir(const std::filesystem::path& spec);

}  // namespace repo_ext
