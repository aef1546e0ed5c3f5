// The documents area of the real scrivana.exe, driven from outside: opening documents
// (in UI-test mode by path over WM_COPYDATA, as the item list does for a user), typing
// and the autosave with its `updated` stamp and the file's CR LF, colouring, Enter in a
// list, task boxes, Find and Replace, reloading after changes on disk, closing tabs, and
// what closing asks when a document couldn't be saved.
#include <windows.h>

#include <commctrl.h>
#include <richedit.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <thread>

#include "driver.h"

// Rectangles compared and printed as a whole.
static bool operator==(const RECT& a, const RECT& b) {
  return ::EqualRect(&a, &b) != FALSE;
}
static void PrintTo(const RECT& r, std::ostream* out) {
  *out << "{" << r.left << ", " << r.top << ", " << r.right << ", " << r.bottom << "}";
}

namespace {

using namespace ui_driver;
using namespace std::chrono_literals;

constexpr ULONG_PTR OPEN_DOCUMENT = 0x53434f44;
constexpr const wchar_t* TODAY = L"2026-12-26";

constexpr int STATUS_MESSAGE = 1102;
constexpr int DOCUMENT_TABS = 131;
constexpr int ITEM_ID = 132;
constexpr int ITEM_TITLE = 133;
constexpr int STATUS_COMBO = 135;
constexpr int PAGE_TABS = 140;
constexpr int EDITOR = 141;
constexpr int EMPTY_MESSAGE = 143;

std::string narrow(const std::wstring& text) {
  std::string out;
  for (wchar_t c : text) out += c < 0x80 ? static_cast<char>(c) : '?';
  return out;
}

std::string feature(const std::string& id, const std::string& title, const std::string& body,
                    const std::string& updated = "2020-01-01") {
  return "---\nid: " + id + "\ntype: feature\ntitle: " + title + "\nstatus: proposed\nupdated: " + updated +
         "\n---\n\n" + body;
}

struct Documents : ::testing::Test {
  ScratchDir config{"scrivana-ui-config"};
  ScratchDir repo{"scrivana-ui-repo"};
  std::optional<Program> program;

  void SetUp() override { make_fixture_repo(repo.path()); }

  std::filesystem::path file(const std::string& rel) const { return repo.path() / std::filesystem::path(rel); }

  void start() {
    Launch l;
    l.args = {L"--ui-test", L"--repo", repo.path().wstring()};
    l.config_dir = config.path();
    l.env.emplace_back(L"TAVREL_TODAY", TODAY);
    program.emplace(l);
    ASSERT_NE(program->main_window(), nullptr);
  }
  HWND main() const { return program->main_window(); }
  HWND control(int id) const { return find_by_id(main(), id); }
  HWND editor() const { return control(EDITOR); }

  void open(const std::string& rel) const {
    COPYDATASTRUCT data{};
    data.dwData = OPEN_DOCUMENT;
    data.cbData = static_cast<DWORD>(rel.size());
    data.lpData = const_cast<char*>(rel.data());
    DWORD_PTR result = 0;
    ::SendMessageTimeoutW(main(), WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data), SMTO_NORMAL, 10000, &result);
    EXPECT_EQ(result, TRUE) << rel;
  }
  void command(int id) const { ::PostMessageW(main(), WM_COMMAND, id, 0); }
  // The editor's text with its line breaks as LF (WM_GETTEXT gives CR LF, the control holds CR).
  std::string editor_text() const {
    const std::string raw = narrow(text_of(editor()));
    std::string t;
    for (std::size_t i = 0; i < raw.size(); ++i) {
      if (raw[i] == '\r') {
        t += '\n';
        if (i + 1 < raw.size() && raw[i + 1] == '\n') ++i;
      } else {
        t += raw[i];
      }
    }
    return t;
  }
  void select(LONG from, LONG to) const {
    RemoteBuffer buffer(program->process(), sizeof(CHARRANGE));
    CHARRANGE range{from, to};
    buffer.write(&range, sizeof(range));
    ::SendMessageW(editor(), EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(buffer.address()));
  }
  CHARRANGE selection() const {
    RemoteBuffer buffer(program->process(), sizeof(CHARRANGE));
    ::SendMessageW(editor(), EM_EXGETSEL, 0, reinterpret_cast<LPARAM>(buffer.address()));
    CHARRANGE range{};
    buffer.read(&range, sizeof(range));
    return range;
  }
  void type(const std::wstring& text) const {
    for (wchar_t c : text) ::PostMessageW(editor(), WM_CHAR, c, 1);
  }
  void press_return() const {
    ::PostMessageW(editor(), WM_KEYDOWN, VK_RETURN, 1);
    ::PostMessageW(editor(), WM_CHAR, 13, 1);
    ::PostMessageW(editor(), WM_KEYUP, VK_RETURN, 0xC0000001);
  }
  CHARFORMAT2W format_at(LONG position) const {
    select(position, position + 1);
    RemoteBuffer buffer(program->process(), sizeof(CHARFORMAT2W));
    CHARFORMAT2W format{};
    format.cbSize = sizeof(format);
    buffer.write(&format, sizeof(format));
    ::SendMessageW(editor(), EM_GETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(buffer.address()));
    buffer.read(&format, sizeof(format));
    return format;
  }
  int tab_count() const { return static_cast<int>(::SendMessageW(control(DOCUMENT_TABS), TCM_GETITEMCOUNT, 0, 0)); }
  std::wstring tab_caption(int index, int strip = DOCUMENT_TABS) const {
    struct Remote {
      TCITEMW item;
      wchar_t text[260];
    };
    RemoteBuffer buffer(program->process(), sizeof(Remote));
    Remote r{};
    r.item.mask = TCIF_TEXT;
    r.item.cchTextMax = 260;
    r.item.pszText = reinterpret_cast<Remote*>(buffer.address())->text;
    buffer.write(&r, sizeof(r));
    ::SendMessageW(control(strip), TCM_GETITEMW, index, reinterpret_cast<LPARAM>(buffer.address()));
    buffer.read(&r, sizeof(r));
    return r.text;
  }
  RECT tab_rect(int index, int strip = DOCUMENT_TABS) const {
    RemoteBuffer buffer(program->process(), sizeof(RECT));
    ::SendMessageW(control(strip), TCM_GETITEMRECT, index, reinterpret_cast<LPARAM>(buffer.address()));
    RECT r{};
    buffer.read(&r, sizeof(r));
    return r;
  }
  bool file_becomes(const std::string& rel, const std::string& expected, std::chrono::milliseconds timeout = 5s) const {
    return wait_until([&] { return std::filesystem::exists(file(rel)) && read_file(file(rel)) == expected; }, timeout);
  }
  // A message box of the program: its text, or empty when none shows within the timeout.
  HWND message_box(std::chrono::milliseconds timeout = 5s) const {
    HWND box = nullptr;
    wait_until([&] { return (box = find_top_level(*program, L"#32770")) != nullptr; }, timeout);
    return box;
  }
};

