#include "core/src/repo_ext.h"

#include <gtest/gtest.h>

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

#ifndef _WIN32
TEST(ListAttachmentFiles, LinksAreNotFollowed) {
  TempDir dir;
  dir.write("item/images/a.png", "x");
  std::filesystem::create_directory_symlink(dir.at("item"), dir.at("item/images/loop"));
  EXPECT_EQ(list_attachment_files(dir.at("item")), (std::vector<std::string>{"images/a.png"}));
}
#else
TEST(ListAttachmentFiles, LinksAreNotFollowed) {
  GTEST_SKIP() << "symbolic links need a privilege the Windows test run doesn't have";
}
#endif

}  // namespace
