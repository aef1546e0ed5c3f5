/*
 * Builds small folder trees in a TempDir and checks which paths list_attachment_files returns for
 * an item: what it takes from the images and attachments folders, in which order, and what it
 * passes over.
 */
#include "core/src/attach/repo_ext.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "core/tests/support/test_support.h"

using testing_support::TempDir;
using testing_support::try_link;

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
  // "Z" (0x5A) sorts before "a" (0x61) by bytes; names that begin with a dot are left out, folders
  // included.
  EXPECT_EQ(repo_ext::list_attachment_files(dir.at("item")),
            (std::vector<std::string>{"attachments/logs/run.log", "images/Z.png", "images/a.png", "images/sub/b.png"}));
  EXPECT_TRUE(repo_ext::list_attachment_files(dir.at("missing")).empty());
  dir.write("flat/images", "a file, not a folder");
  EXPECT_TRUE(repo_ext::list_attachment_files(dir.at("flat")).empty());
}

TEST(ListAttachmentFiles, LinksAreNotFollowed) {
  TempDir dir;
  dir.write("item/images/a.png", "x");
  // The link leads back to the item itself, so following it would list a.png again under
  // images/loop.
  if (auto why = try_link(dir.at("item"), dir.at("item/images/loop")))
    GTEST_SKIP() << "can't make a link here: " << *why;
  EXPECT_EQ(repo_ext::list_attachment_files(dir.at("item")), (std::vector<std::string>{"images/a.png"}));
}

}  // namespace