TEST_F(Documents, OpeningShowsTheDocumentItsHeaderAndPageTabs) {
  write_file(file(".plans/features/FEAT-0002-b.md"), feature("FEAT-0002", "Second", "Body\n"));
  start();
  EXPECT_TRUE(visible(control(EMPTY_MESSAGE)));
  open(".plans/features/FEAT-0002-b.md");
  program->settle();
  EXPECT_FALSE(visible(control(EMPTY_MESSAGE)));
  EXPECT_TRUE(visible(editor()));
  EXPECT_EQ(editor_text(), feature("FEAT-0002", "Second", "Body\n"));
  EXPECT_EQ(tab_count(), 1);
  EXPECT_EQ(tab_caption(0), L"Second");
  EXPECT_EQ(text_of(control(ITEM_ID)), L"FEAT-0002  \u00b7  feature");
  EXPECT_EQ(text_of(control(ITEM_TITLE)), L"Second");
  EXPECT_EQ(::SendMessageW(control(STATUS_COMBO), CB_GETCOUNT, 0, 0), 6);
  EXPECT_EQ(::SendMessageW(control(STATUS_COMBO), CB_GETCURSEL, 0, 0), 0);  // proposed
  EXPECT_EQ(tab_caption(0, PAGE_TABS), L"Item");
  EXPECT_EQ(tab_caption(1, PAGE_TABS), L"Attachments");
  // A freshly loaded document can't be undone into the empty editor.
  ::SendMessageW(editor(), WM_UNDO, 0, 0);
  EXPECT_EQ(editor_text(), feature("FEAT-0002", "Second", "Body\n"));

  // The spec: "SPEC", its title, no lists.
  open("spec.md");
  program->settle();
  EXPECT_EQ(tab_count(), 2);
  EXPECT_EQ(tab_caption(1), L"spec.md");
  EXPECT_EQ(text_of(control(ITEM_ID)), L"SPEC");
  EXPECT_EQ(text_of(control(ITEM_TITLE)), L"Fixture product");
  EXPECT_FALSE(visible(control(STATUS_COMBO)));
  EXPECT_EQ(tab_caption(0, PAGE_TABS), L"Spec");

  // Opening an open path selects its tab.
  open(".plans/features/FEAT-0002-b.md");
  program->settle();
  EXPECT_EQ(tab_count(), 2);
  EXPECT_EQ(::SendMessageW(control(DOCUMENT_TABS), TCM_GETCURSEL, 0, 0), 0);
}

TEST_F(Documents, ThirteenthDocumentClosesTheFirstCleanOne) {
  for (int i = 1; i <= 13; ++i) {
    const std::string n = std::to_string(100 + i);
    write_file(file(".plans/features/FEAT-0" + n + "-x.md"), feature("FEAT-0" + n, "Doc " + n, "Text\n"));
  }
  start();
  for (int i = 1; i <= 12; ++i) open(".plans/features/FEAT-0" + std::to_string(100 + i) + "-x.md");
  program->settle();
  EXPECT_EQ(tab_count(), 12);
  // The first document gets an unsaved edit (opening the next one within the autosave's
  // second keeps it unsaved): the second one is then the first clean one.
  open(".plans/features/FEAT-0101-x.md");
  type(L"Z");
  EXPECT_TRUE(wait_until([&] { return tab_caption(0) == L"Doc 101 \u2022"; }));
  open(".plans/features/FEAT-0113-x.md");
  program->settle();
  EXPECT_EQ(tab_count(), 12);
  EXPECT_EQ(tab_caption(0), L"Doc 101 \u2022");
  EXPECT_EQ(tab_caption(1), L"Doc 103");
  EXPECT_EQ(tab_caption(11), L"Doc 113");
}

