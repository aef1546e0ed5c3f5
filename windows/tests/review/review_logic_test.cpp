// The review window's rules: decisions and what changes them, the list's rows, the note,
// the plain-text diff, the page byte for byte, the page's message, the texts after
// applying and the layout.
#include "windows/src/review/review_logic.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace review;

// DiffHunk's own field order is header, lines, index. The helper takes the number first so that
// each fixture line begins with it, and moves both containers into the result.
DiffHunk hunk(std::uint32_t index, std::string header, std::vector<DiffLine> lines) {
  return DiffHunk{std::move(header), std::move(lines), index};
}

// A changed file of two hunks with markup in its path and lines, a new file with CR LF
// line ends, and a file that changed on disk.
std::vector<FileDiff> fixture() {
  // All three records start from their default values, and the lines below set only what differs.
  // The flags that stay untouched must therefore default to false, or the expected texts further
  // down would gain badges and conflicts.
  std::vector<FileDiff> files(3);
  files[0].path = "a<b>&\"c'.md";
  files[0].hunks = {hunk(0, "@@ -1,2 +1,2 @@", {{' ', "x"}, {'-', "old <1>"}, {'+', "new & \"2\""}}),
                    hunk(1, "@@ -9,1 +9,1 @@", {{'-', "y"}, {'+', "z"}})};
  // This text has no trace of the second hunk's y and z, yet the expected diff shows them. For a
  // file that isn't new, the diff is thus built from the hunks and not from the proposed text.
  files[0].proposed = "x\nnew & \"2\"\n";
  files[1].path = "new.md";
  files[1].is_new = true;
  // The CR LF ends check that a line break isn't doubled. The plain diff must give "+l1\r\n" with
  // a single CR, and the page must show the lines without any CR.
  files[1].proposed = "l1\r\nl2 'q'\r\n";
  files[1].hunks = {hunk(0, "@@ -1,0 +1,2 @@", {{'+', "l1"}, {'+', "l2 'q'"}})};
  files[2].path = "disk.md";
  files[2].changed_on_disk = true;
  files[2].hunks = {hunk(0, "@@ -1,1 +1,1 @@", {{'-', "a"}, {'+', "b"}})};
  return files;
}

// The light stylesheet is spelled out in full because the whole-page test compares it as part of
// one string. Any change to a colour, a space or the order of the rules in page_style(false) has
// to be repeated here. The class names matter beyond the looks: SCRIPT switches "rejected" and
// "on", and the page markup sets "conflict".
const char* const LIGHT_STYLE =
    "body{background:#ffffff;color:#1b1b1b;font:13px \"Segoe UI Variable Text\",\"Segoe UI\",sans-serif;margin:12px}\n"
    "h2{font-size:14px;margin:18px 0 8px}\n"
    ".badge{font-size:11px;font-weight:600;padding:1px 6px;border-radius:8px;background:#e0e0e0;color:#666666}\n"
    ".badge.warn{background:#f2994a;color:#000}\n"
    ".hunk{border:1px solid #e0e0e0;border-radius:6px;margin:0 0 12px;background:#fafafa;overflow:hidden}\n"
    ".hunk.rejected{opacity:.5}\n"
    ".hunk.rejected pre{text-decoration:line-through}\n"
    ".hh{display:flex;justify-content:space-between;align-items:center;padding:6px 10px;border-bottom:1px solid "
    "#e0e0e0;color:#666666;font-family:Consolas, monospace;font-size:12px}\n"
    "pre{margin:0;padding:6px 0;font:12px \"Cascadia Mono\", Consolas, monospace;white-space:pre-wrap}\n"
    "pre span{display:block;padding:0 10px}\n"
    ".add{background:#e6ffec}\n"
    ".del{background:#ffebe9}\n"
    ".ctx{color:#666666}\n"
    "button{font:inherit;font-family:\"Segoe UI\", sans-serif;font-size:12px;margin-left:6px;padding:3px "
    "10px;border-radius:4px;border:1px solid #e0e0e0;background:#ffffff;color:#1b1b1b;cursor:pointer}\n"
    "button.on{border-color:#1c8c8c;background:#1c8c8c;color:#fff}\n"
    "button:disabled{opacity:.4;cursor:default}\n";

