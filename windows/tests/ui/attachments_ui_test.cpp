// The attachments of the real scrivana.exe, driven from outside: an Attach button through
// the shell's file dialog (a path typed into it), the attachments page's list, Rename and
// Remove with their prompt and question, an image pasted from the clipboard, and the
// refusal of a file over 50 MB.
#include <windows.h>

#include <commctrl.h>
#include <richedit.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "driver.h"

namespace {

using namespace ui_driver;
namespace fs = std::filesystem;

// Tag that open() puts in COPYDATASTRUCT::dwData; the document's path travels beside it as plain
// bytes.
constexpr ULONG_PTR OPEN_DOCUMENT = 0x53434f44;
constexpr int STATUS_MESSAGE = 1102;
constexpr int PAGE_TABS = 140;
constexpr int EDITOR = 141;
constexpr int ATTACHMENT_LIST = 150;
constexpr int ATTACH_PDF = 3004;
constexpr int ATTACH_ZIP = 3002;
// The system's window class for dialogs. The file dialog, the program's prompts and its message
// boxes are all found by it, so only the title passed to wait_dialog() tells them apart.
constexpr const wchar_t* DIALOG = L"#32770";
// Relative to the repo root, with forward slashes. It has to name the README.md that SetUp()
// writes into item_folder().
constexpr const char* ITEM = ".plans/features/FEAT-1-login/README.md";

// A 1 x 1 PNG, byte for byte.
constexpr unsigned char TINY_PNG_BYTES[] = {
    0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44, 0x52, 0x00,
    0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00, 0x00, 0x1F, 0x15, 0xC4, 0x89, 0x00,
    0x00, 0x00, 0x0D, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9C, 0x63, 0x00, 0x01, 0x00, 0x00, 0x05, 0x00, 0x01,
    0x0D, 0x0A, 0x2D, 0xB4, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};
// The length is passed explicitly because the bytes contain zeros: built from the pointer alone,
// the string would end after the first 8 bytes.
const std::string TINY_PNG(reinterpret_cast<const char*>(TINY_PNG_BYTES), sizeof(TINY_PNG_BYTES));

// Maps each UTF-16 unit to exactly one char, with '?' for anything from 0x80 up. Offsets therefore
// stay the same as in the wide text, and expected strings below contain '?' where the program
// shows a non-ASCII character.
std::string narrow(const std::wstring& text) {
  std::string out;
  for (wchar_t c : text) out += c < 0x80 ? static_cast<char>(c) : '?';
  return out;
}

// The message text of a message box: its longest static text.
std::string box_text(HWND box) {
  // Only direct children are looked at. A box's icon can be a Static too, so the longest text
  // wins; on a tie the first one stays, and without any Static the result is empty.
  std::wstring best;
  for (HWND child = ::GetWindow(box, GW_CHILD); child != nullptr; child = ::GetWindow(child, GW_HWNDNEXT)) {
    if (_wcsicmp(class_of(child).c_str(), L"Static") != 0) continue;
    std::wstring t = text_of(child);
    if (t.size() > best.size()) best = std::move(t);
  }
  return narrow(best);
}

// Searches nested children as well, which box_text() does not: in the shell's dialog the name
// field sits inside combo box controls. Returns null if there is no edit control.
HWND first_edit(HWND dialog) {
  HWND found = nullptr;
  ::EnumChildWindows(
      dialog,
      [](HWND w, LPARAM out) {
        if (_wcsicmp(class_of(w).c_str(), L"Edit") == 0) {
          *reinterpret_cast<HWND*>(out) = w;
          // Ends the enumeration, so a later edit control can't overwrite the first match.
          return FALSE;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&found));
  return found;
}

// SetUp() only prepares files; each test calls start() itself, so it can first add or replace
// files that the program must find when it opens the document. program is declared last and is
// therefore destroyed before the directories it works in.
struct Attachments : ::testing::Test {
  ScratchDir config{"scrivana-ui-attach-config"};
  ScratchDir repo{"scrivana-ui-attach-repo"};
  ScratchDir outside{"scrivana-ui-attach-files"};
  std::optional<Program> program;

  void SetUp() override {
    make_fixture_repo(repo.path());
    write_file(item_folder() / "README.md",
               "---\nid: FEAT-1\ntype: feature\ntitle: Login\nstatus: proposed\nupdated: 2020-01-01\n---\n\n# Login\n\n"
               "Body.\n");
  }
  fs::path item_folder() const { return repo.path() / ".plans/features/FEAT-1-login"; }

  // Returns void because the ASSERT macros need that. The date passed in the environment fixes
  // "today", which the first test expects back in the list's date column.
  void start() {
    Launch l;
    l.args = {L"--ui-test", L"--repo", repo.path().wstring()};
    l.config_dir = config.path();
    l.env.emplace_back(L"TAVREL_TODAY", L"2026-12-26");
    program.emplace(l);
    ASSERT_NE(program->main_window(), nullptr);
    open(ITEM);
    // Opening reconciles the list on disk; let the watcher's reload of that write pass.
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    program->settle();
  }
  HWND main() const { return program->main_window(); }
  HWND control(int id) const { return find_by_id(main(), id); }
  // WM_COPYDATA has to be sent, not posted, since the data is valid only during the call. cbData
  // counts the characters without a terminator.
  void open(const std::string& rel) const {
    COPYDATASTRUCT data{};
    data.dwData = OPEN_DOCUMENT;
    data.cbData = static_cast<DWORD>(rel.size());
    data.lpData = const_cast<char*>(rel.data());
    // Starts at 0 so that a send that gets no answer within 10 seconds also fails the check below.
    DWORD_PTR result = 0;
    ::SendMessageTimeoutW(main(), WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data), SMTO_NORMAL, 10000, &result);
    ASSERT_EQ(result, TRUE) << rel;
  }
  // Posted, so the test doesn't block inside the program's handler. Unlike click_button() it then
  // waits for the program to settle; a click that opens a modal dialog is followed by
  // wait_dialog() instead.
  void command(int id) const {
    ::PostMessageW(main(), WM_COMMAND, MAKEWPARAM(id, 0), 0);
    program->settle();
  }
  // A button's click, as the button itself sends it.
  void click_button(int id) const {
    ::PostMessageW(main(), WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(control(id)));
  }
  // Polls for up to 15 seconds. An empty title accepts whichever dialog turns up first.
  HWND wait_dialog(const std::wstring& title = L"") const {
    HWND box = nullptr;
    wait_until(
        [&] {
          box = find_top_level(*program, DIALOG);
          return box != nullptr && (title.empty() || text_of(box) == title);
        },
        std::chrono::seconds(15));
    return box;
  }
  void press(HWND dialog, int button) const {
    ::PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED),
                   reinterpret_cast<LPARAM>(::GetDlgItem(dialog, button)));
    // Waits until the program has no dialog left, not just this one, then goes on after 10 seconds
    // at the latest. A button that leads straight to another dialog is better posted by hand, as
    // the conversion test does.
    wait_until([&] { return find_top_level(*program, DIALOG) == nullptr; }, std::chrono::seconds(10));
    program->settle();
  }
  // Types a path into the shell's file dialog and chooses it.
  void choose_in_file_dialog(const std::wstring& title, const fs::path& file) const {
    HWND dialog = wait_dialog(title);
    ASSERT_NE(dialog, nullptr) << "no file dialog";
    // The first edit control is taken to be the file name field. WM_SETTEXT needs no RemoteBuffer,
    // because the system itself carries its string across processes.
    HWND name = first_edit(dialog);
    ASSERT_NE(name, nullptr);
    ::SendMessageW(name, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(file.wstring().c_str()));
    press(dialog, IDOK);
  }
  std::string status() const { return narrow(text_of(control(STATUS_MESSAGE))); }
  // Turns both "\r\n" and a lone '\r' into '\n': "a\r\nb\rc" becomes "a\nb\nc". Besides
  // simplifying comparisons, this makes every line break count as one character, as it does in a
  // rich edit control's selection positions.
  std::string editor_text() const {
    const std::string raw = narrow(text_of(control(EDITOR)));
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
  // Five columns, in this order: name, type, size, date, description.
  std::vector<std::vector<std::wstring>> rows() const { return list_rows(*program, control(ATTACHMENT_LIST), 5); }
  void select_row(int row) const {
    // A store write is followed by the watcher's reload, which refills the list: let it pass.
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    program->settle();
    // The system doesn't translate pointers in list view messages between processes, so the
    // LVITEMW must lie in the program's own memory and the message gets the address there.
    RemoteBuffer buffer(program->process(), sizeof(LVITEMW));
    LVITEMW item{};
    // stateMask names the bits to change and state gives their new values; without the mask
    // nothing would be selected.
    item.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    item.state = LVIS_SELECTED | LVIS_FOCUSED;
    buffer.write(&item, sizeof(item));
    ::SendMessageW(control(ATTACHMENT_LIST), LVM_SETITEMSTATE, row, reinterpret_cast<LPARAM>(buffer.address()));
    program->settle();
  }
  std::wstring page_tab(int index) const {
    // Item and text share one block so that a single remote buffer holds both. The layout is this
    // process's, so the program must be built with the same pointer size.
    struct Remote {
      TCITEMW item;
      wchar_t text[260];
    };
    RemoteBuffer buffer(program->process(), sizeof(Remote));
    Remote r{};
    r.item.mask = TCIF_TEXT;
    // Must be the text's address inside the program, not in this process.
    r.item.pszText = reinterpret_cast<wchar_t*>(static_cast<char*>(buffer.address()) + offsetof(Remote, text));
    r.item.cchTextMax = 260;
    buffer.write(&r, sizeof(r));
    ::SendMessageW(control(PAGE_TABS), TCM_GETITEMW, index, reinterpret_cast<LPARAM>(buffer.address()));
    buffer.read(&r, sizeof(r));
    // item.pszText still holds an address in the program after the read, so the text is taken from
    // the copied array.
    return r.text;
  }
  // What is on disk, whereas editor_text() is what the editor shows. The two can differ until the
  // autosave has run, which is why tests wait on this one.
  std::string readme() const { return read_file(item_folder() / "README.md"); }
};