TEST_F(Documents, TypingIsSavedASecondLaterWithTheStampAndCrLf) {
  const std::string rel = ".plans/features/FEAT-0003-c.md";
  write_file(file(rel), "---\r\nid: FEAT-0003\r\ntitle: Third\r\nupdated: 2020-01-01\r\n---\r\n\r\nBody\r\n");
  start();
  open(rel);
  program->settle();
  const std::string lf = "---\nid: FEAT-0003\ntitle: Third\nupdated: 2020-01-01\n---\n\nBody\n";
  EXPECT_EQ(editor_text(), lf);
  const LONG body = static_cast<LONG>(lf.find("Body"));
  select(body, body);
  type(L"New ");
  EXPECT_TRUE(
      file_becomes(rel, "---\r\nid: FEAT-0003\r\ntitle: Third\r\nupdated: 2026-12-26\r\n---\r\n\r\nNew Body\r\n"));
  program->settle();
  // The stamp went in through the editor; the caret kept its place in the text.
  EXPECT_EQ(editor_text(), "---\nid: FEAT-0003\ntitle: Third\nupdated: 2026-12-26\n---\n\nNew Body\n");
  EXPECT_EQ(selection().cpMin, body + 4);
  EXPECT_EQ(tab_caption(0), L"Third");
  // The stamp is no undo step of its own: Undo takes back the typing, not the date.
  ::SendMessageW(editor(), WM_UNDO, 0, 0);
  EXPECT_EQ(editor_text().find("updated: 2026-12-26"), std::string("---\nid: FEAT-0003\ntitle: Third\n").size());
}

TEST_F(Documents, TheSpecAndLfFilesAreWrittenWithoutStampOrCr) {
  start();
  open("spec.md");
  program->settle();
  select(0, 0);
  type(L"> ");
  EXPECT_TRUE(file_becomes("spec.md", "> # Fixture product\n\nA small repository for the UI tests.\n"));
}

TEST_F(Documents, ColoursHeadingsStrongAndItemIds) {
  const std::string rel = ".plans/features/FEAT-0004-d.md";
  const std::string body = "# Heading\n\n**bold** and FEAT-12 and `code`\n";
  write_file(file(rel), feature("FEAT-0004", "Colours", body));
  start();
  open(rel);
  program->settle();
  const std::string all = editor_text();
  const auto at = [&](const std::string& needle) { return static_cast<LONG>(all.find(needle)); };
  const CHARFORMAT2W front = format_at(0);
  const CHARFORMAT2W heading = format_at(at("Heading"));
  EXPECT_EQ(heading.crTextColor, RGB(0x00, 0x54, 0xA6));
  EXPECT_TRUE(heading.dwEffects & CFE_BOLD);
  const CHARFORMAT2W strong = format_at(at("bold"));
  EXPECT_TRUE(strong.dwEffects & CFE_BOLD);
  EXPECT_NE(strong.crTextColor, RGB(0x00, 0x54, 0xA6));
  const CHARFORMAT2W id = format_at(at("FEAT-12"));
  EXPECT_EQ(id.crTextColor, RGB(0x0E, 0x6E, 0x73));
  const CHARFORMAT2W code = format_at(at("code"));
  EXPECT_EQ(code.crTextColor, RGB(0xA3, 0x15, 0x15));
  EXPECT_EQ(code.crBackColor, RGB(0xF3, 0xF3, 0xF3));
  const CHARFORMAT2W plain = format_at(at("and"));
  EXPECT_FALSE(plain.dwEffects & CFE_BOLD);
  EXPECT_NE(front.crTextColor, heading.crTextColor);  // front matter in the secondary colour
}

// A fence typed at the top turns every later line into code: the recolouring that follows
// the pause reaches the last line too, however many steps it takes. (The spec: its save
// puts in no stamp, which would recolour again.)
TEST_F(Documents, AFenceTypedAtTheTopRecoloursTheWholeDocument) {
  const std::string rel = "spec.md";
  std::string body = "Intro\n\n";
  for (int i = 0; i < 2000; ++i) {
    body += "## Part " + std::to_string(i) + "\n\nSome **bold** text and FEAT-" + std::to_string(i) + ".\n\n";
  }
  write_file(file(rel), body);
  start();
  open(rel);
  program->settle();
  const auto last_heading = [&] { return static_cast<LONG>(editor_text().rfind("## Part 1999")); };
  ASSERT_GT(last_heading(), 0);
  // Opening colours the visible part at once and the rest in steps.
  EXPECT_TRUE(wait_until([&] { return format_at(last_heading() + 3).crTextColor == RGB(0x00, 0x54, 0xA6); }, 30s));
  const LONG intro = static_cast<LONG>(editor_text().find("Intro"));
  select(intro, intro);
  type(L"~~~");
  press_return();
  ASSERT_TRUE(wait_until([&] { return editor_text().find("~~~\nIntro") != std::string::npos; }));
  EXPECT_TRUE(wait_until(
      [&] {
        const CHARFORMAT2W f = format_at(last_heading() + 3);
        return f.crTextColor == RGB(0xA3, 0x15, 0x15) && !(f.dwEffects & CFE_BOLD) &&
               f.crBackColor == RGB(0xF3, 0xF3, 0xF3);
      },
      30s));
  const CHARFORMAT2W middle = format_at(static_cast<LONG>(editor_text().find("FEAT-1000")));
  EXPECT_EQ(middle.crTextColor, RGB(0xA3, 0x15, 0x15));
}

