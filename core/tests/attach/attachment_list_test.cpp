/*
 * Checks how attachment records are classified, written as YAML and read back. The kind tables
 * come first, then the exact text of the writers, then the readers with hand-edited input, and
 * last the edit of a single key inside a document's front matter. Expected values are whole lists
 * or whole texts, so a changed space, quote or field is enough to fail. Cases that need files work
 * in a fresh temporary directory, because a record's on_disk flag is worked out from the folder
 * when the list is read and isn't part of the stored text.
 */
#include "core/src/attach/attachment_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/src/attach/repo_ext.h"
#include "core/tests/attach/attach_print.h"
#include "core/tests/support/test_support.h"

using testing_support::ScopedFaults;
using testing_support::TempDir;

namespace {

// Builds a record in the order of the struct's fields. on_disk defaults to false because the
// writers don't store it; a test that reads a list back passes true for the files it has created.
AttachmentEntry entry(std::string file, AttachmentKind kind, std::uint64_t size, std::string added,
                      std::string description, bool on_disk = false) {
  return AttachmentEntry{std::move(file), kind, size, std::move(added), std::move(description), on_disk};
}

// ---------------------------------------------------------------- kinds

struct KindCase {
  // Serves both as the path given to from_path and as the label of the case in test output.
  const char* name;
  AttachmentKind kind;
};

// Without this overload GoogleTest would dump the struct's bytes, including a pointer value that
// says nothing about which path failed.
void PrintTo(const KindCase& c, std::ostream* os) {
  *os << '"' << c.name << '"';
}

class KindFromPath : public ::testing::TestWithParam<KindCase> {};

TEST_P(KindFromPath, ByExtension) {
  EXPECT_EQ(AttachmentKind::from_path(GetParam().name), GetParam().kind) << GetParam().name;
}

// The table pins the order of the checks. ".tar.gz" is an archive because the double extension is
// tried on the whole name, while ".png" is Other because its dot starts the name and leaves no
// extension. Letter case is ignored, as in "a.JPEG". An empty extension ("x."), an unknown one and
// one with a byte that isn't valid UTF-8 end as Other. "trace.jsonl" is a log although "data.json"
// is text, so an extension has to match in full and not by its beginning.
INSTANTIATE_TEST_SUITE_P(
    Table, KindFromPath,
    ::testing::Values(KindCase{"notes.TAR.GZ", AttachmentKind::Archive}, KindCase{"a.tar.bz2", AttachmentKind::Archive},
                      KindCase{"logs/run.tar.xz", AttachmentKind::Archive},
                      // Seven bytes: long enough for the double extension.
                      KindCase{".tar.gz", AttachmentKind::Archive}, KindCase{"x.tar", AttachmentKind::Archive},
                      KindCase{"trace.jsonl", AttachmentKind::Log}, KindCase{"data.json", AttachmentKind::Text},
                      KindCase{"Makefile", AttachmentKind::Other}, KindCase{".png", AttachmentKind::Other},
                      KindCase{".gitignore", AttachmentKind::Other}, KindCase{"a.JPEG", AttachmentKind::Image},
                      KindCase{"x.heic", AttachmentKind::Image}, KindCase{"x.svg", AttachmentKind::Image},
                      KindCase{"x.pages", AttachmentKind::Word}, KindCase{"x.RTF", AttachmentKind::Word},
                      KindCase{"x.numbers", AttachmentKind::Excel}, KindCase{"x.tsv", AttachmentKind::Excel},
                      KindCase{"deck.key", AttachmentKind::PowerPoint}, KindCase{"x.odp", AttachmentKind::PowerPoint},
                      KindCase{"x.pdf", AttachmentKind::Pdf}, KindCase{"x.mdown", AttachmentKind::Markdown},
                      KindCase{"x.zst", AttachmentKind::Archive}, KindCase{"x.htm", AttachmentKind::Text},
                      KindCase{"app.crash", AttachmentKind::Log}, KindCase{"x.stacktrace", AttachmentKind::Log},
                      KindCase{"x.", AttachmentKind::Other}, KindCase{"x.exe", AttachmentKind::Other},
                      // Only the last part's dot counts, whichever separator comes before it.
                      KindCase{"images.png/readme", AttachmentKind::Other}, KindCase{"a\\b.PDF", AttachmentKind::Pdf},
                      KindCase{"sub.d\\.env", AttachmentKind::Other}, KindCase{"x.p\xFFng", AttachmentKind::Other},
                      KindCase{"", AttachmentKind::Other}));

// The word is the form stored after "kind:" in a list, so changing one would alter how existing
// lists are read. The label differs from it in capitals only.
TEST(AttachmentKind, WordsAndLabels) {
  struct Row {
    AttachmentKind kind;
    const char* word;
    const char* label;
  };
  // The rows follow the numeric order of the kinds, because the loop compares the row index with
  // the stored value. A new kind needs a row at its own position.
  const Row rows[] = {{AttachmentKind::Image, "image", "Image"},
                      {AttachmentKind::Word, "word", "Word"},
                      {AttachmentKind::Excel, "excel", "Excel"},
                      {AttachmentKind::PowerPoint, "powerpoint", "PowerPoint"},
                      {AttachmentKind::Pdf, "pdf", "PDF"},
                      {AttachmentKind::Markdown, "markdown", "Markdown"},
                      {AttachmentKind::Archive, "archive", "Archive"},
                      {AttachmentKind::Text, "text", "Text"},
                      {AttachmentKind::Log, "log", "Log"},
                      {AttachmentKind::Other, "other", "Other"}};
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    // Row 4 is Pdf, for example, so its value has to be 4. Reordering the kinds without reordering
    // the rows fails here.
    EXPECT_EQ(static_cast<std::size_t>(rows[i].kind.value), i);
    EXPECT_EQ(rows[i].kind.word(), rows[i].word);
    EXPECT_EQ(rows[i].kind.label(), rows[i].label);
  }
  // The type wraps one byte and nothing else. A second member, or a wider value, fails this check.
  EXPECT_EQ(sizeof(AttachmentKind), 1u);
}