TEST_F(Attachments, AttachPdfCopiesTheFileLinksItInTheSectionAndListsIt) {
  start();
  const fs::path pdf = outside.path() / "report.pdf";
  write_file(pdf, "%PDF-1.4 tiny");
  click_button(ATTACH_PDF);
  choose_in_file_dialog(L"Attach PDF", pdf);

  const fs::path stored = item_folder() / "attachments" / "report.pdf";
  ASSERT_TRUE(wait_until([&] { return fs::exists(stored); }, std::chrono::seconds(10)));
  EXPECT_EQ(read_file(stored), "%PDF-1.4 tiny");
  EXPECT_TRUE(wait_until([&] { return status() == "Attached 1 file to attachments/."; })) << status();
  // The focus was not in the editor, so the link goes into a new Attachments section.
  EXPECT_TRUE(editor_text().ends_with("Body.\n\n## Attachments\n\n- [report.pdf](attachments/report.pdf)\n"))
      << editor_text();
  // The autosave writes the link; the store has already written the list.
  EXPECT_TRUE(wait_until([&] { return readme().find("- [report.pdf](attachments/report.pdf)") != std::string::npos; },
                         std::chrono::seconds(10)))
      << readme();
  EXPECT_NE(readme().find("file: attachments/report.pdf"), std::string::npos) << readme();
  EXPECT_NE(readme().find("kind: pdf"), std::string::npos) << readme();

  command(1311);  // the attachments page
  const auto list = rows();
  ASSERT_EQ(list.size(), 1U);
  EXPECT_EQ(list[0][0], L"report.pdf");
  EXPECT_EQ(list[0][1], L"PDF");
  // "%PDF-1.4 tiny" is 13 bytes long.
  EXPECT_EQ(list[0][2], L"13 B");
  EXPECT_EQ(list[0][3], L"2026-12-26");
  EXPECT_EQ(page_tab(1), L"Attachments (1)");
}