TEST_F(Documents, EnterContinuesAListAndEndsAnEmptyOne) {
  const std::string rel = ".plans/features/FEAT-0005-e.md";
  write_file(file(rel), feature("FEAT-0005", "Lists", "- item"));
  start();
  open(rel);
  program->settle();
  const std::string before = editor_text();
  const LONG end = static_cast<LONG>(before.size());
  select(end, end);
  press_return();
  EXPECT_TRUE(wait_until([&] { return editor_text() == before + "\n- "; }));
  type(L"[x] done");
  press_return();
  EXPECT_TRUE(wait_until([&] { return editor_text() == before + "\n- [x] done\n- [ ] "; }));
  // Undo takes back the line break and the marker together.
  ::SendMessageW(editor(), WM_UNDO, 0, 0);
  EXPECT_EQ(editor_text(), before + "\n- [x] done");
  press_return();
  EXPECT_TRUE(wait_until([&] { return editor_text() == before + "\n- [x] done\n- [ ] "; }));
  // A blank item: the marker goes and no line break comes; the next Enter is a plain one.
  press_return();
  EXPECT_TRUE(wait_until([&] { return editor_text() == before + "\n- [x] done\n"; }));
  press_return();
  EXPECT_TRUE(wait_until([&] { return editor_text() == before + "\n- [x] done\n\n"; }));
  // Inside a line Enter is a plain line break.
  select(end - 2, end - 2);
  press_return();
  EXPECT_TRUE(wait_until([&] { return editor_text().find("- it\nem") != std::string::npos; }));
}

TEST_F(Documents, CtrlEnterTogglesTheCaretsTaskBoxAndSaves) {
  const std::string rel = ".plans/features/FEAT-0006-f.md";
  write_file(file(rel), feature("FEAT-0006", "Tasks", "- [ ] a\n- [ ] b\n"));
  start();
  open(rel);
  program->settle();
  const LONG b = static_cast<LONG>(editor_text().find("b\n"));
  select(b, b);
  command(1210);
  EXPECT_TRUE(wait_until([&] { return editor_text().find("- [ ] a\n- [x] b\n") != std::string::npos; }));
  EXPECT_EQ(selection().cpMin, b);
  EXPECT_TRUE(file_becomes(rel, feature("FEAT-0006", "Tasks", "- [ ] a\n- [x] b\n", "2026-12-26")));
}

TEST_F(Documents, FindAndReplaceAll) {
  const std::string rel = ".plans/features/FEAT-0007-g.md";
  write_file(file(rel), feature("FEAT-0007", "Find", "cat dog cat\nbird cat\n"));
  start();
  open(rel);
  program->settle();
  const std::string text = editor_text();
  // F3 before any search has nothing to look for.
  select(4, 4);
  command(1209);
  program->settle();
  EXPECT_EQ(selection().cpMin, 4);
  EXPECT_EQ(selection().cpMax, 4);
  const LONG first = static_cast<LONG>(text.find("cat"));
  select(first, first + 3);
  command(1207);  // Find… with the selected word
  HWND dialog = message_box();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(text_of(::GetDlgItem(dialog, 0x480)), L"cat");
  ::SendMessageW(::GetDlgItem(dialog, IDOK), BM_CLICK, 0, 0);  // Find Next
  program->settle();
  EXPECT_EQ(selection().cpMin, static_cast<LONG>(text.find("cat", first + 1)));
  ::PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
  EXPECT_TRUE(wait_until([&] { return find_top_level(*program, L"#32770") == nullptr; }));
  // F3 goes on downward with the last text, without the dialog.
  command(1209);
  program->settle();
  EXPECT_EQ(selection().cpMin, static_cast<LONG>(text.rfind("cat")));
  command(1209);  // nothing further down: the selection stays (no wrap-around)
  program->settle();
  EXPECT_EQ(selection().cpMin, static_cast<LONG>(text.rfind("cat")));

  command(1208);  // Replace…
  dialog = message_box();
  ASSERT_NE(dialog, nullptr);
  ::SendMessageW(::GetDlgItem(dialog, 0x481), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"cats"));
  ::SendMessageW(::GetDlgItem(dialog, 0x401), BM_CLICK, 0, 0);  // Replace All
  program->settle();
  EXPECT_EQ(editor_text(), feature("FEAT-0007", "Find", "cats dog cats\nbird cats\n"));
  EXPECT_TRUE(file_becomes(rel, feature("FEAT-0007", "Find", "cats dog cats\nbird cats\n", "2026-12-26")));
  // Find while Replace is open: the Replace dialog gives way to one Find dialog.
  command(1207);
  EXPECT_TRUE(wait_until([&] {
    HWND now = find_top_level(*program, L"#32770");
    return now != nullptr && now != dialog && ::GetDlgItem(now, 0x481) == nullptr;
  }));
  EXPECT_FALSE(::IsWindow(dialog));
  ::PostMessageW(find_top_level(*program, L"#32770"), WM_COMMAND, IDCANCEL, 0);
}

TEST_F(Documents, ReplaceSelectsFirstAndReplaceAllWithoutAMatchMarksNothing) {
  const std::string rel = ".plans/features/FEAT-0016-r.md";
  const std::string original = feature("FEAT-0016", "Replace", "qqq\n");
  write_file(file(rel), original);
  start();
  open(rel);
  program->settle();
  const LONG body = static_cast<LONG>(editor_text().find("qqq"));
  select(body, body + 1);
  command(1208);
  HWND dialog = message_box();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(text_of(::GetDlgItem(dialog, 0x480)), L"q");
  ::SendMessageW(::GetDlgItem(dialog, 0x481), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"qq"));
  // Replace All of "q" by "qq" in "qqq": six a's, the inserted text never searched again.
  ::SendMessageW(::GetDlgItem(dialog, 0x401), BM_CLICK, 0, 0);
  program->settle();
  EXPECT_EQ(editor_text(), feature("FEAT-0016", "Replace", "qqqqqq\n"));
  // Replace with nothing selected only selects the next match; the second one replaces it.
  select(body, body);
  ::SendMessageW(::GetDlgItem(dialog, 0x481), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"w"));
  ::SendMessageW(::GetDlgItem(dialog, 0x400), BM_CLICK, 0, 0);  // Replace
  program->settle();
  EXPECT_EQ(selection().cpMin, body);
  EXPECT_EQ(selection().cpMax, body + 1);
  EXPECT_EQ(editor_text(), feature("FEAT-0016", "Replace", "qqqqqq\n"));
  ::SendMessageW(::GetDlgItem(dialog, 0x400), BM_CLICK, 0, 0);
  program->settle();
  EXPECT_EQ(editor_text(), feature("FEAT-0016", "Replace", "wqqqqq\n"));
  EXPECT_EQ(selection().cpMin, body + 1);  // the next match is selected
  EXPECT_TRUE(file_becomes(rel, feature("FEAT-0016", "Replace", "wqqqqq\n", "2026-12-26")));
  ::PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
  EXPECT_TRUE(wait_until([&] { return find_top_level(*program, L"#32770") == nullptr; }));

  // Without a match Replace All moves the caret to the start and leaves the document clean.
  select(20, 20);
  command(1208);
  dialog = message_box();
  ASSERT_NE(dialog, nullptr);
  ::SendMessageW(::GetDlgItem(dialog, 0x480), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"zzz"));
  ::SendMessageW(::GetDlgItem(dialog, 0x401), BM_CLICK, 0, 0);
  program->settle();
  EXPECT_EQ(selection().cpMin, 0);
  EXPECT_EQ(tab_caption(0), L"Replace");
  ::PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
}

