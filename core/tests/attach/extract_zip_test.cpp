// Zip archives in memory: the listing, names in UTF-8 or code page 437, reading an
// entry up to a limit, and entries that can't be opened or read.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/src/attach/extract.h"
#include "core/src/attach/extract_detail.h"
#include "core/tests/support/fixtures.h"

namespace {

using fixtures::ZipMember;

// The entry's bytes, or none; a failure fails the test.
std::optional<std::string> read_ok(std::string_view zip, std::string_view name, std::size_t limit) {
  auto r = extract::zip_read_entry(zip, name, limit);
  EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().text);
  return r ? *r : std::nullopt;
}

ZipMember member(std::string name, std::string data) {
  ZipMember m;
  m.name = std::move(name);
  m.data = std::move(data);
  return m;
}

TEST(ZipListing, KeepsCentralDirectoryOrderAndLeavesDirectoriesOut) {
  const std::string zip = fixtures::zip({member("z.txt", "zz"), member("dir/", ""), member("dir\\", ""),
                                         member("dir/a.txt", "hello"), member("", "no name"), member("a.txt", "")});
  const auto listing = extract::zip_listing(zip);
  ASSERT_TRUE(listing.has_value()) << listing.error().text;
  EXPECT_EQ(*listing, (std::vector<ZipEntryInfo>{{"z.txt", 2}, {"dir/a.txt", 5}, {"", 7}, {"a.txt", 0}}));
}

