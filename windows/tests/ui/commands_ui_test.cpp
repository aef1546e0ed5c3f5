// The commands against the real scrivana.exe: opening repositories (command line,
// trailing separators, a drive root, a failure, the Recent list), Set Up from the
// banner, new items through the prompt, approval, verification, renumbering, moving the
// plans folder, the item filter's repos.toml, the assistant's start failure, and a file
// changed by another process. Files are compared with their expected text literally.
#include <windows.h>

#include <commctrl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "driver.h"

namespace {

using namespace ui_driver;
namespace fs = std::filesystem;

constexpr int STATUS_MESSAGE = 1102;
constexpr int BANNER_TEXT = 104;
constexpr int BANNER_ACTION = 105;
constexpr int RECENTS = 114;
constexpr int ITEM_LIST = 123;
constexpr int TRANSCRIPT = 168;
constexpr const wchar_t* DIALOG = L"#32770";

const std::vector<std::pair<std::wstring, std::wstring>> FIXED_DAY{{L"TAVREL_TODAY", L"2026-01-15"},
                                                                   {L"SCRIVANA_ID_SEED", L"7"}};

std::string narrow(const std::wstring& w) {
  if (w.empty()) return {};
  const int n = ::WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), out.data(), n, nullptr, nullptr);
  return out;
}

struct Commands : ::testing::Test {
  ScratchDir config{"scrivana-cmd-config"};
  ScratchDir repo{"scrivana-cmd-repo"};

  Launch launch(std::vector<std::wstring> args, bool fixed_day = true) const {
    Launch l;
    l.args = {L"--ui-test"};
    l.args.insert(l.args.end(), args.begin(), args.end());
    l.config_dir = config.path();
    if (fixed_day) l.env = FIXED_DAY;
    // No browser behind the web view: these commands don't need the preview, and the
    // banner then shows the missing runtime as on a machine without one.
    l.env.emplace_back(L"SCRIVANA_BROWSER", L"none");
    return l;
  }
  Launch with_repo() const { return launch({L"--repo", repo.path().wstring()}); }
};

HWND control(const Program& p, int id) {
  HWND w = find_by_id(p.main_window(), id);
  EXPECT_NE(w, nullptr) << "control " << id;
  return w;
}

std::string status_text(const Program& p) {
  return narrow(text_of(control(p, STATUS_MESSAGE)));
}

// A menu command, as the menu bar sends it (no control).
void command(const Program& p, int id) {
  ::PostMessageW(p.main_window(), WM_COMMAND, MAKEWPARAM(id, 0), 0);
  p.settle();
}

HWND wait_dialog(const Program& p) {
  HWND box = nullptr;
  wait_until([&] { return (box = find_top_level(p, DIALOG)) != nullptr; }, std::chrono::seconds(10));
  return box;
}

// The message text of a message box: its longest static text.
std::string box_text(HWND box) {
  std::wstring best;
  for (HWND child = ::GetWindow(box, GW_CHILD); child != nullptr; child = ::GetWindow(child, GW_HWNDNEXT)) {
    if (_wcsicmp(class_of(child).c_str(), L"Static") != 0) continue;
    std::wstring t = text_of(child);
    if (t.size() > best.size()) best = std::move(t);
  }
  return narrow(best);
}

void press(const Program& p, HWND dialog, int button) {
  ::PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED),
                 reinterpret_cast<LPARAM>(::GetDlgItem(dialog, button)));
  wait_until([&] { return find_top_level(p, DIALOG) == nullptr; }, std::chrono::seconds(10));
  p.settle();
}

// Selects exactly the given rows of the program's item list.
void select_rows(const Program& p, std::initializer_list<int> rows) {
  HWND list = control(p, ITEM_LIST);
  RemoteBuffer buffer(p.process(), sizeof(LVITEMW));
  LVITEMW clear{};
  clear.stateMask = LVIS_SELECTED;
  clear.state = 0;
  ASSERT_TRUE(buffer.write(&clear, sizeof(clear)));
  ::SendMessageW(list, LVM_SETITEMSTATE, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(buffer.address()));
  for (int row : rows) {
    LVITEMW on{};
    on.stateMask = LVIS_SELECTED;
    on.state = LVIS_SELECTED;
    ASSERT_TRUE(buffer.write(&on, sizeof(on)));
    ::SendMessageW(list, LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(buffer.address()));
  }
}

int list_rows(const Program& p) {
  return static_cast<int>(::SendMessageW(control(p, ITEM_LIST), LVM_GETITEMCOUNT, 0, 0));
}

std::vector<fs::path> children(const fs::path& folder) {
  std::vector<fs::path> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec)) out.push_back(e.path());
  std::sort(out.begin(), out.end());
  return out;
}

std::string name_of(const fs::path& p) {
  return narrow(p.filename().wstring());
}

// Every file under a folder, one a line, for failure messages.
std::string tree(const fs::path& root) {
  std::string out;
  std::error_code ec;
  for (const auto& e : fs::recursive_directory_iterator(root, ec)) {
    out += narrow(fs::relative(e.path(), root).wstring()) + "\n";
  }
  return out;
}

void maybe_screenshot(const std::string& name) {
  if (std::getenv("SCRIVANA_SHOT_DIR") != nullptr) {
    EXPECT_TRUE(screenshot(name)) << name;
  }
}

constexpr int DOCUMENT_TABS = 131;
constexpr int STATUS_COMBO = 135;
constexpr int PRIORITY_COMBO = 137;
constexpr int EDITOR = 141;
constexpr ULONG_PTR OPEN_DOCUMENT = 0x53434f44;  // the UI-test mode's "open this document"

// Opens a document by its repository-relative path, as the item list does.
void open_document(const Program& p, const std::string& rel) {
  COPYDATASTRUCT data{};
  data.dwData = OPEN_DOCUMENT;
  data.cbData = static_cast<DWORD>(rel.size());
  data.lpData = const_cast<char*>(rel.data());
  DWORD_PTR result = 0;
  ::SendMessageTimeoutW(p.main_window(), WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data), SMTO_NORMAL, 10000, &result);
  EXPECT_EQ(result, static_cast<DWORD_PTR>(TRUE)) << rel;
  p.settle();
}

// The editor's text with LF line breaks (the control holds CR, WM_GETTEXT gives CR LF).
std::string editor_text(const Program& p) {
  const std::string raw = narrow(text_of(control(p, EDITOR)));
  std::string out;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] == '\r') {
      out += '\n';
      if (i + 1 < raw.size() && raw[i + 1] == '\n') ++i;
    } else {
      out += raw[i];
    }
  }
  return out;
}

