// Word, Excel and PowerPoint documents as text, and the XML walk under them.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/src/attach/extract.h"
#include "core/src/attach/extract_detail.h"
#include "core/tests/support/fixtures.h"

namespace {

using Parts = std::vector<std::pair<std::string, std::string>>;
using Strings = std::vector<std::string>;

std::string docx_body(std::string_view body) {
  return fixtures::office_package({{"word/document.xml", fixtures::word_document(body)}});
}

std::string ok(const Result<std::string>& r) {
  EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().text);
  return r ? *r : std::string("<error>");
}

// ---- names and numbers ----

TEST(XmlLocalName, IsThePartAfterTheFirstColon) {
  EXPECT_EQ(extract::xml_local_name("w:t"), "t");
  EXPECT_EQ(extract::xml_local_name("t"), "t");
  EXPECT_EQ(extract::xml_local_name("a:b:c"), "b:c");
  EXPECT_EQ(extract::xml_local_name(":x"), "x");
  EXPECT_EQ(extract::xml_local_name(""), "");
}

TEST(PartNumber, IsTheRunOfDigitsBeforeDotXml) {
  const std::vector<std::pair<std::string, std::uint32_t>> cases = {
      {"ppt/slides/slide1.xml", 1},
      {"ppt/slides/slide10.xml", 10},
      {"xl/worksheets/sheet007.xml", 7},
      {"ppt/slides/slide.xml", 0},
      {"ppt/slides/slide2a.xml", 0},
      {"ppt/slides/slide4294967295.xml", 4294967295u},
      {"ppt/slides/slide4294967296.xml", 0},
      {"ppt/slides/slide3.XML", 0},
      {"12.xml", 12},
  };
  for (const auto& [name, n] : cases) EXPECT_EQ(extract::part_number(name), n) << name;
}

// ---- the XML walk ----

