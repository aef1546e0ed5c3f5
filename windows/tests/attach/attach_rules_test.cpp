/*
 * Checks the rules behind attachments: where links land in a Markdown document, which chosen files
 * are refused, how sizes and messages read, and how a selection survives a change to the front
 * matter. The link cases run as one parameterised suite that compares the whole resulting document
 * with an expected string, so a stray blank line fails as surely as a misplaced link. The
 * remaining tests pass literal values straight to the rule functions, with facts about files
 * handed in as data. Many expectations sit right on a boundary, and changing a wording or a limit
 * means changing it here too.
 */
#include "windows/src/attach/attach_rules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using attachments::insert_attachment_links;

struct LinkCase {
  // Becomes part of the test's name, so it must be unique in the suite and hold no spaces or
  // punctuation; GoogleTest rejects other names.
  const char* name;
  std::string text;
  // Finished Markdown for pictures. These go at the end of the document as paragraphs of their
  // own, without a bullet.
  std::vector<std::string> images;
  // Finished Markdown for the other files. Each becomes a "- " item in the Attachments section,
  // which is created when the text has none.
  std::vector<std::string> others;
  std::string expected;
};

// Holds no state; it exists so that TEST_P and the instantiation below share a suite name and a
// parameter type.
class InsertLinks : public ::testing::TestWithParam<LinkCase> {};

TEST_P(InsertLinks, PlacesLinksInTheSectionAndImagesAtTheEnd) {
  const LinkCase& c = GetParam();
  EXPECT_EQ(insert_attachment_links(c.text, c.images, c.others), c.expected);
}

// The section starts at a level two heading that reads "attachments" in any case and runs to the
// next heading of level one or two; a level three heading stays inside. New items go after the
// section's last line that isn't blank: with "- [x](x)", two blank lines and "## Notes", the item
// lands right under x and both blank lines stay before Notes. If the heading is that last line, an
// empty line is added first. Images then follow at the very end, each after an empty line. CRLF
// input comes out with LF.
INSTANTIATE_TEST_SUITE_P(
    Cases, InsertLinks,
    ::testing::Values(
        LinkCase{"NoHeadingGetsOneAtTheEnd",
                 "# T\n\nBody\n",
                 {},
                 {"[a.pdf](attachments/a.pdf)"},
                 "# T\n\nBody\n\n## Attachments\n\n- [a.pdf](attachments/a.pdf)\n"},
        LinkCase{"HeadingInCapitalsWithSpaces",
                 "# T\n\n## ATTACHMENTS  \n\n- [x](attachments/x)\n",
                 {},
                 {"[b](b)"},
                 "# T\n\n## ATTACHMENTS  \n\n- [x](attachments/x)\n- [b](b)\n"},
        LinkCase{"BlankLinesBeforeTheNextHeadingStay",
                 "## Attachments\n\n- [x](x)\n\n\n## Notes\ntext\n",
                 {},
                 {"[y](y)"},
                 "## Attachments\n\n- [x](x)\n- [y](y)\n\n\n## Notes\ntext\n"},
        LinkCase{"LevelThreeHeadingBelongsToTheSection",
                 "## Attachments\n- [x](x)\n### More\n- [z](z)\n# End\n",
                 {},
                 {"[y](y)"},
                 "## Attachments\n- [x](x)\n### More\n- [z](z)\n- [y](y)\n# End\n"},
        LinkCase{"HeadingAloneGetsAnEmptyLineFirst",
                 "## Attachments\n## Next\n",
                 {},
                 {"[y](y)"},
                 "## Attachments\n\n- [y](y)\n## Next\n"},
        LinkCase{"HeadingAloneAtTheEnd", "# T\n## attachments", {}, {"[y](y)"}, "# T\n## attachments\n\n- [y](y)\n"},
        LinkCase{"TwoImagesGoToTheEndAndLeaveTheSection",
                 "## Attachments\n\n- [x](x)\n",
                 {"![](images/a.png)", "![](images/b.png)"},
                 {},
                 "## Attachments\n\n- [x](x)\n\n![](images/a.png)\n\n![](images/b.png)\n"},
        LinkCase{"ImageAndPdf",
                 "Text",
                 {"![](images/a.png)"},
                 {"[p.pdf](attachments/p.pdf)"},
                 "Text\n\n## Attachments\n\n- [p.pdf](attachments/p.pdf)\n\n![](images/a.png)\n"},
        LinkCase{"EmptyDocument",
                 "",
                 {"![](images/a.png)"},
                 {"[p](p)"},
                 "## Attachments\n\n- [p](p)\n\n![](images/a.png)\n"},
        LinkCase{"EndingWithAnEmptyLineKeepsIt", "Text\n\n", {"![](i.png)"}, {}, "Text\n\n\n![](i.png)\n"},
        LinkCase{"CrLfLinesAreRead",
                 "## Attachments\r\n- [x](x)\r\n",
                 {},
                 {"[y](y)"},
                 "## Attachments\n- [x](x)\n- [y](y)\n"},
        LinkCase{"IndentedHashIsNotAHeading",
                 "## Attachments\n- [x](x)\n ## Not\n",
                 {},
                 {"[y](y)"},
                 "## Attachments\n- [x](x)\n ## Not\n- [y](y)\n"}),
    [](const ::testing::TestParamInfo<LinkCase>& p) { return std::string(p.param.name); });