// Types at an editor position (UTF-16 units of the control's text, one per line break).
void type_at(const Program& p, long position, const std::wstring& text) {
  HWND editor = control(p, EDITOR);
  ::SendMessageW(editor, EM_SETSEL, static_cast<WPARAM>(position), static_cast<LPARAM>(position));
  for (wchar_t c : text) ::PostMessageW(editor, WM_CHAR, c, 1);
  p.settle();
}

int document_tabs(const Program& p) {
  return static_cast<int>(::SendMessageW(control(p, DOCUMENT_TABS), TCM_GETITEMCOUNT, 0, 0));
}

// Clicks a button of a dialog and waits until that dialog has gone.
void answer(HWND dialog, int button) {
  ::PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED),
                 reinterpret_cast<LPARAM>(::GetDlgItem(dialog, button)));
  wait_until([&] { return ::IsWindow(dialog) == FALSE; }, std::chrono::seconds(10));
}

// ---------------------------------------------------------------- opening a repository

TEST_F(Commands, CommandLineRepositoryTitleRecentsAndBanner) {
  make_fixture_repo(repo.path());
  Program p(with_repo());
  ASSERT_NE(p.main_window(), nullptr);
  // The folder's own name, never the \\?\ form of the root.
  EXPECT_EQ(text_of(p.main_window()), repo.path().filename().wstring() + L" \u2014 Scrivana");
  HWND recents = control(p, RECENTS);
  ASSERT_EQ(::SendMessageW(recents, LB_GETCOUNT, 0, 0), 1);
  wchar_t row[MAX_PATH * 2] = {};
  ::SendMessageW(recents, LB_GETTEXT, 0, reinterpret_cast<LPARAM>(row));
  const std::wstring entry(row);
  EXPECT_TRUE(entry.starts_with(L"\\\\?\\")) << narrow(entry);  // the repository key is the canonical root
  EXPECT_TRUE(entry.ends_with(repo.path().filename().wstring())) << narrow(entry);
  EXPECT_EQ(text_of(control(p, BANNER_TEXT)),
            L"The Microsoft Edge WebView2 Runtime is missing, so Preview and Split can't show. Everything else works.");
  EXPECT_EQ(list_rows(p), 1);  // FEAT-0001
  maybe_screenshot("repo-opened");
}

TEST_F(Commands, TrailingSeparatorsOpenTheSameFolder) {
  make_fixture_repo(repo.path());
  Program p(launch({L"--repo", repo.path().wstring() + L"\\\\/"}));
  ASSERT_NE(p.main_window(), nullptr);
  EXPECT_EQ(text_of(p.main_window()), repo.path().filename().wstring() + L" \u2014 Scrivana");
}

TEST_F(Commands, AFolderThatCantBeOpenedIsReportedWithTheTrimmedPath) {
  const fs::path missing = repo.path() / "nowhere";
  Program p(launch({L"--repo", L"  " + missing.wstring() + L"\\"}));
  HWND box = wait_dialog(p);
  ASSERT_NE(box, nullptr);
  const std::string text = box_text(box);
  EXPECT_TRUE(text.starts_with("Couldn't open " + narrow(missing.wstring()) + ": ")) << text;
  press(p, box, IDOK);
  ASSERT_NE(p.main_window(), nullptr);
  EXPECT_EQ(text_of(p.main_window()), L"Scrivana");
}

// The test script maps R: to an empty folder, so a drive root can be opened. The program
// starts in R:\sub, where a bare "R:" (or an empty path) would name that folder instead.
// "\" is the current drive's root; "/" is not tried here because Wine reads it as the root
// of the Unix file system (Z:\), not of the current drive.
TEST_F(Commands, ADriveRootOrBackslashOpensTheRoot) {
  ASSERT_EQ(::GetDriveTypeW(L"R:\\"), static_cast<UINT>(DRIVE_FIXED))
      << "R: is not mapped (scripts/test-windows-gui.sh maps it)";
  for (const auto& e : children(L"R:\\")) fs::remove_all(e);
  make_fixture_repo(L"R:\\");
  fs::create_directories(L"R:\\sub");
  const fs::path saved = fs::current_path();
  for (const wchar_t* arg : {L"R:\\\\", L"R:\\", L" \\ "}) {
    SCOPED_TRACE(narrow(arg));
    fs::current_path(L"R:\\sub");
    Program p(launch({L"--repo", arg}));
    fs::current_path(saved);
    ASSERT_NE(p.main_window(), nullptr);
    EXPECT_EQ(text_of(p.main_window()), L"R:\\ \u2014 Scrivana");
    EXPECT_EQ(list_rows(p), 1);  // the root's own .plans
    EXPECT_EQ(find_top_level(p, DIALOG), nullptr);
    EXPECT_EQ(p.close(), 0u);
  }
  for (const auto& e : children(L"R:\\")) fs::remove_all(e);
}

TEST_F(Commands, RecentListOpensAnotherRepositoryButNotTheOpenOne) {
  make_fixture_repo(repo.path());
  ScratchDir other{"scrivana-cmd-other"};
  make_fixture_repo(other.path());
  write_file(other.path() / ".plans" / "bugs" / "BUG-0002-crash.md",
             "---\nid: BUG-0002\ntype: bug\ntitle: Crash\nstatus: open\n---\n\n# Crash\n");
  std::string other_key;
  {
    Program first(launch({L"--repo", other.path().wstring()}));
    ASSERT_NE(first.main_window(), nullptr);
    wchar_t row[MAX_PATH * 2] = {};
    ::SendMessageW(control(first, RECENTS), LB_GETTEXT, 0, reinterpret_cast<LPARAM>(row));
    other_key = narrow(row);
    ASSERT_EQ(first.close(), 0u);
  }
  // UI-test mode writes no windows-app.json: give the next start a recent list of its own.
  write_file(config.path() / "windows-app.json", "{\n  \"favorites\": [],\n  \"recents\": [\n    \"" +
                                                     std::regex_replace(other_key, std::regex(R"(\\)"), R"(\\)") +
                                                     "\"\n  ]\n}");
  Program p(with_repo());
  ASSERT_NE(p.main_window(), nullptr);
  HWND recents = control(p, RECENTS);
  ASSERT_EQ(::SendMessageW(recents, LB_GETCOUNT, 0, 0), 2);  // this one first, then the other
  const std::wstring own_title = text_of(p.main_window());
  // The list's own notification, as a click sends it: row 0 is the open repository.
  ::SendMessageW(recents, LB_SETCURSEL, 0, 0);
  ::SendMessageW(p.main_window(), WM_COMMAND, MAKEWPARAM(RECENTS, LBN_SELCHANGE), reinterpret_cast<LPARAM>(recents));
  p.settle();
  EXPECT_EQ(text_of(p.main_window()), own_title);
  ::SendMessageW(recents, LB_SETCURSEL, 1, 0);
  ::SendMessageW(p.main_window(), WM_COMMAND, MAKEWPARAM(RECENTS, LBN_SELCHANGE), reinterpret_cast<LPARAM>(recents));
  p.settle();
  EXPECT_EQ(text_of(p.main_window()), other.path().filename().wstring() + L" \u2014 Scrivana");
  EXPECT_EQ(list_rows(p), 2);  // the other repository's items
  // File › Recent Repositories: entry 1 is now the first repository; entry 2 doesn't exist.
  command(p, 1102);
  EXPECT_EQ(text_of(p.main_window()), other.path().filename().wstring() + L" \u2014 Scrivana");
  command(p, 1101);
  EXPECT_EQ(text_of(p.main_window()), own_title);
  EXPECT_EQ(list_rows(p), 1);
}