const char* const SCRIPT =
    "function setState(f,h,accepted){var c=document.getElementById(\"h\"+f+\"_\"+h);if(!c)return;"
    "c.classList.toggle(\"rejected\",!accepted);var a=c.querySelector('button[data-act=\"accept\"]'),"
    "r=c.querySelector('button[data-act=\"reject\"]');if(a)a.classList.toggle(\"on\",!!accepted);"
    "if(r)r.classList.toggle(\"on\",!accepted);}\n"
    "function setAll(accepted){document.querySelectorAll(\".hunk\").forEach(function(c){setState(Number(c.dataset."
    "file),Number(c.dataset.hunk),accepted&&!c.classList.contains(\"conflict\"));});}\n"
    "function show(f,h){var c=document.getElementById(\"h\"+f+\"_\"+h);if(c)c.scrollIntoView({block:\"center\"});}\n"
    "document.addEventListener(\"click\",function(e){var b=e.target&&e.target.closest?e.target.closest(\"button\"):"
    "null;if(!b||!b.hasAttribute(\"data-act\")||b.disabled)return;var c=b.closest(\".hunk\");if(!c)return;"
    "window.chrome.webview.postMessage({type:\"hunk\",file:Number(c.dataset.file),hunk:Number(c.dataset.hunk),"
    "accept:b.getAttribute(\"data-act\")===\"accept\"});});\n";

TEST(ReviewDecisions, StartAcceptedExceptFilesChangedOnDisk) {
  auto files = fixture();
  files.push_back(FileDiff{"empty.md", {}, "", false, false});  // no hunks: one decision
  // The outer list has one entry per file and the inner one a byte per hunk, 1 for accepted. The
  // third file changed on disk, so it starts at 0. The rows are pairs of file and hunk position in
  // the same shape, so a file without hunks still gets the row {3, 0}.
  EXPECT_EQ(initial_decisions(files), (Decisions{{1, 1}, {1}, {0}, {1}}));
  EXPECT_EQ(list_rows(files), (std::vector<Row>{{0, 0}, {0, 1}, {1, 0}, {2, 0}, {3, 0}}));
}

TEST(ReviewDecisions, AcceptOfAFileChangedOnDiskIsRefused) {
  const auto files = fixture();
  Decisions d = initial_decisions(files);
  EXPECT_FALSE(set_decision(files, d, 2, 0, true));
  EXPECT_EQ(d[2], (std::vector<std::uint8_t>{0}));
  // Rejecting the conflicting hunk returns true although it was rejected already. The result says
  // whether the request was allowed, not whether a value changed.
  EXPECT_TRUE(set_decision(files, d, 2, 0, false));
  EXPECT_TRUE(set_decision(files, d, 0, 1, false));
  EXPECT_EQ(d[0], (std::vector<std::uint8_t>{1, 0}));
  // Indexes outside the decisions change nothing.
  EXPECT_FALSE(set_decision(files, d, 0, 2, true));
  // File 7 is past the three files, and the line before asks for hunk 2 in a file that has hunks 0
  // and 1. Both must be refused before anything is indexed, as the final comparison with the
  // unchanged decisions shows.
  EXPECT_FALSE(set_decision(files, d, 7, 0, true));
  EXPECT_EQ(d, (Decisions{{1, 0}, {1}, {0}}));
}

TEST(ReviewDecisions, AcceptAllLeavesConflictsRejectedAndRejectAllRejectsEverything) {
  const auto files = fixture();
  // Everything starts rejected here, so the accepted entries after the first call can only come
  // from set_all. The 0 that remains belongs to disk.md.
  Decisions d{{0, 0}, {0}, {0}};
  set_all(files, d, true);
  EXPECT_EQ(d, (Decisions{{1, 1}, {1}, {0}}));
  set_all(files, d, false);
  EXPECT_EQ(d, (Decisions{{0, 0}, {0}, {0}}));
}