TEST_F(Attachments, AFileOver50MbIsRefusedInOneBoxAndNothingIsStored) {
  start();
  const fs::path big = outside.path() / "huge.zip";
  { std::ofstream(big, std::ios::binary) << "PK"; }
  // 50 MB is 50 * 1,048,576 = 52,428,800 bytes, so this is the smallest size that is refused. The
  // message rounds up, hence "51 MB" for a single byte too many.
  fs::resize_file(big, 52'428'801);
  click_button(ATTACH_ZIP);
  choose_in_file_dialog(L"Attach Zip", big);
  HWND box = wait_dialog(L"Scrivana");
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box_text(box),
            "huge.zip is 51 MB; files over 50 MB aren't attached. Keep large files outside the repo and link to them.");
  press(box, IDOK);
  // A refusal must leave no trace in any of the three places: the folder, the file's list and the
  // editor.
  EXPECT_FALSE(fs::exists(item_folder() / "attachments" / "huge.zip"));
  EXPECT_EQ(readme().find("huge.zip"), std::string::npos);
  EXPECT_EQ(editor_text().find("## Attachments"), std::string::npos);
}

TEST_F(Attachments, RenameRewritesTheLinksAndRemoveAsksFirst) {
  // Put there before start(), so the file gets into the list by the opening of the document and
  // not by an Attach button.
  write_file(item_folder() / "attachments" / "old notes.txt", "notes");
  write_file(item_folder() / "README.md",
             "---\nid: FEAT-1\ntype: feature\ntitle: Login\nstatus: proposed\nupdated: 2020-01-01\n---\n\n# Login\n\n"
             "See [old notes.txt](attachments/old%20notes.txt).\n");
  start();
  command(1311);
  ASSERT_EQ(rows().size(), 1U);  // reconciled when the document opened
  EXPECT_EQ(rows()[0][0], L"old notes.txt");
  // On this page 151 adds files, 154 inserts a link, 155 edits the description, 156 renames and
  // 157 removes.
  EXPECT_FALSE(::IsWindowEnabled(control(156)));  // nothing selected yet
  select_row(0);
  EXPECT_TRUE(::IsWindowEnabled(control(156)));

  // An unchanged name does nothing.
  click_button(156);
  HWND prompt = wait_dialog(L"Rename Attachment");
  ASSERT_NE(prompt, nullptr);
  // 101 is the prompt's edit field, in Rename and in Edit Description alike. It opens with the
  // current name.
  EXPECT_EQ(text_of(::GetDlgItem(prompt, 101)), L"old notes.txt");
  press(prompt, IDOK);
  EXPECT_TRUE(fs::exists(item_folder() / "attachments" / "old notes.txt"));

  // Selected afresh before each action, since a refilled list may have lost its selection.
  select_row(0);
  click_button(156);
  prompt = wait_dialog(L"Rename Attachment");
  ASSERT_NE(prompt, nullptr);
  ::SendMessageW(::GetDlgItem(prompt, 101), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"final.txt"));
  press(prompt, IDOK);
  EXPECT_TRUE(wait_until([&] { return fs::exists(item_folder() / "attachments" / "final.txt"); }));
  EXPECT_FALSE(fs::exists(item_folder() / "attachments" / "old notes.txt"));
  EXPECT_EQ(status(), "Renamed to attachments/final.txt; links in the document were updated.");
  // Only the link's target changes, from old%20notes.txt to final.txt; the visible text keeps the
  // old name.
  EXPECT_NE(readme().find("See [old notes.txt](attachments/final.txt)."), std::string::npos) << readme();
  EXPECT_NE(editor_text().find("See [old notes.txt](attachments/final.txt)."), std::string::npos) << editor_text();
  ASSERT_EQ(rows().size(), 1U);
  EXPECT_EQ(rows()[0][0], L"final.txt");

  // Edit Description: the store trims it and the list shows it.
  select_row(0);
  click_button(155);
  prompt = wait_dialog(L"Edit Description");
  ASSERT_NE(prompt, nullptr);
  ::SendMessageW(::GetDlgItem(prompt, 101), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"  Meeting notes "));
  press(prompt, IDOK);
  // The newline in the searched text proves that the trailing space is gone, not only the leading
  // ones.
  EXPECT_TRUE(wait_until([&] { return readme().find("description: Meeting notes\n") != std::string::npos; }))
      << readme();
  ASSERT_EQ(rows().size(), 1U);
  EXPECT_EQ(rows()[0][4], L"Meeting notes");

  // Insert Link from the Preview view: back on the document page in Split, the link at the caret.
  command(1304);  // Preview
  command(1311);
  select_row(0);
  click_button(154);
  program->settle();
  EXPECT_TRUE(visible(control(EDITOR)));
  // This message carries no pointer, so it can be sent without a RemoteBuffer. Tab 0 is the
  // document, tab 1 the attachments.
  EXPECT_EQ(::SendMessageW(control(PAGE_TABS), TCM_GETCURSEL, 0, 0), 0);
  EXPECT_NE(editor_text().find("[final.txt](attachments/final.txt)"), std::string::npos) << editor_text();
  // Inserting the link switched to the document page, and the next steps need the list again.
  command(1311);

  // Remove: the document still links to it; Cancel keeps the file.
  select_row(0);
  click_button(157);
  HWND question = wait_dialog(L"Scrivana");
  ASSERT_NE(question, nullptr);
  const std::string asked = box_text(question);
  // narrow() has turned the marks around the name into '?'; the last one ends the question.
  EXPECT_TRUE(asked.starts_with("Remove ?final.txt?? The file is deleted from the item's folder.")) << asked;
  EXPECT_TRUE(asked.ends_with("README.md still links to it; that link will break.")) << asked;
  press(question, IDCANCEL);
  EXPECT_TRUE(fs::exists(item_folder() / "attachments" / "final.txt"));

  select_row(0);
  click_button(157);
  question = wait_dialog(L"Scrivana");
  ASSERT_NE(question, nullptr);
  press(question, IDOK);
  EXPECT_TRUE(wait_until([&] { return !fs::exists(item_folder() / "attachments" / "final.txt"); }));
  // With the last file gone, the tab loses its count and Remove is disabled, while Add stays
  // available.
  EXPECT_TRUE(rows().empty());
  EXPECT_EQ(page_tab(1), L"Attachments");
  EXPECT_FALSE(::IsWindowEnabled(control(157)));
  EXPECT_TRUE(::IsWindowEnabled(control(151)));
}