TEST_F(Commands, AddToFavoritesTwiceKeepsOneEntry) {
  make_fixture_repo(repo.path());
  Program p(with_repo());
  ASSERT_NE(p.main_window(), nullptr);
  command(p, 1006);
  command(p, 1006);
  HWND favorites = control(p, 113);
  ASSERT_EQ(::SendMessageW(favorites, LB_GETCOUNT, 0, 0), 1);
  wchar_t row[MAX_PATH * 2] = {};
  ::SendMessageW(favorites, LB_GETTEXT, 0, reinterpret_cast<LPARAM>(row));
  EXPECT_TRUE(std::wstring(row).ends_with(repo.path().filename().wstring())) << narrow(row);
  // UI-test mode keeps favourites: they reach windows-app.json, the window's defaults don't.
  const std::string json = read_file(config.path() / "windows-app.json");
  EXPECT_NE(json.find(repo.path().filename().string()), std::string::npos) << json;
}

TEST_F(Commands, TheAssistantsStartFailureIsTheTranscriptsOneEntry) {
  make_fixture_repo(repo.path());
  Launch l = with_repo();
  l.env.emplace_back(L"SCRIVANA_AI_MOCK", (repo.path() / "no-such-script.json").wstring());
  Program p(l);
  ASSERT_NE(p.main_window(), nullptr);
  const std::string transcript = narrow(text_of(control(p, TRANSCRIPT)));
  EXPECT_TRUE(transcript.starts_with("\u26a0 The assistant couldn't start: Couldn't read the mock script "))
      << transcript;
  EXPECT_EQ(transcript.find('\r'), std::string::npos) << "one entry only: " << transcript;
  // Everything else works: the repository is open with its items.
  EXPECT_EQ(list_rows(p), 1);
  // Opening it again (File › Recent Repositories, entry 0) starts the transcript afresh.
  command(p, 1100);
  EXPECT_EQ(narrow(text_of(control(p, TRANSCRIPT))), transcript);
}

TEST_F(Commands, ItemFilterIsStoredInReposTomlEvenInUiTestMode) {
  make_fixture_repo(repo.path());
  Program p(with_repo());
  ASSERT_NE(p.main_window(), nullptr);
  command(p, 1308);  // View › Filter › Open
  const std::string toml = read_file(config.path() / "repos.toml");
  EXPECT_NE(toml.find("filter = \"open\""), std::string::npos) << toml;
  EXPECT_FALSE(fs::exists(config.path() / "windows-app.json"));
  command(p, 1309);  // Done: FEAT-0001 is proposed, so the list empties
  EXPECT_EQ(list_rows(p), 0);
  command(p, 1306);  // Hide Done: Open
  EXPECT_EQ(list_rows(p), 1);
  EXPECT_NE(read_file(config.path() / "repos.toml").find("filter = \"open\""), std::string::npos);
}

TEST_F(Commands, StoredFilterAppliesWhenTheRepositoryOpens) {
  make_fixture_repo(repo.path());
  std::string key;
  {
    Program first(with_repo());
    ASSERT_NE(first.main_window(), nullptr);
    command(first, 1309);  // Done
    ASSERT_EQ(first.close(), 0u);
  }
  // "  DONE " in capitals with spaces around it still means Done.
  std::string toml = read_file(config.path() / "repos.toml");
  const auto at = toml.find("filter = \"done\"");
  ASSERT_NE(at, std::string::npos) << toml;
  toml.replace(at, std::string("filter = \"done\"").size(), "filter = \"  DONE \"");
  write_file(config.path() / "repos.toml", toml);
  Program p(with_repo());
  ASSERT_NE(p.main_window(), nullptr);
  EXPECT_EQ(list_rows(p), 0);
}

// ---------------------------------------------------------------- Set Up and new items

TEST_F(Commands, SetUpFromTheBannerWritesTheFiles) {
  Program p(with_repo());  // an empty folder
  ASSERT_NE(p.main_window(), nullptr);
  HWND action = control(p, BANNER_ACTION);
  ASSERT_EQ(text_of(action), L"Set Up");
  ::PostMessageW(action, BM_CLICK, 0, 0);
  ASSERT_TRUE(wait_until([&] { return fs::exists(repo.path() / ".plans" / "tasks" / ".tavrel.toml"); }));
  p.settle();
  EXPECT_EQ(status_text(p), "Set Up created spec.md and .plans/ with features, bugs and tasks.");
  EXPECT_TRUE(fs::exists(repo.path() / "spec.md")) << tree(repo.path());
  EXPECT_NE(read_file(repo.path() / ".plans" / "AGENTS.md").find("<!-- tavrel:begin"), std::string::npos);
  EXPECT_EQ(read_file(repo.path() / ".plans" / "CLAUDE.md"),
            "<!-- Written by the Tavrel app. Claude Code loads the tavrel rules from AGENTS.md. -->\n@AGENTS.md\n");
  EXPECT_EQ(read_file(repo.path() / ".plans" / "features" / ".tavrel.toml").find("kind = \"features\"\nformat = 6\n") !=
                std::string::npos,
            true);
  EXPECT_NE(read_file(repo.path() / ".plans" / "bugs" / ".tavrel.toml").find("kind = \"bugs\""), std::string::npos);
  // The spec it wrote is open.
  EXPECT_EQ(document_tabs(p), 1);
  EXPECT_TRUE(editor_text(p).starts_with("# ")) << editor_text(p);
  EXPECT_EQ(editor_text(p), read_file(repo.path() / "spec.md"));
  // The banner's Set Up note is gone; the missing web view is what it shows now.
  EXPECT_NE(text_of(control(p, BANNER_TEXT)).find(L"WebView2"), std::wstring::npos);
}

struct NewItemCase {
  int command;
  const wchar_t* prompt_title;
  const char* folder;
  const char* prefix;
  const char* type;
  const char* status;
  const char* progress;  // the per-type keys
};

