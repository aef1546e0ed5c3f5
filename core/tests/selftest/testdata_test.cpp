/*
 * Builds sample files in memory and checks them in three ways: byte for byte, by reading them back
 * through the extract functions, and by decoding the PNG with libspng. Each test makes its own
 * sample, so there is no shared state and no order to keep. The DOCX tests rest on the ZIP ones,
 * because a DOCX is a ZIP package and its parts are read with the same zip_read_entry.
 */
#include "core/src/testdata/testdata.h"

#include <gtest/gtest.h>
#include <spng.h>

#include <string>
#include <vector>

#include "core/src/attach/extract.h"

namespace {

TEST(TestdataPdf, TheSelfTestPdfIsByteExact) {
  // The title's length feeds several of the numbers below: 31 fixed bytes plus the 13 of this
  // title make /Length 44, which puts object 5 at 335 and the xref table at 432. Another title
  // means a new /Length, last offset, startxref and total size.
  const std::string pdf = testdata::pdf_bytes("Self-test PDF");
  const std::string expected =
      "%PDF-1.4\n"
      "1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
      "2 0 obj\n<< /Type /Pages /Kids [3 0 R] /Count 1 >>\nendobj\n"
      "3 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << /Font << /F1 5 0 R "
      ">> >> >>\nendobj\n"
      "4 0 obj\n<< /Length 44 >>\nstream\nBT /F1 18 Tf 72 720 Td (Self-test PDF) Tj ET\nendstream\nendobj\n"
      "5 0 obj\n<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>\nendobj\n"
      "xref\n0 6\n0000000000 65535 f \n"
      "0000000009 00000 n \n"
      "0000000058 00000 n \n"
      "0000000115 00000 n \n"
      "0000000241 00000 n \n"
      "0000000335 00000 n \n"
      "trailer\n<< /Size 6 /Root 1 0 R >>\nstartxref\n432\n%%EOF\n";
  EXPECT_EQ(pdf, expected);
  // Each xref entry takes 20 bytes, counting the blank before its line break, so the total is 432
  // + 9 for the table's head + 6 * 20 + 54 for the trailer = 615.
  EXPECT_EQ(pdf.size(), 615u);
  EXPECT_EQ(pdf.substr(432, 5), "xref\n");
  // Each entry points at the first byte of its object's number line.
  const std::size_t offsets[] = {9, 58, 115, 241, 335};
  for (std::size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(pdf.substr(offsets[i], 8), std::to_string(i + 1) + " 0 obj\n") << "object " << i + 1;
  }
}

TEST(TestdataPdf, ParenthesesAndBackslashesAreEscapedAndCounted) {
  const std::string pdf = testdata::pdf_bytes(R"(a(b)\c)");
  EXPECT_NE(pdf.find(R"(Td (a\(b\)\\c) Tj ET)"), std::string::npos);
  // 31 bytes around the text, six characters and three backslashes.
  EXPECT_NE(pdf.find("<< /Length 40 >>"), std::string::npos);
}

TEST(TestdataPdf, TheReaderFindsTheText) {
  EXPECT_EQ(extract::pdf_text(testdata::pdf_bytes("Self-test PDF")), "Self-test PDF");
  EXPECT_EQ(extract::pdf_text(testdata::pdf_bytes("one (two) three")), "one (two) three");
}

TEST(TestdataXml, EscapesAmpersandFirstAndLeavesQuotes) {
  struct Case {
    const char* in;
    const char* out;
  };
  // If the ampersand were replaced last, "<" would become "&lt;" and then "&amp;lt;", and the
  // "<w:t>" case would fail. Text that already looks escaped is escaped again, so it reads back as
  // typed. Quotes need escaping only inside attribute values, not in element text.
  const Case cases[] = {
      {"", ""},
      {"plain", "plain"},
      {"a & b", "a &amp; b"},
      {"<w:t>", "&lt;w:t&gt;"},
      {"&lt;", "&amp;lt;"},
      {R"("quoted" 'single')", R"("quoted" 'single')"},
  };
  for (const Case& c : cases) EXPECT_EQ(testdata::xml_escape(c.in), c.out) << c.in;
}

TEST(TestdataZip, TheReaderListsEveryEntryInOrderWithItsBytes) {
  // The length 3 is passed because a string built from the pointer alone would stop at the leading
  // zero byte and be empty.
  const std::string zip = testdata::zip_bytes({{"a.txt", "hello"}, {"dir/b.bin", std::string("\0\x01\xff", 3)}});
  auto listing = extract::zip_listing(zip);
  ASSERT_TRUE(listing.has_value()) << listing.error().text;
  ASSERT_EQ(listing->size(), 2u);
  EXPECT_EQ((*listing)[0], (ZipEntryInfo{"a.txt", 5}));
  EXPECT_EQ((*listing)[1], (ZipEntryInfo{"dir/b.bin", 3}));
  auto a = extract::zip_read_entry(zip, "a.txt", 100);
  ASSERT_TRUE(a.has_value());
  EXPECT_EQ(a->value_or("(none)"), "hello");
  auto b = extract::zip_read_entry(zip, "dir/b.bin", 100);
  ASSERT_TRUE(b.has_value());
  EXPECT_EQ(b->value_or("(none)"), std::string("\0\x01\xff", 3));
}

TEST(TestdataZip, TheSameEntriesGiveTheSameBytes) {
  // The output may depend on the entries alone; a modification time taken from the clock could
  // make two calls differ.
  EXPECT_EQ(testdata::zip_bytes({{"a.txt", "hello"}}), testdata::zip_bytes({{"a.txt", "hello"}}));
}

TEST(TestdataZip, AnEmptyListIsAnEmptyArchive) {
  auto listing = extract::zip_listing(testdata::zip_bytes({}));
  ASSERT_TRUE(listing.has_value()) << listing.error().text;
  EXPECT_TRUE(listing->empty());
}

std::string document_part(const std::string& docx) {
  auto part = extract::zip_read_entry(docx, "word/document.xml", 1 << 20);
  // The outer result says whether the read worked, the inner optional whether the entry exists.
  // The outer one has to be tested first, since it can be dereferenced only when it holds a value.
  if (!part || !*part) return "(missing)";
  return **part;
}

TEST(TestdataDocx, ThePackageHasItsThreePartsInOrder) {
  const std::string docx = testdata::docx_bytes("Self-test document");
  auto listing = extract::zip_listing(docx);
  ASSERT_TRUE(listing.has_value());
  ASSERT_EQ(listing->size(), 3u);
  EXPECT_EQ((*listing)[0].name, "[Content_Types].xml");
  EXPECT_EQ((*listing)[1].name, "_rels/.rels");
  EXPECT_EQ((*listing)[2].name, "word/document.xml");
  EXPECT_EQ(document_part(docx),
            R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
            R"(<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"><w:body>)"
            R"(<w:p><w:r><w:t>Self-test document</w:t></w:r></w:p></w:body></w:document>)");
}

