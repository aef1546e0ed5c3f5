// One attachment by its extension: the dispatch table, the size texts, the text
// limit and the cap on what is read whole.
#include "core/src/attach/extract.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "core/tests/support/fixtures.h"
#include "core/tests/support/test_support.h"

namespace {

using testing_support::TempDir;

// Yields null instead of throwing when e holds another kind, so a test asserts on the pointer
// before it dereferences it and a wrong kind fails that test alone. The pointer refers into the
// argument, so the Extracted has to be a named variable that outlives it.
const Extracted::Text* as_text(const Extracted& e) {
  return std::get_if<Extracted::Text>(&e);
}
// Same contract as as_text: null for another kind, and a pointer borrowed from e.
const Extracted::Message* as_message(const Extracted& e) {
  return std::get_if<Extracted::Message>(&e);
}

// The order matters beyond this test: others in this file compare index() with bare numbers, 1 for
// an image, 2 for a PDF and 3 for a zip listing. Reordering the alternatives would break them.
TEST(Extracted, IsAVariantOfFiveInOrder) {
  const std::vector<Extracted> all = {Extracted::Text{"t"}, Extracted::Image{"image/png", "p"},
                                      Extracted::Pdf{"d", "x"}, Extracted::ZipListing{{{"a", 1}}},
                                      Extracted::Message{"m"}};
  // Element i was built from the alternative expected at index i, so the loop counter serves as
  // the expected value for both index() and the visitor.
  for (std::size_t i = 0; i < all.size(); ++i) {
    EXPECT_EQ(all[i].index(), i);
    const std::size_t visited = std::visit(
        [](const auto& v) -> std::size_t {
          using T = std::decay_t<decltype(v)>;
          // The branches have no else, so the last return takes whatever type the four tests leave
          // over. Today that is only Message; a sixth alternative would also give 4 and need a
          // branch of its own.
          if constexpr (std::is_same_v<T, Extracted::Text>) return 0;
          if constexpr (std::is_same_v<T, Extracted::Image>) return 1;
          if constexpr (std::is_same_v<T, Extracted::Pdf>) return 2;
          if constexpr (std::is_same_v<T, Extracted::ZipListing>) return 3;
          return 4;
        },
        all[i]);
    EXPECT_EQ(visited, i);
  }
}

// The unit is picked from the byte count before rounding: 1,048,575 is below 1,048,576, so it
// stays in KB, where 1023.999 rounds to 1024.0. MB is the largest unit, so 10,737,418,240 /
// 1,048,576 gives 10240.0 MB. Plain bytes have no decimals and no singular.
TEST(HumanSize, WritesBytesKilobytesAndMegabytes) {
  const std::vector<std::pair<std::uint64_t, std::string>> cases = {
      {0, "0 bytes"},          {1, "1 bytes"},
      {1023, "1023 bytes"},    {1024, "1.0 KB"},
      {1536, "1.5 KB"},        {1'048'575, "1024.0 KB"},
      {1'048'576, "1.0 MB"},   {1'572'864, "1.5 MB"},
      {67'108'864, "64.0 MB"}, {10'737'418'240, "10240.0 MB"},
  };
  for (const auto& [bytes, text] : cases) EXPECT_EQ(extract::human_size(bytes), text) << bytes;
}

// A dot that opens the file name doesn't start an extension, so ".png" has none, while ".tar.gz"
// has a second dot and gives "gz". A trailing dot gives an empty result, the same as no dot, and
// directories in front of the name play no part.
TEST(LowerExtension, TakesTheTextAfterTheLastDotLowerCased) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Photo.PNG", "png"},
      {"notes.txt", "txt"},
      {"archive.tar.GZ", "gz"},
      {"Makefile", ""},
      {".gitignore", ""},
      {".png", ""},
      {".tar.gz", "gz"},
      {"trailing.", ""},
      {"dir/sub/a.Md", "md"},
      {"a.b.C", "c"},
      {"", ""},
  };
  for (const auto& [name, ext] : cases) {
    // Going through u8string makes the path read the bytes as UTF-8 on every platform; from a
    // std::string it would take them in the platform's narrow encoding.
    EXPECT_EQ(extract::lower_extension(std::filesystem::path(std::u8string(name.begin(), name.end()))), ext) << name;
  }
}