TEST_F(Commands, NewItemsThroughThePromptAreWrittenWithTheirFrontMatter) {
  make_fixture_repo(repo.path());
  Program p(with_repo());
  ASSERT_NE(p.main_window(), nullptr);
  const NewItemCase cases[] = {
      {1401, L"New Feature", "features", "FEAT-", "feature", "proposed", "implementation: none\n"},
      {1402, L"New Bug", "bugs", "BUG-", "bug", "open", "fix: none\nverified: no\n"},
      {1403, L"New Task", "tasks", "TASK-", "task", "todo", "done: no\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    const fs::path folder = repo.path() / ".plans" / c.folder;
    const auto before = children(folder);
    ::PostMessageW(p.main_window(), WM_COMMAND, MAKEWPARAM(c.command, 1), 0);  // as the accelerator sends it
    HWND prompt = wait_dialog(p);
    ASSERT_NE(prompt, nullptr);
    EXPECT_EQ(text_of(prompt), c.prompt_title);
    EXPECT_EQ(text_of(::GetDlgItem(prompt, IDOK)), L"Create");
    ::SendMessageW(::GetDlgItem(prompt, 101), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"  Login page "));
    press(p, prompt, IDOK);
    // The item's folder is the one new folder (the folder's rules files may come along).
    std::vector<fs::path> made_dirs;
    for (const auto& e : children(folder)) {
      if (fs::is_directory(e) && std::find(before.begin(), before.end(), e) == before.end()) made_dirs.push_back(e);
    }
    ASSERT_EQ(made_dirs.size(), 1u) << tree(folder);
    const fs::path made = made_dirs.front();
    const std::string dir = name_of(made);
    ASSERT_TRUE(dir.starts_with(c.prefix)) << dir;
    ASSERT_TRUE(dir.ends_with("-login-page")) << dir;
    const std::string id = dir.substr(0, dir.size() - std::string("-login-page").size());
    const std::string text = read_file(made / "README.md");
    const std::string front = "---\nid: " + id + "\ntype: " + c.type + "\ntitle: Login page\nstatus: " + c.status +
                              "\n" + c.progress +
                              "approved: no\npriority: medium\ncreated: 2026-01-15\nupdated: 2026-01-15\n"
                              "attachments: []\n---\n\n# Login page\n\n## Summary\n\n";
    EXPECT_EQ(text.substr(0, front.size()), front);
    EXPECT_EQ(status_text(p), "Created " + id + " in .plans/" + c.folder + ".");
    // The new item is open: the editor shows its file, in a tab of its own.
    EXPECT_EQ(editor_text(p), text);
    EXPECT_EQ(document_tabs(p), static_cast<int>(&c - cases) + 1);
  }
  EXPECT_EQ(list_rows(p), 4) << tree(repo.path());
  maybe_screenshot("item-created");
}

TEST_F(Commands, ATitleOfSpacesOrCancelCreatesNothing) {
  make_fixture_repo(repo.path());
  Program p(with_repo());
  ASSERT_NE(p.main_window(), nullptr);
  const auto before = children(repo.path() / ".plans" / "bugs");
  command(p, 1402);
  HWND prompt = wait_dialog(p);
  ASSERT_NE(prompt, nullptr);
  ::SendMessageW(::GetDlgItem(prompt, 101), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"   "));
  press(p, prompt, IDOK);
  command(p, 1402);
  prompt = wait_dialog(p);
  ASSERT_NE(prompt, nullptr);
  ::SendMessageW(::GetDlgItem(prompt, 101), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"Real title"));
  press(p, prompt, IDCANCEL);
  EXPECT_EQ(children(repo.path() / ".plans" / "bugs"), before);
}

TEST_F(Commands, NewItemWithoutARepositoryAsksToOpenOne) {
  Program p(launch({}));
  ASSERT_NE(p.main_window(), nullptr);
  command(p, 1401);
  HWND box = wait_dialog(p);
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box_text(box), "Open a repository first (File \u203a Open Repository).");
  press(p, box, IDOK);
}

// ---------------------------------------------------------------- approval and verification

const char* const FEATURE_A =
    "---\nid: FEAT-0010\ntype: feature\ntitle: Alpha\nstatus: planned\n# kept as written\napproved: no\n"
    "priority: high\nupdated: 2025-01-01\n---\n\n# Alpha\n";
const char* const FEATURE_B =
    "---\nid: FEAT-0011\ntype: feature\ntitle: 'Beta'\nstatus: proposed\napproved: yes\napproved-on: 2025-02-02\n"
    "updated: 2025-02-02\n---\n\n# Beta\n";

TEST_F(Commands, ApproveToggleApprovesBothThenRevokesBoth) {
  make_fixture_repo(repo.path());
  fs::remove(repo.path() / ".plans" / "features" / "FEAT-0001-first.md");
  const fs::path a = repo.path() / ".plans" / "features" / "FEAT-0010-alpha.md";
  const fs::path b = repo.path() / ".plans" / "features" / "FEAT-0011-beta.md";
  write_file(a, FEATURE_A);
  write_file(b, FEATURE_B);
  Program p(with_repo());
  ASSERT_NE(p.main_window(), nullptr);
  ASSERT_EQ(list_rows(p), 2);
  select_rows(p, {0, 1});
  command(p, 1701);  // one of the two is approved: both are approved
  EXPECT_EQ(read_file(a),
            "---\nid: FEAT-0010\ntype: feature\ntitle: Alpha\nstatus: planned\n# kept as written\napproved: yes\n"
            "approved-on: 2026-01-15\npriority: high\nupdated: 2026-01-15\n---\n\n# Alpha\n");
  EXPECT_EQ(read_file(b),
            "---\nid: FEAT-0011\ntype: feature\ntitle: 'Beta'\nstatus: proposed\napproved: yes\n"
            "approved-on: 2026-01-15\nupdated: 2026-01-15\n---\n\n# Beta\n");
  EXPECT_EQ(status_text(p), "Approved 2 items for implementation.");
  select_rows(p, {0, 1});
  command(p, 1701);  // both approved now: both are revoked
  EXPECT_EQ(read_file(a),
            "---\nid: FEAT-0010\ntype: feature\ntitle: Alpha\nstatus: planned\n# kept as written\napproved: no\n"
            "priority: high\nupdated: 2026-01-15\n---\n\n# Alpha\n");
  EXPECT_EQ(status_text(p), "Revoked approval of 2 items.");
  select_rows(p, {1});
  command(p, 1404);
  EXPECT_EQ(status_text(p), "Approved for implementation.");
}