TEST(TestdataDocx, TheReaderGetsTheText) {
  auto text = extract::docx_text(testdata::docx_bytes("Self-test document"));
  ASSERT_TRUE(text.has_value()) << text.error().text;
  EXPECT_EQ(*text, "Self-test document");
}

TEST(TestdataDocx, LinesBecomeParagraphsAndTextIsEscaped) {
  EXPECT_NE(document_part(testdata::docx_bytes("one\r\ntwo"))
                .find("<w:body><w:p><w:r><w:t>one</w:t></w:r></w:p><w:p><w:r><w:t>two</w:t></w:r></w:p></w:body>"),
            std::string::npos);
  // The final line break must not show up as a third, empty line in the text read back.
  auto two = extract::docx_text(testdata::docx_bytes("one\ntwo\n"));
  ASSERT_TRUE(two.has_value());
  EXPECT_EQ(*two, "one\ntwo");
  EXPECT_NE(document_part(testdata::docx_bytes("Fish & <chips>")).find("<w:t>Fish &amp; &lt;chips&gt;</w:t>"),
            std::string::npos);
  EXPECT_NE(document_part(testdata::docx_bytes("")).find("<w:body></w:body>"), std::string::npos);
}

TEST(TestdataPng, DecodesToFourByFourPixelsOfOneColour) {
  const std::string png = testdata::png_bytes();
  spng_ctx* ctx = spng_ctx_new(0);
  ASSERT_NE(ctx, nullptr);
  // libspng keeps the pointer and doesn't copy the bytes, so png must stay alive and unchanged
  // until the decode is done.
  ASSERT_EQ(spng_set_png_buffer(ctx, png.data(), png.size()), 0);
  spng_ihdr ihdr{};
  ASSERT_EQ(spng_get_ihdr(ctx, &ihdr), 0);
  EXPECT_EQ(ihdr.width, 4u);
  EXPECT_EQ(ihdr.height, 4u);
  EXPECT_EQ(ihdr.bit_depth, 8);
  EXPECT_EQ(ihdr.color_type, SPNG_COLOR_TYPE_TRUECOLOR_ALPHA);
  // 4 * 4 pixels of 4 bytes each; libspng refuses a buffer smaller than the decoded image.
  std::vector<unsigned char> pixels(64);
  ASSERT_EQ(spng_decode_image(ctx, pixels.data(), pixels.size(), SPNG_FMT_RGBA8, 0), 0);
  spng_ctx_free(ctx);
  for (std::size_t i = 0; i < 16; ++i) {
    EXPECT_EQ(pixels[4 * i], 15);
    EXPECT_EQ(pixels[4 * i + 1], 95);
    EXPECT_EQ(pixels[4 * i + 2], 99);
    EXPECT_EQ(pixels[4 * i + 3], 255);
  }
  EXPECT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1a\n");
}

}  // namespace