TEST(XmlText, FollowsTheEventTable) {
  struct Case {
    std::string xml;
    std::string element;
    Strings texts;
  };
  const std::vector<Case> cases = {
      // Only text inside "t" counts; each end of the element pushes, even when empty.
      {"<d><p><t>a</t>skipped<t>b</t></p><p/><p></p><p><x>no</x></p></d>", "p", {"ab", "", ""}},
      // Breaks and tabs as elements; a "tab" start tag too.
      {"<p><t>a</t><br/><t>b</t><tab/><t>c</t><tab></tab>d</p>", "p", {"a\nb\tc\t"}},
      // Prefixes don't matter.
      {R"(<w:p xmlns:w="urn:w"><w:r><w:t>x</w:t></w:r></w:p>)", "p", {"x"}},
      // Text isn't trimmed.
      {"<p><t>  spaced  </t></p>", "p", {"  spaced  "}},
      // Predefined entities and character references become characters.
      {"<p><t>&amp;&lt;&gt;&apos;&quot; &#65;&#x42;&#x1F600;</t></p>", "p", {"&<>'\" AB\xF0\x9F\x98\x80"}},
      // Any other entity, and a reference to no valid character, adds nothing.
      {"<d><p><t>a&nbsp;b&copy;c&#0;d&#xD800;e&#1114112;f</t></p><p><t>next</t></p></d>", "p", {"abcdef", "next"}},
      // CDATA and comments aren't text events.
      {"<p><t>a<![CDATA[cdata]]><!-- note -->b</t></p>", "p", {"ab"}},
      // Word's tab stops define positions, not characters.
      {R"(<p><pPr><tabs><tab val="left" pos="720"/></tabs></pPr><t>x</t><tab/><t>y</t></p>)", "p", {"x\ty"}},
      {R"(<a:p><a:pPr><a:tabLst><a:tab pos="1"/></a:tabLst></a:pPr><a:r><a:t>s</a:t></a:r></a:p>)", "p", {"s"}},
      // A part that stops (cut at its limit): what came before the cut stays.
      {"<d><p><t>one</t></p><p><t>two</t></p><p><t>thr", "p", {"one", "two", "thr"}},
      {"<d><p><t>one</t></p><p><t>two</t><br/>", "p", {"one", "two\n"}},
      // The cut splits a tag, a comment or a reference: left out.
      {"<d><p><t>one</t></p><p><t>two</t></p><p attr=\"x>", "p", {"one", "two"}},
      {"<d><p><t>one</t></p><p><t>two</t></p><!-- note", "p", {"one", "two"}},
      {"<d><p><t>one</t></p><p><t>two&am", "p", {"one", "two"}},
      {"<d><p><t>one</t></p><p><t>two</t></", "p", {"one", "two"}},
      // Malformed XML ends the walk; the paragraphs before the error stay.
      {"<d><p><t>kept</t></p>" + std::string(2000, ' ') + "<p><t>x</q></p></d>", "p", {"kept"}},
      {"", "p", {}},
      {"not xml", "p", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(extract::xml_text(c.xml, c.element), c.texts) << c.xml;
}

TEST(XmlText, NeverExpandsDtdEntitiesOrLoadsExternalOnes) {
  // Billion laughs: the declarations are left out, the references add nothing.
  std::string laughs = "<?xml version=\"1.0\"?><!DOCTYPE lolz [<!ENTITY lol \"lol\">";
  for (int i = 1; i <= 9; ++i) {
    laughs += fmt::format("<!ENTITY lol{} \"", i);
    for (int j = 0; j < 10; ++j) laughs += fmt::format("&lol{};", i - 1 == 0 ? std::string() : std::to_string(i - 1));
    laughs += "\">";
  }
  laughs += "]><p><t>a&lol9;b</t></p>";
  EXPECT_EQ(extract::xml_text(laughs, "p"), Strings{"ab"});

  // An external entity naming a file that exists: never read.
  const std::string external =
      R"(<!DOCTYPE p [<!ENTITY ext SYSTEM "file:///etc/hostname"><!ENTITY % pe SYSTEM "http://127.0.0.1:9/x.dtd"> %pe;]>)"
      R"(<p><t>[&ext;]</t></p>)";
  EXPECT_EQ(extract::xml_text(external, "p"), Strings{"[]"});
  // A DOCTYPE with an external subset and quoted brackets, comments and PIs inside.
  const std::string tricky =
      R"(<?xml version="1.0"?><!DOCTYPE p SYSTEM "x]>.dtd" [<!-- ]> --><?pi ]>?><!ENTITY q ']>'>]><p><t>ok</t></p>)";
  EXPECT_EQ(extract::xml_text(tricky, "p"), Strings{"ok"});
}

TEST(XmlFilter, ChangesOnlyDoctypesAndRefusedReferences) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"<a>x&amp;y</a>", "<a>x&amp;y</a>"},
      {"<a>&nbsp;&#9;&#0;</a>", "<a>&#9;</a>"},
      {R"(<a b="&foo;&lt;" c='&#xFFFE;'>t</a>)", R"(<a b="&lt;" c=''>t</a>)"},
      {"<a><!-- &foo; --><![CDATA[&foo;]]><?pi &foo;?></a>", "<a><!-- &foo; --><![CDATA[&foo;]]><?pi &foo;?></a>"},
      {"<!DOCTYPE a [<!ENTITY x 'y'>]><a/>", "<a/>"},
      {"<a>&bare text</a>", "<a>&bare text</a>"},
      {"<a>&;</a>", "<a>&;</a>"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(extract::xml_filtered(in), out + "<?scrivana-end?>") << in;
  // A cut part: the split tag left out, the open elements closed after the marker.
  EXPECT_EQ(extract::xml_filtered("<a><b x='1'>text<c/></b><d>more<e"),
            "<a><b x='1'>text<c/></b><d>more<?scrivana-end?></d></a>");
  EXPECT_EQ(extract::xml_filtered("<w:p><w:t>x&amp"), "<w:p><w:t>x<?scrivana-end?></w:t></w:p>");
  // UTF-16 goes through unchanged.
  const std::string utf16("\xFF\xFE<\0a\0/\0>\0", 10);
  EXPECT_EQ(extract::xml_filtered(utf16), utf16);
}

TEST(XmlWalk, ReportsAttributesByTheirExactKey) {
  std::vector<std::string> seen;
  extract::xml_walk(
      R"(<r><sheet name="A &amp; B" r:name="no"/><sheet x="1"></sheet><other name="o"/></r>)",
      [&](extract::XmlEvent event, std::string_view name, std::string_view, const extract::XmlAttribute& attribute) {
        if (event == extract::XmlEvent::Start || event == extract::XmlEvent::Empty) {
          seen.push_back(std::string(name) + "=" + attribute("name"));
        }
        return true;
      });
  EXPECT_EQ(seen, (Strings{"r=", "sheet=A & B", "sheet=", "other=o"}));
}