TEST_F(Commands, ApproveWithNothingSelectedSaysSo) {
  make_fixture_repo(repo.path());
  Program p(with_repo());
  ASSERT_NE(p.main_window(), nullptr);
  const std::string before = read_file(repo.path() / ".plans" / "features" / "FEAT-0001-first.md");
  command(p, 1404);
  EXPECT_EQ(status_text(p), "Select or open an item to approve.");
  EXPECT_EQ(read_file(repo.path() / ".plans" / "features" / "FEAT-0001-first.md"), before);
}

TEST_F(Commands, MarkVerifiedSetsOnlyTheFixedBugThenTakesBothBack) {
  make_fixture_repo(repo.path());
  fs::remove(repo.path() / ".plans" / "features" / "FEAT-0001-first.md");
  const fs::path fixed = repo.path() / ".plans" / "bugs" / "BUG-0001-fixed.md";
  const fs::path verified = repo.path() / ".plans" / "bugs" / "BUG-0002-verified.md";
  write_file(fixed, "---\nid: BUG-0001\ntype: bug\ntitle: A\nstatus: fixed\nfix: done\nverified: no\n---\n\n# A\n");
  write_file(verified,
             "---\nid: BUG-0002\ntype: bug\ntitle: B\nstatus: verified\nfix: done\nverified: yes\n---\n\n# B\n");
  Program p(with_repo());
  ASSERT_NE(p.main_window(), nullptr);
  ASSERT_EQ(list_rows(p), 2);
  const std::string verified_before = read_file(verified);
  select_rows(p, {0, 1});
  command(p, 1406);
  EXPECT_EQ(status_text(p), "Marked as verified.");
  EXPECT_EQ(read_file(verified), verified_before);  // already verified: untouched
  const std::string now_verified = read_file(fixed);
  EXPECT_NE(now_verified.find("\nstatus: verified\n"), std::string::npos) << now_verified;
  EXPECT_NE(now_verified.find("\nupdated: 2026-01-15\n"), std::string::npos) << now_verified;
  select_rows(p, {0, 1});
  command(p, 1406);
  EXPECT_EQ(status_text(p), "Marked 2 bugs as not verified.");
  EXPECT_NE(read_file(fixed).find("\nstatus: fixed\n"), std::string::npos);
  EXPECT_NE(read_file(verified).find("\nstatus: fixed\n"), std::string::npos);
}

TEST_F(Commands, MarkVerifiedWithoutABugSaysSo) {
  make_fixture_repo(repo.path());
  Program p(with_repo());
  ASSERT_NE(p.main_window(), nullptr);
  select_rows(p, {0});  // a feature
  command(p, 1406);
  EXPECT_EQ(status_text(p), "Mark a bug as verified: open or select a bug first.");
}

// ---------------------------------------------------------------- renumbering and the plans folder

TEST_F(Commands, RenumberingGivesTheNewerCopiesNewIdsAndTheirFoldersFollow) {
  make_fixture_repo(repo.path());
  const fs::path features = repo.path() / ".plans" / "features";
  write_file(features / "FEAT-0001-first.md",
             "---\nid: FEAT-0001\ntype: feature\ntitle: First feature\nstatus: proposed\ncreated: 2025-01-01\n---\n\n"
             "# First feature\n");
  write_file(features / "FEAT-0001-copy" / "README.md",
             "---\nid: FEAT-0001\ntype: feature\ntitle: Copy\nstatus: proposed\ncreated: 2025-03-03\n---\n\n# Copy\n");
  Program p(with_repo());
  ASSERT_NE(p.main_window(), nullptr);
  command(p, 1409);
  HWND box = wait_dialog(p);
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box_text(box),
            "These ids are used more than once:\n\nFEAT-0001 (2 items)\n\nGive every copy except the oldest a new id?");
  press(p, box, IDOK);
  EXPECT_EQ(status_text(p), "Gave 1 item(s) a new id.");
  // The oldest keeps its id and its bytes.
  EXPECT_EQ(read_file(features / "FEAT-0001-first.md"),
            "---\nid: FEAT-0001\ntype: feature\ntitle: First feature\nstatus: proposed\ncreated: 2025-01-01\n---\n\n"
            "# First feature\n");
  EXPECT_FALSE(fs::exists(features / "FEAT-0001-copy"));
  fs::path moved;
  for (const auto& e : children(features)) {
    const std::string n = name_of(e);
    if (n.starts_with("FEAT-") && n.ends_with("-copy")) moved = e;
  }
  ASSERT_FALSE(moved.empty());
  const std::string id = name_of(moved).substr(0, name_of(moved).size() - 5);
  EXPECT_NE(id, "FEAT-0001");
  EXPECT_EQ(read_file(moved / "README.md"), "---\nid: " + id +
                                                "\ntype: feature\ntitle: Copy\nstatus: proposed\ncreated: "
                                                "2025-03-03\nupdated: 2026-01-15\n---\n\n# Copy\n");
}

TEST_F(Commands, RenumberingCancelledOrWithoutDuplicatesChangesNothing) {
  make_fixture_repo(repo.path());
  Program p(with_repo());
  ASSERT_NE(p.main_window(), nullptr);
  command(p, 1409);
  HWND box = wait_dialog(p);
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box_text(box), "No two items share an id.");
  press(p, box, IDOK);
  write_file(repo.path() / ".plans" / "features" / "FEAT-0001-again.md",
             "---\nid: FEAT-0001\ntype: feature\ntitle: Again\nstatus: proposed\n---\n\n# Again\n");
  command(p, 1409);
  box = wait_dialog(p);
  ASSERT_NE(box, nullptr);
  press(p, box, IDCANCEL);
  EXPECT_EQ(read_file(repo.path() / ".plans" / "features" / "FEAT-0001-again.md"),
            "---\nid: FEAT-0001\ntype: feature\ntitle: Again\nstatus: proposed\n---\n\n# Again\n");
}

void make_legacy_plans(const fs::path& root) {
  write_file(root / "spec.md", "# Legacy\n");
  for (const char* kind : {"features", "bugs", "tasks"}) {
    write_file(root / "plans" / kind / ".tavrel.toml",
               std::string("# Tavrel folder\nkind = \"") + kind + "\"\nformat = 6\n");
  }
  write_file(root / "plans" / "features" / "FEAT-0001-old.md",
             "---\nid: FEAT-0001\ntype: feature\ntitle: Old\nstatus: proposed\n---\n\n# Old\n");
}