// The lookup is exact: "TXT" and "yaml " are refused, so callers pass the result of
// lower_extension. "svg" is refused too, although read_attachment returns it as text, because its
// cut carries no note.
TEST(TextExtensions, AreTheTwentyFiveListed) {
  const std::vector<std::string> yes = {"c",    "h",    "md",   "rs",   "py",    "js",    "ts",      "sh",  "txt",
                                        "log",  "yml",  "csv",  "xml",  "htm",   "ini",   "cfg",     "cpp", "json",
                                        "yaml", "toml", "html", "conf", "swift", "jsonl", "markdown"};
  // Counts the list above, not what the function accepts: an extra extension would go unnoticed
  // here unless it is among the refused ones below.
  EXPECT_EQ(yes.size(), 25u);
  for (const auto& e : yes) EXPECT_TRUE(extract::is_text_extension(e)) << e;
  for (const std::string e : {"", "TXT", "svg", "pdf", "zip", "hpp", "mdown", "text", "tsv", "docx", "yaml "}) {
    EXPECT_FALSE(extract::is_text_extension(e)) << e;
  }
}

TEST(ReadAttachment, ImagesComeBackUnchangedWithTheirType) {
  TempDir dir;
  const std::string png = fixtures::png_rgba(1, 1, std::string("\x10\x20\x30\xFF", 4));
  ASSERT_FALSE(png.empty());
  // Each name gets the same PNG bytes, so the type can only come from the extension: "a.jpg" is
  // image/jpeg whatever it contains.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Photo.PNG", "image/png"}, {"a.jpg", "image/jpeg"},  {"b.JPEG", "image/jpeg"},
      {"c.gif", "image/gif"},     {"d.webp", "image/webp"},
  };
  for (const auto& [name, mime] : cases) {
    const Extracted e = extract::read_attachment(dir.write(name, png));
    // Checked first because std::get throws when the variant holds another kind.
    ASSERT_EQ(e.index(), 1u) << name;
    EXPECT_EQ(std::get<Extracted::Image>(e), (Extracted::Image{mime, png})) << name;
  }
}

// The limit is inclusive: a file of exactly TEXT_LIMIT bytes has no note. A known text extension
// also tolerates bad bytes, where a file of unknown type with them is turned down.
TEST(ReadAttachment, TextFilesUpToTheLimitComeBackWhole) {
  TempDir dir;
  const std::string text(extract::TEXT_LIMIT, 'a');
  const Extracted e = extract::read_attachment(dir.write("notes.txt", text));
  ASSERT_NE(as_text(e), nullptr);
  EXPECT_EQ(as_text(e)->text, text);

  // Invalid bytes of a text file become replacement characters.
  const Extracted broken = extract::read_attachment(dir.write("x.LOG", "ok\xFF!"));
  ASSERT_NE(as_text(broken), nullptr);
  EXPECT_EQ(as_text(broken)->text, "ok\xEF\xBF\xBD!");
}

TEST(ReadAttachment, ALongerTextFileIsCutToWholeCharactersWithANote) {
  TempDir dir;
  // 1,048,575 bytes of "a", then a two-byte character that the limit splits.
  std::string text(extract::TEXT_LIMIT - 1, 'a');
  // The file is now 1,048,577 bytes. A cut at 1,048,576 would keep the lone lead byte 0xC3, so the
  // text goes back to the last whole character and ends after 1,048,575 letters. The note gives
  // the size of the whole file, which rounds to 1.0 MB.
  text += "\xC3\xA9";
  const Extracted e = extract::read_attachment(dir.write("notes.txt", text));
  ASSERT_NE(as_text(e), nullptr);
  EXPECT_EQ(as_text(e)->text, std::string(extract::TEXT_LIMIT - 1, 'a') +
                                  "\n\n[Truncated: notes.txt is 1.0 MB; only the first 1 MB is shown.]");
}

TEST(ReadAttachment, HeicIsNeverRead) {
  TempDir dir;
  const Extracted e = extract::read_attachment(dir.write("IMG_1.HEIC", std::string(2048, 'x')));
  ASSERT_NE(as_message(e), nullptr);
  EXPECT_EQ(as_message(e)->text, "IMG_1.HEIC is a HEIC image (2.0 KB) that couldn't be converted on this system.");
  // Without metadata the size is 0.
  const Extracted missing = extract::read_attachment(dir.at("gone.heif"));
  // A missing file gets the same message as an existing one, not a read error, since the extension
  // alone decides.
  ASSERT_NE(as_message(missing), nullptr);
  EXPECT_EQ(as_message(missing)->text,
            "gone.heif is a HEIC image (0 bytes) that couldn't be converted on this system.");
}