TEST(ReviewDecisions, CollectNamesAcceptedHunkNumbersPerFile) {
  auto files = fixture();
  files.push_back(FileDiff{"whole.md", {}, "", false, false});
  struct Case {
    Decisions decisions;
    std::vector<std::vector<std::uint32_t>> accepted;
  };
  // Each case pairs decisions with the hunk numbers expected per file. In the second, {0, 1} for
  // the first file drops hunk 0 and keeps hunk 1, giving {1}. An accepted file without hunks gives
  // {0}, so it can be told from a rejected one, which gives an empty list.
  const std::vector<Case> cases = {
      {{{1, 1}, {1}, {0}, {1}}, {{0, 1}, {0}, {}, {0}}},
      {{{0, 1}, {0}, {0}, {0}}, {{1}, {}, {}, {}}},
      // Everything rejected: still one decision per file, each empty.
      {{{0, 0}, {0}, {0}, {0}}, {{}, {}, {}, {}}},
  };
  for (const Case& c : cases) {
    const auto got = collect_decisions(files, c.decisions);
    // This has to stop the test on a mismatch, because got[3] and the loop over c.accepted below
    // index by the same size.
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[0].path, "a<b>&\"c'.md");
    EXPECT_EQ(got[3].path, "whole.md");
    for (std::size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i].accepted, c.accepted[i]) << i;
  }
  // The hunk's own number is what goes out.
  std::vector<FileDiff> renumbered = {
      FileDiff{"r.md", {hunk(4, "@@ -1,1 +1,1 @@", {}), hunk(9, "@@", {})}, "", false, false}};
  // The decisions are matched by position, but the result carries the stored index. Position 1 is
  // accepted and its hunk has index 9, so the answer is {9} and not {1}.
  EXPECT_EQ(collect_decisions(renumbered, {{0, 1}})[0].accepted, (std::vector<std::uint32_t>{9}));
  EXPECT_EQ(to_engine(collect_decisions(renumbered, {{1, 1}})), (std::vector<ReviewDecision>{{"r.md", {4, 9}}}));
}

TEST(ReviewList, RowTextsAndNote) {
  const auto files = fixture();
  const Decisions d{{1, 0}, {1}, {0}};
  // The row addresses hunks from 0 while the label counts from 1, so row {0, 0} reads "Change 1".
  // The last field follows the decision byte.
  EXPECT_EQ(row_text(files, d, {0, 0}), (RowText{"a<b>&\"c'.md", "Change 1: @@ -1,2 +1,2 @@", "Accept"}));
  EXPECT_EQ(row_text(files, d, {0, 1}), (RowText{"a<b>&\"c'.md", "Change 2: @@ -9,1 +9,1 @@", "Reject"}));
  // A new file's label doesn't show its hunk header, since the whole text is the change.
  EXPECT_EQ(row_text(files, d, {1, 0}), (RowText{"new.md", "New file", "Accept"}));
  // The decision byte is 0 here as for any rejected hunk, but the changed-on-disk flag wins and
  // the row says "Conflict" instead of "Reject".
  EXPECT_EQ(row_text(files, d, {2, 0}), (RowText{"disk.md", "Change 1: @@ -1,1 +1,1 @@", "Conflict"}));
  const std::vector<FileDiff> whole = {FileDiff{"w.md", {}, "", false, false}};
  EXPECT_EQ(row_text(whole, {{1}}, {0, 0}), (RowText{"w.md", "", "Accept"}));

  // A single file changed on disk replaces the usual count and instructions with this warning,
  // which names only the files concerned. The next check adds a second one to show the comma
  // between names.
  EXPECT_EQ(note_text(files),
            "Changed on disk since the run started, so their changes can't be accepted (run the request again "
            "instead): disk.md");
  auto two_changed = files;
  two_changed[0].changed_on_disk = true;
  EXPECT_EQ(note_text(two_changed),
            "Changed on disk since the run started, so their changes can't be accepted (run the request again "
            "instead): a<b>&\"c'.md, disk.md");
  // The first two files leave out disk.md, so no flag is set and the note falls back to the count.
  const std::vector<FileDiff> fine(files.begin(), files.begin() + 2);
  EXPECT_EQ(note_text(fine),
            "2 file(s) with proposed changes. Accept or reject each change, then Apply. Only accepted changes are "
            "written.");
}