TEST_F(Commands, MovePlansFromTheBanner) {
  make_legacy_plans(repo.path());
  Program p(with_repo());
  ASSERT_NE(p.main_window(), nullptr);
  HWND action = control(p, BANNER_ACTION);
  ASSERT_TRUE(visible(action));
  ::PostMessageW(action, BM_CLICK, 0, 0);
  ASSERT_TRUE(wait_until([&] { return fs::exists(repo.path() / ".plans" / "features" / "FEAT-0001-old.md"); }));
  p.settle();
  EXPECT_FALSE(fs::exists(repo.path() / "plans"));
  EXPECT_EQ(read_file(repo.path() / ".plans" / "features" / "FEAT-0001-old.md"),
            "---\nid: FEAT-0001\ntype: feature\ntitle: Old\nstatus: proposed\n---\n\n# Old\n");
  EXPECT_EQ(status_text(p), "Moved plans/ to .plans/. Commit the rename when you're ready.");
}

TEST_F(Commands, MovePlansRefusesWhenTheTargetExistsOrThereIsNoSource) {
  make_legacy_plans(repo.path());
  fs::create_directories(repo.path() / ".plans");
  Program p(with_repo());
  ASSERT_NE(p.main_window(), nullptr);
  command(p, 1502);
  HWND box = wait_dialog(p);
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box_text(box), "\u201c.plans\u201d already exists. Move the items across by hand.");
  press(p, box, IDOK);
  EXPECT_TRUE(fs::exists(repo.path() / "plans" / "features" / "FEAT-0001-old.md"));
  fs::remove_all(repo.path() / "plans");
  command(p, 1502);
  box = wait_dialog(p);
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box_text(box), "There is no \u201cplans\u201d tavrel folder to move.");
  press(p, box, IDOK);
}

TEST_F(Commands, OpenSpecWithoutAnyAsksToSetUp) {
  write_file(repo.path() / "notes.txt", "x");
  Program p(with_repo());
  ASSERT_NE(p.main_window(), nullptr);
  command(p, 1407);
  HWND box = wait_dialog(p);
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box_text(box), "This repo has no spec.md yet. Run Set Up to create it?");
  press(p, box, IDCANCEL);
  EXPECT_FALSE(fs::exists(repo.path() / "spec.md"));
  command(p, 1407);
  box = wait_dialog(p);
  ASSERT_NE(box, nullptr);
  press(p, box, IDOK);
  EXPECT_TRUE(fs::exists(repo.path() / "spec.md"));
  EXPECT_TRUE(fs::exists(repo.path() / ".plans" / "bugs" / ".tavrel.toml"));
}

// ---------------------------------------------------------------- the open document

TEST_F(Commands, StatusAndPriorityFromTheMenusActOnTheOpenDocumentAndKeepItsEdits) {
  make_fixture_repo(repo.path());
  const std::string rel = ".plans/features/FEAT-0020-gamma.md";
  const fs::path file = repo.path() / ".plans" / "features" / "FEAT-0020-gamma.md";
  const std::string before =
      "---\nid: FEAT-0020\ntype: feature\ntitle: Gamma\nstatus: proposed\npriority: low\nupdated: 2025-01-01\n"
      "---\n\n# Gamma\n";
  write_file(file, before);
  Program p(with_repo());
  ASSERT_NE(p.main_window(), nullptr);
  open_document(p, rel);
  ASSERT_EQ(editor_text(p), before);
  // Typed, then at once (before the autosave) Item › Status › in-progress, a feature's third.
  type_at(p, static_cast<long>(before.find("# Gamma") + 7), L" one");
  command(p, 1452);
  const std::string with_status =
      "---\nid: FEAT-0020\ntype: feature\ntitle: Gamma\nstatus: in-progress\npriority: low\nupdated: 2026-01-15\n"
      "---\n\n# Gamma one\n";
  EXPECT_EQ(read_file(file), with_status);
  EXPECT_EQ(editor_text(p), with_status);
  EXPECT_EQ(::SendMessageW(control(p, STATUS_COMBO), CB_GETCURSEL, 0, 0), 2);

  // The same for Item › Priority › critical.
  type_at(p, static_cast<long>(with_status.find("# Gamma one") + 11), L" two");
  command(p, 1483);
  const std::string with_priority =
      "---\nid: FEAT-0020\ntype: feature\ntitle: Gamma\nstatus: in-progress\npriority: critical\n"
      "updated: 2026-01-15\n---\n\n# Gamma one two\n";
  EXPECT_EQ(read_file(file), with_priority);
  EXPECT_EQ(editor_text(p), with_priority);
  EXPECT_EQ(::SendMessageW(control(p, PRIORITY_COMBO), CB_GETCURSEL, 0, 0), 3);
  // The item list shows the new values of the open document's item.
  const auto rows = ui_driver::list_rows(p, control(p, ITEM_LIST), 4);
  const auto row = std::find_if(rows.begin(), rows.end(), [](const auto& r) { return r[0] == L"FEAT-0020"; });
  ASSERT_NE(row, rows.end());
  EXPECT_EQ((*row)[2], L"in-progress");
  EXPECT_EQ((*row)[3], L"critical");

  // A status index beyond a feature's six words does nothing.
  command(p, 1458);
  EXPECT_EQ(read_file(file), with_priority);
}