// ---- Word ----

TEST(DocxText, JoinsParagraphsWithLineFeedsAndTrims) {
  EXPECT_EQ(ok(extract::docx_text(fixtures::docx_of({"  First", "", "Third  "}))), "First\n\nThird");
  // Tables and text boxes are paragraphs too, in document order.
  const std::string body = fixtures::word_paragraph("Intro") + "<w:tbl><w:tr><w:tc>" +
                           fixtures::word_paragraph("Cell 1") + "</w:tc><w:tc>" + fixtures::word_paragraph("Cell 2") +
                           "</w:tc></w:tr></w:tbl>" +
                           R"(<w:p><w:r><w:t>Line</w:t><w:br/><w:t>break</w:t><w:tab/><w:t>tab</w:t></w:r>)"
                           R"(<w:r><w:delText>deleted</w:delText><w:instrText>PAGE</w:instrText></w:r></w:p>)";
  EXPECT_EQ(ok(extract::docx_text(docx_body(body))), "Intro\nCell 1\nCell 2\nLine\nbreak\ttab");
  // An ampersand as an entity comes out plain; any other named entity adds nothing.
  EXPECT_EQ(ok(extract::docx_text(docx_body("<w:p><w:r><w:t>Salt &amp; pepper&nbsp;!</w:t></w:r></w:p>"))),
            "Salt & pepper!");
}

TEST(DocxText, AnEmptyDocumentIsTheEmptyText) {
  EXPECT_EQ(ok(extract::docx_text(docx_body(""))), "");
  EXPECT_EQ(ok(extract::docx_text(docx_body("<w:p/><w:p><w:r><w:t></w:t></w:r></w:p>"))), "");
}

TEST(DocxText, NeedsItsDocumentPart) {
  EXPECT_EQ(extract::docx_text(fixtures::office_package({{"word/styles.xml", "<x/>"}})).error().text,
            "word/document.xml is missing");
  fixtures::ZipMember locked;
  locked.name = "word/document.xml";
  locked.data = fixtures::word_document("");
  locked.encrypted = true;
  EXPECT_EQ(extract::docx_text(fixtures::zip({locked})).error().text, "word/document.xml is missing");
  // Not a zip at all: the zip reader's error text.
  const auto bad = extract::docx_text("plain text");
  ASSERT_FALSE(bad.has_value());
  EXPECT_NE(bad.error().text, "word/document.xml is missing");
  EXPECT_FALSE(bad.error().text.empty());
  // Damaged data in the document part: that error, nothing of the document.
  fixtures::ZipMember damaged;
  damaged.name = "word/document.xml";
  damaged.data = fixtures::word_document(fixtures::word_paragraph("text"));
  damaged.bad_crc = true;
  EXPECT_FALSE(extract::docx_text(fixtures::zip({damaged})).has_value());
}

TEST(DocxText, ADocumentPartLongerThanItsLimitIsCutThere) {
  // Runs of 1 MiB of text, 65 of them: the part passes 64 MiB inside the last but one.
  // ("q" appears nowhere in the markup.)
  const std::string run = "<w:r><w:t>" + std::string(1u << 20, 'q') + "</w:t></w:r>";
  std::string body = "<w:p>";
  for (int i = 0; i < 65; ++i) body += run;
  body += "</w:p>" + fixtures::word_paragraph("after the cut");
  const std::string document = fixtures::word_document(body);
  ASSERT_GT(document.size(), extract::DOCX_DOCUMENT_LIMIT);
  const std::string text = ok(extract::docx_text(fixtures::office_package({{"word/document.xml", document}})));
  // Every "q" before the cut comes back, the text after it doesn't.
  const std::string_view kept = std::string_view(document).substr(0, extract::DOCX_DOCUMENT_LIMIT);
  EXPECT_EQ(text.size(), static_cast<std::size_t>(std::count(kept.begin(), kept.end(), 'q')));
  EXPECT_EQ(text.find_first_not_of('q'), std::string::npos);
  EXPECT_GT(text.size(), 63u << 20);
}

// ---- Excel ----

std::string inline_cell(std::string_view text) {
  return fmt::format(R"(<c t="inlineStr"><is><t>{}</t></is></c>)", text);
}

