// Joining a repository-relative path on any text: a success lies under the root,
// made of the text's plain names in order, and turns back into them; a refusal
// names the text as given.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/fuzz/fuzz_support.h"
#include "core/src/base/unicode.h"
#include "core/src/base/util.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view INPUT = fuzz::as_text(data, size);
  const std::filesystem::path root = "/srv/repo";
  Result<std::filesystem::path> joined = util::join_repo_path(root, INPUT);
  if (!joined) {
    FUZZ_CHECK(joined.error().text == "\u201C" + std::string(INPUT) + "\u201D isn't a path inside the repo",
               joined.error().text);
    return 0;
  }
  // The text's names, split on both separators, without empty and "." parts.
  std::vector<std::string> names;
  std::size_t i = 0;
  while (i <= INPUT.size()) {
    std::size_t j = INPUT.find_first_of("/\\", i);
    if (j == std::string_view::npos) j = INPUT.size();
    std::string_view part = INPUT.substr(i, j - i);
    if (!part.empty() && part != ".") names.emplace_back(part);
    i = j + 1;
  }
  std::string shown = "joined as " + joined->string();
  std::vector<std::string> got;
  auto it = joined->begin();
  for (const std::filesystem::path& r : root) {
    FUZZ_CHECK(it != joined->end() && *it == r, shown);
    ++it;
  }
  for (; it != joined->end(); ++it) {
    std::string part = it->string();
    FUZZ_CHECK(part != ".." && part != "." && !part.empty() && part != "/", shown);
    got.push_back(part);
  }
  FUZZ_CHECK(got == names, shown);
  // Names that aren't valid Unicode don't turn back into text.
  std::string expected;
  for (const std::string& n : names) {
    if (unicode::is_valid_utf8(n)) expected += (expected.empty() ? "" : "/") + n;
  }
  FUZZ_CHECK(util::rel_slash_path(root, *joined) == expected,
             shown + ", back as " + util::rel_slash_path(root, *joined));
  return 0;
}