// ---------------------------------------------------------------- writing

TEST(AttachmentEntryLines, ExactIndentsAndScalarForms) {
  // Each record brings another scalar problem: a path with a space, empty texts, words YAML reads
  // as booleans, texts that look like numbers, a text that looks like a list item, and characters
  // that need escapes. The size 18446744073709551 doesn't fit in 32 bits and lies above 2^53, so
  // passing it through a double would change its last digits.
  const AttachmentList list = {
      entry("images/screen.png", AttachmentKind::Image, 1234, "2024-05-02", "Login screen"),
      entry("attachments/my log.txt", AttachmentKind::Text, 0, "", ""),
      entry("true", AttachmentKind::Other, 18446744073709551ull, "2024-05-02", "yes"),
      entry("a.pdf", AttachmentKind::Pdf, 5, "2024-05-02", "12"),
      entry("b.pdf", AttachmentKind::Pdf, 5, "2024-05-02", "1e3"),
      entry("c.pdf", AttachmentKind::Pdf, 5, "2024-05-02", "- first"),
      entry("d.pdf", AttachmentKind::Pdf, 5, "2024-05-02", "two\nlines\tand \"quotes\" \\"),
  };
  // A record takes five lines in a fixed order. Texts stay bare where YAML reads them back
  // unchanged, as with the path with a space and the date; the others get double quotes. An empty
  // text is written as two quotes, since an empty value would read back as null. The bare comment
  // marks only separate the records for the eye.
  EXPECT_EQ(repo_ext::attachment_entry_lines(list), (std::vector<std::string>{
                                                        "  - file: images/screen.png",
                                                        "    kind: image",
                                                        "    size: 1234",
                                                        "    added: 2024-05-02",
                                                        "    description: Login screen",
                                                        //
                                                        "  - file: attachments/my log.txt",
                                                        "    kind: text",
                                                        "    size: 0",
                                                        "    added: \"\"",
                                                        "    description: \"\"",
                                                        //
                                                        "  - file: \"true\"",
                                                        "    kind: other",
                                                        "    size: 18446744073709551",
                                                        "    added: 2024-05-02",
                                                        "    description: \"yes\"",
                                                        //
                                                        "  - file: a.pdf",
                                                        "    kind: pdf",
                                                        "    size: 5",
                                                        "    added: 2024-05-02",
                                                        "    description: \"12\"",
                                                        //
                                                        "  - file: b.pdf",
                                                        "    kind: pdf",
                                                        "    size: 5",
                                                        "    added: 2024-05-02",
                                                        "    description: \"1e3\"",
                                                        //
                                                        "  - file: c.pdf",
                                                        "    kind: pdf",
                                                        "    size: 5",
                                                        "    added: 2024-05-02",
                                                        "    description: \"- first\"",
                                                        //
                                                        "  - file: d.pdf",
                                                        "    kind: pdf",
                                                        "    size: 5",
                                                        "    added: 2024-05-02",
                                                        "    description: \"two\\nlines\\tand \\\"quotes\\\" \\\\\"",
                                                    }));
}