TEST(XlsxText, ReadsSheetsWithTheirNamesInNumericOrder) {
  const std::string shared = fixtures::xl_shared_strings(
      "<si><t>Item</t></si>"
      "<si><r><rPr><b/></rPr><t>Co</t></r><r><t>st</t></r></si>"  // rich text: runs joined
      "<si><t>Paper &amp; ink</t></si>");
  const std::string sheet1 =
      fixtures::xl_sheet(R"(<row r="1"><c r="A1" t="s"><v>0</v></c><c r="B1" t="s"><v> +1 </v></c></row>)"
                         R"(<row r="2"><c t="s"><v>2</v></c><c><v>12</v></c><c t="b"><v>1</v></c></row>)");
  const std::string sheet2 = fixtures::xl_sheet("<row>" + inline_cell("two") + "</row>");
  const std::string sheet10 = fixtures::xl_sheet("<row>" + inline_cell("ten") + "</row>");
  const std::string workbook = fixtures::office_package({
      {"xl/workbook.xml", fixtures::xl_workbook({"Budget", "Second"})},
      {"xl/sharedStrings.xml", shared},
      {"xl/worksheets/sheet10.xml", sheet10},
      {"xl/worksheets/sheet2.xml", sheet2},
      {"xl/worksheets/sheet1.xml", sheet1},
      {"xl/worksheets/_rels/sheet1.xml.rels", "<Relationships/>"},
  });
  EXPECT_EQ(ok(extract::xlsx_text(workbook)),
            "## Budget\nItem\tCost\nPaper & ink\t12\t1\n\n## Second\ntwo\n\n## Sheet 3\nten");
}

TEST(XlsxText, KeepsFieldsOfEmptyCellsButNotOfEmptyElements) {
  const std::string rows =
      "<row><c><v></v></c><c></c></row>"                    // all empty: no line
      R"(<row><c r="A2"/><c r="B2"/></row>)"                // empty elements: no line
      "<row><c></c><c><v>x</v></c><c><v></v></c></row>"     // empty fields kept
      R"(<row><c r="A4"/><c r="B4"><v>left</v></c></row>)"  // moves one place left
      R"(<row><c t="s"><v>7</v></c><c t="s"><v>-1</v></c><c t="s"><v>x</v></c><c><v>end</v></c></row>)"
      R"(<row><c t="str"><f>A1&amp;B1</f><v>formula result</v></c></row>)";
  const std::string workbook = fixtures::office_package({
      {"xl/sharedStrings.xml", fixtures::xl_shared_strings("<si><t>only</t></si>")},
      {"xl/worksheets/sheet1.xml", fixtures::xl_sheet(rows)},
  });
  EXPECT_EQ(ok(extract::xlsx_text(workbook)), "## Sheet 1\n\tx\t\nleft\n\t\t\tend\nformula result");
}

TEST(XlsxText, WorksWithoutWorkbookOrSharedStrings) {
  EXPECT_EQ(ok(extract::xlsx_text(fixtures::office_package({}))), "");
  const std::string workbook = fixtures::office_package({
      {"xl/worksheets/sheet1.xml", fixtures::xl_sheet(R"(<row><c t="s"><v>0</v></c><c><v>3</v></c></row>)")},
  });
  EXPECT_EQ(ok(extract::xlsx_text(workbook)), "## Sheet 1\n\t3");
  // A worksheet that can't be opened: its heading without rows.
  fixtures::ZipMember locked;
  locked.name = "xl/worksheets/sheet2.xml";
  locked.data = fixtures::xl_sheet("<row>" + inline_cell("hidden") + "</row>");
  locked.encrypted = true;
  fixtures::ZipMember first;
  first.name = "xl/worksheets/sheet1.xml";
  first.data = fixtures::xl_sheet("<row>" + inline_cell("a") + "</row>");
  EXPECT_EQ(ok(extract::xlsx_text(fixtures::zip({first, locked}))), "## Sheet 1\na\n\n## Sheet 2");
}

// ---- PowerPoint ----

