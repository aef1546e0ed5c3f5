// Hostile and damaged attachments: each gives its message (or an empty text), never
// a crash, a hang or a run out of memory. The ASan build runs the same table.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/src/attach/extract.h"
#include "core/src/base/unicode.h"
#include "core/tests/support/fixtures.h"
#include "core/tests/support/test_support.h"

namespace {

using testing_support::TempDir;

// Builds a table of damaged or hostile attachments and checks what reading each one gives. The
// small byte editors damage well-formed fixtures at chosen offsets, and the table pairs the
// resulting bytes with a file name and a check. The first test writes every entry to a temporary
// directory, reads it back through the attachment reader and runs its check on the variant
// returned. The second test passes damaged archives straight to the zip member reader, with no
// file between.
std::string flip_bytes(std::string s, std::size_t from, std::size_t step) {
  for (std::size_t i = from; i < s.size(); i += step) s[i] = static_cast<char>(s[i] ^ 0x5A);
  return s;
}

// Writes v in little-endian order, as zip fields are stored: 0xFFFFFF00 becomes the bytes 00 FF FF
// FF. Nothing checks the range, so at + 4 must not exceed the string's size.
std::string with_u32(std::string s, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
  return s;
}

// The two-byte counterpart of with_u32, also low byte first; at + 2 must not exceed the size.
std::string with_u16(std::string s, std::size_t at, std::uint16_t v) {
  s[at] = static_cast<char>(v & 0xFF);
  s[at + 1] = static_cast<char>(v >> 8);
  return s;
}

// The end-of-central-directory record is the last 22 bytes of the fixtures' archives.
std::size_t eocd(const std::string& zip) {
  // Holds only while the archive carries no trailing comment, and wraps around for strings under
  // 22 bytes. The patches below add zip's field offsets to this: 8 and 10 for the entry counts, 12
  // for the directory's size, 16 for its offset.
  return zip.size() - 22;
}

// A check runs after cases() has returned, so its lambda must own whatever it captures; a
// reference to a local there would dangle.
struct Case {
  std::string what;
  std::string file;
  std::string bytes;
  // Checks the result; the text of a failure says what came back.
  std::function<void(const Extracted&)> check;
};

// A failed ASSERT leaves only this helper, and needs it to return void. The last expectation
// demands text beyond the prefix, so a message that stops after its colon fails.
void is_message_starting(const Extracted& e, std::string_view start) {
  const auto* m = std::get_if<Extracted::Message>(&e);
  ASSERT_NE(m, nullptr) << "variant " << e.index();
  EXPECT_TRUE(m->text.starts_with(start)) << m->text;
  EXPECT_GT(m->text.size(), start.size()) << "no reason given";
}

// A PDF that yields no text is still handed over as a PDF, its bytes unchanged, rather than turned
// into a message.
void is_pdf_without_text(const Extracted& e, const std::string& bytes) {
  const auto* p = std::get_if<Extracted::Pdf>(&e);
  ASSERT_NE(p, nullptr) << "variant " << e.index();
  EXPECT_EQ(p->data, bytes);
  EXPECT_EQ(p->text, "");
}

std::vector<Case> cases() {
  std::vector<Case> out;
  const std::string good_zip = fixtures::zip_of({{"a.txt", "alpha"}, {"b.txt", std::string(5000, 'b')}});
  const std::string docx = fixtures::docx_of({"Hello", "World"});
  const std::string pdf = fixtures::pdf({fixtures::pdf_lines({"Hello"})}, true);

  auto zip_message = [](std::string file) {
    return [file](const Extracted& e) { is_message_starting(e, file + " isn't a readable zip file: "); };
  };
  auto office_message = [](std::string file) {
    return [file](const Extracted& e) { is_message_starting(e, file + " couldn't be read: "); };
  };

  // ---- zip ----
  out.push_back({"truncated zip", "t.zip", good_zip.substr(0, good_zip.size() / 2), zip_message("t.zip")});
  out.push_back({"zip without its end record", "e.zip", good_zip.substr(0, eocd(good_zip)), zip_message("e.zip")});
  // The flips run on to the end of the file: 60 bytes of directory plus the 22-byte end record,
  // every third one. Since 60 is a multiple of 3, the record's first signature byte is hit too.
  out.push_back({"zip whose central directory is scrambled", "s.zip", flip_bytes(good_zip, eocd(good_zip) - 60, 3),
                 zip_message("s.zip")});
  // Both counts, for this disk and in total, are raised together so that they still agree with
  // each other; the archive really holds two entries.
  out.push_back({"zip claiming 65535 entries", "n.zip",
                 with_u16(with_u16(good_zip, eocd(good_zip) + 8, 0xFFFF), eocd(good_zip) + 10, 0xFFFF),
                 zip_message("n.zip")});
  out.push_back({"zip whose directory lies past its end", "o.zip", with_u32(good_zip, eocd(good_zip) + 16, 0xFFFFFF00u),
                 zip_message("o.zip")});
  out.push_back({"zip whose directory claims 4 GiB", "g.zip", with_u32(good_zip, eocd(good_zip) + 12, 0xFFFFFFF0u),
                 zip_message("g.zip")});
  // The record still counts two entries and gives an offset for their directory, but no bytes come
  // before it.
  out.push_back({"only the end record", "only.zip", good_zip.substr(eocd(good_zip)), zip_message("only.zip")});
  {
    // Listing a bomb states its sizes without inflating anything.
    fixtures::ZipMember bomb;
    bomb.name = "bomb.bin";
    bomb.data = std::string(32u << 20, '\0');
    // Differs from the real 33,554,432 bytes, so the expected listing shows that the size comes
    // from the archive's own claim. It still fits in 32 bits.
    bomb.claimed_size = 4'000'000'000u;
    const std::string zip = fixtures::zip({bomb});
    out.push_back({"zip bomb listed", "bomb.zip", zip, [](const Extracted& e) {
                     // The asserted index guards the std::get after it, which throws on another
                     // alternative. The checks here use 0 for Text, 1 for Image, 2 for Pdf, 3 for
                     // ZipListing and 4 for Message.
                     ASSERT_EQ(e.index(), 3u);
                     EXPECT_EQ(std::get<Extracted::ZipListing>(e).entries,
                               (std::vector<ZipEntryInfo>{{"bomb.bin", 4'000'000'000u}}));
                   }});
  }

  // ---- Office ----
  out.push_back({"docx cut in half", "half.docx", docx.substr(0, docx.size() / 2), office_message("half.docx")});
  out.push_back({"docx with scrambled data", "scr.docx", flip_bytes(docx, 200, 7), [](const Extracted& e) {
                   // Damaged data gives the zip reader's error; nothing of the document.
                   ASSERT_EQ(e.index(), 4u);
                   EXPECT_TRUE(std::get<Extracted::Message>(e).text.starts_with("scr.docx couldn't be read: "));
                 }});
  {
    // Entity a is ten characters and each later one is ten references to the one before, so b
    // stands for 100 characters and j, the last, for 10,000,000,000.
    std::string laughs = "<!DOCTYPE w:document [<!ENTITY a \"aaaaaaaaaa\">";
    for (int i = 1; i < 10; ++i) {
      laughs += fmt::format("<!ENTITY {} \"", std::string(1, static_cast<char>('a' + i)));
      for (int j = 0; j < 10; ++j) laughs += fmt::format("&{};", std::string(1, static_cast<char>('a' + i - 1)));
      laughs += "\">";
    }
    laughs += "]>";
    // The fixture's XML declaration is cut off because one is allowed only at the very start, and
    // the DOCTYPE now comes first. The cut goes by length, so the literal must match the fixture's
    // declaration exactly.
    const std::string document =
        laughs + fixtures::word_document("<w:p><w:r><w:t>[&j;]</w:t></w:r></w:p>")
                     .substr(std::string_view(R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)").size());
    out.push_back({"billion laughs in a Word part", "lol.docx",
                   fixtures::office_package({{"word/document.xml", document}}), [](const Extracted& e) {
                     ASSERT_EQ(e.index(), 0u);
                     // The brackets survive, which shows that the walk reached the paragraph and
                     // that the reference alone added nothing.
                     EXPECT_EQ(std::get<Extracted::Text>(e).text, "[]");
                   }});
  }
  {
    // 100,000 nested elements: libxml2's depth limit ends the walk.
    std::string deep;
    for (int i = 0; i < 100'000; ++i) deep += "<w:p>";
    out.push_back({"deeply nested Word part", "deep.docx",
                   fixtures::office_package({{"word/document.xml", fixtures::word_document(deep)}}),
                   [](const Extracted& e) {
                     ASSERT_EQ(e.index(), 0u);
                     EXPECT_EQ(std::get<Extracted::Text>(e).text, "");
                   }});
  }
  {
    // A text node larger than libxml2 takes without its "huge" option: the walk stops
    // there; the paragraph before it stays.
    const std::string body = fixtures::word_paragraph("before") + "<w:p><w:r><w:t>" + std::string(12'000'000, 'x') +
                             "</w:t></w:r></w:p>" + fixtures::word_paragraph("after");
    out.push_back({"one enormous text node", "huge.docx",
                   fixtures::office_package({{"word/document.xml", fixtures::word_document(body)}}),
                   [](const Extracted& e) {
                     ASSERT_EQ(e.index(), 0u);
                     const std::string& t = std::get<Extracted::Text>(e).text;
                     // Leaves open how many of the x characters are kept. The failure text is
                     // limited to 40 characters because the whole could run to megabytes.
                     EXPECT_TRUE(t.starts_with("before")) << t.substr(0, 40);
                     EXPECT_EQ(t.find("after"), std::string::npos);
                   }});
  }
  {
    fixtures::ZipMember bomb;
    bomb.name = "xl/sharedStrings.xml";
    bomb.data = std::string(80u << 20, '<');
    // Far below the real 80 MiB, so a limit can't rest on the declared size. The archive has no
    // worksheets, and the expected result is empty text, not a message.
    bomb.claimed_size = 100;
    out.push_back({"xlsx whose shared strings inflate past their limit", "bomb.xlsx", fixtures::zip({bomb}),
                   [](const Extracted& e) {
                     ASSERT_EQ(e.index(), 0u);
                     EXPECT_EQ(std::get<Extracted::Text>(e).text, "");
                   }});
  }
  // Valid as plain text, yet expected to fail as an Office file: the bytes don't turn it into a
  // text attachment.
  out.push_back({"pptx that is plain text", "t.pptx", "just words", office_message("t.pptx")});
  out.push_back({"xlsx that is empty", "e.xlsx", "", office_message("e.xlsx")});

  // ---- PDF ----
  const std::vector<std::pair<std::string, std::string>> pdfs = {
      {"truncated PDF", pdf.substr(0, pdf.size() / 2)},
      {"PDF with scrambled bytes", flip_bytes(pdf, 9, 5)},
      {"PDF header alone", "%PDF-1.4\n"},
      {"PDF with a page count of two billion",
       [] {
         std::string p = fixtures::pdf({"0 0 m S"});
         // If the fixture stops writing this exact text, find gives npos and replace throws, so
         // the case can't quietly test an undamaged PDF.
         const std::size_t at = p.find("/Count 1");
         return p.replace(at, 8, "/Count 2000000000");
       }()},
      {"PDF whose page tree points at itself",
       [] {
         std::string p = fixtures::pdf({"0 0 m S"});
         const std::size_t at = p.find("/Kids [4 0 R ]");
         // Both strings are 14 characters long, so no later byte moves and the loop is the only
         // damage.
         return p.replace(at, 14, "/Kids [2 0 R ]");
       }()},
  };
  for (const auto& [what, bytes] : pdfs) {
    // The bytes are copied into the lambda because pdfs is gone by the time the check runs.
    out.push_back({what, "bad.pdf", bytes, [b = bytes](const Extracted& e) { is_pdf_without_text(e, b); }});
  }
  {
    // A content stream of a gigabyte of spaces, a few megabytes compressed: the
    // deadline (or the stream's end) stops it; the text is empty either way.
    std::string content(256u << 20, ' ');
    // The word is drawn after all the spaces, so it can appear only if the whole stream was read.
    const std::string bomb = fixtures::pdf({content + fixtures::pdf_lines({"never"})}, true);
    content.clear();
    // Clearing alone would keep the 256 MiB of capacity; this asks for it back before the table
    // grows further.
    content.shrink_to_fit();
    out.push_back({"PDF whose page inflates to 256 MiB", "bomb.pdf", bomb, [](const Extracted& e) {
                     ASSERT_EQ(e.index(), 2u);
                     // Either poppler reads it through within the deadline or the deadline ends it.
                     const std::string& t = std::get<Extracted::Pdf>(e).text;
                     EXPECT_TRUE(t.empty() || t == "never") << t.substr(0, 40);
                   }});
  }

  // ---- images and text ----
  out.push_back({"PNG that is garbage", "x.png", "\x89PNG garbage", [](const Extracted& e) {
                   // Images are handed over as they are: the model's side decodes them.
                   ASSERT_EQ(e.index(), 1u);
                   EXPECT_EQ(std::get<Extracted::Image>(e).data, "\x89PNG garbage");
                 }});
  out.push_back(
      {"text file of invalid UTF-8", "bad.md", "\xC0\xAF\xED\xA0\x80\xF4\x90\x80\x80", [](const Extracted& e) {
         ASSERT_EQ(e.index(), 0u);
         // Only validity is checked, not which characters stand in for the bad bytes.
         EXPECT_TRUE(unicode::is_valid_utf8(std::get<Extracted::Text>(e).text));
       }});
  return out;
}

TEST(BadInput, EachGivesItsMessageAndNoCrash) {
  TempDir dir;
  int n = 0;
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.what);
    // The numbered directory keeps repeated names such as bad.pdf apart while leaving the file
    // name as the messages quote it.
    const auto path = dir.write(fmt::format("{}/{}", n++, c.file), c.bytes);
    c.check(extract::read_attachment(path));
  }
}

TEST(BadInput, ZipMembersOfDamagedArchivesGiveErrorTexts) {
  const std::string good_zip = fixtures::zip_of({{"a.txt", "alpha"}});
  // The third entry leaves 17 of the end record's 22 bytes; the last points the directory offset
  // at 2,147,483,647, far past the end.
  const std::vector<std::string> bad = {"", "PK", good_zip.substr(0, good_zip.size() - 5), flip_bytes(good_zip, 30, 2),
                                        with_u32(good_zip, eocd(good_zip) + 16, 0x7FFFFFFF)};
  for (const auto& zip : bad) {
    const auto r = extract::read_zip_member(zip, "a.txt");
    // Whatever the damage, an error text that says something, or the member itself.
    if (r) {
      // Success is accepted only with the exact content, so damaged bytes returned as a good
      // member would fail.
      EXPECT_EQ(*r, "alpha");
    } else {
      EXPECT_FALSE(r.error().text.empty());
    }
  }
}

}  // namespace