// Index 3 picks the "added" line, after file, kind and size. The field isn't checked for being a
// date here; it is quoted by the same need as other texts.
TEST(AttachmentEntryLines, AddedThatWouldNotReadBackBareIsQuoted) {
  // A hand-edited `added` keeps its text: bare when that reads back as the same text.
  EXPECT_EQ(repo_ext::attachment_entry_lines({entry("a", AttachmentKind::Other, 0, "yesterday", "")})[3],
            "    added: yesterday");
  // Left bare, the brackets would read back as a list with one element instead of a text.
  EXPECT_EQ(repo_ext::attachment_entry_lines({entry("a", AttachmentKind::Other, 0, "[soon]", "")})[3],
            "    added: \"[soon]\"");
  // A colon followed by a space would start a nested key, so this text needs quotes, although
  // "yesterday" above doesn't.
  EXPECT_EQ(repo_ext::attachment_entry_lines({entry("a", AttachmentKind::Other, 0, "May: 2", "")})[3],
            "    added: \"May: 2\"");
}

// An empty list is written as "[]" on the key's own line. With nothing after the colon the value
// would be null and no longer a list.
TEST(SpecListText, EmptyAndFull) {
  EXPECT_EQ(repo_ext::spec_list_text({}),
            "# Attachments of the spec.md next to this folder. Kept in step with images/ and attachments/ by "
            "Scrivana.\nattachments: []\n");
  EXPECT_EQ(repo_ext::spec_list_text({entry("images/a.png", AttachmentKind::Image, 3, "2024-05-02", "")}),
            "# Attachments of the spec.md next to this folder. Kept in step with images/ and attachments/ by "
            "Scrivana.\nattachments:\n  - file: images/a.png\n    kind: image\n    size: 3\n    added: 2024-05-02\n"
            "    description: \"\"\n");
}

// Covers the trip through the file: the exact bytes written, and then the same entries loaded from
// them.
TEST(WriteSpecAttachments, CreatesTheFolderAndReadsBack) {
  TempDir dir;
  dir.write("spec.md", "# Spec\n");
  dir.write("spec-assets/images/a.png", "abc");
  // Both records have on_disk false here. The image exists and the log doesn't, so the load below
  // has to tell them apart without help from the written text.
  const AttachmentList list = {entry("images/a.png", AttachmentKind::Image, 3, "2024-05-02", "A: the \"first\""),
                               entry("attachments/gone.log", AttachmentKind::Log, 9, "", "")};
  ASSERT_TRUE(repo_ext::write_spec_attachments(dir.at("spec.md"), list));
  EXPECT_EQ(dir.read("spec-assets/attachments.yaml"),
            "# Attachments of the spec.md next to this folder. Kept in step with images/ and attachments/ by "
            "Scrivana.\nattachments:\n  - file: images/a.png\n    kind: image\n    size: 3\n    added: 2024-05-02\n"
            "    description: \"A: the \\\"first\\\"\"\n  - file: attachments/gone.log\n    kind: log\n    size: 9\n"
            "    added: \"\"\n    description: \"\"\n");
  // Apart from on_disk the loaded entries equal the written ones, which also shows that the colon
  // and the quotes in the description survive their escapes. The missing log stays in the list:
  // loading reports absent files and doesn't drop them.
  AttachmentList back = repo_ext::load_spec_attachments(dir.at("spec.md"));
  EXPECT_EQ(back,
            (AttachmentList{entry("images/a.png", AttachmentKind::Image, 3, "2024-05-02", "A: the \"first\"", true),
                            entry("attachments/gone.log", AttachmentKind::Log, 9, "", "", false)}));

  // This directory has nothing but the document, so the write has to create the folder as well as
  // the list file, and must place them beside the document in docs/ rather than at the top.
  TempDir fresh;
  fresh.write("docs/spec.md", "x");
  ASSERT_TRUE(repo_ext::write_spec_attachments(fresh.at("docs/spec.md"), {}));
  EXPECT_EQ(fresh.read("docs/spec-assets/attachments.yaml"),
            "# Attachments of the spec.md next to this folder. Kept in step with images/ and attachments/ by "
            "Scrivana.\nattachments: []\n");
}