TEST(ReviewText, PlainDiffFileByFileWithCrLf) {
  // Each file closes with an empty line, including the last. The new file has no "--- Change" line
  // because its text is shown as one block of added lines, while the other files get one such line
  // per hunk.
  EXPECT_EQ(diff_text(fixture()),
            "=== a<b>&\"c'.md\r\n"
            "--- Change 1: @@ -1,2 +1,2 @@\r\n"
            " x\r\n-old <1>\r\n+new & \"2\"\r\n"
            "--- Change 2: @@ -9,1 +9,1 @@\r\n"
            "-y\r\n+z\r\n"
            "\r\n"
            "=== new.md (new file)\r\n"
            "+l1\r\n+l2 'q'\r\n"
            "\r\n"
            "=== disk.md\r\n"
            "--- Change 1: @@ -1,1 +1,1 @@\r\n"
            "-a\r\n+b\r\n"
            "\r\n");
  // A new file without a final line break keeps its last line; an empty one has none.
  const std::vector<FileDiff> ends = {FileDiff{"n.md", {}, "one\n\ntwo", true, false},
                                      FileDiff{"e.md", {}, "", true, false}};
  // The empty line in the middle survives as a bare "+". The line break at the end of a text
  // closes its last line and doesn't start another, which is why the fixture's "l1\r\nl2 'q'\r\n"
  // gives two lines and not three.
  EXPECT_EQ(diff_text(ends), "=== n.md (new file)\r\n+one\r\n+\r\n+two\r\n\r\n=== e.md (new file)\r\n\r\n");
}

TEST(ReviewPage, HtmlEscapeLeavesApostrophes) {
  EXPECT_EQ(html_escape("a & b < c > d \" e ' f"), "a &amp; b &lt; c &gt; d &quot; e ' f");
  // Text that already looks like an entity is escaped again, so the page shows the characters as
  // they stand in the file. An ampersand must not be replaced after the other characters, or "<"
  // would end up as "&amp;lt;" too.
  EXPECT_EQ(html_escape("&lt;"), "&amp;lt;");
  EXPECT_EQ(html_escape(""), "");
}

TEST(ReviewPage, HunkButtons) {
  // The first argument is the decision and the second says whether the file changed on disk.
  // Exactly one button carries the class "on", and the other keeps an empty class attribute, which
  // belongs to the exact output.
  EXPECT_EQ(hunk_buttons_html(1, false),
            "<span><button data-act=\"accept\" class=\"on\">Accept</button><button data-act=\"reject\" "
            "class=\"\">Reject</button></span>");
  EXPECT_EQ(hunk_buttons_html(0, false),
            "<span><button data-act=\"accept\" class=\"\">Accept</button><button data-act=\"reject\" "
            "class=\"on\">Reject</button></span>");
  // For a conflict only Accept is disabled and explains itself in a tooltip. Reject stays usable,
  // in line with set_decision, which still allows a rejection there.
  EXPECT_EQ(hunk_buttons_html(0, true),
            "<span><button data-act=\"accept\" class=\"\" disabled title=\"This file changed on disk during the run. "
            "Run the request again.\">Accept</button><button data-act=\"reject\" class=\"on\">Reject</button></span>");
}