// A document whose file became a folder can't be saved. Each step that would close every
// document asks first, naming it and the error; No leaves everything as it was, and Yes
// goes on without failing to save it a second time.
TEST_F(Commands, StepsThatCloseEveryDocumentAskBeforeLosingEditsThatCouldntBeSaved) {
  make_legacy_plans(repo.path());
  write_file(repo.path() / "plans" / "features" / "FEAT-0001-again.md",
             "---\nid: FEAT-0001\ntype: feature\ntitle: Again\nstatus: proposed\ncreated: 2026-01-02\n---\n\n"
             "# Again\n");
  const std::string rel = "plans/features/FEAT-0002-blocked.md";
  const fs::path blocked = repo.path() / "plans" / "features" / "FEAT-0002-blocked.md";
  write_file(blocked, "---\nid: FEAT-0002\ntype: feature\ntitle: Blocked\nstatus: proposed\n---\n\n# Blocked\n");
  ScratchDir other{"scrivana-cmd-other"};
  make_fixture_repo(other.path());
  write_file(config.path() / "windows-app.json",
             "{\n  \"favorites\": [],\n  \"recents\": [\n    \"" +
                 std::regex_replace(narrow(other.path().wstring()), std::regex(R"(\\)"), R"(\\)") + "\"\n  ]\n}");
  Program p(with_repo());
  ASSERT_NE(p.main_window(), nullptr);
  const std::wstring own_title = text_of(p.main_window());
  open_document(p, rel);
  type_at(p, 0, L"x");
  fs::remove(blocked);
  fs::create_directory(blocked);

  const std::string question_start = "\u201c" + rel + "\u201d couldn't be saved: ";
  // The save's own warning, then the question; gives the question's text.
  const auto failed_save_then_question = [&]() -> std::string {
    HWND warning = wait_dialog(p);
    if (warning == nullptr) return "(no warning)";
    EXPECT_TRUE(box_text(warning).starts_with("Couldn't save " + rel + ": ")) << box_text(warning);
    answer(warning, IDOK);
    HWND question = wait_dialog(p);
    if (question == nullptr) return "(no question)";
    const std::string text = box_text(question);
    EXPECT_TRUE(text.starts_with(question_start)) << text;
    return text;
  };

  struct Step {
    int command;
    const char* action;
  };
  for (const Step& step : {Step{1409, "Give the new ids anyway"}, Step{1502, "Move the folder anyway"},
                           Step{1101, "Open the other repository anyway"}}) {
    SCOPED_TRACE(step.command);
    ::PostMessageW(p.main_window(), WM_COMMAND, MAKEWPARAM(step.command, 0), 0);
    if (step.command == 1409) {
      HWND confirm = wait_dialog(p);
      ASSERT_NE(confirm, nullptr);
      EXPECT_TRUE(box_text(confirm).starts_with("These ids are used more than once:")) << box_text(confirm);
      answer(confirm, IDOK);
    }
    const std::string text = failed_save_then_question();
    EXPECT_TRUE(text.ends_with("\n\n" + std::string(step.action) + " and lose its unsaved edits?")) << text;
    HWND question = find_top_level(p, DIALOG);
    ASSERT_NE(question, nullptr);
    answer(question, IDNO);
    p.settle();
    // Nothing changed: the document is open with its edit, the ids and folders are as they were.
    EXPECT_EQ(find_top_level(p, DIALOG), nullptr);
    EXPECT_EQ(document_tabs(p), 1);
    EXPECT_TRUE(editor_text(p).starts_with("x---\n")) << editor_text(p);
    EXPECT_TRUE(
        read_file(repo.path() / "plans" / "features" / "FEAT-0001-again.md").starts_with("---\nid: FEAT-0001\n"));
    EXPECT_TRUE(fs::is_directory(repo.path() / "plans" / "features"));
    EXPECT_FALSE(fs::exists(repo.path() / ".plans"));
    EXPECT_EQ(text_of(p.main_window()), own_title);
  }

  // Yes: the other repository opens, and no second failed save stops it.
  ::PostMessageW(p.main_window(), WM_COMMAND, MAKEWPARAM(1101, 0), 0);
  (void)failed_save_then_question();
  HWND question = find_top_level(p, DIALOG);
  ASSERT_NE(question, nullptr);
  answer(question, IDYES);
  EXPECT_TRUE(wait_until([&] {
    return text_of(p.main_window()) == other.path().filename().wstring() + L" \u2014 Scrivana";
  })) << narrow(text_of(p.main_window()));
  EXPECT_EQ(find_top_level(p, DIALOG), nullptr);
  EXPECT_EQ(document_tabs(p), 0);
  for (HWND left; (left = find_top_level(p, DIALOG)) != nullptr;) answer(left, IDOK);
  fs::remove(blocked);
}

// ---------------------------------------------------------------- sources and the watcher

TEST_F(Commands, ACommandFromAButtonOutsideTheToolbarIsIgnored) {
  make_fixture_repo(repo.path());
  Program p(with_repo());
  ASSERT_NE(p.main_window(), nullptr);
  // New Bug "from" the banner's dismiss button: not a menu, not the toolbar.
  ::PostMessageW(p.main_window(), WM_COMMAND, MAKEWPARAM(1402, BN_CLICKED), reinterpret_cast<LPARAM>(control(p, 106)));
  p.settle();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(find_top_level(p, DIALOG), nullptr);
  // From the toolbar it counts.
  ::PostMessageW(p.main_window(), WM_COMMAND, MAKEWPARAM(1402, BN_CLICKED), reinterpret_cast<LPARAM>(control(p, 101)));
  HWND prompt = wait_dialog(p);
  ASSERT_NE(prompt, nullptr);
  EXPECT_EQ(text_of(prompt), L"New Bug");
  press(p, prompt, IDCANCEL);
}

// The new file goes into a Tavrel folder one level down: Wine 8's server may leave a
// folder two or more levels down unwatched when an earlier process's watch used its inode
// number (see core/src/os/notify_windows.cpp), which sequential test runs hit.
TEST_F(Commands, AFileAddedByAnotherProcessShowsInTheList) {
  make_fixture_repo(repo.path());
  write_file(repo.path() / "tasks" / ".tavrel.toml", "# Tavrel folder\nkind = \"tasks\"\nformat = 6\n");
  Program p(with_repo());
  ASSERT_NE(p.main_window(), nullptr);
  ASSERT_EQ(list_rows(p), 1);
  write_file(repo.path() / "tasks" / "TASK-0001-outside.md",
             "---\nid: TASK-0001\ntype: task\ntitle: Outside\nstatus: todo\n---\n\n# Outside\n");
  EXPECT_TRUE(wait_until([&] { return list_rows(p) == 2; }, std::chrono::seconds(10)));
  command(p, 1007);
  EXPECT_EQ(list_rows(p), 2) << "after Refresh";
}

// A refill after a change on disk shows the changed file's new status, and one the
// program wrote itself shows at once.
TEST_F(Commands, AStatusChangedOnDiskOrByTheProgramShowsInTheList) {
  make_fixture_repo(repo.path());
  write_file(repo.path() / "tasks" / ".tavrel.toml", "# Tavrel folder\nkind = \"tasks\"\nformat = 6\n");
  const fs::path task = repo.path() / "tasks" / "TASK-0001-outside.md";
  write_file(task, "---\nid: TASK-0001\ntype: task\ntitle: Outside\nstatus: todo\n---\n\n# Outside\n");
  Program p(with_repo());
  ASSERT_NE(p.main_window(), nullptr);
  const auto status_of = [&](const wchar_t* id) {
    for (const auto& r : ui_driver::list_rows(p, control(p, ITEM_LIST), 3)) {
      if (r[0] == id) return r[2];
    }
    return std::wstring(L"(no row)");
  };
  ASSERT_EQ(status_of(L"TASK-0001"), L"todo");
  write_file(task, "---\nid: TASK-0001\ntype: task\ntitle: Outside\nstatus: in-progress\n---\n\n# Outside\n");
  EXPECT_TRUE(wait_until([&] { return status_of(L"TASK-0001") == L"in-progress"; }, std::chrono::seconds(10)));
  // Another filter refills the list from what it kept: still the new status.
  command(p, 1308);  // Open
  EXPECT_EQ(status_of(L"TASK-0001"), L"in-progress");
  command(p, 1307);  // All

  // The program's own save of an open document: its new status shows in the same refill.
  const std::string rel = ".plans/features/FEAT-0001-first.md";
  open_document(p, rel);
  const std::string text = editor_text(p);
  const long at = static_cast<long>(text.find("proposed"));
  ASSERT_GT(at, 0);
  HWND editor = control(p, EDITOR);
  ::SendMessageW(editor, EM_SETSEL, static_cast<WPARAM>(at), static_cast<LPARAM>(at + 8));
  for (wchar_t c : std::wstring(L"planned")) ::PostMessageW(editor, WM_CHAR, c, 1);
  command(p, 1002);  // Save
  EXPECT_NE(read_file(repo.path() / ".plans" / "features" / "FEAT-0001-first.md").find("\nstatus: planned\n"),
            std::string::npos);
  EXPECT_EQ(status_of(L"FEAT-0001"), L"planned");
}

