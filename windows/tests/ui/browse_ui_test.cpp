// The real scrivana.exe browsed from outside: the folder tree of a repository with
// several Tavrel folders and specs, the item list it fills, the filter, the selection
// across a change on disk, the tree's and the repository lists' context menus, and
// the favourites and recents.
#include <windows.h>

#include <commctrl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "driver.h"

namespace {

using namespace ui_driver;
namespace fs = std::filesystem;

constexpr int TREE = 112;
constexpr int FAVORITES = 113;
constexpr int RECENTS = 114;
constexpr int LIST = 123;

std::string item_file(const std::string& id, const std::string& type, const std::string& title, const std::string& more,
                      const std::string& body = "") {
  return "---\nid: " + id + "\ntype: " + type + "\ntitle: " + title + "\n" + more + "---\n\n# " + title + "\n" + body;
}

void marker(const fs::path& folder, const char* kind) {
  write_file(folder / ".tavrel.toml", std::string("# Tavrel folder\nkind = \"") + kind + "\"\nformat = 6\n");
}

// A repository with a spec at the root and in web/, the three .plans folders, and two
// component folders whose names begin alike (web and webapp), each with its own features.
void make_browse_repo(const fs::path& root) {
  write_file(root / "spec.md", "# Shop\n");
  const fs::path plans = root / ".plans";
  marker(plans / "features", "features");
  marker(plans / "bugs", "bugs");
  marker(plans / "tasks", "tasks");
  write_file(plans / "features" / "FEAT-0001-login.md",
             item_file("FEAT-0001", "feature", "Login", "status: proposed\npriority: high\ncreated: 2026-01-01\n",
                       "- [x] form\n- [ ] reset\n- [ ] lockout\n"));
  write_file(plans / "features" / "FEAT-0002-search.md",
             item_file("FEAT-0002", "feature", "Search", "status: done\napproved: yes\ncreated: 2026-01-02\n"));
  write_file(plans / "features" / "FEAT-0003-export.md",
             item_file("FEAT-0003", "feature", "Export", "status: planned\ncreated: 2026-01-03\n"));
  write_file(plans / "bugs" / "BUG-0001-crash.md",
             item_file("BUG-0001", "bug", "Crash on start", "status: open\npriority: critical\ncreated: 2026-01-05\n"));
  write_file(plans / "bugs" / "BUG-0002-typo.md",
             item_file("BUG-0002", "bug", "Typo", "status: confirmed\npriority: low\ncreated: 2026-01-06\n"));
  write_file(plans / "tasks" / "TASK-0001-docs.md",
             item_file("TASK-0001", "task", "Docs", "status: todo\ncreated: 2026-01-07\n"));
  write_file(plans / "tasks" / "notes.md", "---\ntitle: Loose notes\n---\n\nNo id here.\n");
  write_file(root / "web" / "spec.md", "# Web\n");
  marker(root / "web" / ".plans" / "features", "features");
  write_file(root / "web" / ".plans" / "features" / "FEAT-0004-web.md",
             item_file("FEAT-0004", "feature", "Web page", "status: proposed\ncreated: 2026-01-08\n"));
  marker(root / "webapp" / ".plans" / "features", "features");
  write_file(root / "webapp" / ".plans" / "features" / "FEAT-0005-app.md",
             item_file("FEAT-0005", "feature", "App shell", "status: proposed\ncreated: 2026-01-09\n"));
}

struct Browse : ::testing::Test {
  ScratchDir config{"scrivana-ui-config"};
  ScratchDir repo{"scrivana-ui-browse"};
  void SetUp() override { make_browse_repo(repo.path()); }