// The new text reaches its final name by a rename. Refusing that step leaves the old contents in
// place, which a write straight into the file couldn't promise.
TEST(WriteSpecAttachments, AFailedWriteKeepsTheOldFile) {
  TempDir dir;
  dir.write("spec.md", "x");
  dir.write("spec-assets/attachments.yaml", "old");
  // Returning no error lets an operation go ahead, so everything up to the rename runs as usual.
  // The handler stays active until the end of the test.
  ScopedFaults faults([](os::FaultOp op, const std::filesystem::path&) -> std::optional<os::SysError> {
    if (op == os::FaultOp::Rename) return testing_support::access_denied();
    return std::nullopt;
  });
  auto wrote = repo_ext::write_spec_attachments(dir.at("spec.md"), {});
  ASSERT_FALSE(wrote);
  EXPECT_EQ(wrote.error().kind, Error::Kind::Io);
  // The message starts with the path of the list file, not with that of a temporary file, so the
  // reader learns which file wasn't saved.
  EXPECT_TRUE(wrote.error().text.starts_with(os::path_to_display_string(dir.at("spec-assets/attachments.yaml")) + ": "))
      << wrote.error().text;
  EXPECT_EQ(dir.read("spec-assets/attachments.yaml"), "old");
}

// The folder sits beside the document. A bare file name has no parent path, and the result then
// starts with "./" instead of being a bare folder name.
TEST(SpecAssetsDir, BesideTheSpec) {
  EXPECT_EQ(repo_ext::spec_assets_dir(os::path_from_utf8("docs/spec.md")), os::path_from_utf8("docs/spec-assets"));
  EXPECT_EQ(repo_ext::spec_assets_dir(os::path_from_utf8("spec.md")), os::path_from_utf8("./spec-assets"));
  TempDir dir;
  EXPECT_EQ(repo_ext::spec_assets_dir(dir.at("spec.md")), dir.at("spec-assets"));
}

// ---------------------------------------------------------------- reading

TEST(AttachmentEntries, ReaderRules) {
  TempDir dir;
  dir.write("images/a.png", "x");
  // A file named 12 lets the entry with the number 12 come out as on disk, which shows that the
  // number was turned into text before the lookup.
  dir.write("12", "x");
  dir.write("outside.png", "x");
  const std::string doc =
      "---\n"
      "title: T\n"
      "attachments:\n"
      "  - images/a.png\n"                                 // a bare text: skipped
      "  - 7\n"                                            // a number: skipped
      "  - [images/a.png]\n"                               // a nested list: skipped
      "  - kind: image\n"                                  // no file: skipped
      "  - file: [a]\n"                                    // a file that isn't a text: skipped
      "  - !entry {file: images/a.png, kind: \"PDF \"}\n"  // a tagged map is read
      "  - file: 12\n"                                     // a number as file
      "    kind: photo\n"                                  // unknown word
      "    size: -5\n"
      "  - file: images/missing.jpg\n"  // no kind: from the name
      "    size: 12.5\n"
      "    added: 20240502\n"
      "    description: 1.50\n"
      "  - file: \" images/a.png\"\n"  // untrimmed
      "    kind: 5\n"
      "    size: \"12\"\n"
      "    added: \" 2024-05-02 \"\n"
      "    description: \"  spaced  \"\n"
      "  - file: images/a.png\n"
      "    kind: true\n"  // neither text nor number: from the name
      "    size: 7\n"
      "    added: yes\n"
      "    description: [x]\n"
      "  - file: ../outside.png\n"
      "  - file: C:/x.png\n"
      "  - {file: other}\n"
      "---\n"
      "Body\n";
  // The tagged map's kind "PDF " is trimmed, matched without regard to case and wins over the .png
  // name. An unknown word or a number as kind gives Other, but a boolean or a missing kind gives
  // the kind of the name. Negative, fractional and quoted sizes become 0. Numbers in text fields
  // become text, so 1.50 turns into "1.5". File, date and description keep their outer spaces,
  // which is why " images/a.png" isn't found on disk.
  EXPECT_EQ(frontmatter::attachment_entries(doc, dir.path()),
            (AttachmentList{
                entry("images/a.png", AttachmentKind::Pdf, 0, "", "", true),
                entry("12", AttachmentKind::Other, 0, "", "", true),
                entry("images/missing.jpg", AttachmentKind::Image, 0, "20240502", "1.5", false),
                entry(" images/a.png", AttachmentKind::Other, 0, " 2024-05-02 ", "  spaced  ", false),
                entry("images/a.png", AttachmentKind::Image, 7, "yes", "", true),
                entry("../outside.png", AttachmentKind::Image, 0, "", "", false),
                entry("C:/x.png", AttachmentKind::Image, 0, "", "", false),
                entry("other", AttachmentKind::Other, 0, "", "", false),
            }));
}