TEST_F(Documents, TheContextMenuTogglesATaskBox) {
  const std::string rel = ".plans/features/FEAT-0017-m.md";
  write_file(file(rel), feature("FEAT-0017", "Menu", "- [ ] a\n"));
  start();
  open(rel);
  program->settle();
  const LONG line = static_cast<LONG>(editor_text().find("- [ ] a"));
  select(line + 6, line + 6);
  const RECT r = rect_of(editor());
  ::PostMessageW(editor(), WM_CONTEXTMENU, reinterpret_cast<WPARAM>(editor()), MAKELPARAM(r.left + 40, r.top + 40));
  HWND popup = nullptr;
  ASSERT_TRUE(wait_until([&] { return (popup = find_top_level(*program, L"#32768")) != nullptr; }));
  // (Its entries are checked in-process: menus don't cross processes under Wine.)
  // Its mnemonic chooses Toggle Checkbox; the command comes back to the main window.
  ::PostMessageW(popup, WM_KEYDOWN, 'B', 0x00300001);
  ::PostMessageW(popup, WM_CHAR, 'b', 0x00300001);
  EXPECT_TRUE(wait_until([&] { return editor_text().find("- [x] a") != std::string::npos; }));
  EXPECT_TRUE(file_becomes(rel, feature("FEAT-0017", "Menu", "- [x] a\n", "2026-12-26")));
}

TEST_F(Documents, ReloadReplacesACleanDocumentAndKeepsADirtyOne) {
  const std::string rel = ".plans/features/FEAT-0008-h.md";
  write_file(file(rel), feature("FEAT-0008", "Reload", "one\n"));
  start();
  open(rel);
  program->settle();
  select(3, 3);
  write_file(file(rel), feature("FEAT-0008", "Reload", "two\n"));
  command(1007);
  EXPECT_TRUE(wait_until([&] { return editor_text() == feature("FEAT-0008", "Reload", "two\n"); }));
  EXPECT_EQ(selection().cpMin, 3);

  // With an unsaved edit the file's change is not taken.
  const LONG end = static_cast<LONG>(editor_text().size());
  select(end, end);
  type(L"mine");
  write_file(file(rel), feature("FEAT-0008", "Reload", "three\n"));
  command(1007);
  EXPECT_TRUE(wait_until([&] {
    return text_of(control(STATUS_MESSAGE)) ==
           L".plans/features/FEAT-0008-h.md changed on disk; your unsaved edits are kept.";
  }));
  EXPECT_EQ(editor_text(), feature("FEAT-0008", "Reload", "two\nmine"));
  // The autosave then writes the edits over the outside change.
  EXPECT_TRUE(file_becomes(rel, feature("FEAT-0008", "Reload", "two\nmine", "2026-12-26")));
}

TEST_F(Documents, ADeletedFileClosesACleanDocumentAndKeepsADirtyOne) {
  const std::string clean = ".plans/features/FEAT-0009-i.md";
  const std::string dirty = ".plans/features/FEAT-0010-j.md";
  write_file(file(clean), feature("FEAT-0009", "Clean", "c\n"));
  write_file(file(dirty), feature("FEAT-0010", "Dirty", "d\n"));
  start();
  open(clean);
  open(dirty);
  program->settle();
  const LONG end = static_cast<LONG>(editor_text().size());
  select(end, end);
  type(L"kept");
  EXPECT_TRUE(wait_until([&] { return tab_caption(1) == L"Dirty \u2022"; }));
  std::filesystem::remove(file(clean));
  std::filesystem::remove(file(dirty));
  command(1007);
  EXPECT_TRUE(wait_until([&] { return tab_count() == 1; }));
  EXPECT_EQ(tab_caption(0), L"Dirty \u2022");
  EXPECT_EQ(editor_text(), feature("FEAT-0010", "Dirty", "d\nkept"));
  EXPECT_EQ(text_of(control(STATUS_MESSAGE)),
            L".plans/features/FEAT-0010-j.md is gone or can't be read; your unsaved edits are kept.");
  // The next save puts the file back with the edits.
  command(1002);
  EXPECT_TRUE(file_becomes(dirty, feature("FEAT-0010", "Dirty", "d\nkept", "2026-12-26")));
}