TEST_F(Attachments, StraightFromTheEditorTheLinkReplacesTheSelection) {
  start();
  const fs::path pdf = outside.path() / "spec.pdf";
  write_file(pdf, "%PDF");
  // Real mouse clicks are used here, since the posted command of click_button() wouldn't put the
  // focus in the editor first. That focus is what separates this case from the first test, where
  // the link went into a new section.
  bring_to_front(main());
  click(center_of(rect_of(control(EDITOR))));
  program->settle();
  const std::string text = editor_text();
  const auto body = text.find("Body");
  ASSERT_NE(body, std::string::npos);
  // The selection is set only after the click, because the click itself moves the caret.
  RemoteBuffer buffer(program->process(), sizeof(CHARRANGE));
  // The end is exclusive: 4 characters cover "Body" and leave the full stop, which is why the link
  // expected below is followed by one.
  CHARRANGE range{static_cast<LONG>(body), static_cast<LONG>(body + 4)};
  buffer.write(&range, sizeof(range));
  ::SendMessageW(control(EDITOR), EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(buffer.address()));
  click(center_of(rect_of(control(ATTACH_PDF))));
  choose_in_file_dialog(L"Attach PDF", pdf);
  EXPECT_TRUE(wait_until([&] { return editor_text().find("[spec.pdf](attachments/spec.pdf).") != std::string::npos; }))
      << editor_text();
  EXPECT_EQ(editor_text().find("## Attachments"), std::string::npos) << editor_text();
  EXPECT_EQ(editor_text().find("Body"), std::string::npos) << editor_text();
  // The store's new list in the front matter is left whole by the link.
  EXPECT_NE(editor_text().find("attachments:\n  - file: attachments/spec.pdf\n    kind: pdf\n"), std::string::npos)
      << editor_text();
}

