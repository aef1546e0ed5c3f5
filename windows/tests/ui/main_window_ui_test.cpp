// The real scrivana.exe driven from outside: every control of the main window by id,
// class and text, the toolbar, the accelerators, a splitter drag, a DPI change, what
// closing writes, where the window opens again, and the missing web view's notices.
#include <windows.h>

#include <commctrl.h>
#include <richedit.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <thread>

#include "driver.h"

namespace {

using namespace ui_driver;

// No row of the inventory uses zero as a control id, so as a parent it tells the inventory test to
// compare window handles instead of control ids.
constexpr int MAIN = 0;  // the main window as a parent

// One expected row of the inventory. A null text skips the comparison, while an empty string
// demands that the control has no text. A control that code fills in at run time should have null
// here unless its start-up text is fixed.
struct Control {
  int id;
  const wchar_t* cls;
  int parent;
  const wchar_t* text;  // null: not checked
  // This is the control's own style bit, not whether it can be seen on screen. The list 150 is
  // true although its panel 159 is false: opening the panel then reveals the list with no change
  // to the list itself.
  bool visible;         // WS_VISIBLE after start-up (UI-test mode, no repository, assistant hidden)
};

// Several tests compare the banner with this text character for character, so a change to the
// program's wording has to be repeated here.
const wchar_t* const WEBVIEW_SENTENCE =
    L"The Microsoft Edge WebView2 Runtime is missing, so Preview and Split can't show. Everything else works.";

// The inventory in creation order.
const Control INVENTORY[] = {
    {100, L"ReBarWindow32", MAIN, nullptr, true},
    {101, L"ToolbarWindow32", 100, nullptr, true},
    {102, L"ScrivanaPanel", MAIN, nullptr, true},
    {1102, L"Static", 102, L"Ready", true},
    {1103, L"Static", 102, L"", true},
    {1104, L"Static", 102, L"", true},
    {103, L"ScrivanaPanel", MAIN, nullptr, true},
    {104, L"Static", 103, WEBVIEW_SENTENCE, true},
    {105, L"Button", 103, L"Get WebView2", true},
    {106, L"Button", 103, L"\u00d7", true},
    {110, L"ScrivanaPanel", MAIN, nullptr, true},
    {111, L"SysTabControl32", 110, nullptr, true},
    {112, L"SysTreeView32", 110, nullptr, true},
    {113, L"ListBox", 110, nullptr, false},
    {114, L"ListBox", 110, nullptr, false},
    {120, L"ScrivanaPanel", MAIN, nullptr, true},
    {165, L"Button", 120, nullptr, true},
    {166, L"Button", 120, nullptr, true},
    {167, L"Button", 120, nullptr, true},
    {3011, L"ScrivanaPanel", 120, nullptr, true},
    {121, L"Static", 120, L"Show", true},
    {122, L"ComboBox", 120, nullptr, true},
    {123, L"SysListView32", 120, nullptr, true},
    {130, L"ScrivanaPanel", MAIN, nullptr, true},
    {131, L"SysTabControl32", 130, nullptr, false},
    {132, L"Static", 130, L"", false},
    {133, L"Static", 130, L"", false},
    {134, L"Static", 130, L"Status", false},
    {135, L"ComboBox", 130, nullptr, false},
    {136, L"Static", 130, L"Priority", false},
    {137, L"ComboBox", 130, nullptr, false},
    {138, L"Static", 130, L"", false},
    {139, L"Static", 130, L"", false},
    {140, L"SysTabControl32", 130, nullptr, false},
    {141, L"RICHEDIT50W", 130, nullptr, false},
    {143, L"Static", 130, L"Select an item or a spec to edit it.\r\n\r\nNew adds a feature, bug or task to .plans/.",
     true},
    {144, L"SysLink", 130, nullptr, false},
    {193, L"ScrivanaSplitter", 130, nullptr, false},
    {3000, L"ScrivanaPanel", 130, nullptr, false},
    {3009, L"ScrivanaPanel", 3000, nullptr, true},
    {3001, L"Button", 3000, L"Attach Image", true},
    {3002, L"Button", 3000, L"Attach Zip", true},
    {3003, L"Button", 3000, L"Attach Office", true},
    {3004, L"Button", 3000, L"Attach PDF", true},
    {3005, L"Button", 3000, L"Attach Markdown", true},
    {3006, L"Button", 3000, L"Attach Log", true},
    {3008, L"ScrivanaPanel", 3000, nullptr, true},
    {3007, L"Button", 3000, L"Expand Spec", true},
    {159, L"ScrivanaPanel", MAIN, nullptr, false},
    {150, L"SysListView32", 159, nullptr, true},
    {151, L"Button", 159, L"Add\u2026", true},
    {152, L"Button", 159, L"Open", true},
    {153, L"Button", 159, L"Reveal in Explorer", true},
    {154, L"Button", 159, L"Insert Link", true},
    {155, L"Button", 159, L"Edit Description", true},
    {156, L"Button", 159, L"Rename", true},
    {157, L"Button", 159, L"Remove", true},
    {158, L"Static", 159, L"Drop files here, paste files or images (Ctrl+V), or use Add\u2026", true},
    {160, L"ScrivanaPanel", MAIN, nullptr, false},
    {180, L"Static", 160, L"Assistant", true},
    {164, L"Button", 160, L"New Chat", true},
    {161, L"Static", 160, L"", true},
    {162, L"Button", 160, L"Web on", true},
    {163, L"Static", 160, L"Cost: $0.0000", true},
    {168, L"RICHEDIT50W", 160, L"", true},
    {176, L"Static", 160,
     L"The assistant uses your own OpenRouter API key. Paste it below; it is stored in Windows Credential Manager "
     L"and never written to the repo. Everything except the assistant works without a key.",
     true},
    {177, L"SysLink", 160, nullptr, true},
    {178, L"Edit", 160, L"", true},
    {179, L"Button", 160, L"Save Key", true},
    {174, L"Button", 160, L"Retry", false},
    {175, L"SysLink", 160, L"", false},
    {194, L"ScrivanaSplitter", 160, nullptr, true},
    {183, L"Static", 160, L"Custom instructions", true},
    {169, L"Edit", 160, L"", true},
    {170, L"Button", 160, L"Send", true},
    {173, L"Button", 160, L"Stop", false},
    {181, L"Button", 160, L"Submit Answers", false},
    {190, L"ScrivanaSplitter", MAIN, nullptr, true},
    {191, L"ScrivanaSplitter", MAIN, nullptr, true},
    {192, L"ScrivanaSplitter", MAIN, nullptr, false},
};

// True only when all the given bits are set; further bits are ignored. Comparing with the mask
// matters for styles that are small numbers rather than single flags: CBS_DROPDOWNLIST is 3, so a
// plain CBS_DROPDOWN, which is 2, gives 2 & 3 = 2 and fails.
bool has_style(HWND window, LONG_PTR bits) {
  return (::GetWindowLongPtrW(window, GWL_STYLE) & bits) == bits;
}

// Googletest builds a new fixture for each test, so no test sees preferences or plans left by
// another. The folders are members and the tests hold their Program as a local, so the process is
// closed before its folders are removed.
struct Fixture : ::testing::Test {
  ScratchDir config{"scrivana-ui-config"};
  ScratchDir repo{"scrivana-ui-repo"};
  void SetUp() override { make_fixture_repo(repo.path()); }