TEST(ReadAttachment, LegacyOfficeFilesGetTheLegacyMessage) {
  TempDir dir;
  for (const std::string name : {"old.doc", "old.XLS", "old.ppt"}) {
    // The content is filler without a real Office header, so the extension decides here as well;
    // 1536 / 1024 gives the 1.5 KB. The name keeps its original case in the message.
    const Extracted e = extract::read_attachment(dir.write(name, std::string(1536, '\xD0')));
    ASSERT_NE(as_message(e), nullptr) << name;
    EXPECT_EQ(as_message(e)->text, name +
                                       " (1.5 KB) is a legacy binary Office file. This format is not supported; ask "
                                       "the user for a .docx, .xlsx or .pptx copy.");
  }
}

// Without a known extension the content has to qualify: no NUL, valid UTF-8 and at most TEXT_LIMIT
// bytes. Nothing is replaced or cut here; one byte over the limit turns the whole file into a
// message. An empty file qualifies as empty text.
TEST(ReadAttachment, OtherFilesAreTextOnlyWhenTheyReadAsText) {
  TempDir dir;
  struct Case {
    std::string content;
    std::optional<std::string> text;  // none: the can't-read message
  };
  // The literals are split before "e" because a hex escape would take it as another digit. The
  // explicit length 3 keeps the NUL and what follows it in the string.
  const std::vector<Case> cases = {
      {"", ""},
      {"all: build\n", "all: build\n"},
      {"Gr\xC3\xBC\xC3\x9F"
       "e",
       "Gr\xC3\xBC\xC3\x9F"
       "e"},
      {std::string("a\0b", 3), std::nullopt},
      {"caf\xE9", std::nullopt},
      {std::string(extract::TEXT_LIMIT, 'm'), std::string(extract::TEXT_LIMIT, 'm')},
      {std::string(extract::TEXT_LIMIT + 1, 'm'), std::nullopt},
  };
  for (const auto& c : cases) {
    const Extracted e = extract::read_attachment(dir.write("Makefile", c.content));
    if (c.text) {
      // Prints the size, not the content, since a failing case may hold a megabyte.
      ASSERT_NE(as_text(e), nullptr) << c.content.size();
      EXPECT_EQ(as_text(e)->text, *c.text);
    } else {
      ASSERT_NE(as_message(e), nullptr) << c.content.size();
      EXPECT_EQ(as_message(e)->text,
                "Makefile (" + extract::human_size(c.content.size()) + ") is a file type the assistant can't read.");
    }
  }
}

TEST(ReadAttachment, SvgComesBackAsItsText) {
  TempDir dir;
  const std::string svg = R"(<svg xmlns="http://www.w3.org/2000/svg" width="100" height="50"><text>Hi</text></svg>)";
  const Extracted e = extract::read_attachment(dir.write("logo.svg", svg));
  ASSERT_NE(as_text(e), nullptr);
  EXPECT_EQ(as_text(e)->text, svg);
  // Cut at the limit without a note, invalid bytes replaced.
  const Extracted big = extract::read_attachment(dir.write("big.SVG", "\xFF" + std::string(extract::TEXT_LIMIT, 's')));
  // The input is one byte over the limit. The cut comes first and drops the last "s"; only then
  // does 0xFF grow into three bytes, so the result is TEXT_LIMIT + 2 bytes long.
  ASSERT_NE(as_text(big), nullptr);
  EXPECT_EQ(as_text(big)->text, "\xEF\xBF\xBD" + std::string(extract::TEXT_LIMIT - 1, 's'));
}

TEST(ReadAttachment, ZipFilesAreListed) {
  TempDir dir;
  const std::string zip = fixtures::zip_of({{"dir/", ""}, {"dir/a.txt", "hello"}, {"b.bin", std::string(3000, 'b')}});
  const Extracted e = extract::read_attachment(dir.write("Bundle.ZIP", zip));
  ASSERT_EQ(e.index(), 3u);
  // The directory entry is left out, and sizes are those of the unpacked data.
  EXPECT_EQ(std::get<Extracted::ZipListing>(e).entries, (std::vector<ZipEntryInfo>{{"dir/a.txt", 5}, {"b.bin", 3000}}));

  const Extracted bad = extract::read_attachment(dir.write("bad.zip", "not a zip at all"));
  ASSERT_NE(as_message(bad), nullptr);
  // Only the start of the message is fixed; the reason after the colon may vary but must not be
  // empty.
  EXPECT_TRUE(as_message(bad)->text.starts_with("bad.zip isn't a readable zip file: ")) << as_message(bad)->text;
  EXPECT_GT(as_message(bad)->text.size(), std::string("bad.zip isn't a readable zip file: ").size());
}