// Starts from the one accepted combination and flips a single flag at a time, so a condition
// dropped from the rule turns one of the three refusals into true.
TEST(AttachRules, LinksGoToTheCaretOnlyStraightFromTheEditorOutsidePreview) {
  EXPECT_TRUE(attachments::links_at_caret(true, false, false));
  EXPECT_FALSE(attachments::links_at_caret(false, false, false));
  EXPECT_FALSE(attachments::links_at_caret(true, true, false));
  EXPECT_FALSE(attachments::links_at_caret(true, false, true));
}

// FileFacts holds an error text, a folder flag and a size in bytes, in that order. A result of
// nullopt means the file may be attached; otherwise the result is the message to show.
TEST(AttachRules, ChosenFilesAreCheckedForErrorsFoldersAndSize) {
  using attachments::FileFacts;
  EXPECT_EQ(attachments::file_problem("a.pdf", FileFacts{std::string("Access is denied. (os error 5)"), false, 0}),
            "a.pdf: Access is denied. (os error 5)");
  EXPECT_EQ(attachments::file_problem("docs", FileFacts{std::nullopt, true, 0}),
            "docs is a folder. Zip it first, then use Attach Zip.");
  // 52,428,800 is exactly 50 * 1,048,576, so the limit itself is still accepted.
  EXPECT_EQ(attachments::file_problem("big.zip", FileFacts{std::nullopt, false, 52'428'800}), std::nullopt);
  // One byte over the limit. The size is rounded up to 51 MB, because rounding down would give a
  // message that calls the file 50 MB and refuses it for being over 50 MB.
  EXPECT_EQ(attachments::file_problem("big.zip", FileFacts{std::nullopt, false, 52'428'801}),
            "big.zip is 51 MB; files over 50 MB aren't attached. Keep large files outside the repo and link to them.");
  // An empty file is no problem; size 0 must not be taken as a sign of failure.
  EXPECT_EQ(attachments::file_problem("empty", FileFacts{std::nullopt, false, 0}), std::nullopt);
  EXPECT_EQ(attachments::mib_rounded_up(0), 0U);
  EXPECT_EQ(attachments::mib_rounded_up(1), 1U);
  EXPECT_EQ(attachments::mib_rounded_up(1'048'576), 1U);
  // Any remainder counts as a whole unit: 1,048,577 is 1 MiB and one byte, hence 2.
  EXPECT_EQ(attachments::mib_rounded_up(1'048'577), 2U);
}

TEST(AttachRules, SizeTexts) {
  // Units step by 1024 and the larger ones show one decimal. The unit is chosen from the byte
  // count before rounding, so 1,048,575 stays in KB and reads 1024.0, while one byte more reads
  // 1.0 MB. 1,153,434 / 1,048,576 is just over 1.1.
  const std::pair<std::uint64_t, const char*> cases[] = {{0, "0 B"},
                                                         {1023, "1023 B"},
                                                         {1024, "1.0 KB"},
                                                         {1536, "1.5 KB"},
                                                         {1'048'575, "1024.0 KB"},
                                                         {1'048'576, "1.0 MB"},
                                                         {52'428'800, "50.0 MB"},
                                                         {1'153'434, "1.1 MB"}};
  for (const auto& [bytes, text] : cases) EXPECT_EQ(attachments::size_text(bytes), text) << bytes;
}