// Broken YAML, a top level that isn't a map, a null, a map or a text in place of the list, and
// front matter that is missing or has no closing line all give an empty list, not an error.
TEST(AttachmentEntries, AnythingButASequenceIsAnEmptyList) {
  TempDir dir;
  for (const char* doc :
       {"No front matter\n", "---\nattachments: [\n---\n", "---\n- a\n- b\n---\n", "---\ntitle: x\n---\n",
        "---\nattachments:\n---\n", "---\nattachments: {file: a}\n---\n", "---\nattachments: images/a.png\n---\n",
        "---\nattachments: []\n---\n", "attachments:\n  - file: a\n", "---\nattachments:\n  - file: a\n"}) {
    EXPECT_TRUE(frontmatter::attachment_entries(doc, dir.path()).empty()) << doc;
  }
  // The counterpart to the cases above: a byte-order mark and CRLF line ends don't hide the front
  // matter. Without it a reader that returned nothing for every input would pass.
  EXPECT_EQ(
      frontmatter::attachment_entries("\xEF\xBB\xBF---\r\nattachments:\r\n  - file: a\r\n---\r\n", dir.path()).size(),
      1u);
}

// The list file may be a map with an attachments key or a bare sequence. Other contents, or no
// file, give an empty list, so callers of the loader have no error to handle.
TEST(LoadSpecAttachments, TopLevelForms) {
  struct Case {
    const char* name;
    std::optional<std::string> text;  // none: no list file
    std::vector<std::string> files;
  };
  const Case cases[] = {
      {"missing file", std::nullopt, {}},
      {"the usual form", "# c\nattachments:\n  - file: images/a.png\n  - file: b\n", {"images/a.png", "b"}},
      {"CRLF and a byte-order mark", "\xEF\xBB\xBF# c\r\nattachments:\r\n  - file: images/a.png\r\n", {"images/a.png"}},
      {"a bare sequence", "- file: images/a.png\n- file: c\n", {"images/a.png", "c"}},
      {"a tagged map", "--- !assets\nattachments:\n  - file: d\n", {"d"}},
      {"no attachments key", "files:\n  - file: a\n", {}},
      {"attachments not a list", "attachments: images/a.png\n", {}},
      {"not YAML", "attachments: [\n", {}},
      {"a scalar", "hello\n", {}},
      {"empty", "", {}},
  };
  // A fresh directory for each case keeps a list file from an earlier case out of the one that
  // must have none.
  for (const Case& c : cases) {
    TempDir dir;
    dir.write("spec.md", "x");
    dir.write("spec-assets/images/a.png", "x");
    // No text and an empty text are different cases: the first leaves the list file absent, the
    // second creates it with zero bytes.
    if (c.text) dir.write("spec-assets/attachments.yaml", *c.text);
    std::vector<std::string> files;
    for (const AttachmentEntry& e : repo_ext::load_spec_attachments(dir.at("spec.md"))) {
      files.push_back(e.file);
      // Just one file was created, so the flag has to be true for that path and false for every
      // other entry.
      EXPECT_EQ(e.on_disk, e.file == "images/a.png") << c.name << ": " << e.file;
    }
    EXPECT_EQ(files, c.files) << c.name;
  }
}