TEST_F(Attachments, AddAsksAboutAnUnusualTypeAndCancelSkipsIt) {
  start();
  const fs::path cfg = outside.path() / "settings.cfg";
  write_file(cfg, "a=1");
  command(1311);
  // Cancel has to come first: after OK the file would exist, and a later Cancel could no longer
  // show that nothing was stored.
  for (const int answer : {IDCANCEL, IDOK}) {
    click_button(151);
    choose_in_file_dialog(L"Add attachments", cfg);
    HWND question = wait_dialog(L"Scrivana");
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(box_text(question), "?settings.cfg? isn't one of the usual attachment types. Add it as kind ?other??");
    press(question, answer);
    EXPECT_EQ(fs::exists(item_folder() / "attachments" / "settings.cfg"), answer == IDOK);
  }
  EXPECT_TRUE(wait_until([&] { return status() == "Added 1 attachment."; })) << status();
  ASSERT_EQ(rows().size(), 1U);
  EXPECT_EQ(rows()[0][0], L"settings.cfg");
  // Files added on the page get no links.
  EXPECT_EQ(editor_text().find("](attachments/settings.cfg)"), std::string::npos) << editor_text();
}

// Whether some child of the window shows exactly the text.
bool has_child_text(HWND window, const std::wstring& text) {
  // A lambda used as a Windows callback can't capture, so the wanted text and the result travel
  // through the LPARAM.
  struct Search {
    const std::wstring* text;
    bool found = false;
  } search{&text};
  ::EnumChildWindows(
      window,
      [](HWND w, LPARAM p) {
        auto* s = reinterpret_cast<Search*>(p);
        if (text_of(w) == *s->text) {
          s->found = true;
          return FALSE;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

TEST_F(Attachments, TheSpecKeepsItsFilesInSpecAssets) {
  start();
  open("spec.md");
  const fs::path pdf = outside.path() / "plan.pdf";
  write_file(pdf, "%PDF plan");
  click_button(ATTACH_PDF);
  // Caught here first to check the note inside it; choose_in_file_dialog() then finds the same,
  // still open dialog.
  HWND dialog = wait_dialog(L"Attach PDF");
  ASSERT_NE(dialog, nullptr);
  EXPECT_TRUE(has_child_text(
      dialog, L"Copied to spec-assets/attachments/ in spec.md so the assistant and coding agents can read them."));
  choose_in_file_dialog(L"Attach PDF", pdf);
  const fs::path stored = repo.path() / "spec-assets" / "attachments" / "plan.pdf";
  ASSERT_TRUE(wait_until([&] { return fs::exists(stored); }, std::chrono::seconds(10)));
  EXPECT_TRUE(wait_until([&] { return status() == "Attached 1 file to spec-assets/attachments/."; })) << status();
  // The link is relative to spec.md in the repo root, while the entry in attachments.yaml is
  // relative to spec-assets, so it lacks that prefix.
  EXPECT_TRUE(editor_text().ends_with("## Attachments\n\n- [plan.pdf](spec-assets/attachments/plan.pdf)\n"))
      << editor_text();
  EXPECT_NE(read_file(repo.path() / "spec-assets" / "attachments.yaml").find("file: attachments/plan.pdf"),
            std::string::npos);
  EXPECT_EQ(editor_text().find("---"), std::string::npos) << "the spec gets no front matter";
}

TEST_F(Attachments, ASingleFileItemIsOfferedTheConversionFirst) {
  start();
  open(".plans/features/FEAT-0001-first.md");
  click_button(ATTACH_PDF);
  HWND question = wait_dialog(L"Scrivana");
  ASSERT_NE(question, nullptr);
  EXPECT_EQ(box_text(question),
            "This item is a single Markdown file, so it has no folder for attachments. Convert it to an item folder "
            "(<ID>-<slug>/README.md) now?");
  press(question, IDCANCEL);
  // Absence can't be waited for, so a dialog is given half a second to appear.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_EQ(find_top_level(*program, DIALOG), nullptr) << "no file dialog after Cancel";
  EXPECT_TRUE(fs::exists(repo.path() / ".plans/features/FEAT-0001-first.md"));

  click_button(ATTACH_PDF);
  question = wait_dialog(L"Scrivana");
  ASSERT_NE(question, nullptr);
  ::PostMessageW(question, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
                 reinterpret_cast<LPARAM>(::GetDlgItem(question, IDOK)));
  // OK was posted directly because press() would wait for all dialogs to vanish, and here the file
  // dialog follows at once.
  HWND dialog = wait_dialog(L"Attach PDF");
  ASSERT_NE(dialog, nullptr);
  // The conversion is complete before the file dialog shows, so it stands even though that dialog
  // is cancelled below.
  EXPECT_FALSE(fs::exists(repo.path() / ".plans/features/FEAT-0001-first.md"));
  std::optional<fs::path> readme_path;
  // The folder is found by its prefix, which leaves the rest of its name open.
  for (const auto& e : fs::directory_iterator(repo.path() / ".plans/features")) {
    if (e.is_directory() && e.path().filename().string().starts_with("FEAT-0001")) readme_path = e.path() / "README.md";
  }
  ASSERT_TRUE(readme_path);
  EXPECT_TRUE(fs::exists(*readme_path));
  press(dialog, IDCANCEL);
}

TEST_F(Attachments, PastingAnImageStoresItAndLinksItAtTheCaret) {
  start();
  // Text alone is nothing to attach.
  ASSERT_TRUE(::OpenClipboard(nullptr));
  ::EmptyClipboard();
  const wchar_t text[] = L"just text";
  // The clipboard requires movable memory. sizeof includes the terminator that CF_UNICODETEXT
  // needs, 10 characters here. Once SetClipboardData succeeds the system owns the block, so it
  // isn't freed.
  HGLOBAL t = ::GlobalAlloc(GMEM_MOVEABLE, sizeof(text));
  std::memcpy(::GlobalLock(t), text, sizeof(text));
  ::GlobalUnlock(t);
  ::SetClipboardData(CF_UNICODETEXT, t);
  ::CloseClipboard();
  command(1311);
  command(1205);
  EXPECT_EQ(status(), "Nothing to attach: copy files in Explorer, or an image, first.");

  ASSERT_TRUE(::OpenClipboard(nullptr));
  ::EmptyClipboard();
  HGLOBAL png = ::GlobalAlloc(GMEM_MOVEABLE, TINY_PNG.size());
  std::memcpy(::GlobalLock(png), TINY_PNG.data(), TINY_PNG.size());
  ::GlobalUnlock(png);
  // Registering the same name yields the same format number in every process, which lets the
  // program recognise the data.
  ASSERT_NE(::SetClipboardData(::RegisterClipboardFormatW(L"PNG"), png), nullptr);
  ::CloseClipboard();
  command(1205);
  EXPECT_TRUE(wait_until([&] { return status() == "Added 1 attachment."; })) << status();
  std::optional<fs::path> pasted;
  // The stored name isn't known beforehand, so it is searched for by prefix, after the status has
  // reported the file as added.
  for (const auto& e : fs::directory_iterator(item_folder() / "images")) {
    if (e.path().filename().string().starts_with("pasted-")) pasted = e.path();
  }
  ASSERT_TRUE(pasted);
  EXPECT_EQ(read_file(*pasted), TINY_PNG);
  EXPECT_EQ(pasted->extension(), ".png");
  EXPECT_NE(editor_text().find("![](images/" + pasted->filename().string() + ")"), std::string::npos) << editor_text();
  ASSERT_EQ(rows().size(), 1U);
  EXPECT_EQ(rows()[0][1], L"Image");
  EXPECT_TRUE(
      wait_until([&] { return readme().find("![](images/" + pasted->filename().string() + ")") != std::string::npos; },
                 std::chrono::seconds(10)))
      << readme();
}

TEST_F(Attachments, ThePageWithAFewAttachmentsLightAndDark) {
  write_file(item_folder() / "attachments" / "spec sheet.pdf", std::string(2048, 'x'));
  write_file(item_folder() / "attachments" / "crash.log", "boom");
  write_file(item_folder() / "images" / "screen.png", TINY_PNG);
  // Runs the whole program once per colour mode. The files stay in place between the runs, so both
  // must list the same three, from attachments/ and images/ together.
  const auto shoot = [&](const char* name) {
    start();
    command(1311);
    const auto list = rows();
    ASSERT_EQ(list.size(), 3U);
    bool found = false;
    // Looked up by name, so the check doesn't depend on the sort order. 2048 bytes are shown as
    // "2.0 KB".
    for (const auto& row : list) {
      if (row[0] == L"spec sheet.pdf") {
        found = true;
        EXPECT_EQ(row[1], L"PDF");
        EXPECT_EQ(row[2], L"2.0 KB");
      }
    }
    EXPECT_TRUE(found);
    EXPECT_EQ(page_tab(1), L"Attachments (3)");
    select_row(1);
    screenshot(name);
    // The program has to end with exit code 0 before start() launches it again.
    EXPECT_EQ(program->close(), std::optional<DWORD>(0));
    program.reset();
  };
  shoot("attachments-light");
  {
    // Set before shoot(), because the program is launched in there, and held until the end of the
    // block.
    const auto dark = dark_apps_mode();
    shoot("attachments-dark");
  }
}

}  // namespace