TEST(ReviewPage, WholePageByteForByte) {
  const std::string body =
      "<h2>a&lt;b&gt;&amp;&quot;c'.md</h2>"
      "<div class=\"hunk\" id=\"h0_0\" data-file=\"0\" data-hunk=\"0\"><div class=\"hh\"><span>Change 1 \u00b7 @@ -1,2 "
      "+1,2 @@</span><span><button data-act=\"accept\" class=\"on\">Accept</button><button data-act=\"reject\" "
      "class=\"\">Reject</button></span></div><pre><span class=\"ctx\"> x</span>\n<span class=\"del\">-old "
      "&lt;1&gt;</span>\n<span class=\"add\">+new &amp; &quot;2&quot;</span>\n</pre></div>"
      "<div class=\"hunk rejected\" id=\"h0_1\" data-file=\"0\" data-hunk=\"1\"><div class=\"hh\"><span>Change 2 "
      "\u00b7 @@ -9,1 +9,1 @@</span><span><button data-act=\"accept\" class=\"\">Accept</button><button "
      "data-act=\"reject\" class=\"on\">Reject</button></span></div><pre><span class=\"del\">-y</span>\n<span "
      "class=\"add\">+z</span>\n</pre></div>"
      "<h2>new.md <span class=\"badge\">new file</span></h2>"
      "<div class=\"hunk\" id=\"h1_0\" data-file=\"1\" data-hunk=\"0\"><div class=\"hh\"><span>Whole "
      "file</span><span><button data-act=\"accept\" class=\"on\">Accept</button><button data-act=\"reject\" "
      "class=\"\">Reject</button></span></div><pre><span class=\"add\">+l1</span>\n<span class=\"add\">+l2 "
      "'q'</span>\n</pre></div>"
      "<h2>disk.md <span class=\"badge warn\">changed on disk</span></h2>"
      "<div class=\"hunk rejected conflict\" id=\"h2_0\" data-file=\"2\" data-hunk=\"0\"><div "
      "class=\"hh\"><span>Change "
      "1 \u00b7 @@ -1,1 +1,1 @@</span><span><button data-act=\"accept\" class=\"\" disabled title=\"This file changed "
      "on disk during the run. Run the request again.\">Accept</button><button data-act=\"reject\" "
      "class=\"on\">Reject</button></span></div><pre><span class=\"del\">-a</span>\n<span "
      "class=\"add\">+b</span>\n</pre></div>";
  // The frame around the body is fixed too, including the single line break before the script
  // element.
  const std::string expected = std::string("<!doctype html><html><head><meta charset=\"utf-8\"><style>") + LIGHT_STYLE +
                               "</style></head><body>" + body + "\n<script>" + SCRIPT + "</script></body></html>";
  // The decisions reject the second hunk of the first file and the one in disk.md, so both appear
  // with the class "rejected", but only the latter also has "conflict".
  EXPECT_EQ(page_html(fixture(), {{1, 0}, {1}, {0}}, false), expected);
}

TEST(ReviewPage, DarkColoursAndARejectedWholeFile) {
  const std::string dark = page_style(true);
  // The dark style is checked by pieces instead of in full. Each piece is a spot where a colour of
  // the dark palette has to reach the rules.
  for (const char* piece :
       {"body{background:#1e1e1e;color:#e6e6e6;", "background:#3a3a3a;color:#a0a0a0}", "background:#252526;",
        ".add{background:#12361f}", ".del{background:#4b1818}", ".ctx{color:#a0a0a0}",
        "border:1px solid #3a3a3a;background:#1e1e1e;color:#e6e6e6;cursor:pointer"}) {
    EXPECT_NE(dark.find(piece), std::string::npos) << piece;
  }
  // White is the page and button background in the light palette. Finding it here would mean that
  // a colour was left fixed in the template instead of being taken from the palette.
  EXPECT_EQ(dark.find("#ffffff"), std::string::npos);
  const std::vector<FileDiff> whole = {FileDiff{"w.md", {}, "", false, false}};
  const std::string page = page_html(whole, {{0}}, true);
  // A file without hunks that isn't new still gets a block, so that it can be decided on. It is
  // called "Whole file", has an empty pre element and uses hunk number 0, matching its single
  // decision.
  EXPECT_NE(page.find("<h2>w.md</h2><div class=\"hunk rejected\" id=\"h0_0\" data-file=\"0\" data-hunk=\"0\"><div "
                      "class=\"hh\"><span>Whole file</span><span><button data-act=\"accept\" class=\"\">Accept</button>"
                      "<button data-act=\"reject\" class=\"on\">Reject</button></span></div><pre></pre></div>\n"),
            std::string::npos);
}

TEST(ReviewPage, Scripts) {
  // These strings are run in the page and call the functions defined in SCRIPT, so the names and
  // the order of file, hunk and state must agree with it.
  EXPECT_EQ(set_state_script(2, 5, true), "setState(2,5,true);");
  EXPECT_EQ(set_state_script(0, 0, false), "setState(0,0,false);");
  EXPECT_EQ(set_all_script(true), "setAll(true);");
  EXPECT_EQ(set_all_script(false), "setAll(false);");
  EXPECT_EQ(show_script(1, 3), "show(1,3);");
}