TEST(AttachRules, UsualExtensions) {
  // Pins the length of the list, so adding or removing an extension has to be repeated here.
  EXPECT_EQ(attachments::usual_extensions().size(), 28U);
  // Case is ignored and just the last extension counts, so "a.tar.gz" is judged by "gz". A name
  // with no dot, a name that merely starts with one and a name that ends in one have no usable
  // extension and are unusual.
  const std::pair<const char*, bool> cases[] = {
      {"a.png", true},     {"REPORT.PDF", true}, {"notes.md", true},  {"x.toml", true}, {"a.cfg", false},
      {"a.heif", false},   {"a.tar.gz", false},  {"Makefile", false}, {".env", false},  {"a.", false},
      {"dir/a.yml", true}, {"run.bat", false},   {"x.markdown", true}};
  for (const auto& [name, usual] : cases) EXPECT_EQ(attachments::is_usual_extension(name), usual) << name;
  EXPECT_EQ(attachments::extension_of("A.Tar.GZ"), "gz");
  EXPECT_EQ(attachments::extension_of(".gitignore"), "");
  // Both separators are understood, since a path may come from Windows or from a link in a
  // document.
  EXPECT_EQ(attachments::last_component("C:\\x\\y\\z.png"), "z.png");
  EXPECT_EQ(attachments::last_component("images/z.png"), "z.png");
  EXPECT_EQ(attachments::last_component("plain"), "plain");
}

TEST(AttachRules, DialogTextsAndFileTypes) {
  // The first flag puts spec-assets/ in front and the second chooses between images/ and
  // attachments/.
  EXPECT_EQ(attachments::folder_text(false, true), "images/");
  EXPECT_EQ(attachments::folder_text(false, false), "attachments/");
  EXPECT_EQ(attachments::folder_text(true, true), "spec-assets/images/");
  EXPECT_EQ(attachments::folder_text(true, false), "spec-assets/attachments/");
  EXPECT_EQ(attachments::dialog_text("spec-assets/images/", "spec.md"),
            "Copied to spec-assets/images/ in spec.md so the assistant and coding agents can read them.");
  constexpr std::string_view exts[] = {"png", "jpg"};
  // The same extensions are joined in two ways: with ", " in the label people read, and with ";"
  // in the patterns, the separator Windows file dialogs expect.
  const attachments::FileType type = attachments::row_file_type("Images", exts);
  EXPECT_EQ(type.name, "Images (*.png, *.jpg)");
  EXPECT_EQ(type.patterns, "*.png;*.jpg");
  constexpr std::string_view pdf[] = {"pdf"};
  EXPECT_EQ(attachments::row_file_type("PDF documents", pdf).name, "PDF documents (*.pdf)");
}

TEST(AttachRules, ReportsNameWhatWasStoredWhere) {
  // The arguments are the image count, the count of other files and the spec flag. A count of zero
  // drops its half of the sentence, and 1 takes the singular.
  EXPECT_EQ(attachments::attached_status(0, 3, false), "Attached 3 files to attachments/.");
  EXPECT_EQ(attachments::attached_status(1, 0, false), "Attached 1 image to images/.");
  EXPECT_EQ(attachments::attached_status(2, 1, true),
            "Attached 2 images to spec-assets/images/ and 1 file to spec-assets/attachments/.");
  EXPECT_EQ(attachments::added_status(1), "Added 1 attachment.");
  EXPECT_EQ(attachments::added_status(4), "Added 4 attachments.");
  EXPECT_EQ(attachments::rename_status("attachments/new.pdf"),
            "Renamed to attachments/new.pdf; links in the document were updated.");
}

TEST(AttachRules, QuestionsNameTheRightFolderAndFile) {
  // The second argument changes the folder named and, in the warning, the document: README.md for
  // an item, spec.md for a spec. The third adds the warning about the broken link after an empty
  // line.
  EXPECT_EQ(attachments::remove_question("a.png", false, false),
            "Remove \u201ca.png\u201d? The file is deleted from the item's folder.");
  EXPECT_EQ(
      attachments::remove_question("a.png", false, true),
      "Remove \u201ca.png\u201d? The file is deleted from the item's folder.\n\nREADME.md still links to it; that "
      "link will break.");
  EXPECT_EQ(
      attachments::remove_question("a.png", true, true),
      "Remove \u201ca.png\u201d? The file is deleted from the spec's spec-assets folder.\n\nspec.md still links to "
      "it; that link will break.");
  EXPECT_EQ(attachments::unusual_question("x.cfg"),
            "\u201cx.cfg\u201d isn't one of the usual attachment types. Add it as kind \u201cother\u201d?");
  EXPECT_EQ(attachments::description_label("a.pdf"), "Description of a.pdf:");
}