TEST(ZipListing, GivesTheSizeTheArchiveStates) {
  ZipMember m = member("claims.txt", "tiny");
  m.claimed_size = 4'000'000'000u;
  const auto listing = extract::zip_listing(fixtures::zip({m}));
  ASSERT_TRUE(listing.has_value());
  EXPECT_EQ(*listing, (std::vector<ZipEntryInfo>{{"claims.txt", 4'000'000'000u}}));
}

TEST(ZipNames, AreUtf8WhenValidElseCodePage437) {
  struct Case {
    std::string raw;
    bool utf8_flag;
    std::string name;
  };
  const std::vector<Case> cases = {
      {"plain.txt", false, "plain.txt"},
      // Valid UTF-8 without the flag is still UTF-8.
      {"Gr\xC3\xBC\xC3\x9F"
       "e.txt",
       false,
       "Gr\xC3\xBC\xC3\x9F"
       "e.txt"},
      {"caf\xC3\xA9.txt", true, "caf\xC3\xA9.txt"},
      // "Übersicht" and "Ä" as DOS wrote them: 0x9A is Ü, 0x8E is Ä, 0xE1 is ß.
      {"\x9A"
       "bersicht.txt",
       false,
       "\xC3\x9C"
       "bersicht.txt"},
      {"\x8E\xE1.txt", false, "\xC3\x84\xC3\x9F.txt"},
      // Box drawing and the last byte (no-break space).
      {"\xC9\xCD\xBB\xFF", false, "\xE2\x95\x94\xE2\x95\x90\xE2\x95\x97\xC2\xA0"},
  };
  std::vector<ZipMember> members;
  for (const auto& c : cases) {
    ZipMember m = member(c.raw, "x");
    m.utf8_flag = c.utf8_flag;
    members.push_back(m);
  }
  const std::string zip = fixtures::zip(members);
  const auto listing = extract::zip_listing(zip);
  ASSERT_TRUE(listing.has_value());
  ASSERT_EQ(listing->size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ((*listing)[i].name, cases[i].name) << i;
    // An entry is found by the name the listing shows.
    EXPECT_EQ(read_ok(zip, cases[i].name, 10), std::optional<std::string>("x")) << i;
  }
}

TEST(ZipNames, Cp437MapsEveryHighByte) {
  std::string all;
  for (int b = 0x80; b <= 0xFF; ++b) all += static_cast<char>(b);
  const std::string utf8 = extract::cp437_to_utf8(all);
  EXPECT_TRUE(utf8.starts_with("\xC3\x87\xC3\xBC\xC3\xA9"));  // Ç ü é
  EXPECT_TRUE(utf8.ends_with("\xE2\x96\xA0\xC2\xA0"));        // ■ and the no-break space
  EXPECT_EQ(extract::cp437_to_utf8("ASCII stays"), "ASCII stays");
  EXPECT_EQ(extract::cp437_to_utf8("\x9E"), "\xE2\x82\xA7");  // ₧
}

TEST(ZipReadEntry, ReadsUpToTheLimit) {
  const std::string data(100'000, 'q');
  ZipMember stored = member("stored.txt", data);
  stored.deflate = false;
  const std::string zip = fixtures::zip({member("packed.txt", data), stored});
  for (const std::string name : {"packed.txt", "stored.txt"}) {
    EXPECT_EQ(read_ok(zip, name, 1'000'000), std::optional<std::string>(data)) << name;
    EXPECT_EQ(read_ok(zip, name, 100'000), std::optional<std::string>(data)) << name;
    EXPECT_EQ(read_ok(zip, name, 99'999), std::optional<std::string>(data.substr(0, 99'999))) << name;
    EXPECT_EQ(read_ok(zip, name, 0), std::optional<std::string>("")) << name;
  }
}

TEST(ZipReadEntry, IsNothingForAMissingOrUnopenableEntry) {
  ZipMember locked = member("secret.txt", "cipher text");
  locked.encrypted = true;
  ZipMember odd = member("odd.bin", "data");
  odd.deflate = false;
  odd.method = 77;  // no such compression method
  const std::string zip = fixtures::zip({member("a.txt", "A"), locked, odd});
  EXPECT_EQ(read_ok(zip, "b.txt", 10), std::optional<std::string>());
  EXPECT_EQ(read_ok(zip, "A.TXT", 10), std::optional<std::string>());
  EXPECT_EQ(read_ok(zip, "secret.txt", 10), std::optional<std::string>());
  EXPECT_EQ(read_ok(zip, "odd.bin", 10), std::optional<std::string>());
  // They are still listed.
  const auto listing = extract::zip_listing(zip);
  ASSERT_TRUE(listing.has_value());
  EXPECT_EQ(listing->size(), 3u);
  EXPECT_EQ(extract::read_zip_member(zip, "secret.txt").error().text, "\u201Csecret.txt\u201D isn't in the zip file.");
}

TEST(ZipReadEntry, ReportsDamagedData) {
  ZipMember bad_crc = member("crc.txt", "checked at the end");
  bad_crc.bad_crc = true;
  ZipMember bad_deflate = member("broken.txt", "");
  bad_deflate.deflate = false;
  bad_deflate.method = 8;  // claims deflate, holds bytes that don't inflate
  bad_deflate.data = std::string("\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF", 8);
  const std::string zip = fixtures::zip({bad_crc, bad_deflate});
  const auto crc = extract::zip_read_entry(zip, "crc.txt", 1000);
  ASSERT_FALSE(crc.has_value());
  EXPECT_FALSE(crc.error().text.empty());
  const auto broken = extract::zip_read_entry(zip, "broken.txt", 1000);
  ASSERT_FALSE(broken.has_value());
  EXPECT_FALSE(broken.error().text.empty());
  // Stopping before the end checks no checksum: a cut read is no error.
  EXPECT_EQ(read_ok(zip, "crc.txt", 7), std::optional<std::string>("checked"));
}

TEST(ZipReadEntry, StopsAtTheLimitWhateverTheArchiveClaims) {
  // 64 MiB of zeros that claim to be 10 bytes: reading stops at the limit.
  ZipMember bomb = member("bomb.txt", std::string(64u << 20, '\0'));
  bomb.claimed_size = 10;
  const std::string zip = fixtures::zip({bomb});
  EXPECT_LT(zip.size(), 200'000u);
  const auto read = extract::zip_read_entry(zip, "bomb.txt", extract::ZIP_MEMBER_LIMIT);
  ASSERT_TRUE(read.has_value());
  ASSERT_TRUE(read->has_value());
  EXPECT_EQ((*read)->size(), extract::ZIP_MEMBER_LIMIT);
  EXPECT_EQ(extract::read_zip_member(zip, "bomb.txt").error().text, "\u201Cbomb.txt\u201D isn't a text file.");
}

TEST(ZipArchiveOpen, RefusesWhatIsntAZip) {
  for (const std::string& bytes :
       {std::string(), std::string("PK"), std::string("PK\x03\x04 not really"), std::string(1000, 'x')}) {
    const auto listing = extract::zip_listing(bytes);
    ASSERT_FALSE(listing.has_value()) << bytes;
    EXPECT_FALSE(listing.error().text.empty());
    EXPECT_FALSE(extract::zip_read_entry(bytes, "a", 1).has_value());
  }
}

}  // namespace