TEST(ReadAttachment, OfficeDocumentsComeBackAsText) {
  TempDir dir;
  const Extracted word = extract::read_attachment(dir.write("Spec.DOCX", fixtures::docx_of({"Title", "Body text"})));
  ASSERT_NE(as_text(word), nullptr);
  EXPECT_EQ(as_text(word)->text, "Title\nBody text");

  // Inline strings keep each text in its cell, so the package needs no shared-strings part. In the
  // result a heading names the sheet, tabs part the cells and line feeds part the rows.
  const std::string workbook = fixtures::office_package(
      {{"xl/workbook.xml", fixtures::xl_workbook({"Budget"})},
       {"xl/worksheets/sheet1.xml",
        fixtures::xl_sheet(R"(<row><c t="inlineStr"><is><t>Item</t></is></c><c t="inlineStr"><is><t>Cost</t></is></c>)"
                           R"(</row><row><c t="inlineStr"><is><t>Paper</t></is></c><c><v>12</v></c></row>)")}});
  const Extracted sheet = extract::read_attachment(dir.write("b.xlsx", workbook));
  ASSERT_NE(as_text(sheet), nullptr);
  EXPECT_EQ(as_text(sheet)->text, "## Budget\nItem\tCost\nPaper\t12");

  const std::string deck = fixtures::office_package({{"ppt/slides/slide1.xml", fixtures::ppt_slide({"Hello"})}});
  const Extracted slides = extract::read_attachment(dir.write("talk.pptx", deck));
  ASSERT_NE(as_text(slides), nullptr);
  EXPECT_EQ(as_text(slides)->text, "## Slide 1\nHello");

  // A package without its document part.
  const Extracted missing =
      extract::read_attachment(dir.write("empty.docx", fixtures::office_package({{"word/other.xml", "<a/>"}})));
  // The package opens as a zip, so the failure names the absent part. It is a message, not an
  // empty text that would pass for an empty document.
  ASSERT_NE(as_message(missing), nullptr);
  EXPECT_EQ(as_message(missing)->text, "empty.docx couldn't be read: word/document.xml is missing");
}

// A PDF keeps its bytes next to the text. When no text can be extracted the result is still a Pdf
// with an empty text, so users of it can't take text for granted.
TEST(ReadAttachment, PdfComesBackWithItsBytesAndText) {
  TempDir dir;
  const std::string pdf = fixtures::pdf({fixtures::pdf_lines({"Hello PDF"})});
  const Extracted e = extract::read_attachment(dir.write("Paper.Pdf", pdf));
  ASSERT_EQ(e.index(), 2u);
  EXPECT_EQ(std::get<Extracted::Pdf>(e), (Extracted::Pdf{pdf, "Hello PDF"}));

  const Extracted broken = extract::read_attachment(dir.write("broken.pdf", "%PDF-1.4 garbage"));
  ASSERT_EQ(broken.index(), 2u);
  EXPECT_EQ(std::get<Extracted::Pdf>(broken), (Extracted::Pdf{"%PDF-1.4 garbage", ""}));
}

TEST(ReadAttachment, AFileThatCantBeReadGivesTheSystemsReason) {
  TempDir dir;
  const auto path = dir.write("locked.png", "x");
  // The hook fails reads of this one path and lets other operations through. It captures path by
  // reference, so path is declared first and outlives it.
  testing_support::ScopedFaults faults(
      [&](os::FaultOp op, const std::filesystem::path& p) -> std::optional<os::SysError> {
        if (op == os::FaultOp::Read && p == path) return testing_support::access_denied();
        return std::nullopt;
      });
  const Extracted e = extract::read_attachment(path);
  ASSERT_NE(as_message(e), nullptr);
  EXPECT_EQ(as_message(e)->text, "locked.png couldn't be read: " + os::describe(testing_support::access_denied()));
  // Without this an empty description would satisfy the comparison above and the message would
  // give no reason.
  EXPECT_GT(os::describe(testing_support::access_denied()).size(), 0u);

  // A large text file that can't be read: the note with nothing before it.
  const auto big = dir.write("big.txt", std::string(extract::TEXT_LIMIT + 10, 't'));
  testing_support::ScopedFaults faults2(
      [&](os::FaultOp op, const std::filesystem::path& p) -> std::optional<os::SysError> {
        if (op == os::FaultOp::Read && p == big) return testing_support::access_denied();
        return std::nullopt;
      });
  const Extracted t = extract::read_attachment(big);
  ASSERT_NE(as_text(t), nullptr);
  // Unlike the image, a long text file that fails to read is no message: the body is empty, and
  // the note still states the file's size.
  EXPECT_EQ(as_text(t)->text, "\n\n[Truncated: big.txt is 1.0 MB; only the first 1 MB is shown.]");
}

