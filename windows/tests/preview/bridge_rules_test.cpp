/*
 * Checks the preview's string rules by comparing exact results, mostly in tables of inputs and
 * expected outputs. A link takes one of two roads: an address outside is checked and rewritten,
 * while other links are decoded and resolved against the folder of the current document, and a
 * separate rule picks opening or revealing for a path. Text going to the page is built into a
 * script, and messages coming back are parsed from JSON. Where a function can refuse its input, an
 * empty optional is the refusal, which differs from an empty string. The tests share no state, so
 * their order doesn't matter.
 */
#include "windows/src/preview/bridge_rules.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Escapes are decoded to bytes, and the result must be UTF-8. An escape that is cut short or isn't
// hexadecimal stays as written, while a decoded byte that isn't valid UTF-8, such as FF, becomes
// U+FFFD.
TEST(PercentDecode, Table) {
  EXPECT_EQ(preview::percent_decode("%E2%9C%93.md"), "\xE2\x9C\x93.md");
  EXPECT_EQ(preview::percent_decode("50%"), "50%");
  EXPECT_EQ(preview::percent_decode("%zz"), "%zz");
  EXPECT_EQ(preview::percent_decode("%FF"), "\xEF\xBF\xBD");
  EXPECT_EQ(preview::percent_decode("a%20b%2fc"), "a b/c");
  EXPECT_EQ(preview::percent_decode("%4"), "%4");
  // The first percent sign has no two hex digits after it, so it stays and scanning goes on with
  // the next character, where "%41" gives "A".
  EXPECT_EQ(preview::percent_decode("%%41"), "%A");
  EXPECT_EQ(preview::percent_decode(""), "");
}

TEST(RenderScript, ByteForByte) {
  // The text is written as a JSON string: quotes, backslashes and control characters are escaped,
  // while the UTF-8 bytes of the accented letter pass unchanged. The comparison also fixes the
  // order of the keys, so adding or moving one means changing these expected strings.
  EXPECT_EQ(
      preview::render_script("# T\n\"q\" \\ \xC3\xA9\t\x01", false, "a/b/doc.md", 7),
      "MD.render({\"text\":\"# T\\n\\\"q\\\" \\\\ \xC3\xA9\\t\\u0001\",\"theme\":\"light\",\"noteFolder\":\"a/b\","
      "\"assetBase\":\"https://repo.scrivana.example/\",\"scrollLine\":7,\"showFrontMatter\":true});");
  // A document in the root has an empty folder, and the flag set to true selects the dark theme.
  EXPECT_EQ(preview::render_script("", true, "spec.md", 0),
            "MD.render({\"text\":\"\",\"theme\":\"dark\",\"noteFolder\":\"\","
            "\"assetBase\":\"https://repo.scrivana.example/\",\"scrollLine\":0,\"showFrontMatter\":true});");
  // Text that isn't UTF-8 can't break the script: each bad byte becomes U+FFFD.
  EXPECT_EQ(preview::render_script("a\xFF", false, "x.md", 0).substr(0, 24), "MD.render({\"text\":\"a\xEF\xBF\xBD\"");
  EXPECT_EQ(preview::scroll_script(42), "MD.scrollToLine(42, false);");
}

TEST(NoteFolder, Table) {
  // Everything before the last slash is the folder. Without a slash it is empty, which stands for
  // the root.
  EXPECT_EQ(preview::note_folder("spec.md"), "");
  EXPECT_EQ(preview::note_folder("a/b/doc.md"), "a/b");
  EXPECT_EQ(preview::note_folder("a/doc.md"), "a");
}

// Only a whole number above zero is reported as a count. Zero, a negative or fractional number,
// "null", empty text and a number too large to hold all fall back to the plain message.
TEST(DiagramStatus, Table) {
  EXPECT_EQ(preview::diagram_status("0"), "Preview rendered");
  EXPECT_EQ(preview::diagram_status("null"), "Preview rendered");
  EXPECT_EQ(preview::diagram_status(""), "Preview rendered");
  EXPECT_EQ(preview::diagram_status("-1"), "Preview rendered");
  EXPECT_EQ(preview::diagram_status("1.5"), "Preview rendered");
  EXPECT_EQ(preview::diagram_status("1"), "Preview: 1 diagram rendered as SVG");
  // Spaces around the number and a leading plus sign are accepted.
  EXPECT_EQ(preview::diagram_status(" +3 \n"), "Preview: 3 diagrams rendered as SVG");
  EXPECT_EQ(preview::diagram_status("99999999999999999999999"), "Preview rendered");
}

