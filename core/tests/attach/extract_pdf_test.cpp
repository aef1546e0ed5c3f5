// PDF page text through poppler, and the deadline on hostile PDFs.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "core/src/attach/extract.h"
#include "core/src/attach/extract_detail.h"
#include "core/tests/support/fixtures.h"

namespace {

using namespace std::chrono_literals;

TEST(PdfText, GivesThePagesInOrderWithLineFeeds) {
  const std::string pdf = fixtures::pdf(
      {fixtures::pdf_lines({"First page", "second line"}), fixtures::pdf_lines({"Caf\xE9 (WinAnsi)"})}, false);
  // poppler ends each page's last block with a blank line.
  EXPECT_EQ(extract::pdf_text(pdf), "First page\nsecond line\n\nCaf\xC3\xA9 (WinAnsi)");
}

TEST(PdfText, ReadsCompressedStreams) {
  const std::string pdf = fixtures::pdf({fixtures::pdf_lines({"Packed text"})}, true);
  EXPECT_NE(pdf.find("/FlateDecode"), std::string::npos);
  EXPECT_EQ(extract::pdf_text(pdf), "Packed text");
}

TEST(PdfText, IsEmptyForWhatIsntAPdfOrHasNoText) {
  EXPECT_EQ(extract::pdf_text(""), "");
  EXPECT_EQ(extract::pdf_text("%PDF-1.7\nthis is not a document"), "");
  EXPECT_EQ(extract::pdf_text(std::string(100'000, '\0')), "");
  EXPECT_EQ(extract::pdf_text(fixtures::pdf({"0 0 m 100 100 l S"})), "");
  EXPECT_EQ(extract::pdf_text(fixtures::pdf({})), "");
}

TEST(PdfText, RepairsAPdfWithBrokenOffsets) {
  // poppler rebuilds the cross-reference table of a file whose offsets are wrong.
  std::string pdf = fixtures::pdf({fixtures::pdf_lines({"Still readable"})});
  const std::size_t xref = pdf.rfind("startxref\n") + 10;
  pdf.replace(xref, pdf.find('\n', xref) - xref, "12");
  EXPECT_EQ(extract::pdf_text(pdf), "Still readable");
}

TEST(PdfText, GivesUpAtItsDeadline) {
  const std::string pdf = fixtures::pdf({fixtures::pdf_lines({"Quick"})});
  EXPECT_EQ(extract::pdf_text_within(pdf, 10s), "Quick");
  // A deadline that has passed before the work starts.
  EXPECT_EQ(extract::pdf_text_within(pdf, 0ms), "");

  // A page of ten million operators, its text at the very end, compressed to a few
  // kilobytes: the deadline ends the work long before the text is reached.
  std::string ops;
  ops.reserve(40'000'000);
  for (int i = 0; i < 10'000'000; ++i) ops += "q Q ";
  ops += fixtures::pdf_lines({"Too late"});
  const std::string heavy = fixtures::pdf({ops}, true);
  EXPECT_LT(heavy.size(), 1'000'000u);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(extract::pdf_text_within(heavy, 50ms), "");
  // Not a timing goal: only that the call came back instead of running the page out.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 60s);
}

}  // namespace