TEST(ReviewPage, OnlyWellFormedHunkMessagesCount) {
  EXPECT_EQ(parse_hunk_message(R"({"type":"hunk","file":1,"hunk":2,"accept":true})"), (HunkMessage{1, 2, true}));
  // The order of the keys is free and an unknown key is ignored, so only the four expected ones
  // decide.
  EXPECT_EQ(parse_hunk_message(R"({"accept":false,"hunk":0,"file":0,"type":"hunk","extra":1})"),
            (HunkMessage{0, 0, false}));
  // Each text breaks one rule: no object, a negative, fractional or quoted file number, a number
  // in place of the boolean, a missing hunk, another type, a repeated key, or text after the
  // object. The result must be empty for each, never a message with a default filled in.
  for (const char* bad : {
           "",
           "not json",
           "[1]",
           R"({"type":"hunk","file":-1,"hunk":0,"accept":true})",
           R"({"type":"hunk","file":1.5,"hunk":0,"accept":true})",
           R"({"type":"hunk","file":"1","hunk":0,"accept":true})",
           R"({"type":"hunk","file":1,"hunk":0,"accept":1})",
           R"({"type":"hunk","file":1,"accept":true})",
           R"({"type":"task","file":1,"hunk":0,"accept":true})",
           R"({"type":"hunk","type":"hunk","file":1,"hunk":0,"accept":true})",
           R"({"type":"hunk","file":1,"hunk":0,"accept":true} x)",
       }) {
    EXPECT_EQ(parse_hunk_message(bad), std::nullopt) << bad;
  }
}

TEST(ReviewApply, Summary) {
  AcceptOutcome two_of_three;
  two_of_three.written = {"a.md", ".plans/bugs/BUG-1.md"};
  two_of_three.created = {".plans/bugs/BUG-1.md"};
  two_of_three.unchanged = {"c.md"};
  // A created file is also listed as written and is counted in both parts. Here two written files
  // include one created item, and the unchanged file appears as skipped.
  EXPECT_EQ(summary_text(two_of_three), "Wrote 2 files, created 1 item, skipped 1.");
  AcceptOutcome all_rejected;
  all_rejected.unchanged = {"a.md", "b.md", "c.md"};
  // Parts with a count of zero are left out and the rest isn't capitalised again, so the sentence
  // can start in lower case.
  EXPECT_EQ(summary_text(all_rejected), "skipped 3.");
  AcceptOutcome one;
  one.written = {"a.md"};
  one.rejected = {{"b.md", "m"}, {"c.md", "n"}};
  // The refused files are pairs of path and reason. The summary gives only their number, and
  // refused_notices spells out the reasons.
  EXPECT_EQ(summary_text(one), "Wrote 1 file, refused 2.");
  AcceptOutcome created_two;
  created_two.written = {"x", "y"};
  created_two.created = {"x", "y"};
  EXPECT_EQ(summary_text(created_two), "Wrote 2 files, created 2 items.");
  // Only files changed on disk: none of the counted parts, so nothing was written.
  AcceptOutcome only_disk;
  only_disk.changed_on_disk = {"a.md"};
  EXPECT_EQ(summary_text(only_disk), "No changes written.");
  EXPECT_EQ(summary_text(AcceptOutcome{}), "No changes written.");
}

TEST(ReviewApply, Notices) {
  AcceptOutcome o;
  o.rejected = {{"a.md", "Approve the item first."}};
  o.changed_on_disk = {"b.md", "c/d.md"};
  // There is one notice per refused file, with its reason added after the path. Files changed on
  // disk don't appear here because they have a notice of their own.
  EXPECT_EQ(refused_notices(o), (std::vector<std::string>{"Not written: a.md. Approve the item first."}));
  EXPECT_EQ(changed_on_disk_notice(o),
            "Not written because they changed on disk during the run: b.md, c/d.md. Run the request again to start "
            "from the new text.");
  // The question puts each path on its own line, while the notice above joins them with commas.
  EXPECT_EQ(changed_on_disk_question(o),
            "These files changed on disk after the assistant started, so they weren't written:\n\nb.md\nc/d.md\n\nRun "
            "the assistant again on the current text?");
  // With no such file there is no text at all, which a caller can tell from an empty message.
  EXPECT_EQ(changed_on_disk_notice(AcceptOutcome{}), std::nullopt);
  EXPECT_EQ(changed_on_disk_question(AcceptOutcome{}), std::nullopt);
}