TEST(LinkResolution, FromANestedDocument) {
  struct Row {
    const char* href;
    std::optional<std::string> target;
  };
  // Links start from the folder "a/b", and a fragment is dropped. In "../../../x.md" the first two
  // steps up empty the path and the third has nothing left to remove, so "x.md" remains. Decoding
  // comes before splitting, so "%2F" separates parts like a plain slash and "%3A" is refused like
  // a plain colon. A leading slash still means the document's folder.
  const Row rows[] = {
      {"other.md#intro", "a/b/other.md"},
      {"../x.md", "a/x.md"},
      {"../../../x.md", "x.md"},
      {"/x.md", "a/b/x.md"},
      {"Notes.MD", "a/b/Notes.MD"},
      {"img/p.png", "a/b/img/p.png"},
      {"docs", "a/b/docs"},
      {"%E2%9C%93.md", "a/b/\xE2\x9C\x93.md"},
      {"./././y.md", "a/b/y.md"},
      {"..%2F..%2F..%2F..%2Fetc", "etc"},  // ".." never leaves the root
      {"C:/x.md", std::nullopt},
      {"C%3A/x.md", std::nullopt},
      {"file:///x", std::nullopt},
      {"\\\\server\\share", "a/b/\\\\server\\share"},  // one part; the repository join refuses it
      {"#only", std::nullopt},
      {"", std::nullopt},
  };
  // Each failure prints its link and the loop goes on, so one run shows all the rows that fail.
  for (const Row& row : rows) EXPECT_EQ(preview::resolve_link(row.href, "a/b/doc.md"), row.target) << row.href;
}

TEST(LinkResolution, FromTheRoot) {
  // An empty string is a real target here, the root folder itself. It must not be confused with
  // the empty optional that "#only" gives.
  EXPECT_EQ(preview::resolve_link(".", "spec.md"), "");
  EXPECT_EQ(preview::resolve_link("./", "spec.md"), "");
  EXPECT_EQ(preview::resolve_link("../up.md", "spec.md"), "up.md");
}

TEST(OutsideAddress, WellFormedAddressesAreRewritten) {
  struct Row {
    const char* href;
    std::optional<std::string> out;
  };
  // The host becomes lower case, but the path keeps its spelling. Characters outside ASCII are
  // escaped byte by byte, so C3 A9 becomes "%C3%A9", while an existing "%20" isn't escaped again.
  // Spaces, quotes, a broken escape, a second "#", a user name or a port out of range refuse the
  // whole address. In mail addresses, field names are lowered, and an attachment field is refused
  // in any position, even with its first letter written as "%61".
  const Row rows[] = {
      {"https://example.com/a/b?x=1&y=2#top", "https://example.com/a/b?x=1&y=2#top"},
      {"http://Example.COM:8080/", "http://example.com:8080/"},
      {"https://example.com", "https://example.com"},
      {"https://example.com/caf\xC3\xA9", "https://example.com/caf%C3%A9"},
      {"https://[::1]:3000/x", "https://[::1]:3000/x"},
      {"https://example.com/a%20b", "https://example.com/a%20b"},
      {"https://example.com/a b", std::nullopt},
      {"https://example.com/\"onmouseover", std::nullopt},
      {"https://example.com/a\tb", std::nullopt},
      {"https://example.com/%zz", std::nullopt},
      {"https://example.com/a#b#c", std::nullopt},
      {"https://user:pw@example.com/", std::nullopt},
      {"https://ex_ample.com/", std::nullopt},
      {"https:///path", std::nullopt},
      {"https://example.com:99999999/", std::nullopt},
      {"https://example.com/<script>", std::nullopt},
      {"https://example.com/a|b", std::nullopt},
      {"mailto:a@example.com", "mailto:a@example.com"},
      {"mailto:a@example.com?subject=Hi%20there&body=x", "mailto:a@example.com?subject=Hi%20there&body=x"},
      {"mailto:a@example.com?CC=b@example.com", "mailto:a@example.com?cc=b@example.com"},
      {"mailto:a@example.com?attach=C:\\x.exe", std::nullopt},
      {"mailto:a@example.com?Attachment=x", std::nullopt},
      {"mailto:a@example.com?subject=a&attach=x", std::nullopt},
      {"mailto:a@example.com?%61ttach=x", std::nullopt},
      {"mailto:a b@example.com", std::nullopt},
      {"mailto:\"a\"@example.com", std::nullopt},
      {"ftp://example.com/", std::nullopt},
  };
  for (const Row& row : rows) EXPECT_EQ(preview::outside_address(row.href), row.out) << row.href;
  // This test looks only at how the text begins, so "mailto:x" passes without being a complete
  // address. An address still has to go through outside_address before use.
  EXPECT_TRUE(preview::is_outside_address("mailto:x"));
  EXPECT_TRUE(preview::is_outside_address("http://x"));
  // The prefix is compared with case, so capitals don't match.
  EXPECT_FALSE(preview::is_outside_address("HTTPS://x"));
  EXPECT_FALSE(preview::is_outside_address("docs/a.md"));
}