  // Builds the launch in UI-test mode with this test's own configuration folder. The repository
  // isn't passed along by itself: a test that wants one open adds its path to the extra arguments,
  // which follow the mode switch.
  Launch ui_test(std::vector<std::wstring> more = {}) const {
    Launch l;
    l.args = {L"--ui-test"};
    l.args.insert(l.args.end(), more.begin(), more.end());
    l.config_dir = config.path();
    return l;
  }
  // Only composes the path. Whether the file exists is itself what some tests check, so nothing is
  // created here.
  std::filesystem::path prefs_file() const { return config.path() / "windows-app.json"; }
};

// A missing control is recorded as a failure, but the test goes on with a null handle: the ASSERT
// macros return without a value, so they can't be used in a function that returns one.
HWND control(const Program& p, int id) {
  HWND w = find_by_id(p.main_window(), id);
  EXPECT_NE(w, nullptr) << "control " << id;
  return w;
}

// The right and bottom edges of a RECT lie just outside it, so the plain difference is the size:
// edges 240 and 246 make 6 pixels.
int width(const RECT& r) {
  return r.right - r.left;
}
int height(const RECT& r) {
  return r.bottom - r.top;
}

// Walks the table once and checks each control's class, direct parent, text and style bit against
// the running program. The order of the rows isn't compared with anything.
TEST_F(Fixture, EveryControlOfTheInventory) {
  Program p(ui_test());
  ASSERT_NE(p.main_window(), nullptr);
  EXPECT_EQ(text_of(p.main_window()), L"Scrivana");
  EXPECT_EQ(class_of(p.main_window()), L"ScrivanaMain");
  // Counts the rows of the table, not the windows of the program, so adding or removing a row
  // means changing this number too.
  EXPECT_EQ(std::size(INVENTORY), 80u);
  for (const Control& c : INVENTORY) {
    // Adds the control id to every failure message of this pass, since the checks below don't
    // print it.
    SCOPED_TRACE(c.id);
    HWND w = find_by_id(p.main_window(), c.id);
    // Ends the test at the first control that can't be found, because every check after it needs
    // the handle.
    ASSERT_NE(w, nullptr);
    // Windows matches class names without regard to case, so a difference in capitals isn't a
    // failure.
    EXPECT_EQ(_wcsicmp(class_of(w).c_str(), c.cls), 0) << std::wstring(class_of(w)).size();
    // find_by_id accepts a descendant at any depth, so the nesting has to be proved separately.
    // Control 3001, for instance, must sit directly in 3000 and not in 130, the panel around it.
    HWND parent = ::GetParent(w);
    if (c.parent == MAIN) {
      EXPECT_EQ(parent, p.main_window());
    } else {
      EXPECT_EQ(::GetDlgCtrlID(parent), c.parent);
    }
    if (c.text != nullptr) {
      EXPECT_EQ(text_of(w), c.text);
    }
    EXPECT_EQ(has_style(w, WS_VISIBLE), c.visible);
  }
}

// Reads styles, user data and counts straight from the other process. That works without a
// RemoteBuffer because these calls and messages carry plain numbers and window handles, which mean
// the same in every process.
TEST_F(Fixture, ControlStyles) {
  Program p(ui_test());
  ASSERT_NE(p.main_window(), nullptr);
  EXPECT_TRUE(has_style(p.main_window(), WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN));
  EXPECT_TRUE(has_style(control(p, 112), TVS_HASBUTTONS | TVS_LINESATROOT | TVS_SHOWSELALWAYS | TVS_FULLROWSELECT));
  EXPECT_TRUE(has_style(control(p, 123), LVS_REPORT | LVS_SHOWSELALWAYS | WS_TABSTOP));
  EXPECT_TRUE(has_style(control(p, 150), LVS_REPORT | LVS_SHAREIMAGELISTS));
  EXPECT_TRUE(has_style(control(p, 141), ES_MULTILINE | ES_WANTRETURN | ES_NOHIDESEL | WS_VSCROLL));
  EXPECT_TRUE(has_style(control(p, 168), ES_MULTILINE | ES_READONLY));
  // (An edit control keeps its WS_BORDER to itself: the system's edit draws the border and
  // may take the style bit away, so it isn't read back.)
  EXPECT_TRUE(has_style(control(p, 178), ES_PASSWORD | ES_AUTOHSCROLL | WS_TABSTOP));
  EXPECT_TRUE(has_style(control(p, 169), ES_MULTILINE | ES_WANTRETURN | ES_AUTOVSCROLL | WS_TABSTOP));
  EXPECT_TRUE(has_style(control(p, 162), BS_AUTOCHECKBOX | BS_PUSHLIKE));
  EXPECT_TRUE(has_style(control(p, 122), CBS_DROPDOWNLIST));
  EXPECT_TRUE(has_style(control(p, 113), LBS_NOTIFY | LBS_NOINTEGRALHEIGHT));
  EXPECT_TRUE(has_style(control(p, 194), WS_TABSTOP));
  EXPECT_EQ(::GetWindowLongPtrW(control(p, 194), GWLP_USERDATA), 1);  // the composer splitter
  // Zero is also what the call returns when it fails, but control() has already reported a missing
  // window by then.
  EXPECT_EQ(::GetWindowLongPtrW(control(p, 190), GWLP_USERDATA), 0);
  EXPECT_EQ(::GetWindowLongPtrW(control(p, 103), GWLP_USERDATA), 3);   // the banner is Warm
  EXPECT_EQ(::GetWindowLongPtrW(control(p, 110), GWLP_USERDATA), 2);   // the sidebar is Surface
  EXPECT_EQ(::GetWindowLongPtrW(control(p, 3011), GWLP_USERDATA), 4);  // dividers are Border
  // With this extended style, keyboard navigation by Tab goes into the panel and reaches its
  // children instead of treating the panel as one stop.
  EXPECT_TRUE((::GetWindowLongPtrW(control(p, 130), GWL_EXSTYLE) & WS_EX_CONTROLPARENT) != 0);
  // The filter offers three views with the first selected; priorities are in order, none selected.
  HWND filter = control(p, 122);
  EXPECT_EQ(::SendMessageW(filter, CB_GETCOUNT, 0, 0), 3);
  EXPECT_EQ(::SendMessageW(filter, CB_GETCURSEL, 0, 0), 0);
  HWND priority = control(p, 137);
  EXPECT_EQ(::SendMessageW(priority, CB_GETCOUNT, 0, 0), 4);
  // CB_ERR is the combo box's answer when no entry is selected; the first entry would answer 0.
  EXPECT_EQ(::SendMessageW(priority, CB_GETCURSEL, 0, 0), CB_ERR);
  // Six item columns and five attachment columns; the sidebar's three tabs.
  EXPECT_EQ(::SendMessageW(reinterpret_cast<HWND>(::SendMessageW(control(p, 123), LVM_GETHEADER, 0, 0)),
                           HDM_GETITEMCOUNT, 0, 0),
            6);
  // The columns are counted on the list's header, a window of its own whose handle the list
  // returns.
  EXPECT_EQ(::SendMessageW(reinterpret_cast<HWND>(::SendMessageW(control(p, 150), LVM_GETHEADER, 0, 0)),
                           HDM_GETITEMCOUNT, 0, 0),
            5);
  EXPECT_EQ(::SendMessageW(control(p, 111), TCM_GETITEMCOUNT, 0, 0), 3);
  EXPECT_EQ(::SendMessageW(control(p, 111), TCM_GETCURSEL, 0, 0), 0);
}

// Without a repository the commands that need one are greyed, while the view buttons and the
// assistant stay usable.
TEST_F(Fixture, ToolbarRowsAndStatesWithoutARepository) {
  Program p(ui_test());
  ASSERT_NE(p.main_window(), nullptr);
  HWND tb = control(p, 101);
  // The toolbar counts separators as buttons, so this total may exceed the number of captions
  // checked below.
  EXPECT_EQ(::SendMessageW(tb, TB_BUTTONCOUNT, 0, 0), 12);
  const std::pair<int, const wchar_t*> captions[] = {{1400, L"New"},       {1701, L"Approve"},  {1406, L"Verify"},
                                                     {1301, L"Source"},    {1302, L"Split"},    {1303, L"Preview"},
                                                     {1306, L"Hide Done"}, {1310, L"Assistant"}};
  // A caption comes back through a pointer, so it is read through program memory; the states below
  // are plain return values.
  for (const auto& [command, caption] : captions) EXPECT_EQ(toolbar_button_text(p, tb, command), caption) << command;
  // For a command the toolbar doesn't have, TB_GETSTATE returns -1, which has every bit set. The
  // checks below for a greyed button therefore fail on a missing button instead of passing by
  // accident.
  const auto state = [&](int command) { return ::SendMessageW(tb, TB_GETSTATE, command, 0); };
  EXPECT_EQ(state(1400) & TBSTATE_ENABLED, 0);
  EXPECT_EQ(state(1701) & TBSTATE_ENABLED, 0);
  EXPECT_EQ(state(1406) & TBSTATE_ENABLED, 0);
  EXPECT_EQ(state(1306) & TBSTATE_ENABLED, 0);
  // Compares the whole state, so a stray hidden or pressed bit fails as well. Source is the view
  // at start, hence the extra checked bit here and none on Split.
  EXPECT_EQ(state(1301), TBSTATE_ENABLED | TBSTATE_CHECKED);
  EXPECT_EQ(state(1302), TBSTATE_ENABLED);
  EXPECT_EQ(state(1310), TBSTATE_ENABLED);
}

TEST_F(Fixture, RepositoryFromTheCommandLine) {
  Program p(ui_test({L"--repo", repo.path().wstring()}));
  ASSERT_NE(p.main_window(), nullptr);
  const std::wstring title = text_of(p.main_window());
  EXPECT_TRUE(title.ends_with(L" \u2014 Scrivana")) << title;
  // Looks for the folder's last path component only; how the program writes the rest of the title
  // is left open.
  EXPECT_NE(title.find(repo.path().filename().wstring()), std::wstring::npos) << title;
  HWND tb = control(p, 101);
  EXPECT_NE(::SendMessageW(tb, TB_GETSTATE, 1400, 0) & TBSTATE_ENABLED, 0);
  EXPECT_NE(::SendMessageW(tb, TB_GETSTATE, 1406, 0) & TBSTATE_ENABLED, 0);
  // The repository is set up, so the missing web view is the banner's note.
  EXPECT_EQ(text_of(control(p, 104)), WEBVIEW_SENTENCE);
  // UI-test mode writes no window preferences when a repository opens.
  EXPECT_FALSE(std::filesystem::exists(prefs_file()));
}

TEST_F(Fixture, RepositoryWithoutSpecAsksForSetUp) {
  // Must happen before the program starts, which looks at the folder as it opens. The .plans
  // folder stays, so the test shows that a missing spec.md alone is enough for the set-up message.
  std::filesystem::remove(repo.path() / "spec.md");
  Program p(ui_test({repo.path().wstring()}));  // the first argument without "--" is the repository
  ASSERT_NE(p.main_window(), nullptr);
  // The banner has one text and one main button for all its notices. Here the set-up request takes
  // them, although the web view is missing too.
  EXPECT_EQ(text_of(control(p, 104)),
            L"This repo has no spec.md or .plans folder yet. Set Up creates spec.md and .plans/ with features, bugs "
            L"and tasks.");
  EXPECT_EQ(text_of(control(p, 105)), L"Set Up");
  EXPECT_TRUE(visible(control(p, 105)));
}

TEST_F(Fixture, MissingWebViewShowsTheBannerAndKeepsTheNoticeForDocuments) {
  Program p(ui_test());
  ASSERT_NE(p.main_window(), nullptr);
  HWND banner = control(p, 103);
  EXPECT_TRUE(visible(banner));
  EXPECT_EQ(text_of(control(p, 104)), WEBVIEW_SENTENCE);
  EXPECT_EQ(text_of(control(p, 105)), L"Get WebView2");
  // The notice in the preview's place: its text is set; it shows once a document is open
  // in Split or Preview view, and the empty-document message holds the page until then.
  HWND notice = control(p, 144);
  EXPECT_NE(text_of(notice).find(L"Download WebView2"), std::wstring::npos);
  EXPECT_NE(text_of(notice).find(L"Preview needs the Microsoft Edge WebView2 Runtime."), std::wstring::npos);
  ::PostMessageW(p.main_window(), WM_COMMAND, 1302, 0);  // Split view
  // PostMessage only queues the command. Without this wait the checks could still see the window
  // as it was before the switch to Split, where the notice is hidden anyway.
  p.settle();
  EXPECT_FALSE(visible(notice));
  EXPECT_TRUE(visible(control(p, 143)));
  // Dismiss hides the banner until its next update.
  ::PostMessageW(p.main_window(), WM_COMMAND, MAKEWPARAM(106, BN_CLICKED), reinterpret_cast<LPARAM>(control(p, 106)));
  p.settle();
  EXPECT_FALSE(visible(banner));
  // With the banner gone the sidebar moves up and touches the toolbar area. Both edges are screen
  // coordinates, so they compare directly.
  EXPECT_EQ(rect_of(control(p, 110)).top, rect_of(control(p, 100)).bottom);
}

// Vertical positions are checked as edges that touch, because the height of the toolbar area isn't
// a fixed number here. The banner, the status bar and the panel widths do have fixed sizes at 96
// dpi, so this test needs a session at that setting.
TEST_F(Fixture, FrameLayoutAt96Dpi) {
  Program p(ui_test());
  ASSERT_NE(p.main_window(), nullptr);
  RECT client{};
  ::GetClientRect(p.main_window(), &client);
  // A client rectangle starts at 0,0, so its right and bottom edges are the width and height.
  const int W = client.right;
  const int H = client.bottom;
  const RECT rebar = rect_in_parent(control(p, 100));
  const RECT banner = rect_in_parent(control(p, 103));
  const RECT status = rect_in_parent(control(p, 102));
  const RECT sidebar = rect_in_parent(control(p, 110));
  const RECT s190 = rect_in_parent(control(p, 190));
  const RECT items = rect_in_parent(control(p, 120));
  const RECT s191 = rect_in_parent(control(p, 191));
  const RECT document = rect_in_parent(control(p, 130));
  EXPECT_EQ(rebar.top, 0);
  EXPECT_EQ(width(rebar), W);
  EXPECT_EQ(banner.top, rebar.bottom);
  EXPECT_EQ(height(banner), 40);
  EXPECT_EQ(status.bottom, H);
  EXPECT_EQ(height(status), 24);
  EXPECT_EQ(sidebar.top, banner.bottom);
  EXPECT_EQ(sidebar.bottom, status.top);
  EXPECT_EQ(width(sidebar), 240);
  EXPECT_EQ(s190.left, 240);
  EXPECT_EQ(width(s190), 6);
  // Each left edge is the sum of what stands before it: 240 + 6 = 246 for the items, 246 + 360 =
  // 606 for the second splitter and 606 + 6 = 612 for the document.
  EXPECT_EQ(items.left, 246);
  EXPECT_EQ(width(items), 360);
  EXPECT_EQ(s191.left, 606);
  EXPECT_EQ(document.left, 612);
  // The assistant is hidden at start, so the document panel takes all the remaining width.
  EXPECT_EQ(document.right, W);
  // Inside the items panel: the list under the divider.
  EXPECT_EQ(rect_in_parent(control(p, 123)).top, 79);
  EXPECT_EQ(height(rect_in_parent(control(p, 3011))), 1);
}

TEST_F(Fixture, Accelerators) {
  Program p(ui_test({L"--repo", repo.path().wstring()}));  // Hide Done is greyed without one
  ASSERT_NE(p.main_window(), nullptr);
  // SendInput delivers to whichever window is in front, so the keys would go to another program
  // without this.
  bring_to_front(p.main_window());
  HWND tb = control(p, 101);
  // The toolbar mirrors the current view and panel state, so its checked bit shows whether a
  // shortcut reached the right command.
  const auto checked = [&](int command) {
    return (::SendMessageW(tb, TB_GETSTATE, command, 0) & TBSTATE_CHECKED) != 0;
  };
  // VK_OEM_2 is the slash key on a US keyboard layout.
  press_keys({VK_CONTROL, VK_OEM_2});  // Ctrl+/: Preview
  p.settle();
  EXPECT_TRUE(checked(1303));
  press_keys({VK_CONTROL, VK_OEM_2});  // again: back to Source
  p.settle();
  EXPECT_TRUE(checked(1301));
  press_keys({VK_CONTROL, VK_SHIFT, VK_OEM_2});  // Ctrl+Shift+/: Split
  p.settle();
  EXPECT_TRUE(checked(1302));
  press_keys({VK_CONTROL, VK_MENU, 'D'});  // Ctrl+Alt+D: Hide Done
  p.settle();
  EXPECT_TRUE(checked(1306));
  HWND assistant = control(p, 160);
  // The starting state is checked first, so that the panel being visible after the shortcut proves
  // a change.
  EXPECT_FALSE(visible(assistant));
  press_keys({VK_CONTROL, VK_SHIFT, 'L'});  // Ctrl+Shift+L: the assistant panel
  p.settle();
  EXPECT_TRUE(visible(assistant));
  EXPECT_TRUE(visible(control(p, 192)));
  EXPECT_TRUE(checked(1310));
  // Without a modifier the same keys are nothing.
  press_keys({'L'});
  // The shortcut toggles the panel, so a plain L taken for it would have hidden the panel again.
  p.settle();
  EXPECT_TRUE(visible(assistant));
}

// Drags by a distance, not to a fixed point, so the result doesn't depend on where the window
// stands on the screen or where inside the splitter the drag begins.
TEST_F(Fixture, SplitterDragChangesTheWidths) {
  Program p(ui_test());
  ASSERT_NE(p.main_window(), nullptr);
  bring_to_front(p.main_window());
  const RECT splitter = rect_of(control(p, 190));
  const POINT from{(splitter.left + splitter.right) / 2, (splitter.top + splitter.bottom) / 2};
  drag(from, {from.x + 60, from.y});
  p.settle();
  // The sidebar starts at 240, and 240 + 60 = 300. The splitter follows at 300 and the items panel
  // after its 6 pixels, at 306.
  EXPECT_EQ(width(rect_of(control(p, 110))), 300);
  EXPECT_EQ(rect_in_parent(control(p, 190)).left, 300);
  EXPECT_EQ(rect_in_parent(control(p, 120)).left, 306);
  // The list splitter moves the document panel and keeps the sidebar.
  const RECT list_splitter = rect_of(control(p, 191));
  // These coordinates have to be taken after the first drag, which pushed this splitter to 306 +
  // 360 = 666. Moving it 100 to the left leaves the items panel 360 - 100 = 260 wide.
  const POINT from2{(list_splitter.left + list_splitter.right) / 2, (list_splitter.top + list_splitter.bottom) / 2};
  drag(from2, {from2.x - 100, from2.y});
  p.settle();
  EXPECT_EQ(width(rect_of(control(p, 120))), 260);
  EXPECT_EQ(width(rect_of(control(p, 110))), 300);
}

// Plays the system's part in a move to a monitor with another scale: the message carries the new
// dpi in both halves of wParam and a suggested window rectangle behind lParam.
TEST_F(Fixture, DpiChangeRescalesTheFrame) {
  Program p(ui_test());
  ASSERT_NE(p.main_window(), nullptr);
  const RECT before = rect_of(p.main_window());
  const RECT suggested{before.left, before.top, before.left + 1300, before.top + 850};
  // The system doesn't copy this rectangle across for a message sent by hand, so the pointer must
  // be valid inside the program. The buffer is declared after the program and is therefore
  // released while the process handle is still open.
  RemoteBuffer buffer(p.process(), sizeof(RECT));
  ASSERT_TRUE(buffer.write(&suggested, sizeof(suggested)));
  // Receives the answer, which isn't examined. The timed send is there so that a program that
  // hangs costs ten seconds and not the whole run.
  DWORD_PTR result = 0;
  ::SendMessageTimeoutW(p.main_window(), WM_DPICHANGED, MAKEWPARAM(144, 144),
                        reinterpret_cast<LPARAM>(buffer.address()), SMTO_NORMAL, 10000, &result);
  p.settle();
  EXPECT_EQ(rect_of(p.main_window()).right - rect_of(p.main_window()).left, width(suggested));
  // 144 / 96 is 1.5, so the splitter's 6 becomes 9, the status bar's 24 becomes 36, the banner's
  // 40 becomes 60 and the sidebar's 240 becomes 360.
  EXPECT_EQ(width(rect_of(control(p, 190))), 9);
  EXPECT_EQ(height(rect_of(control(p, 102))), 36);
  EXPECT_EQ(height(rect_of(control(p, 103))), 60);
  EXPECT_EQ(width(rect_of(control(p, 110))), 360);
  // And back.
  const RECT back{before.left, before.top, before.right, before.bottom};
  // The same remote memory serves again: the first message was sent, not posted, so once it has
  // been answered the program no longer needs the old rectangle.
  ASSERT_TRUE(buffer.write(&back, sizeof(back)));
  ::SendMessageTimeoutW(p.main_window(), WM_DPICHANGED, MAKEWPARAM(96, 96), reinterpret_cast<LPARAM>(buffer.address()),
                        SMTO_NORMAL, 10000, &result);
  p.settle();
  EXPECT_EQ(width(rect_of(control(p, 190))), 6);
  // The sidebar has to come back to exactly 240; a width that lost pixels in rounding would creep
  // with every change of monitor.
  EXPECT_EQ(width(rect_of(control(p, 110))), 240);
}

TEST_F(Fixture, CloseOutsideUiTestWritesTheWindowPreferences) {
  // The launch is built by hand because ui_test() would add the switch that keeps the program from
  // writing preferences.
  Launch l;
  l.config_dir = config.path();
  Program p(l);
  ASSERT_NE(p.main_window(), nullptr);
  ::PostMessageW(p.main_window(), WM_COMMAND, 1310, 0);  // the assistant panel, kept until a save
  p.settle();
  ASSERT_TRUE(::SetWindowPos(p.main_window(), nullptr, 120, 90, 1000, 700, SWP_NOZORDER | SWP_NOACTIVATE));
  // Lets the program take in the new size before it is asked to close, since the rectangle it
  // saves is checked below.
  p.settle();
  const auto code = p.close();
  ASSERT_TRUE(code.has_value());
  EXPECT_EQ(*code, 0u);
  // Read only after the process has ended, so the file is complete.
  const std::string json = read_file(prefs_file());
  EXPECT_NE(json.find("\"assistant_visible\": true"), std::string::npos) << json;
  EXPECT_NE(json.find("\"maximized\": false"), std::string::npos) << json;
  // Searches the raw text, so this depends on the writer's two-space indentation and one number
  // per line as well as on the values: left, top, width, height.
  EXPECT_NE(json.find("\"window\": [\n    120,\n    90,\n    1000,\n    700\n  ]"), std::string::npos) << json;
}

TEST_F(Fixture, CloseInUiTestModeWritesNothing) {
  // The stored sidebar width, view, window, maximized flag and assistant state all differ from the
  // defaults, so a program that read this file in UI-test mode would look different below.
  const std::string stored =
      "{\n  \"favorites\": [],\n  \"recents\": [],\n  \"sidebar_width\": 333,\n  \"list_width\": 360,\n"
      "  \"assistant_width\": 360,\n  \"assistant_visible\": true,\n  \"view\": \"split\",\n  \"window\": [\n"
      "    10,\n    20,\n    900,\n    600\n  ],\n  \"maximized\": true,\n  \"reopen_last_repo\": true,\n"
      "  \"composer_height\": 150\n}";
  write_file(prefs_file(), stored);
  Program p(ui_test());
  ASSERT_NE(p.main_window(), nullptr);
  // Defaults, not the stored values: 1400 x 900, the sidebar at 240, Source view.
  EXPECT_EQ(width(rect_of(p.main_window())), 1400);
  EXPECT_EQ(width(rect_of(control(p, 110))), 240);
  EXPECT_FALSE(visible(control(p, 160)));
  bring_to_front(p.main_window());
  const RECT splitter = rect_of(control(p, 190));
  // Starts 3 pixels in, the middle of the 6-pixel splitter, and moves 60 to the right. This gives
  // the program a changed width that an ordinary close would have saved.
  drag({splitter.left + 3, splitter.top + 40}, {splitter.left + 63, splitter.top + 40});
  p.settle();
  const auto code = p.close();
  ASSERT_TRUE(code.has_value());
  EXPECT_EQ(*code, 0u);
  // Compares the whole text, so rewriting the same values in another layout would fail too.
  EXPECT_EQ(read_file(prefs_file()), stored);
}

TEST_F(Fixture, StoredRectangleOpensAtTheSamePlace) {
  Launch l;
  l.config_dir = config.path();
  // Declared outside the block so that it outlives the first program, which must be closed before
  // the next one reads the file.
  RECT first{};
  {
    Program p(l);
    ASSERT_NE(p.main_window(), nullptr);
    ASSERT_TRUE(::SetWindowPos(p.main_window(), nullptr, 150, 60, 1100, 720, SWP_NOZORDER | SWP_NOACTIVATE));
    p.settle();
    // Keeps the rectangle the window really got, not the one asked for, in case the system
    // adjusted it.
    first = rect_of(p.main_window());
    ASSERT_TRUE(p.close().has_value());
  }
  // Every run also saves on closing. Run 0 reads what the first program wrote and run 1 reads what
  // run 0 wrote, so an error made in restoring and saving again shows up in one of them.
  for (int run = 0; run < 2; ++run) {  // no drift from one start to the next
    Program p(l);
    ASSERT_NE(p.main_window(), nullptr);
    const RECT again = rect_of(p.main_window());
    EXPECT_EQ(again.left, first.left) << run;
    EXPECT_EQ(again.top, first.top) << run;
    EXPECT_EQ(width(again), width(first)) << run;
    EXPECT_EQ(height(again), height(first)) << run;
    ASSERT_TRUE(p.close().has_value());
  }
}

TEST_F(Fixture, RectangleOnNoMonitorOpensAtTheDefaultPlace) {
  // Only the window key is present, so this also relies on the program filling in the others by
  // itself.
  write_file(prefs_file(), "{\"window\": [30000, 30000, 1000, 700]}");
  Launch l;
  l.config_dir = config.path();
  Program p(l);
  ASSERT_NE(p.main_window(), nullptr);
  const RECT r = rect_of(p.main_window());
  // A loose bound: it rules out the stored 30000 without fixing where the default place is.
  EXPECT_LT(r.left, 5000);
  // The stored size is dropped together with the position, giving 1400 x 900 and not 1000 x 700.
  EXPECT_EQ(width(r), 1400);
  EXPECT_EQ(height(r), 900);
}

TEST_F(Fixture, AssistantPanelWithoutAndWithAKey) {
  {
    Program p(ui_test());
    ASSERT_NE(p.main_window(), nullptr);
    ::PostMessageW(p.main_window(), WM_COMMAND, 1310, 0);
    p.settle();
    // Without a key the panel shows the explanation and the key field, and the composer and its
    // splitter stay hidden.
    EXPECT_TRUE(visible(control(p, 176)));
    EXPECT_TRUE(visible(control(p, 178)));
    EXPECT_FALSE(visible(control(p, 169)));
    EXPECT_FALSE(visible(control(p, 194)));
  }
  // The first program ended with its block, so the two runs never share the configuration folder
  // at the same time.
  Launch l = ui_test();
  // With this variable set, the panel behaves as though a key were present and shows the composer.
  l.env.emplace_back(L"SCRIVANA_AI_MOCK", L"mock.json");
  Program p(l);
  ASSERT_NE(p.main_window(), nullptr);
  ::PostMessageW(p.main_window(), WM_COMMAND, 1310, 0);
  p.settle();
  EXPECT_FALSE(visible(control(p, 176)));
  EXPECT_TRUE(visible(control(p, 169)));
  EXPECT_TRUE(visible(control(p, 170)));
  EXPECT_FALSE(visible(control(p, 173)));
  HWND composer = control(p, 169);
  HWND splitter = control(p, 194);
  EXPECT_EQ(height(rect_of(composer)), 120);
  EXPECT_EQ(height(rect_of(splitter)), 6);
  EXPECT_EQ(width(rect_of(splitter)), width(rect_of(control(p, 160))) - 0);
  // Up on the focused composer splitter makes the composer 10 pixels taller.
  bring_to_front(p.main_window());
  const RECT s = rect_of(splitter);
  ::SetCursorPos((s.left + s.right) / 2, (s.top + s.bottom) / 2);
  // The composer lies below its splitter, so dragging up by 30 makes it taller: 120 + 30 = 150.
  // The arrow keys below need the focus on the splitter, and no other step here puts it there.
  drag({(s.left + s.right) / 2, (s.top + s.bottom) / 2}, {(s.left + s.right) / 2, (s.top + s.bottom) / 2 - 30});
  p.settle();
  EXPECT_EQ(height(rect_of(composer)), 150);
  press_keys({VK_UP});
  p.settle();
  EXPECT_EQ(height(rect_of(composer)), 160);
  press_keys({VK_DOWN});
  press_keys({VK_DOWN});
  p.settle();
  // One wait covers both key presses: 160 - 2 x 10 = 140.
  EXPECT_EQ(height(rect_of(composer)), 140);
}

TEST_F(Fixture, ExitCodeZeroAfterClose) {
  Program p(ui_test());
  ASSERT_NE(p.main_window(), nullptr);
  ::PostMessageW(p.main_window(), WM_COMMAND, 1005, 0);  // File > Exit
  // Uses wait_exit() because close() would post a WM_CLOSE of its own and hide a menu command that
  // did nothing.
  const auto code = p.wait_exit(std::chrono::seconds(20));
  ASSERT_TRUE(code.has_value());
  EXPECT_EQ(*code, 0u);
}

// Sends WM_SETTINGCHANGE with a text; the system carries the text across (as it does
// for the broadcast when the user switches the colour mode).
void send_setting_change(const Program& p, const std::wstring& text) {
  DWORD_PTR result = 0;
  ::SendMessageTimeoutW(p.main_window(), WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(text.c_str()), SMTO_NORMAL,
                        10000, &result);
  // The answer covers only the handling of the message itself; this also waits for what has been
  // posted to the program by then.
  p.settle();
}

// Expects the system to be in light mode at the start. The colours are COLORREFs, which store blue
// highest and red lowest; the values here are greys with three equal parts, so the order makes no
// difference.
TEST_F(Fixture, ColourModeChangeRethemesTheWindow) {
  Program p(ui_test());
  ASSERT_NE(p.main_window(), nullptr);
  HWND rebar = control(p, 100);
  HWND list = control(p, 123);
  HWND tree = control(p, 112);
  EXPECT_EQ(::SendMessageW(rebar, RB_GETBKCOLOR, 0, 0), 0xF9F9F9);  // light window colour
  EXPECT_EQ(::SendMessageW(list, LVM_GETBKCOLOR, 0, 0), 0xFFFFFF);
  {
    auto dark = dark_apps_mode();
    // The registry already says dark at this point, so unchanged colours show that the program
    // looks at the text of the message before it reads the setting again.
    send_setting_change(p, L"Policy");  // another setting: nothing changes
    EXPECT_EQ(::SendMessageW(rebar, RB_GETBKCOLOR, 0, 0), 0xF9F9F9);
    send_setting_change(p, L"ImmersiveColorSet");
    EXPECT_EQ(::SendMessageW(rebar, RB_GETBKCOLOR, 0, 0), 0x202020);
    EXPECT_EQ(::SendMessageW(rebar, RB_GETTEXTCOLOR, 0, 0), 0xE8E8E8);
    EXPECT_EQ(::SendMessageW(list, LVM_GETBKCOLOR, 0, 0), 0x272727);
    EXPECT_EQ(::SendMessageW(list, LVM_GETTEXTCOLOR, 0, 0), 0xE8E8E8);
    EXPECT_EQ(::SendMessageW(tree, TVM_GETBKCOLOR, 0, 0), 0x1F1F1F);
    // EM_SETBKGNDCOLOR returns the colour it replaces, which makes it a way to read the current
    // one. Sending the expected value leaves the control as it was when the check passes.
    EXPECT_EQ(::SendMessageW(control(p, 168), EM_SETBKGNDCOLOR, 0, 0x1E1E1E),
              0x1E1E1E);  // the transcript's input colour
  }
  // The override ended with the block above, so the registry holds its earlier value again before
  // the program is told to look.
  send_setting_change(p, L"ImmersiveColorSet");
  EXPECT_EQ(::SendMessageW(rebar, RB_GETBKCOLOR, 0, 0), 0xF9F9F9);
  EXPECT_EQ(::SendMessageW(tree, TVM_GETBKCOLOR, 0, 0), 0xF3F3F3);
}

TEST_F(Fixture, StartsDarkWhenTheSystemIsDark) {
  // Has to come before the program, which reads the mode as it starts. Being declared first it is
  // also undone last, after the program has closed.
  auto dark = dark_apps_mode();
  Program p(ui_test());
  ASSERT_NE(p.main_window(), nullptr);
  EXPECT_EQ(::SendMessageW(control(p, 100), RB_GETBKCOLOR, 0, 0), 0x202020);
  EXPECT_EQ(::SendMessageW(control(p, 150), LVM_GETBKCOLOR, 0, 0), 0x272727);
}

TEST_F(Fixture, LayoutWaitsForAModalDialogToClose) {
  Program p(ui_test());
  ASSERT_NE(p.main_window(), nullptr);
  ::PostMessageW(p.main_window(), WM_COMMAND, 1602, 0);  // Help > About: a message box, App held
  HWND box = nullptr;
  // The predicate stores the handle as it polls, so the box is ready for use as soon as the wait
  // succeeds.
  ASSERT_TRUE(wait_until([&] { return (box = find_top_level(p, L"#32770")) != nullptr; }, std::chrono::seconds(10)));
  // 0xFFFF is the id of the text control in a system message box. The version is spelled out, so a
  // new version number in the program needs a change here.
  EXPECT_NE(text_of(find_by_id(box, 0xFFFF)).find(L"Scrivana 1.0.2"), std::wstring::npos);
  const RECT before = rect_in_parent(control(p, 102));
  // Resizing from outside still works while the message box keeps the user from the main window.
  ASSERT_TRUE(::SetWindowPos(p.main_window(), nullptr, 0, 0, 1100, 700, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE));
  // A fixed pause, because the check is that nothing happens and there is no event to wait for.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  // The WM_SIZE found App taken: nothing moved yet.
  EXPECT_EQ(rect_in_parent(control(p, 102)).top, before.top);
  ::PostMessageW(box, WM_COMMAND, IDOK, 0);
  ASSERT_TRUE(wait_until([&] { return find_top_level(p, L"#32770") == nullptr; }, std::chrono::seconds(10)));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the retry timer's 50 ms
  p.settle();
  RECT client{};
  ::GetClientRect(p.main_window(), &client);
  EXPECT_EQ(rect_in_parent(control(p, 102)).bottom, client.bottom);
  // The new height moves the bottom edge, so an unchanged top would mean the postponed layout
  // never ran.
  EXPECT_NE(rect_in_parent(control(p, 102)).top, before.top);
}

TEST_F(Fixture, CloseWhileAModalBoxIsOpenIsRefused) {
  // Started without the UI-test switch, so a close that went through would leave a preferences
  // file. Its absence while the box is open and its presence at the end tell the two cases apart.
  Launch l;
  l.config_dir = config.path();
  Program p(l);
  ASSERT_NE(p.main_window(), nullptr);
  ::PostMessageW(p.main_window(), WM_COMMAND, 1602, 0);  // the About box holds App
  HWND box = nullptr;
  ASSERT_TRUE(wait_until([&] { return (box = find_top_level(p, L"#32770")) != nullptr; }, std::chrono::seconds(10)));
  ::PostMessageW(p.main_window(), WM_CLOSE, 0, 0);
  // Here running out of time is the expected result: no exit code within 800 ms means the program
  // is still alive.
  EXPECT_FALSE(p.wait_exit(std::chrono::milliseconds(800)).has_value());
  EXPECT_TRUE(::IsWindow(p.main_window()));
  EXPECT_FALSE(std::filesystem::exists(prefs_file()));  // nothing was skipped past: no close ran
  ::PostMessageW(box, WM_COMMAND, IDOK, 0);
  ASSERT_TRUE(wait_until([&] { return find_top_level(p, L"#32770") == nullptr; }, std::chrono::seconds(10)));
  // Posts a second WM_CLOSE, this time with no box open.
  const auto code = p.close();
  ASSERT_TRUE(code.has_value());
  EXPECT_EQ(*code, 0u);
  EXPECT_TRUE(std::filesystem::exists(prefs_file()));  // the orderly close wrote the preferences
}

TEST_F(Fixture, MinimumTrackingSize) {
  Program p(ui_test());
  ASSERT_NE(p.main_window(), nullptr);
  ::SetWindowPos(p.main_window(), nullptr, 0, 0, 300, 200, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  p.settle();
  // Asked for 300 x 200, the window stops at its minimum of 900 x 560, measured over the whole
  // window with its frame.
  EXPECT_EQ(width(rect_of(p.main_window())), 900);
  EXPECT_EQ(height(rect_of(p.main_window())), 560);
}

TEST_F(Fixture, ComposerSplitterAnswersUiAutomation) {
  Program p(ui_test());
  ASSERT_NE(p.main_window(), nullptr);
  HWND splitter = control(p, 194);
  // The composer splitter answers WM_GETOBJECT for UI Automation's root object; the others don't.
  DWORD_PTR answer = 0;
  ::SendMessageTimeoutW(splitter, WM_GETOBJECT, 0, static_cast<LPARAM>(-25), SMTO_NORMAL, 5000, &answer);
  // The variable starts at zero, so a nonzero value can only have come from the splitter.
  EXPECT_NE(answer, 0u);
  DWORD_PTR other = 0;
  ::SendMessageTimeoutW(control(p, 190), WM_GETOBJECT, 0, static_cast<LPARAM>(-25), SMTO_NORMAL, 5000, &other);
  EXPECT_EQ(other, 0u);
}

}  // namespace

namespace {

// The main window as a user sees it with a repository and the assistant panel open,
// kept on screen while scripts/test-windows-gui.sh takes the picture.
void show_for_screenshot(const std::string& name, bool dark) {
  // Checked before anything is created, so an ordinary test run starts no program here. The skip
  // only returns from this function, which is enough because the tests calling it do nothing
  // afterwards.
  if (!std::getenv("SCRIVANA_SHOT_DIR"))
    GTEST_SKIP() << "SCRIVANA_SHOT_DIR is not set; the test script takes the screenshots";
  // Empty for the light picture, which then uses the system's setting as it stands. It is declared
  // before the program so that the registry is put back only after the program has closed.
  std::optional<ScopedUserDword> mode;
  // Built in place, because the guard can't be copied or moved into the optional.
  if (dark) mode.emplace(L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize", L"AppsUseLightTheme", 0);
  ScratchDir config{"scrivana-ui-config"};
  ScratchDir repo{"scrivana-ui-repo"};
  make_fixture_repo(repo.path());
  Launch l;
  l.args = {L"--ui-test", L"--repo", repo.path().wstring()};
  l.config_dir = config.path();
  l.env.emplace_back(L"SCRIVANA_AI_MOCK", L"mock.json");  // the composer instead of the key entry
  Program p(l);
  ASSERT_NE(p.main_window(), nullptr);
  ::PostMessageW(p.main_window(), WM_COMMAND, 1310, 0);  // the assistant panel
  p.settle();
  bring_to_front(p.main_window());
  // Waits for the script while the program is still in scope; the window closes only when this
  // function returns.
  EXPECT_TRUE(screenshot(name));
}

TEST(Screenshot, MainWindowLight) {
  show_for_screenshot("main-light-96", false);
}
TEST(Screenshot, MainWindowDark) {
  show_for_screenshot("main-dark-96", true);
}
// Nothing here sets the scale. The 144 in the picture's name holds only when the session already
// runs at that dpi, which is why these tests have a suite name of their own to be selected by.
TEST(Dpi144, MainWindowLight) {
  show_for_screenshot("main-light-144", false);
}
TEST(Dpi144, MainWindowDark) {
  show_for_screenshot("main-dark-144", true);
}

// The whole session runs at 144 dpi (LogPixels): the frame scales by 1.5.
TEST(Dpi144, FrameLayout) {
  ScratchDir config{"scrivana-ui-config"};
  Launch l;
  l.args = {L"--ui-test"};
  l.config_dir = config.path();
  Program p(l);
  ASSERT_NE(p.main_window(), nullptr);
  const auto w = [&](int id) { return width(rect_of(find_by_id(p.main_window(), id))); };
  const auto h = [&](int id) { return height(rect_of(find_by_id(p.main_window(), id))); };
  EXPECT_EQ(h(102), 36);   // status bar s(24)
  EXPECT_EQ(h(103), 60);   // banner s(40)
  EXPECT_EQ(w(190), 9);    // splitters s(6)
  EXPECT_EQ(w(110), 360);  // the stored 240 at 144 dpi
  // 360 x 1.5 = 540, the items panel's width scaled like the sidebar's.
  EXPECT_EQ(w(120), 540);
  EXPECT_EQ(h(3011), 1);  // the divider stays one pixel below 192 dpi
  ::PostMessageW(p.main_window(), WM_COMMAND, 1310, 0);
  p.settle();
  // The document panel keeps its floor s(200); the assistant panel takes what is left.
  RECT client{};
  ::GetClientRect(p.main_window(), &client);
  // 200 x 1.5 = 300. Opening the assistant squeezes the document panel down to this floor and no
  // further.
  EXPECT_EQ(w(130), 300);
  // The assistant still has to end at the window's right edge, so a shortage of room narrows the
  // panel instead of pushing it out of view.
  EXPECT_EQ(rect_in_parent(find_by_id(p.main_window(), 160)).right, client.right);
}

}  // namespace