TEST(ReviewApply, AnErrorPartWayNamesTheFilesAlreadyWritten) {
  AcceptFailure failure{Error{Error::Kind::Io, "Couldn't write c.md: Access is denied. (os error 5)"}, {}};
  // Nothing was written before the error, so the message stands alone without an empty list after
  // it.
  EXPECT_EQ(accept_error_text(failure), "Couldn't write c.md: Access is denied. (os error 5)");
  failure.so_far.written = {"a.md", "b.md"};
  EXPECT_EQ(accept_error_text(failure),
            "Couldn't write c.md: Access is denied. (os error 5)\n\nWritten before this: a.md, b.md.");
}

TEST(ReviewLayout, WideAndNarrowWindows) {
  // 984 × 661: a 1000 × 700 window's client area.
  const WindowLayout wide = layout_window(984, 661, 96);
  EXPECT_EQ(wide.note, (Box{10, 10, 964, 36}));
  EXPECT_EQ(wide.list, (Box{10, 50, 420, 563}));
  // The diff takes what the list leaves: it starts at 10 + 420 + 8 = 438 and runs to the right
  // margin, 984 - 10 - 438 = 536. Both panes end 8 above the buttons, at 50 + 563 = 613.
  EXPECT_EQ(wide.diff, (Box{438, 50, 536, 563}));
  EXPECT_EQ(wide.buttons[0], (Box{10, 621, 104, 30}));
  EXPECT_EQ(wide.buttons[1], (Box{122, 621, 104, 30}));
  EXPECT_EQ(wide.buttons[2], (Box{234, 621, 104, 30}));
  EXPECT_EQ(wide.buttons[3], (Box{346, 621, 104, 30}));
  // The last two buttons are placed from the right edge: 984 - 10 - 90 = 884, and 884 - 8 - 90 =
  // 786. The first four run from the left in steps of 104 + 8, so a wider window only widens the
  // gap between the groups.
  EXPECT_EQ(wide.buttons[4], (Box{786, 621, 90, 30}));
  EXPECT_EQ(wide.buttons[5], (Box{884, 621, 90, 30}));
  // Under 840 pixels the list gets half of the width.
  const WindowLayout narrow = layout_window(700, 420, 96);
  // Half of 700 is 350, and the diff gets 700 - 10 - 368 = 322.
  EXPECT_EQ(narrow.list, (Box{10, 50, 350, 322}));
  EXPECT_EQ(narrow.diff, (Box{368, 50, 322, 322}));
  // At 144 dpi every length is scaled by itself.
  const WindowLayout big = layout_window(1476, 992, 144);
  // The scale is 144 / 96 = 1.5, so the margin is 15, the note is 36 * 1.5 = 54 high, and its
  // width is 1476 - 30 = 1446.
  EXPECT_EQ(big.note, (Box{15, 15, 1446, 54}));
  EXPECT_EQ(big.list, (Box{15, 75, 630, 845}));
  EXPECT_EQ(big.buttons[5], (Box{1326, 932, 135, 45}));
}

TEST(ReviewLayout, CentredOnTheOwnerRoundingTowardZero) {
  // Half of the difference in size is added to the owner's corner: 100 + (1400 - 1000) / 2 = 300
  // and 50 + (900 - 700) / 2 = 150.
  EXPECT_EQ(centred_on(Box{100, 50, 1400, 900}, 1000, 700), (Box{300, 150, 1000, 700}));
  // The odd pixel is dropped, since (1001 - 1000) / 2 is 0 in integer division.
  EXPECT_EQ(centred_on(Box{0, 0, 1001, 701}, 1000, 700), (Box{0, 0, 1000, 700}));
  // A smaller owner: the window starts left of and above it.
  EXPECT_EQ(centred_on(Box{0, 0, 800, 600}, 1000, 700), (Box{-100, -50, 1000, 700}));
}

}  // namespace