// Writer and reader have to agree on these texts. Written bare, "null", "~" and "12" would change
// type and " #" would start a comment; outer spaces, line ends and the control byte would be lost
// or make the YAML invalid.
TEST(AttachmentEntries, WrittenListsReadBackAsTheirEntries) {
  TempDir dir;
  const AttachmentList list = {
      entry("images/my shot.png", AttachmentKind::Image, 1, "2024-05-02", "plain"),
      entry("null", AttachmentKind::Text, 2, "", "~"),
      entry("12", AttachmentKind::Log, 3, "2024-05-02", "a: b # c"),
      entry("attachments/#x.txt", AttachmentKind::Text, 4, "", " lead and trail "),
      entry("attachments/ü.md", AttachmentKind::Markdown, 5, "", "tab\there\r\nand\x01"),
  };
  const std::string doc = frontmatter::set_attachments("---\ntitle: T\n---\n", list).value();
  // The directory is empty, so each entry comes back with on_disk false, as the helper built it.
  // That lets the lists be compared whole.
  AttachmentList back = frontmatter::attachment_entries(doc, dir.path());
  EXPECT_EQ(back, list);
}

// ---------------------------------------------------------------- the item's key

TEST(SetAttachments, EditsOnlyTheKey) {
  const AttachmentList one = {entry("images/a.png", AttachmentKind::Image, 3, "2024-05-02", "")};
  struct Case {
    const char* name;
    std::string before;
    AttachmentList list;
    std::string after;
  };
  const std::string lines =
      "attachments:\n  - file: images/a.png\n    kind: image\n    size: 3\n"
      "    added: 2024-05-02\n    description: \"\"\n";
  // The same text as above: in the CRLF document too the new list is expected with bare line
  // feeds, while the lines around it keep theirs.
  const std::string crlf_lines =
      "attachments:\n  - file: images/a.png\n    kind: image\n    size: 3\n"
      "    added: 2024-05-02\n    description: \"\"\n";
  // A replaced list ends before the "# note" comment, which therefore stays. A missing key goes
  // after the last line of the front matter. Where there is no front matter, a block is put on
  // top, followed by a blank line unless the body already starts with one: "\nBody" gets no
  // second. A byte-order mark stays in front of existing front matter but is dropped when a new
  // block is added.
  const Case cases[] = {
      {"empty key replaced", "---\ntitle: T\nattachments: []\nupdated: 2020-01-01\n---\nBody\n", one,
       "---\ntitle: T\n" + lines + "updated: 2020-01-01\n---\nBody\n"},
      {"old list replaced by an empty one",
       "---\nattachments:\n  - file: x\n    kind: other\n# note\nstatus: open\n---\n",
       {},
       "---\nattachments: []\n# note\nstatus: open\n---\n"},
      {"missing key after the last line", "---\ntitle: T\nupdated: 2020-01-01\n---\n\nBody", one,
       "---\ntitle: T\nupdated: 2020-01-01\n" + lines + "---\n\nBody"},
      {"no front matter", "# Notes\n", one, "---\n" + lines + "---\n\n# Notes\n"},
      {"no front matter, empty list", "\nBody", {}, "---\nattachments: []\n---\n\nBody"},
      {"CRLF and a byte-order mark", "\xEF\xBB\xBF---\r\ntitle: T\r\nattachments: []\r\nupdated: x\r\n---\r\nBody\r\n",
       one, "\xEF\xBB\xBF---\r\ntitle: T\r\n" + crlf_lines + "updated: x\r\n---\r\nBody\r\n"},
      {"byte-order mark without front matter", "\xEF\xBB\xBF# T\r\n", {}, "---\nattachments: []\n---\n\n# T\r\n"},
  };
  for (const Case& c : cases) {
    auto out = frontmatter::set_attachments(c.before, c.list);
    ASSERT_TRUE(out) << c.name;
    EXPECT_EQ(*out, c.after) << c.name;
  }
}

// The first document is unreadable before the edit. The other two are valid YAML at the start, so
// their fault can only come from checking the edited text. A flow map can't be followed by block
// lines, and the quoted key isn't edited in place.
TEST(SetAttachments, RefusesAnEditThatWouldNotReadBack) {
  const AttachmentList one = {entry("images/a.png", AttachmentKind::Image, 3, "2024-05-02", "")};
  EXPECT_EQ(frontmatter::set_attachments("---\ntitle: [\n---\n", one).error(), frontmatter::EditFault::Unreadable);
  EXPECT_EQ(frontmatter::set_attachments("---\n{title: T}\n---\n", one).error(),
            frontmatter::EditFault::BecameUnreadable);
  EXPECT_EQ(frontmatter::set_attachments("---\n\"attachments\": []\n---\n", one).error(),
            frontmatter::EditFault::BecameUnreadable);
}

}  // namespace