TEST_F(Documents, ClosingAfterAFailedSaveAsks) {
  const std::string rel = ".plans/features/FEAT-0011-k.md";
  write_file(file(rel), feature("FEAT-0011", "Blocked", "x\n"));
  start();
  open(rel);
  program->settle();
  type(L"y");
  EXPECT_TRUE(wait_until([&] { return tab_caption(0) == L"Blocked \u2022"; }));
  // A folder in the file's place: the write can't replace it.
  std::filesystem::remove(file(rel));
  std::filesystem::create_directory(file(rel));
  command(1003);
  HWND box = message_box();
  ASSERT_NE(box, nullptr);
  const std::wstring question = text_of(::GetDlgItem(box, 0xFFFF));
  EXPECT_EQ(question.rfind(L"\u201c.plans/features/FEAT-0011-k.md\u201d couldn't be saved: ", 0), 0u)
      << narrow(question);
  EXPECT_NE(question.find(L"Close it anyway? Its unsaved edits will be lost."), std::wstring::npos);
  ::SendMessageW(::GetDlgItem(box, IDCANCEL), BM_CLICK, 0, 0);
  EXPECT_TRUE(wait_until([&] { return find_top_level(*program, L"#32770") == nullptr; }));
  program->settle();
  EXPECT_EQ(tab_count(), 1);
  EXPECT_EQ(tab_caption(0), L"Blocked \u2022");

  command(1003);
  box = message_box();
  ASSERT_NE(box, nullptr);
  ::SendMessageW(::GetDlgItem(box, IDOK), BM_CLICK, 0, 0);
  EXPECT_TRUE(wait_until([&] { return tab_count() == 0; }));
  EXPECT_TRUE(visible(control(EMPTY_MESSAGE)));
  std::filesystem::remove(file(rel));
}

TEST_F(Documents, OpeningLeavesFilesWithoutAnAttachmentRootAsTheyAre) {
  // A plain Markdown file beside an images/ folder, and a single-file item whose Tavrel
  // folder has one: viewing them writes nothing.
  const std::string readme = "# Read me\n\nNo front matter here.\n";
  write_file(file("docs/README.md"), readme);
  write_file(file("docs/images/shot.png"), "not really a png");
  const std::string item = feature("FEAT-0013", "Single", "One file.\n");
  write_file(file(".plans/features/FEAT-0013-single.md"), item);
  write_file(file(".plans/features/images/other.png"), "not really a png");
  // An item folder's main file does keep its list in step with its folders.
  write_file(file(".plans/features/FEAT-0014-folder/README.md"), feature("FEAT-0014", "Folder", "Has files.\n"));
  write_file(file(".plans/features/FEAT-0014-folder/images/pic.png"), "png");
  start();
  open("docs/README.md");
  open(".plans/features/FEAT-0013-single.md");
  open(".plans/features/FEAT-0014-folder/README.md");
  program->settle();
  EXPECT_EQ(tab_count(), 3);
  EXPECT_EQ(tab_caption(0), L"docs/README.md");
  EXPECT_EQ(read_file(file("docs/README.md")), readme);
  EXPECT_EQ(read_file(file(".plans/features/FEAT-0013-single.md")), item);
  EXPECT_NE(read_file(file(".plans/features/FEAT-0014-folder/README.md")).find("file: images/pic.png"),
            std::string::npos);
  EXPECT_EQ(tab_caption(1, PAGE_TABS), L"Attachments (1)");
}

TEST_F(Documents, ChoosingAPriorityOrAStatusWritesTheItem) {
  const std::string rel = ".plans/features/FEAT-0015-p.md";
  write_file(file(rel), feature("FEAT-0015", "Priorities", "p\n"));
  start();
  open(rel);
  program->settle();
  HWND priority = control(137);
  ::SendMessageW(priority, CB_SETCURSEL, 2, 0);
  ::PostMessageW(main(), WM_COMMAND, MAKEWPARAM(137, CBN_SELCHANGE), reinterpret_cast<LPARAM>(priority));
  EXPECT_TRUE(wait_until([&] {
    const std::string t = read_file(file(rel));
    return t.find("priority: high\n") != std::string::npos && t.find("updated: 2026-12-26\n") != std::string::npos;
  }));
  program->settle();
  EXPECT_EQ(::SendMessageW(priority, CB_GETCURSEL, 0, 0), 2);
  EXPECT_NE(editor_text().find("priority: high"), std::string::npos);  // the clean document was reloaded

  HWND status = control(STATUS_COMBO);
  ::SendMessageW(status, CB_SETCURSEL, 2, 0);  // in-progress
  ::PostMessageW(main(), WM_COMMAND, MAKEWPARAM(STATUS_COMBO, CBN_SELCHANGE), reinterpret_cast<LPARAM>(status));
  EXPECT_TRUE(wait_until([&] { return read_file(file(rel)).find("status: in-progress\n") != std::string::npos; }));
  program->settle();
  EXPECT_EQ(::SendMessageW(status, CB_GETCURSEL, 0, 0), 2);
}

TEST_F(Documents, AFileThatCantBeReadIsReportedAndNotOpened) {
  start();
  // The box is modal: the request is posted so that the driver can answer it.
  const std::string rel = ".plans/features/missing.md";
  std::thread opener([&] { open(rel); });
  HWND box = message_box();
  ASSERT_NE(box, nullptr);
  EXPECT_NE(text_of(::GetDlgItem(box, 0xFFFF)).find(L"missing.md"), std::wstring::npos);
  ::SendMessageW(::GetDlgItem(box, IDOK), BM_CLICK, 0, 0);
  opener.join();
  program->settle();
  EXPECT_EQ(tab_count(), 0);
  EXPECT_TRUE(visible(control(EMPTY_MESSAGE)));
}

