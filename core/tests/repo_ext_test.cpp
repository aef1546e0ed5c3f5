#include "core/src/repo_ext.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#endif

#include <optional>
#include <string>

#include "core/tests/test_support.h"

using testing_support::TempDir;

namespace {

TEST(ListAttachmentFiles, BothFoldersRecursivelyInByteOrder) {
  TempDir dir;
  dir.write("item/images/a.png", "x");
  dir.write("item/images/Z.png", "x");
  dir.write("item/images/sub/b.png", "x");
  dir.write("item/images/.DS_Store", "x");
  dir.write("item/images/.thumbs/t.png", "x");
  dir.write("item/attachments/logs/run.log", "x");
  dir.write("item/other/ignored.txt", "x");
  dir.write("item/README.md", "x");
  EXPECT_EQ(list_attachment_files(dir.at("item")),
            (std::vector<std::string>{"attachments/logs/run.log", "images/Z.png", "images/a.png", "images/sub/b.png"}));
  EXPECT_TRUE(list_attachment_files(dir.at("missing")).empty());
  dir.write("flat/images", "a file, not a folder");
  EXPECT_TRUE(list_attachment_files(dir.at("flat")).empty());
}

// A link to a folder or file; on Windows this needs a privilege (or a Wine that has it),
// so a test that can't make one says why and is skipped.
std::optional<std::string> try_link(const std::filesystem::path& target, const std::filesystem::path& link) {
#ifdef _WIN32
  // libstdc++ has no symlink support on Windows; ask the system directly.
  DWORD flags = SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE;
  if (std::filesystem::is_directory(target)) flags |= SYMBOLIC_LINK_FLAG_DIRECTORY;
  if (!::CreateSymbolicLinkW(link.c_str(), target.c_str(), flags))
    return "CreateSymbolicLinkW failed with " + std::to_string(::GetLastError());
  // Wine 8 reports success but makes a link that leads nowhere; such a link tests nothing.
  if (::GetFileAttributesW(link.c_str()) == INVALID_FILE_ATTRIBUTES)
    return "the system made a link that doesn't resolve (Wine 8 does that)";
  return std::nullopt;
#endif
  std::error_code ec;
  if (std::filesystem::is_directory(target))
    std::filesystem::create_directory_symlink(target, link, ec);
  else
    std::filesystem::create_symlink(target, link, ec);
  if (ec) return ec.message();
  return std::nullopt;
}

TEST(ListAttachmentFiles, LinksAreNotFollowed) {
  TempDir dir;
  dir.write("item/images/a.png", "x");
  if (auto why = try_link(dir.at("item"), dir.at("item/images/loop")))
    GTEST_SKIP() << "can't make a link here: " << *why;
  EXPECT_EQ(list_attachment_files(dir.at("item")), (std::vector<std::string>{"images/a.png"}));
}

}  // namespace