TEST(AttachRules, InsertedLinksAndTheLinkTest) {
  // An image gets empty alt text and its name is dropped; other kinds show the name as it is. In
  // both the target has its spaces written as %20, because a bare space ends a Markdown link
  // target.
  EXPECT_EQ(attachments::link_markdown(AttachmentKind::Image, "my shot.png", "images/my shot.png"),
            "![](images/my%20shot.png)");
  EXPECT_EQ(attachments::link_markdown(AttachmentKind::Pdf, "a b.pdf", "spec-assets/attachments/a b.pdf"),
            "[a b.pdf](spec-assets/attachments/a%20b.pdf)");
  // The path is given unencoded, and a link counts whether the document writes the space as it is
  // or as %20.
  EXPECT_TRUE(attachments::document_links_to("x ![](images/a b.png) y", "images/a b.png"));
  EXPECT_TRUE(attachments::document_links_to("x ![](images/a%20b.png) y", "images/a b.png"));
  EXPECT_TRUE(attachments::document_links_to("[t](images/a b.png \"title\")", "images/a b.png"));
  // The path must end where the target ends. A plain prefix test would take images/a b.png.old for
  // the same file.
  EXPECT_FALSE(attachments::document_links_to("[t](images/a b.png.old)", "images/a b.png"));
  // The path standing in running text isn't a link, so removing the file breaks nothing there.
  EXPECT_FALSE(attachments::document_links_to("images/a b.png", "images/a b.png"));
}

TEST(AttachRules, OpenStartsOnlyDocumentsPicturesAndKnownKinds) {
  // Programs, scripts and shortcuts are shown in their folder, because opening them on Windows
  // would run them. A name without an extension is revealed too.
  const std::pair<const char*, attachments::OpenAction> cases[] = {
      {"attachments/a.pdf", attachments::OpenAction::Open},     {"images/a.png", attachments::OpenAction::Open},
      {"attachments/a.docx", attachments::OpenAction::Open},    {"attachments/a.log", attachments::OpenAction::Open},
      {"attachments/run.bat", attachments::OpenAction::Reveal}, {"attachments/x.exe", attachments::OpenAction::Reveal},
      {"attachments/x.cmd", attachments::OpenAction::Reveal},   {"attachments/x.lnk", attachments::OpenAction::Reveal},
      {"attachments/x.ps1", attachments::OpenAction::Reveal},   {"attachments/x.hta", attachments::OpenAction::Reveal},
      {"attachments/README", attachments::OpenAction::Reveal}};
  for (const auto& [file, action] : cases) EXPECT_EQ(attachments::open_action(file), action) << file;
}

}  // namespace

namespace {

TEST(AttachRules, ASelectionInTheBodyKeepsItsPlaceWhenTheFrontMatterGrows) {
  const std::string before = "---\nid: X\n---\n\nBody \u00e9 text.\n";
  // "text" starts at UTF-16 unit 22 ("é" is one unit, two bytes).
  const auto kept = attachments::keep_selection(before, 22, 26);
  // Has to stop the test on failure, since the kept value is dereferenced below.
  ASSERT_TRUE(kept);
  const std::string after = "---\nid: X\nattachments:\n  - file: a.pdf\n---\n\nBody \u00e9 text.\n";
  const auto range = attachments::restore_selection(after, *kept);
  ASSERT_TRUE(range);
  // The front matter grew by 29 units, 13 for the "attachments:" line and 16 for the file line, so
  // 22 becomes 51 and 26 becomes 55.
  EXPECT_EQ(range->first, 51U);
  EXPECT_EQ(range->second, 55U);
  // A selection inside the block isn't kept: links there would break the YAML.
  EXPECT_FALSE(attachments::keep_selection(before, 5, 5));
  // Position 13 is the line break that closes the block, and the body starts at 14. The range ends
  // in the body, but both ends have to lie there.
  EXPECT_FALSE(attachments::keep_selection(before, 13, 20));
  // Without a block every position is body.
  EXPECT_TRUE(attachments::keep_selection("plain", 0, 5));
  // The end is exclusive: 5 is the length of "plain" and allowed, 6 is past it.
  EXPECT_FALSE(attachments::keep_selection("plain", 0, 6));
  // A kept selection that doesn't fit the new text gives no range instead of one cut to fit.
  EXPECT_FALSE(attachments::restore_selection("ab", attachments::KeptSelection{5, 0}));
}

}  // namespace