TEST_F(Documents, ThePageFollowsTheViewAndThePageTabs) {
  start();
  open(".plans/features/FEAT-0001-first.md");
  program->settle();
  const RECT panel = rect_of(control(130));
  const int W = panel.right - panel.left;
  const int H = panel.bottom - panel.top;
  EXPECT_EQ(rect_in_parent(editor()), (RECT{0, 130, W, H - 31}));
  EXPECT_EQ(rect_in_parent(control(3000)), (RECT{0, H - 31, W, H}));
  EXPECT_EQ(rect_in_parent(control(PAGE_TABS)), (RECT{0, 100, W, 130}));
  EXPECT_FALSE(visible(control(193)));

  command(1302);  // Split: half the page each side of the 6-pixel splitter, the notice 16 in
  program->settle();
  const int e = W / 2;
  EXPECT_EQ(rect_in_parent(editor()), (RECT{0, 130, e, H - 31}));
  EXPECT_EQ(rect_in_parent(control(193)), (RECT{e, 130, e + 6, H - 31}));
  EXPECT_TRUE(visible(control(193)));
  EXPECT_EQ(rect_in_parent(control(144)), (RECT{e + 6 + 16, 146, W - 16, 186}));
  EXPECT_TRUE(visible(control(144)));

  command(1303);  // Preview: no editor, the notice over the whole page
  program->settle();
  EXPECT_FALSE(visible(editor()));
  EXPECT_EQ(rect_in_parent(control(144)), (RECT{16, 146, W - 16, 186}));

  // Find from Preview goes back to Split first.
  command(1207);
  HWND dialog = message_box();
  ASSERT_NE(dialog, nullptr);
  EXPECT_TRUE(visible(editor()));
  EXPECT_TRUE(visible(control(193)));
  ::PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
  EXPECT_TRUE(wait_until([&] { return find_top_level(*program, L"#32770") == nullptr; }));

  // The second page tab shows the attachments page in the page's place.
  const RECT second = tab_rect(1, PAGE_TABS);
  const LPARAM at = MAKELPARAM((second.left + second.right) / 2, (second.top + second.bottom) / 2);
  ::PostMessageW(control(PAGE_TABS), WM_LBUTTONDOWN, MK_LBUTTON, at);
  ::PostMessageW(control(PAGE_TABS), WM_LBUTTONUP, 0, at);
  EXPECT_TRUE(wait_until([&] { return visible(control(159)); }));
  EXPECT_FALSE(visible(editor()));
  EXPECT_FALSE(visible(control(144)));
  const RECT page = rect_of(control(159));
  EXPECT_EQ(page.left - panel.left, 0);
  EXPECT_EQ(page.top - panel.top, 130);
  EXPECT_EQ(page.right - panel.left, W);
  EXPECT_EQ(page.bottom - panel.top, H - 31);
  EXPECT_EQ(::SendMessageW(control(PAGE_TABS), TCM_GETCURSEL, 0, 0), 1);
}

TEST_F(Documents, ClosingTheWindowAfterAFailedSaveAsksFirst) {
  const std::string rel = ".plans/features/FEAT-0018-w.md";
  write_file(file(rel), feature("FEAT-0018", "Window", "w\n"));
  start();
  open(rel);
  program->settle();
  const LONG end = static_cast<LONG>(editor_text().size());
  select(end, end);
  type(L"!");
  EXPECT_TRUE(wait_until([&] { return tab_caption(0) == L"Window \u2022"; }));
  std::filesystem::remove(file(rel));
  std::filesystem::create_directory(file(rel));
  ::PostMessageW(main(), WM_CLOSE, 0, 0);
  // The save's own message, then the question; No keeps the window and the edits.
  HWND box = message_box();
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(text_of(::GetDlgItem(box, 0xFFFF)).rfind(L"Couldn't save .plans/features/FEAT-0018-w.md: ", 0), 0u);
  ::SendMessageW(::GetDlgItem(box, IDOK), BM_CLICK, 0, 0);
  HWND question = nullptr;
  ASSERT_TRUE(wait_until([&] {
    question = find_top_level(*program, L"#32770");
    return question != nullptr && question != box &&
           text_of(::GetDlgItem(question, 0xFFFF)).find(L"Close Scrivana anyway") != std::wstring::npos;
  }));
  ::SendMessageW(::GetDlgItem(question, IDNO), BM_CLICK, 0, 0);
  EXPECT_TRUE(wait_until([&] { return find_top_level(*program, L"#32770") == nullptr; }));
  program->settle();
  EXPECT_TRUE(::IsWindow(main()));
  EXPECT_EQ(tab_caption(0), L"Window \u2022");
  std::filesystem::remove(file(rel));
  // With the folder gone the file can be written again and the window closes.
  EXPECT_EQ(program->close(), std::optional<DWORD>(0));
  EXPECT_EQ(read_file(file(rel)), feature("FEAT-0018", "Window", "w\n!", "2026-12-26"));
}