TEST(FileAction, ProgramsAreRevealedNotRun) {
  using preview::FileAction;
  // Revealing isn't limited to known program endings: "Makefile", which has no ending, and
  // "a.exe.", with its trailing dot, are revealed too.
  for (const char* path : {"tools/setup.exe", "run.bat", "x.cmd", "a.js", "a.hta", "a.lnk", "a.ps1", "a.vbs", "a.msi",
                           "a.scr", "a.com", "a.jar", "a.reg", "a.url", "Makefile", "a.exe.", "a.wsf"}) {
    EXPECT_EQ(preview::file_action(path, false), FileAction::Reveal) << path;
  }
  // "report.PDF" shows that the case of the ending doesn't matter.
  for (const char* path : {"img/p.png", "d/report.PDF", "notes.txt", "a.docx", "t.xlsx", "s.pptx", "logs/run.log",
                           "a.zip", "README.md", "page.html"}) {
    EXPECT_EQ(preview::file_action(path, false), FileAction::Open) << path;
  }
  // The second argument marks a folder. Folders are opened whatever their name, so "tools.exe"
  // isn't taken for a program here.
  EXPECT_EQ(preview::file_action("tools", true), FileAction::Open);
  EXPECT_EQ(preview::file_action("tools.exe", true), FileAction::Open);
}

TEST(ImagePaths, PrefixesAndDecoding) {
  // The prefix is removed before the rest is decoded, so "a%20b.png" becomes "a b.png".
  EXPECT_EQ(preview::repo_image_path("https://repo.scrivana.example/docs/img/a%20b.png"), "docs/img/a b.png");
  EXPECT_EQ(preview::repo_image_path("https://preview.scrivana.example/x.png"), std::nullopt);
  // The host must match as a whole. A longer host that merely begins with the expected one is
  // refused.
  EXPECT_EQ(preview::repo_image_path("https://repo.scrivana.example.evil/x.png"), std::nullopt);
  EXPECT_EQ(preview::copy_image_path("nimbet-image://copy/img%20one.png"), "img one.png");
  // The part after the scheme counts as well: "copy" is accepted, "paste" is not.
  EXPECT_EQ(preview::copy_image_path("nimbet-image://paste/img.png"), std::nullopt);
  EXPECT_EQ(preview::copy_image_path("img.png"), std::nullopt);
}

TEST(Messages, Parsing) {
  // A message must be a JSON object with a string as its type. Without that, the whole message is
  // refused.
  EXPECT_EQ(preview::parse_message("not json"), std::nullopt);
  EXPECT_EQ(preview::parse_message("[1]"), std::nullopt);
  EXPECT_EQ(preview::parse_message("{\"type\":3}"), std::nullopt);
  EXPECT_EQ(preview::parse_message("{\"line\":3}"), std::nullopt);
  auto task = preview::parse_message("{\"type\":\"task\",\"line\":12}");
  ASSERT_TRUE(task);
  EXPECT_EQ(task->type, "task");
  EXPECT_EQ(task->line, 12);
  // A bad or missing line number doesn't refuse the message. It only leaves the line empty, so
  // callers must check for it before using it.
  for (const char* bad : {"{\"type\":\"task\",\"line\":-1}", "{\"type\":\"task\",\"line\":1.5}",
                          "{\"type\":\"task\",\"line\":\"3\"}", "{\"type\":\"task\"}"}) {
    auto m = preview::parse_message(bad);
    ASSERT_TRUE(m) << bad;
    EXPECT_EQ(m->line, std::nullopt) << bad;
  }
  auto link = preview::parse_message("{\"type\":\"link\",\"href\":\"a.md\",\"src\":5}");
  ASSERT_TRUE(link);
  EXPECT_EQ(link->href, "a.md");
  // A field of the wrong type reads as empty text, and the rest of the message is kept.
  EXPECT_EQ(link->src, "");
  // A deeply nested message is refused, not recursed into.
  EXPECT_EQ(preview::parse_message("{\"type\":\"x\",\"a\":" + std::string(5000, '[') + std::string(5000, ']') + "}"),
            std::nullopt);
}

}  // namespace