TEST(PptxText, ReadsSlidesInNumericOrderWithTheirPositionAsNumber) {
  const std::string deck = fixtures::office_package({
      {"ppt/slides/slide10.xml", fixtures::ppt_slide({"Ten"})},
      {"ppt/slides/slide2.xml", fixtures::ppt_slide({"Two", "  ", "", "  indented"})},
      {"ppt/slides/_rels/slide2.xml.rels", "<Relationships/>"},
      {"ppt/slides/slide1.xml", fixtures::ppt_slide({"One & only"})},
      {"ppt/notesSlides/notesSlide1.xml", fixtures::ppt_slide({"Notes"})},
      {"ppt/slides/slide3.xml", fixtures::ppt_slide({" ", ""})},
  });
  EXPECT_EQ(ok(extract::pptx_text(deck)),
            "## Slide 1\nOne & only\n\n## Slide 2\nTwo\n  indented\n\n## Slide 3\n\n\n## Slide 4\nTen");
}

TEST(PptxText, TrimsAFinalEmptySlideAndNeedsNoSlides) {
  const std::string deck = fixtures::office_package({
      {"ppt/slides/slide1.xml", fixtures::ppt_slide({"A"})},
      {"ppt/slides/slide2.xml", fixtures::ppt_slide({})},
  });
  EXPECT_EQ(ok(extract::pptx_text(deck)), "## Slide 1\nA\n\n## Slide 2");
  EXPECT_EQ(ok(extract::pptx_text(fixtures::office_package({{"ppt/presentation.xml", "<p/>"}}))), "");
}

// ---- the budget of one document ----

TEST(OfficeBudget, PartsPastTheBudgetAreCutOrReadAsEmpty) {
  // Slides of 10,000 bytes and a budget of 45,000: four slides whole, the fifth cut,
  // the rest empty but with their headings.
  const std::string para = "<a:p><a:r><a:t>x</a:t></a:r></a:p>";
  std::string big = R"(<p:sld xmlns:a="urn:a" xmlns:p="urn:p"><p:txBody>)";
  while (big.size() + para.size() + 22 <= 10'000) big += para;
  big += "</p:txBody></p:sld>";
  big.resize(10'000, ' ');
  Parts parts;
  for (int i = 1; i <= 8; ++i) parts.emplace_back(fmt::format("ppt/slides/slide{}.xml", i), big);
  const std::string deck = fixtures::office_package(parts);
  const std::string full = ok(extract::pptx_text_within(deck, 1u << 30));
  const std::string cut = ok(extract::pptx_text_within(deck, 45'000));
  const std::size_t per_slide = (10'000 - 60) / para.size();
  const auto xs = [](std::string_view t) { return static_cast<std::size_t>(std::count(t.begin(), t.end(), 'x')); };
  EXPECT_EQ(xs(full), 8 * per_slide);
  EXPECT_GT(xs(cut), 4 * per_slide);
  EXPECT_LT(xs(cut), 5 * per_slide);
  for (int i = 1; i <= 8; ++i) EXPECT_NE(cut.find(fmt::format("## Slide {}", i)), std::string::npos) << i;
  EXPECT_TRUE(cut.ends_with("## Slide 6\n\n\n## Slide 7\n\n\n## Slide 8")) << cut.substr(cut.size() - 60);

  // The same for worksheets and for a Word document's one part.
  const std::string rows = [] {
    std::string r;
    for (int i = 0; i < 1000; ++i) r += "<row><c><v>7</v></c></row>";
    return r;
  }();
  const std::string sheet = fixtures::xl_sheet(rows);
  const std::string workbook =
      fixtures::office_package({{"xl/worksheets/sheet1.xml", sheet}, {"xl/worksheets/sheet2.xml", sheet}});
  const std::string sheets = ok(extract::xlsx_text_within(workbook, 20'000));
  // The rows that end before the cut, then the second sheet's heading alone.
  std::string expected = "## Sheet 1\n";
  const std::string_view kept = std::string_view(sheet).substr(0, 20'000);
  for (std::size_t at = kept.find("</row>"); at != std::string_view::npos; at = kept.find("</row>", at + 1)) {
    expected += "7\n";
  }
  EXPECT_EQ(sheets.size(), expected.size() + 11);
  EXPECT_EQ(sheets, expected + "\n## Sheet 2");

  const std::string document =
      fixtures::word_document(fixtures::word_paragraph("one") + fixtures::word_paragraph("two"));
  const std::string docx = fixtures::office_package({{"word/document.xml", document}});
  EXPECT_EQ(ok(extract::docx_text_within(docx, document.find("two") + 1)), "one\nt");
}

}  // namespace