TEST_F(Documents, TheCloseGlyphAndTheMiddleButtonCloseTabs) {
  write_file(file(".plans/features/FEAT-0012-l.md"), feature("FEAT-0012", "L", "l\n"));
  start();
  open(".plans/features/FEAT-0001-first.md");
  open(".plans/features/FEAT-0012-l.md");
  open("spec.md");
  program->settle();
  ASSERT_EQ(tab_count(), 3);
  // Beside the glyph: the tab is selected, not closed.
  const RECT first = tab_rect(0);
  const int middle = (first.top + first.bottom) / 2;
  ::PostMessageW(control(DOCUMENT_TABS), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(first.left + 12, middle));
  ::PostMessageW(control(DOCUMENT_TABS), WM_LBUTTONUP, 0, MAKELPARAM(first.left + 12, middle));
  program->settle();
  EXPECT_EQ(tab_count(), 3);
  EXPECT_EQ(::SendMessageW(control(DOCUMENT_TABS), TCM_GETCURSEL, 0, 0), 0);
  // The "×" (16 px square, 4 px inside the right edge) closes without selecting.
  const RECT second = tab_rect(1);
  ::PostMessageW(control(DOCUMENT_TABS), WM_LBUTTONDOWN, MK_LBUTTON,
                 MAKELPARAM(second.right - 4 - 8, (second.top + second.bottom) / 2));
  EXPECT_TRUE(wait_until([&] { return tab_count() == 2; }));
  EXPECT_EQ(tab_caption(1), L"spec.md");
  EXPECT_EQ(::SendMessageW(control(DOCUMENT_TABS), TCM_GETCURSEL, 0, 0), 0);
  // The middle button anywhere on a tab.
  const RECT last = tab_rect(1);
  ::PostMessageW(control(DOCUMENT_TABS), WM_MBUTTONUP, 0, MAKELPARAM(last.left + 5, last.top + 5));
  EXPECT_TRUE(wait_until([&] { return tab_count() == 1; }));
  EXPECT_EQ(tab_caption(0), L"First feature");
  // The page tabs are not closable.
  ::PostMessageW(control(PAGE_TABS), WM_MBUTTONUP, 0, MAKELPARAM(10, 10));
  program->settle();
  EXPECT_EQ(tab_count(), 1);
}

}  // namespace

namespace {

// An item open in each view, light and dark, kept on screen for the test script's picture.
void show_item_for_screenshot(const std::string& name, bool dark, int view_command) {
  if (!std::getenv("SCRIVANA_SHOT_DIR"))
    GTEST_SKIP() << "SCRIVANA_SHOT_DIR is not set; the test script takes the screenshots";
  std::optional<ScopedUserDword> mode;
  if (dark) mode.emplace(L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize", L"AppsUseLightTheme", 0);
  ScratchDir config{"scrivana-ui-config"};
  ScratchDir repo{"scrivana-ui-repo"};
  make_fixture_repo(repo.path());
  write_file(repo.path() / ".plans" / "features" / "FEAT-0002-editor.md",
             "---\nid: FEAT-0002\ntype: feature\ntitle: Markdown editor\nstatus: in-progress\npriority: high\n"
             "approved: yes\napproved-on: 2026-12-01\nupdated: 2026-12-20\n---\n\n# Markdown editor\n\n"
             "Colours **strong** and *emphasis*, `code` and [links](https://example.com), see FEAT-0001.\n\n"
             "## Tasks\n\n- [x] open documents\n- [ ] find and replace\n\n> A quote.\n\n```mermaid\ngraph TD\n```\n");
  Launch l;
  l.args = {L"--ui-test", L"--repo", repo.path().wstring()};
  l.config_dir = config.path();
  Program p(l);
  ASSERT_NE(p.main_window(), nullptr);
  const std::string rel = ".plans/features/FEAT-0002-editor.md";
  COPYDATASTRUCT data{OPEN_DOCUMENT, static_cast<DWORD>(rel.size()), const_cast<char*>(rel.data())};
  DWORD_PTR result = 0;
  ::SendMessageTimeoutW(p.main_window(), WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data), SMTO_NORMAL, 10000, &result);
  ::PostMessageW(p.main_window(), WM_COMMAND, view_command, 0);
  p.settle();
  bring_to_front(p.main_window());
  EXPECT_TRUE(screenshot(name));
}

// At 144 dpi the document page's bands scale by 1.5 (the one-pixel line does not).
TEST(Dpi144, DocumentPage) {
  ScratchDir config{"scrivana-ui-config"};
  ScratchDir repo{"scrivana-ui-repo"};
  make_fixture_repo(repo.path());
  Launch l;
  l.args = {L"--ui-test", L"--repo", repo.path().wstring()};
  l.config_dir = config.path();
  Program p(l);
  ASSERT_NE(p.main_window(), nullptr);
  const std::string rel = "spec.md";
  COPYDATASTRUCT data{OPEN_DOCUMENT, static_cast<DWORD>(rel.size()), const_cast<char*>(rel.data())};
  DWORD_PTR result = 0;
  ::SendMessageTimeoutW(p.main_window(), WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data), SMTO_NORMAL, 10000, &result);
  p.settle();
  const RECT panel = rect_of(find_by_id(p.main_window(), 130));
  const int W = panel.right - panel.left;
  const int H = panel.bottom - panel.top;
  EXPECT_EQ(rect_in_parent(find_by_id(p.main_window(), EDITOR)), (RECT{0, 48 + 102 + 45, W, H - 45 - 1}));
  EXPECT_EQ(rect_in_parent(find_by_id(p.main_window(), DOCUMENT_TABS)), (RECT{0, 0, W, 48}));
}

TEST(Screenshot, DocumentSourceLight) {
  show_item_for_screenshot("document-source-light", false, 1301);
}
TEST(Screenshot, DocumentSplitLight) {
  show_item_for_screenshot("document-split-light", false, 1302);
}
TEST(Screenshot, DocumentPreviewLight) {
  show_item_for_screenshot("document-preview-light", false, 1303);
}
TEST(Screenshot, DocumentSourceDark) {
  show_item_for_screenshot("document-source-dark", true, 1301);
}
TEST(Screenshot, DocumentSplitDark) {
  show_item_for_screenshot("document-split-dark", true, 1302);
}
TEST(Screenshot, DocumentPreviewDark) {
  show_item_for_screenshot("document-preview-dark", true, 1303);
}

}  // namespace