  Launch launch(bool with_repo = true) const {
    Launch l;
    l.args = {L"--ui-test"};
    if (with_repo) {
      l.args.push_back(L"--repo");
      l.args.push_back(repo.path().wstring());
    }
    l.config_dir = config.path();
    return l;
  }
};

HWND control(const Program& p, int id) {
  return find_by_id(p.main_window(), id);
}

// "<depth> <text> [<image>]" with "+" for an expanded item and "*" for the selected one.
std::vector<std::wstring> tree_lines(const Program& p) {
  std::vector<std::wstring> out;
  for (const auto& r : tree_rows(p, control(p, TREE))) {
    out.push_back(std::to_wstring(r.depth) + L" " + r.text + L" [" + std::to_wstring(r.image) + L"]" +
                  (r.expanded ? L"+" : L"") + (r.selected ? L"*" : L""));
  }
  return out;
}

std::optional<TreeRow> tree_row(const Program& p, const std::wstring& text, int nth = 0) {
  for (const auto& r : tree_rows(p, control(p, TREE))) {
    if (r.text == text && nth-- == 0) return r;
  }
  return std::nullopt;
}

std::vector<std::wstring> ids(const Program& p) {
  std::vector<std::wstring> out;
  for (const auto& row : list_rows(p, control(p, LIST), 1)) out.push_back(row[0]);
  return out;
}

std::wstring count_label(const Program& p) {
  return text_of(control(p, 1104));
}

void click_tree_item(Program& p, const std::wstring& text, int nth = 0) {
  const auto row = tree_row(p, text, nth);
  ASSERT_TRUE(row) << "no tree item " << std::string(text.begin(), text.end());
  click(center_of(tree_item_rect(p, control(p, TREE), row->item)));
  p.settle();
}

// A point in a row's ID cell (the row is wider than the list: its columns are).
POINT in_row(const RECT& row) {
  return {row.left + 30, (row.top + row.bottom) / 2};
}

bool menu_open(const Program& p) {
  return find_top_level(p, L"#32768") != nullptr;
}

// Picks a context menu entry by its mnemonic once the menu shows; Escape closes what stays open.
void choose_in_menu(Program& p, WORD mnemonic) {
  ASSERT_TRUE(wait_until([&] { return menu_open(p); })) << "no context menu opened";
  press_keys({mnemonic});
  if (!wait_until([&] { return !menu_open(p); }, std::chrono::milliseconds(800))) press_keys({VK_ESCAPE});
  EXPECT_TRUE(wait_until([&] { return !menu_open(p); }));
  p.settle();
}

std::wstring w(const std::string& s) {
  return {s.begin(), s.end()};
}

TEST_F(Browse, TreeShowsTheFoldersInOrderWithTheirCountsAndImages) {
  Program p(launch());
  ASSERT_NE(p.main_window(), nullptr);
  const std::wstring root = repo.path().filename().wstring();
  // Folders by depth, then by lower-case path: .plans, web, webapp; then their children.
  // Tavrel folders with children are expanded (an item without children has no expanded
  // state); web and webapp are not; the root is selected.
  EXPECT_EQ(tree_lines(p), (std::vector<std::wstring>{
                               L"0 " + root + L" [0]+*",
                               L"1 spec.md [6]",
                               L"1 .plans [1]+",
                               L"2 bugs  (2) [2]",
                               L"2 features  (3) [1]",
                               L"2 tasks  (1) [3]",
                               L"1 web [5]",
                               L"2 spec.md [6]",
                               L"2 .plans [1]+",
                               L"3 features  (1) [1]",
                               L"1 webapp [5]",
                               L"2 .plans [1]+",
                               L"3 features  (1) [1]",
                           }));
  // With the stand-in icon font the tree has its glyph image list.
  EXPECT_NE(::SendMessageW(control(p, TREE), TVM_GETIMAGELIST, TVSIL_NORMAL, 0), 0);
}

TEST_F(Browse, TheSelectedNodeDecidesTheListedItems) {
  Program p(launch());
  ASSERT_NE(p.main_window(), nullptr);
  bring_to_front(p.main_window());
  const std::set<std::wstring> everything = {L"BUG-0001",  L"BUG-0002", L"FEAT-0001", L"FEAT-0002", L"FEAT-0003",
                                             L"TASK-0001", L"\u2014",   L"FEAT-0004", L"FEAT-0005"};
  const auto listed = [&] {
    const auto v = ids(p);
    return std::set<std::wstring>(v.begin(), v.end());
  };
  EXPECT_EQ(listed(), everything);
  EXPECT_EQ(count_label(p), L"9 items");

  click_tree_item(p, L"bugs  (2)");
  EXPECT_EQ(ids(p), (std::vector<std::wstring>{L"BUG-0001", L"BUG-0002"}));
  EXPECT_EQ(count_label(p), L"2 items");

  click_tree_item(p, L"features  (3)");
  EXPECT_EQ(list_rows(p, control(p, LIST), 6), (std::vector<std::vector<std::wstring>>{
                                                   {L"FEAT-0001", L"Login", L"proposed", L"high", L"no", L"1/3"},
                                                   {L"FEAT-0002", L"Search", L"done", L"", L"\u2713 yes", L""},
                                                   {L"FEAT-0003", L"Export", L"planned", L"", L"no", L""},
                                               }));

  click_tree_item(p, L"tasks  (1)");
  EXPECT_EQ(list_rows(p, control(p, LIST), 2),
            (std::vector<std::vector<std::wstring>>{{L"TASK-0001", L"Docs"}, {L"\u2014", L"Loose notes"}}));

  // A folder that is not a Tavrel folder: only what lies under it, not webapp's.
  click_tree_item(p, L"web");
  EXPECT_EQ(ids(p), (std::vector<std::wstring>{L"FEAT-0004"}));
  click_tree_item(p, L"webapp");
  EXPECT_EQ(ids(p), (std::vector<std::wstring>{L"FEAT-0005"}));

  // The spec of web lists web's items; the root's spec lists everything.
  ::SendMessageW(control(p, TREE), TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(tree_row(p, L"web")->item));
  p.settle();
  click_tree_item(p, L"spec.md", 1);
  EXPECT_EQ(ids(p), (std::vector<std::wstring>{L"FEAT-0004"}));
  click_tree_item(p, L"spec.md", 0);
  EXPECT_EQ(listed(), everything);

  click_tree_item(p, L"bugs  (2)");
  const auto root_row = tree_rows(p, control(p, TREE)).front();
  click(center_of(tree_item_rect(p, control(p, TREE), root_row.item)));
  p.settle();
  EXPECT_EQ(listed(), everything);
  EXPECT_EQ(count_label(p), L"9 items");
}

TEST_F(Browse, FilterComboAndViewMenuChangeTheList) {
  Program p(launch());
  ASSERT_NE(p.main_window(), nullptr);
  bring_to_front(p.main_window());
  click_tree_item(p, L"features  (3)");
  HWND combo = control(p, 122);

  // The combo: "Open items".
  ::SendMessageW(combo, CB_SETCURSEL, 1, 0);
  ::PostMessageW(p.main_window(), WM_COMMAND, MAKEWPARAM(122, CBN_SELCHANGE), reinterpret_cast<LPARAM>(combo));
  p.settle();
  EXPECT_EQ(ids(p), (std::vector<std::wstring>{L"FEAT-0001", L"FEAT-0003"}));
  EXPECT_EQ(count_label(p), L"2 open items");

  // View › Filter › Done, as the menu sends it.
  ::PostMessageW(p.main_window(), WM_COMMAND, 1309, 0);
  p.settle();
  EXPECT_EQ(ids(p), (std::vector<std::wstring>{L"FEAT-0002"}));
  EXPECT_EQ(count_label(p), L"1 done items");
  EXPECT_EQ(::SendMessageW(combo, CB_GETCURSEL, 0, 0), 2);

  // Hide Done Items (Ctrl+Alt+D): Open; the root lists every open item.
  press_keys({VK_CONTROL, VK_MENU, 'D'});
  p.settle();
  click(center_of(tree_item_rect(p, control(p, TREE), tree_rows(p, control(p, TREE)).front().item)));
  p.settle();
  EXPECT_EQ(count_label(p), L"8 open items");
  EXPECT_EQ(::SendMessageW(combo, CB_GETCURSEL, 0, 0), 1);

  // The combo: "All items".
  ::SendMessageW(combo, CB_SETCURSEL, 0, 0);
  ::PostMessageW(p.main_window(), WM_COMMAND, MAKEWPARAM(122, CBN_SELCHANGE), reinterpret_cast<LPARAM>(combo));
  p.settle();
  EXPECT_EQ(count_label(p), L"9 items");
}

TEST_F(Browse, RowClicksSelectAndKeepTheFocusInTheList) {
  Program p(launch());
  ASSERT_NE(p.main_window(), nullptr);
  bring_to_front(p.main_window());
  click_tree_item(p, L"features  (3)");
  HWND list = control(p, LIST);
  click(in_row(list_row_rect(p, list, 1)));
  p.settle();
  EXPECT_EQ(selected_rows(list), (std::vector<int>{1}));
  EXPECT_EQ(focus_of(p.main_window()), list);

  // Adding a second row to the selection opens nothing. (Shift+Down: under Wine's X11
  // driver a click takes its modifier state from the X server, which never sees the
  // Ctrl that SendInput pressed, so a Ctrl+click can't be made from here.)
  press_keys({VK_SHIFT, VK_DOWN});
  p.settle();
  EXPECT_EQ(selected_rows(list), (std::vector<int>{1, 2}));
  EXPECT_EQ(focus_of(p.main_window()), list);

  press_keys({VK_CONTROL, 'A'});
  p.settle();
  EXPECT_EQ(selected_rows(list), (std::vector<int>{0, 1, 2}));
}

bool editor_shows(const Program& p, const std::wstring& text) {
  return text_of(control(p, 141)).find(text) != std::wstring::npos;
}

TEST_F(Browse, OneSelectedRowOpensItsItem) {
  Program p(launch());
  ASSERT_NE(p.main_window(), nullptr);
  bring_to_front(p.main_window());
  click_tree_item(p, L"features  (3)");
  HWND list = control(p, LIST);

  // A click on one row opens the item and leaves the keyboard in the list.
  click(in_row(list_row_rect(p, list, 1)));
  p.settle();
  EXPECT_TRUE(wait_until([&] { return editor_shows(p, L"# Search"); }));
  EXPECT_EQ(focus_of(p.main_window()), list);

  // A second row added to the selection opens nothing; Enter with two rows opens nothing.
  press_keys({VK_SHIFT, VK_DOWN});
  p.settle();
  EXPECT_EQ(selected_rows(list), (std::vector<int>{1, 2}));
  press_keys({VK_RETURN});
  p.settle();
  EXPECT_TRUE(editor_shows(p, L"# Search"));
  EXPECT_FALSE(editor_shows(p, L"# Export"));

  // The keyboard moves a single selection: each row it reaches opens.
  click(in_row(list_row_rect(p, list, 0)));
  p.settle();
  ASSERT_TRUE(wait_until([&] { return editor_shows(p, L"# Login"); }));
  press_keys({VK_DOWN});
  p.settle();
  EXPECT_TRUE(wait_until([&] { return editor_shows(p, L"# Search"); }));
  press_keys({VK_UP});
  p.settle();
  ASSERT_TRUE(wait_until([&] { return editor_shows(p, L"# Login"); }));

  // A spec node opens the spec; the list, refilled for the root, keeps Login selected.
  click_tree_item(p, L"spec.md");
  EXPECT_TRUE(wait_until([&] { return editor_shows(p, L"# Shop"); }));
  const auto all = ids(p);
  const auto login = std::find(all.begin(), all.end(), L"FEAT-0001") - all.begin();
  EXPECT_EQ(selected_rows(list), (std::vector<int>{static_cast<int>(login)}));

  // Check Progress on that row, which isn't the current document: the item opens first.
  right_click(in_row(list_row_rect(p, list, static_cast<int>(login))));
  choose_in_menu(p, 'P');
  EXPECT_TRUE(wait_until([&] { return editor_shows(p, L"# Login"); }));
}

TEST_F(Browse, ApproveSeveralSelectedItemsChangesEveryFile) {
  Program p(launch());
  ASSERT_NE(p.main_window(), nullptr);
  bring_to_front(p.main_window());
  click_tree_item(p, L"features  (3)");
  HWND list = control(p, LIST);
  click(in_row(list_row_rect(p, list, 0)));
  press_keys({VK_CONTROL, 'A'});
  p.settle();
  ASSERT_EQ(selected_rows(list), (std::vector<int>{0, 1, 2}));
  right_click(in_row(list_row_rect(p, list, 1)));
  choose_in_menu(p, 'A');  // "&Approve 3 Items"
  const fs::path features = repo.path() / ".plans" / "features";
  EXPECT_TRUE(wait_until([&] {
    return read_file(features / "FEAT-0001-login.md").find("\napproved: yes\n") != std::string::npos &&
           read_file(features / "FEAT-0003-export.md").find("\napproved: yes\n") != std::string::npos;
  }));
  EXPECT_NE(read_file(features / "FEAT-0002-search.md").find("\napproved: yes\n"), std::string::npos);
  // The list shows it once the change is read back, the three rows still selected.
  EXPECT_TRUE(wait_until([&] {
    const auto rows = list_rows(p, list, 5);
    return rows.size() == 3 && rows[0][4] == L"\u2713 yes" && rows[1][4] == L"\u2713 yes" &&
           rows[2][4] == L"\u2713 yes";
  }));
  EXPECT_EQ(selected_rows(list), (std::vector<int>{0, 1, 2}));
}

// The changes happen in a Tavrel folder right under the root: Wine's server can lose the
// watch of folders two or more levels down when a parallel run's watch reuses their inode
// numbers (see the notifier's notes), which would test Wine rather than the list.
TEST_F(Browse, SelectionSurvivesARefillCausedByAChangeOnDisk) {
  const fs::path triage = repo.path() / "triage";
  marker(triage, "bugs");
  write_file(triage / "BUG-0011-a.md", item_file("BUG-0011", "bug", "First", "status: open\n"));
  write_file(triage / "BUG-0012-b.md", item_file("BUG-0012", "bug", "Second", "status: open\n"));
  Program p(launch());
  ASSERT_NE(p.main_window(), nullptr);
  bring_to_front(p.main_window());
  click_tree_item(p, L"triage  (2)");
  HWND list = control(p, LIST);
  click(in_row(list_row_rect(p, list, 1)));
  p.settle();
  ASSERT_EQ(ids(p), (std::vector<std::wstring>{L"BUG-0011", L"BUG-0012"}));
  ASSERT_EQ(selected_rows(list), (std::vector<int>{1}));

  // The refill comes from the watcher. Wine's server now and then loses a folder's watch
  // (see the notifier's notes); then Refresh makes the same refill, which is what this
  // test is about — the watcher itself is tested by the commands' tests.
  const auto refilled = [&](const auto& done) {
    if (wait_until(done, std::chrono::seconds(10))) return true;
    std::printf("the watcher missed a change; refilling with Refresh\n");
    ::PostMessageW(p.main_window(), WM_COMMAND, MAKEWPARAM(1007, 0), 0);
    return wait_until(done, std::chrono::seconds(10));
  };

  // BUG-0011 goes: BUG-0012 moves up a row and stays selected, found by its path.
  fs::remove(triage / "BUG-0011-a.md");
  ASSERT_TRUE(refilled([&] { return ids(p).size() == 1; }));
  p.settle();
  EXPECT_EQ(ids(p), (std::vector<std::wstring>{L"BUG-0012"}));
  EXPECT_EQ(selected_rows(list), (std::vector<int>{0}));
  ASSERT_TRUE(tree_row(p, L"triage  (1)"));
  EXPECT_TRUE(tree_row(p, L"triage  (1)")->selected);

  // A new bug: the list grows, the selection stays, and folders that aren't Tavrel
  // folders are collapsed again.
  ::SendMessageW(control(p, TREE), TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(tree_row(p, L"web")->item));
  write_file(triage / "BUG-0013-c.md", item_file("BUG-0013", "bug", "Third", "status: open\n"));
  ASSERT_TRUE(refilled([&] { return ids(p).size() == 2; }));
  p.settle();
  EXPECT_EQ(ids(p), (std::vector<std::wstring>{L"BUG-0012", L"BUG-0013"}));
  EXPECT_EQ(selected_rows(list), (std::vector<int>{0}));
  ASSERT_TRUE(tree_row(p, L"triage  (2)"));
  EXPECT_TRUE(tree_row(p, L"triage  (2)")->selected);
  EXPECT_FALSE(tree_row(p, L"web")->expanded);
  // The keyboard goes on from the kept row.
  press_keys({VK_DOWN});
  p.settle();
  EXPECT_EQ(selected_rows(list), (std::vector<int>{1}));

  // The selected folder goes: the root is selected and the list shows the whole repository.
  std::error_code ec;
  fs::remove_all(triage, ec);
  ASSERT_TRUE(refilled([&] { return !tree_row(p, L"triage  (2)"); }));
  p.settle();
  EXPECT_TRUE(tree_rows(p, control(p, TREE)).front().selected);
  EXPECT_EQ(count_label(p), L"9 items");
}

TEST_F(Browse, FolderMenuSelectsTheNodeUnderThePointer) {
  Program p(launch());
  ASSERT_NE(p.main_window(), nullptr);
  bring_to_front(p.main_window());
  const auto tasks = tree_row(p, L"tasks  (1)");
  ASSERT_TRUE(tasks);
  right_click(center_of(tree_item_rect(p, control(p, TREE), tasks->item)));
  EXPECT_TRUE(wait_until([&] { return menu_open(p); }));
  // The list already shows the node the menu is for.
  EXPECT_EQ(ids(p), (std::vector<std::wstring>{L"TASK-0001", L"\u2014"}));
  choose_in_menu(p, 'R');  // &Refresh: the tree is rebuilt and keeps the node
  EXPECT_TRUE(tree_row(p, L"tasks  (1)")->selected);
  EXPECT_EQ(ids(p), (std::vector<std::wstring>{L"TASK-0001", L"\u2014"}));
}

TEST_F(Browse, FavouritesAndRecents) {
  ScratchDir other{"scrivana-ui-other"};
  make_browse_repo(other.path());
  const std::string other_path = other.path().string();
  std::string escaped;
  for (char c : other_path) escaped += c == '\\' ? std::string("\\\\") : std::string(1, c);
  write_file(config.path() / "windows-app.json",
             "{\n  \"favorites\": [\"" + escaped + "\"],\n  \"recents\": [\"" + escaped + "\"]\n}");
  Program p(launch());
  ASSERT_NE(p.main_window(), nullptr);
  bring_to_front(p.main_window());
  HWND favorites = control(p, FAVORITES);
  HWND recents = control(p, RECENTS);
  HWND tabs = control(p, 111);

  const std::vector<std::wstring> recent_start = list_box_items(recents);
  ASSERT_EQ(recent_start.size(), 2u);
  const std::wstring here = recent_start[0];  // the open repository's root, as the program writes it
  EXPECT_EQ(recent_start[1], w(other_path));

  // The Favorites tab shows its list instead of the tree.
  click(center_of(tab_rect(p, tabs, 1)));
  p.settle();
  EXPECT_TRUE(visible(favorites));
  EXPECT_FALSE(visible(control(p, TREE)));
  EXPECT_FALSE(visible(recents));
  EXPECT_EQ(list_box_items(favorites), (std::vector<std::wstring>{w(other_path)}));

  // Below the last entry: only Add, which makes the open repository the first favourite.
  const RECT box = rect_of(favorites);
  const POINT below{(box.left + box.right) / 2, box.bottom - 10};
  right_click(below);
  choose_in_menu(p, 'A');
  EXPECT_EQ(list_box_items(favorites), (std::vector<std::wstring>{here, w(other_path)}));
  EXPECT_NE(read_file(config.path() / "windows-app.json").find("favorites"), std::string::npos);

  // Already a favourite: Add is greyed, so choosing it changes nothing.
  ::SendMessageW(favorites, LB_SETCURSEL, 1, 0);  // the list's own selection shows that nothing refilled it
  right_click(below);
  choose_in_menu(p, 'A');
  EXPECT_EQ(list_box_items(favorites), (std::vector<std::wstring>{here, w(other_path)}));
  EXPECT_EQ(::SendMessageW(favorites, LB_GETCURSEL, 0, 0), 1);

  // The File menu's Add to Favorites (Ctrl+D) keeps it once, first; the lists are refilled.
  press_keys({VK_CONTROL, 'D'});
  p.settle();
  EXPECT_EQ(list_box_items(favorites), (std::vector<std::wstring>{here, w(other_path)}));
  EXPECT_EQ(::SendMessageW(favorites, LB_GETCURSEL, 0, 0), LB_ERR);

  // Over an entry: Remove.
  right_click(center_of(RECT{box.left, box.top, box.right, box.top + 20}));
  choose_in_menu(p, 'R');
  EXPECT_EQ(list_box_items(favorites), (std::vector<std::wstring>{w(other_path)}));

  // Recents: the open repository's own entry doesn't open it again (its row stays selected;
  // opening refills the lists, which leaves no selection).
  click(center_of(tab_rect(p, tabs, 2)));
  p.settle();
  EXPECT_TRUE(visible(recents));
  EXPECT_FALSE(visible(favorites));
  const RECT rbox = rect_of(recents);
  const int row_height = static_cast<int>(::SendMessageW(recents, LB_GETITEMHEIGHT, 0, 0));
  click({(rbox.left + rbox.right) / 2, rbox.top + row_height / 2 + 2});
  p.settle();
  EXPECT_EQ(::SendMessageW(recents, LB_GETCURSEL, 0, 0), 0);
  EXPECT_EQ(list_box_items(recents), recent_start);

  // Another entry opens that repository.
  click({(rbox.left + rbox.right) / 2, rbox.top + row_height + row_height / 2 + 2});
  p.settle();
  const std::wstring other_name = other.path().filename().wstring();
  EXPECT_NE(text_of(p.main_window()).find(other_name), std::wstring::npos);
  EXPECT_EQ(tree_rows(p, control(p, TREE)).front().text, other_name);
  EXPECT_EQ(::SendMessageW(recents, LB_GETCURSEL, 0, 0), LB_ERR);
  const auto after_open = list_box_items(recents);
  ASSERT_FALSE(after_open.empty());
  EXPECT_NE(after_open.front().find(other_name), std::wstring::npos);

  // Remove the entry under the pointer, then clear the rest.
  const std::size_t before_remove = after_open.size();
  right_click({(rbox.left + rbox.right) / 2, rbox.top + row_height / 2 + 2});
  choose_in_menu(p, 'R');
  EXPECT_EQ(list_box_items(recents).size(), before_remove - 1);
  right_click({(rbox.left + rbox.right) / 2, rbox.bottom - 10});
  choose_in_menu(p, 'C');
  EXPECT_TRUE(list_box_items(recents).empty());
  EXPECT_NE(read_file(config.path() / "windows-app.json").find("\"recents\": []"), std::string::npos);
}

// The status and priority colours follow a live change of the colour mode (they are
// kept per row, so a refill alone would leave the old mode's colours).
TEST_F(Browse, ColourModeChangeRecoloursTheRows) {
  Program p(launch());
  ASSERT_NE(p.main_window(), nullptr);
  bring_to_front(p.main_window());
  click_tree_item(p, L"features  (3)");
  HWND list = control(p, LIST);
  ::SendMessageW(list, LVM_SCROLL, 300, 0);  // the Status and Priority columns into view
  p.settle();
  const RECT done_status = list_cell_rect(p, list, 1, 2);    // FEAT-0002 "done"
  const RECT high_priority = list_cell_rect(p, list, 0, 3);  // FEAT-0001 "high"
  ASSERT_TRUE(wait_until([&] { return screen_has_color(done_status, RGB(0x10, 0x7C, 0x10)); }));
  EXPECT_TRUE(screen_has_color(high_priority, RGB(0xC4, 0x62, 0x00)));
  {
    auto dark = dark_apps_mode();
    DWORD_PTR result = 0;
    const std::wstring text = L"ImmersiveColorSet";
    ::SendMessageTimeoutW(p.main_window(), WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(text.c_str()), SMTO_NORMAL,
                          10000, &result);
    p.settle();
    EXPECT_TRUE(wait_until([&] { return screen_has_color(done_status, RGB(0x6E, 0xD2, 0x78)); }));
    EXPECT_FALSE(screen_has_color(done_status, RGB(0x10, 0x7C, 0x10)));
    EXPECT_TRUE(screen_has_color(high_priority, RGB(0xFF, 0xAA, 0x50)));
  }
}

// The sidebar and the list with the fixture repository, kept on screen while
// scripts/test-windows-gui.sh takes the picture.
void show_for_screenshot(const std::string& name, bool dark) {
  if (!std::getenv("SCRIVANA_SHOT_DIR"))
    GTEST_SKIP() << "SCRIVANA_SHOT_DIR is not set; the test script takes the screenshots";
  std::optional<ScopedUserDword> mode;
  if (dark) mode.emplace(L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize", L"AppsUseLightTheme", 0);
  ScratchDir config{"scrivana-ui-config"};
  ScratchDir repo{"scrivana-ui-browse"};
  make_browse_repo(repo.path());
  Launch l;
  l.args = {L"--ui-test", L"--repo", repo.path().wstring()};
  l.config_dir = config.path();
  Program p(l);
  ASSERT_NE(p.main_window(), nullptr);
  bring_to_front(p.main_window());
  click_tree_item(p, L"features  (3)");
  click(in_row(list_row_rect(p, control(p, LIST), 0)));
  p.settle();
  EXPECT_TRUE(screenshot(name));
}

// The favourites list's menu while the open repository is a favourite: Add is greyed.
TEST(BrowseScreenshot, FavouritesMenu) {
  if (!std::getenv("SCRIVANA_SHOT_DIR"))
    GTEST_SKIP() << "SCRIVANA_SHOT_DIR is not set; the test script takes the screenshots";
  ScratchDir config{"scrivana-ui-config"};
  ScratchDir repo{"scrivana-ui-browse"};
  make_browse_repo(repo.path());
  Launch l;
  l.args = {L"--ui-test", L"--repo", repo.path().wstring()};
  l.config_dir = config.path();
  Program p(l);
  ASSERT_NE(p.main_window(), nullptr);
  bring_to_front(p.main_window());
  press_keys({VK_CONTROL, 'D'});  // Add to Favorites
  p.settle();
  click(center_of(tab_rect(p, control(p, 111), 1)));
  p.settle();
  HWND favorites = control(p, FAVORITES);
  ASSERT_EQ(list_box_items(favorites).size(), 1u);
  const RECT box = rect_of(favorites);
  right_click({(box.left + box.right) / 2, box.top + 8});
  ASSERT_TRUE(wait_until([&] { return menu_open(p); }));
  EXPECT_TRUE(screenshot("browse-favorites-menu"));
  press_keys({VK_ESCAPE});
}

TEST(BrowseScreenshot, Light) {
  show_for_screenshot("browse-light-96", false);
}
TEST(BrowseScreenshot, Dark) {
  show_for_screenshot("browse-dark-96", true);
}

}  // namespace