// Files larger than the cap aren't read whole: a message names them with their size.
TEST(ReadAttachment, FilesAboveTheCapGetAMessageWithTheirSize) {
  TempDir dir;
  // One name for each kind of handling, all with the same message: the cap is checked before the
  // type is handled. Even "huge.doc" gets it instead of the legacy Office message.
  for (const std::string name : {"huge.pdf", "huge.zip", "huge.docx", "huge.png", "huge.bin", "huge.doc"}) {
    const auto path = dir.write(name, "");
    std::filesystem::resize_file(path, extract::READ_LIMIT + 1);  // sparse: no disk used
    const Extracted e = extract::read_attachment(path);
    ASSERT_NE(as_message(e), nullptr) << name;
    EXPECT_EQ(as_message(e)->text,
              name + " (64.0 MB) is too large for the assistant to read: files of up to 64.0 MB can be read.");
  }
  // Exactly at the cap a PDF is still read.
  const auto at_cap = dir.write("at-cap.pdf", "");
  std::filesystem::resize_file(at_cap, extract::READ_LIMIT);
  const Extracted pdf = extract::read_attachment(at_cap);
  ASSERT_EQ(pdf.index(), 2u);
  // The file is all zeros, so it holds no usable PDF, yet it comes back as a Pdf with every byte:
  // the cap is inclusive.
  EXPECT_EQ(std::get<Extracted::Pdf>(pdf).data.size(), extract::READ_LIMIT);
  // A text file above the cap gives its first megabyte, as any long text file.
  const auto text = dir.write("huge.log", "");
  std::filesystem::resize_file(text, extract::READ_LIMIT + 1);
  const Extracted log = extract::read_attachment(text);
  ASSERT_NE(as_text(log), nullptr);
  // The resized file reads as zeros. NUL is valid UTF-8 and a known text extension isn't tested
  // for it, so the bytes stay, where a file of unknown type would be refused.
  EXPECT_EQ(as_text(log)->text, std::string(extract::TEXT_LIMIT, '\0') +
                                    "\n\n[Truncated: huge.log is 64.0 MB; only the first 1 MB is shown.]");
}

// Members are judged by content, not extension: a NUL within the first TEXT_LIMIT bytes means it
// isn't text. A longer member is cut, and its note gives neither name nor size, unlike the one
// from read_attachment.
TEST(ReadZipMember, ReturnsTheMembersTextOrWhyNot) {
  const std::string zip = fixtures::zip_of({
      {"docs/readme.md", "# Read me\n"},
      {"bin/tool", std::string("MZ\0\0", 4)},
      {"exact.txt", std::string(extract::TEXT_LIMIT, 'x')},
      {"long.txt", std::string(extract::TEXT_LIMIT + 1, 'y')},
      {"nul-late.txt", std::string(extract::TEXT_LIMIT, 'z') + std::string(1, '\0')},
      {"split.txt", std::string(extract::TEXT_LIMIT - 1, 'w') + "\xE2\x82\xAC"},
  });
  EXPECT_EQ(extract::read_zip_member(zip, "docs/readme.md"), "# Read me\n");
  EXPECT_EQ(extract::read_zip_member(zip, "bin/tool").error().text, "\u201Cbin/tool\u201D isn't a text file.");
  // Names match exactly: case counts, and a backslash isn't taken for a slash.
  EXPECT_EQ(extract::read_zip_member(zip, "DOCS/readme.md").error().text,
            "\u201CDOCS/readme.md\u201D isn't in the zip file.");
  EXPECT_EQ(extract::read_zip_member(zip, "docs\\readme.md").error().text,
            "\u201Cdocs\\readme.md\u201D isn't in the zip file.");
  EXPECT_EQ(extract::read_zip_member(zip, "exact.txt"), std::string(extract::TEXT_LIMIT, 'x'));
  EXPECT_EQ(extract::read_zip_member(zip, "long.txt"),
            std::string(extract::TEXT_LIMIT, 'y') + "\n\n[Truncated at 1 MB.]");
  // A NUL as the 1,048,577th byte is past what is shown.
  EXPECT_EQ(extract::read_zip_member(zip, "nul-late.txt"),
            std::string(extract::TEXT_LIMIT, 'z') + "\n\n[Truncated at 1 MB.]");
  // The cut splits the euro sign: a replacement character ends the text.
  EXPECT_EQ(extract::read_zip_member(zip, "split.txt"),
            std::string(extract::TEXT_LIMIT - 1, 'w') + "\xEF\xBF\xBD\n\n[Truncated at 1 MB.]");
  // Bytes that aren't a zip fail as an error as well; its wording isn't fixed here.
  EXPECT_FALSE(extract::read_zip_member("garbage", "a.txt").has_value());
}

}  // namespace