// The toolbar's state from outside (Wine keeps menus inside their process, so the menu
// bar's enabling can't be read from here; its rules are tested natively).
bool button_enabled(const Program& p, int id) {
  return (::SendMessageW(find_by_id(p.main_window(), 101), TB_GETSTATE, id, 0) & TBSTATE_ENABLED) != 0;
}
bool button_checked(const Program& p, int id) {
  return (::SendMessageW(find_by_id(p.main_window(), 101), TB_GETSTATE, id, 0) & TBSTATE_CHECKED) != 0;
}

TEST_F(Commands, ToolbarFollowsTheRepositoryTheFilterAndTheView) {
  {
    Program p(launch({}));
    ASSERT_NE(p.main_window(), nullptr);
    EXPECT_FALSE(button_enabled(p, 1400));
    EXPECT_FALSE(button_enabled(p, 1306));
    command(p, 1401);  // no repository: New Feature says so
    HWND box = wait_dialog(p);
    ASSERT_NE(box, nullptr);
    press(p, box, IDOK);
  }
  make_fixture_repo(repo.path());
  Program p(with_repo());
  ASSERT_NE(p.main_window(), nullptr);
  EXPECT_TRUE(button_enabled(p, 1400));
  EXPECT_TRUE(button_enabled(p, 1406));
  EXPECT_FALSE(button_checked(p, 1306));
  command(p, 1306);  // Hide Done
  EXPECT_TRUE(button_checked(p, 1306));
  command(p, 1306);
  EXPECT_FALSE(button_checked(p, 1306));
  EXPECT_TRUE(button_checked(p, 1301));
  command(p, 1305);  // Ctrl+Shift+/ : Split
  EXPECT_TRUE(button_checked(p, 1302));
  EXPECT_FALSE(button_checked(p, 1301));
  command(p, 1305);  // again: back to Source
  EXPECT_TRUE(button_checked(p, 1301));
  command(p, 1304);  // Ctrl+/ : Preview
  EXPECT_TRUE(button_checked(p, 1303));
}

TEST_F(Commands, FolderPickerCancelChangesNothingAndAChosenFolderOpens) {
  make_fixture_repo(repo.path());
  Program p(with_repo());
  ASSERT_NE(p.main_window(), nullptr);
  const std::wstring title = text_of(p.main_window());
  ::PostMessageW(p.main_window(), WM_COMMAND, MAKEWPARAM(1001, 1), 0);  // Ctrl+O
  HWND picker = nullptr;
  ASSERT_TRUE(wait_until(
      [&] {
        picker = find_top_level(p, DIALOG);
        return picker != nullptr && text_of(picker) == L"Open a repository";
      },
      std::chrono::seconds(15)))
      << (picker ? narrow(text_of(picker)) : std::string("no dialog"));
  maybe_screenshot("folder-picker");
  ::PostMessageW(picker, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
  ASSERT_TRUE(wait_until([&] { return find_top_level(p, DIALOG) == nullptr; }, std::chrono::seconds(10)));
  p.settle();
  EXPECT_EQ(text_of(p.main_window()), title);

  // A folder typed into the picker and chosen opens as the repository.
  ScratchDir other{"scrivana-cmd-picked"};
  make_fixture_repo(other.path());
  ::PostMessageW(p.main_window(), WM_COMMAND, MAKEWPARAM(1001, 0), 0);
  ASSERT_TRUE(wait_until(
      [&] {
        picker = find_top_level(p, DIALOG);
        return picker != nullptr && text_of(picker) == L"Open a repository";
      },
      std::chrono::seconds(15)));
  HWND name = nullptr;
  ::EnumChildWindows(
      picker,
      [](HWND w, LPARAM found) {
        if (_wcsicmp(class_of(w).c_str(), L"Edit") == 0) {
          *reinterpret_cast<HWND*>(found) = w;
          return FALSE;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&name));
  ASSERT_NE(name, nullptr);
  ::SendMessageW(name, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(other.path().wstring().c_str()));
  ::PostMessageW(picker, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
  EXPECT_TRUE(
      wait_until([&] { return text_of(p.main_window()) == other.path().filename().wstring() + L" \u2014 Scrivana"; },
                 std::chrono::seconds(15)))
      << narrow(text_of(p.main_window()));
  if (HWND left = find_top_level(p, DIALOG)) ::PostMessageW(left, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
}

TEST_F(Commands, NewDropDownRunsTheChosenEntry) {
  make_fixture_repo(repo.path());
  Program p(with_repo());
  ASSERT_NE(p.main_window(), nullptr);
  bring_to_front(p.main_window());
  // The toolbar's TBN_DROPDOWN for its New button, posted so the menu's loop doesn't hold us.
  RemoteBuffer note(p.process(), sizeof(NMTOOLBARW));
  NMTOOLBARW drop{};
  drop.hdr.hwndFrom = control(p, 101);
  drop.hdr.idFrom = 101;
  drop.hdr.code = TBN_DROPDOWN;
  drop.iItem = 1400;
  ASSERT_TRUE(note.write(&drop, sizeof(drop)));
  ::PostMessageW(p.main_window(), WM_NOTIFY, 101, reinterpret_cast<LPARAM>(note.address()));
  ASSERT_TRUE(wait_until([&] { return find_top_level(p, L"#32768") != nullptr; }, std::chrono::seconds(10)));
  press_keys({VK_DOWN});
  press_keys({VK_DOWN});  // New Bug
  press_keys({VK_RETURN});
  HWND prompt = nullptr;
  ASSERT_TRUE(wait_until(
      [&] {
        prompt = find_top_level(p, DIALOG);
        return prompt != nullptr;
      },
      std::chrono::seconds(10)));
  EXPECT_EQ(text_of(prompt), L"New Bug");
  press(p, prompt, IDCANCEL);
}

}  // namespace
