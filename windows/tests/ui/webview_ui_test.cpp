// The live preview of the real scrivana.exe, driven from outside with the installed
// browser (SCRIVANA_BROWSER): the rendered page painted into the window, a task box
// ticked from the page, links to an item and to a program, Split view following the
// editor, and the browser's processes gone once the window has closed.
#include <windows.h>

#include <richedit.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "driver.h"

namespace {

using namespace ui_driver;

constexpr ULONG_PTR TEST_OPEN_DOCUMENT = 0x53434f44;  // the documents area's test request
constexpr const wchar_t* BROWSER = L"/usr/lib/chromium/chromium";

bool browser_installed() {
  return ::GetFileAttributesW(L"Z:\\usr\\lib\\chromium\\chromium") != INVALID_FILE_ATTRIBUTES;
}

// The browser processes started for one local data folder, read from /proc (Wine's Z:).
int browser_processes(const std::string& marker) {
  int count = 0;
  WIN32_FIND_DATAW found{};
  HANDLE find = ::FindFirstFileW(L"Z:\\proc\\*", &found);
  if (find == INVALID_HANDLE_VALUE) return -1;
  do {
    const std::wstring name = found.cFileName;
    if (name.empty() || name.find_first_not_of(L"0123456789") != std::wstring::npos) continue;
    std::ifstream in(std::filesystem::path(L"Z:\\proc\\" + name + L"\\cmdline"), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    const std::string line = text.str();
    if (line.find("chromium") != std::string::npos && line.find(marker) != std::string::npos) ++count;
  } while (::FindNextFileW(find, &found));
  ::FindClose(find);
  return count;
}

bool dark(std::uint32_t px) {
  return ((px >> 16) & 0xFF) < 100 && ((px >> 8) & 0xFF) < 100 && (px & 0xFF) < 100;
}
// GitHub's light link colour (#0969DA) and its anti-aliased edges.
bool link_blue(std::uint32_t px) {
  const int r = (px >> 16) & 0xFF;
  const int g = (px >> 8) & 0xFF;
  const int b = px & 0xFF;
  return b > 170 && r < 90 && g > 70 && g < 150;
}

int count_if(const Capture& c, bool (*test)(std::uint32_t)) {
  int n = 0;
  for (auto px : c.pixels) n += test(px) ? 1 : 0;
  return n;
}

// The bounding box of matching pixels within rows [top, bottom).
std::optional<RECT> box_of(const Capture& c, bool (*test)(std::uint32_t), int top = 0, int bottom = -1) {
  if (bottom < 0) bottom = c.height;
  RECT box{c.width, c.height, -1, -1};
  for (int y = top; y < bottom; ++y) {
    for (int x = 0; x < c.width; ++x) {
      if (!test(c.at(x, y))) continue;
      box.left = std::min<LONG>(box.left, x);
      box.top = std::min<LONG>(box.top, y);
      box.right = std::max<LONG>(box.right, x + 1);
      box.bottom = std::max<LONG>(box.bottom, y + 1);
    }
  }
  if (box.right < 0) return std::nullopt;
  return box;
}

// Row bands holding matching pixels, top to bottom (separated by at least 3 empty rows).
std::vector<std::pair<int, int>> bands_of(const Capture& c, bool (*test)(std::uint32_t)) {
  std::vector<std::pair<int, int>> out;
  int gap = 99;
  for (int y = 0; y < c.height; ++y) {
    bool any = false;
    for (int x = 0; x < c.width && !any; ++x) any = test(c.at(x, y));
    if (any) {
      if (gap >= 3) out.push_back({y, y + 1});
      out.back().second = y + 1;
      gap = 0;
    } else {
      ++gap;
    }
  }
  return out;
}

bool not_white(std::uint32_t px) {
  return px != 0xFFFFFF;
}

// A left click posted to a window at a client point.
void click_window(HWND window, POINT p) {
  const LPARAM at = MAKELPARAM(p.x, p.y);
  ::PostMessageW(window, WM_MOUSEMOVE, 0, at);
  ::PostMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON, at);
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  ::PostMessageW(window, WM_LBUTTONUP, 0, at);
}

struct TopLevels {
  std::set<HWND> windows;
};
BOOL CALLBACK collect(HWND window, LPARAM lparam) {
  if (::IsWindowVisible(window)) reinterpret_cast<TopLevels*>(lparam)->windows.insert(window);
  return TRUE;
}
std::set<HWND> visible_top_levels() {
  TopLevels t;
  ::EnumWindows(collect, reinterpret_cast<LPARAM>(&t));
  return t.windows;
}

struct Preview : ::testing::Test {
  ScratchDir config{"scrivana-wv-config"};
  ScratchDir repo{"scrivana-wv-repo"};
  ScratchDir local{"scrivana-wv-local"};
  std::optional<Program> program;

  void SetUp() override {
    if (!browser_installed()) GTEST_SKIP() << "chromium is not installed (Debian package chromium)";
    make_fixture_repo(repo.path());
  }

  // The browser must be gone before its profile folder is removed: under Wine, touching
  // the socket a running browser keeps there can block.
  void TearDown() override {
    program.reset();
    (void)wait_until([&] { return browser_processes(local.path().filename().string()) == 0; },
                     std::chrono::seconds(10));
  }

  Launch launch() const {
    Launch l;
    l.args = {L"--ui-test", L"--repo", repo.path().wstring()};
    l.config_dir = config.path();
    l.env = {{L"SCRIVANA_BROWSER", BROWSER}, {L"LOCALAPPDATA", local.path().wstring()}};
    return l;
  }
  HWND main() const { return program->main_window(); }
  HWND control(int id) const { return find_by_id(main(), id); }
  HWND web_view() const { return ::FindWindowExW(control(130), nullptr, L"ScrivanaWebView", nullptr); }

  void start() {
    program.emplace(launch());
    ASSERT_NE(main(), nullptr);
  }
  void command(int id) const {
    ::PostMessageW(main(), WM_COMMAND, MAKEWPARAM(id, 0), 0);
    program->settle();
  }
  void open(const std::string& rel) const {
    COPYDATASTRUCT data{TEST_OPEN_DOCUMENT, static_cast<DWORD>(rel.size()), const_cast<char*>(rel.data())};
    DWORD_PTR result = 0;
    ::SendMessageTimeoutW(main(), WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data), SMTO_BLOCK, 10000, &result);
    program->settle();
  }
  std::wstring editor_text() const { return text_of(control(141)); }
  // Waits until the preview's window shows and its pixels pass the test.
  bool wait_for_page(const std::function<bool(const Capture&)>& done, std::chrono::milliseconds timeout) const {
    return wait_until(
        [&] {
          HWND w = web_view();
          return w != nullptr && visible(w) && done(capture(w));
        },
        timeout);
  }
};

constexpr const char* ITEM =
    "---\nid: FEAT-0002\ntype: feature\ntitle: Preview me\nstatus: proposed\n---\n\n"
    "- [ ] write the preview\n\n"
    "# Preview heading\n\n"
    "Some text for the page.\n\n"
    "[First feature](FEAT-0001-first.md)\n\n"
    "[Design notes](../../tools/setup.bat)\n";

TEST_F(Preview, ShowsTheRenderedDocumentAndActsOnClicks) {
  write_file(repo.path() / ".plans" / "features" / "FEAT-0002-preview.md", ITEM);
  const std::filesystem::path marker = repo.path() / "ran.txt";
  write_file(repo.path() / "tools" / "setup.bat", "@echo off\r\necho ran > \"" + marker.string() + "\"\r\n");
  start();
  command(1302);  // Split
  open(".plans/features/FEAT-0002-preview.md");
  ASSERT_NE(editor_text().find(L"Preview heading"), std::wstring::npos);

  // The page is drawn into our child window: text and the two links show.
  const bool shown =
      wait_for_page([](const Capture& c) { return count_if(c, dark) > 200 && count_if(c, link_blue) > 20; },
                    std::chrono::seconds(30));
  (void)screenshot("preview-split");
  ASSERT_TRUE(shown) << "the preview never showed the rendered document";
  EXPECT_EQ(class_of(::GetParent(web_view())), L"ScrivanaPanel");
  const RECT area = rect_of(web_view());
  const RECT editor = rect_of(control(141));
  EXPECT_GE(area.left, editor.right - 1);  // Split: the preview to the right of the editor

  const Capture page = capture(web_view());
  // The task's row is the first whose leftmost mark (its box) stands well before its text.
  std::optional<POINT> task_box;
  for (const auto& [top, bottom] : bands_of(page, dark)) {
    const auto text = box_of(page, dark, top, bottom);
    const auto marks = box_of(page, not_white, top - 3, bottom + 3);
    if (text && marks && marks->left < text->left - 8) {
      task_box = POINT{marks->left + 6, (top + bottom) / 2};
      break;
    }
  }
  ASSERT_TRUE(task_box) << "no task box on the page";
  click_window(web_view(), *task_box);
  ASSERT_TRUE(wait_until([&] { return editor_text().find(L"- [x] write the preview") != std::wstring::npos; },
                         std::chrono::seconds(5)))
      << "the task box click did not tick the task in the editor";

  // The link to a program only reveals it: nothing runs.
  const Capture links = capture(web_view());
  const auto link_rows = bands_of(links, link_blue);
  ASSERT_EQ(link_rows.size(), 2u) << "the two links aren't on the page";
  const auto blue = box_of(links, link_blue, link_rows[0].first, link_rows[0].second);
  const auto program_link = box_of(links, link_blue, link_rows[1].first, link_rows[1].second);
  ASSERT_TRUE(blue && program_link);
  const auto before = visible_top_levels();
  click_window(web_view(),
               {(program_link->left + program_link->right) / 2, (program_link->top + program_link->bottom) / 2});
  // Explorer opens with the file selected (a new top-level window of another process).
  // The virtual desktop's own process (its taskbar's tooltips come and go) is not it, and
  // closing one of its windows could take the desktop down for the tests that follow.
  DWORD desktop_pid = 0;
  ::GetWindowThreadProcessId(::GetDesktopWindow(), &desktop_pid);
  const auto revealing = [&] {
    std::vector<HWND> found;
    for (HWND w : visible_top_levels()) {
      DWORD pid = 0;
      ::GetWindowThreadProcessId(w, &pid);
      if (!before.contains(w) && pid != program->pid() && pid != desktop_pid && ::GetWindowTextLengthW(w) > 0) {
        found.push_back(w);
      }
    }
    return found;
  };
  EXPECT_TRUE(wait_until([&] { return !revealing().empty(); }, std::chrono::seconds(10)))
      << "no Explorer window came for the revealed file";
  std::this_thread::sleep_for(std::chrono::seconds(1));
  EXPECT_FALSE(std::filesystem::exists(marker)) << "the batch file ran";
  for (HWND w : revealing()) ::PostMessageW(w, WM_CLOSE, 0, 0);

  // The link to another item opens it as a document.
  click_window(web_view(), {(blue->left + blue->right) / 2, (blue->top + blue->bottom) / 2});
  EXPECT_TRUE(
      wait_until([&] { return editor_text().find(L"# First feature") != std::wstring::npos; }, std::chrono::seconds(5)))
      << "the link didn't open the other item";
}

TEST_F(Preview, SplitViewFollowsTheEditorsScroll) {
  std::string long_text = "# Top of the document\n\n";
  for (int i = 1; i <= 150; ++i)
    long_text += "## Section " + std::to_string(i) + "\n\nParagraph " + std::to_string(i) + ".\n\n";
  write_file(repo.path() / "spec.md", long_text);
  start();
  command(1302);
  open("spec.md");
  const bool shown = wait_for_page([](const Capture& c) { return count_if(c, dark) > 200; }, std::chrono::seconds(30));
  (void)screenshot("preview-long");
  ASSERT_TRUE(shown);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const Capture top = capture(web_view());
  HWND editor = control(141);
  for (int i = 0; i < 6; ++i) {
    DWORD_PTR ignored = 0;
    ASSERT_NE(::SendMessageTimeoutW(editor, WM_VSCROLL, SB_PAGEDOWN, 0, SMTO_NORMAL, 5000, &ignored), 0);
  }
  program->settle();
  DWORD_PTR first_line = 0;
  ASSERT_NE(::SendMessageTimeoutW(editor, EM_GETFIRSTVISIBLELINE, 0, 0, SMTO_NORMAL, 5000, &first_line), 0);
  ASSERT_GT(first_line, 20u);
  EXPECT_TRUE(wait_for_page([&](const Capture& c) { return c.pixels != top.pixels; }, std::chrono::seconds(5)))
      << "the preview didn't follow the editor";
}

TEST_F(Preview, TheBrowserEndsWithTheWindow) {
  start();
  const std::string marker = local.path().filename().string();
  ASSERT_TRUE(wait_until([&] { return browser_processes(marker) > 0; }, std::chrono::seconds(20)));
  ASSERT_TRUE(wait_until([&] { return web_view() != nullptr; }, std::chrono::seconds(20)));
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(program->close(), 0u);
  EXPECT_TRUE(wait_until([&] { return browser_processes(marker) == 0; }, std::chrono::seconds(5)));
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
  std::printf("browser gone %lld ms after WM_CLOSE\n", static_cast<long long>(ms));
  program.reset();
}

// A program that dies leaves no browser behind, and the next start with the same data
// folder gets its preview (the profile isn't held by a browser of the earlier run).
TEST_F(Preview, ABrowserOfADeadProgramGoesAndTheNextStartWorks) {
  write_file(repo.path() / "spec.md", "# Spec heading\n\nText.\n");
  const std::string marker = local.path().filename().string();
  start();
  ASSERT_TRUE(wait_until([&] { return web_view() != nullptr; }, std::chrono::seconds(20)));
  ASSERT_GT(browser_processes(marker), 0);
  const auto t0 = std::chrono::steady_clock::now();
  ASSERT_TRUE(::TerminateProcess(program->process(), 9));
  EXPECT_TRUE(wait_until([&] { return browser_processes(marker) == 0; }, std::chrono::seconds(5)));
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
  std::printf("browser gone %lld ms after the program was killed\n", static_cast<long long>(ms));
  program.reset();
  start();
  command(1303);  // Preview
  open("spec.md");
  EXPECT_TRUE(wait_for_page([](const Capture& c) { return count_if(c, dark) > 100; }, std::chrono::seconds(30)))
      << "the second start showed no preview";
}

TEST_F(Preview, WithoutABrowserTheNoticeShows) {
  Launch l = launch();
  l.env = {{L"SCRIVANA_BROWSER", L"none"}, {L"LOCALAPPDATA", local.path().wstring()}};
  program.emplace(l);
  ASSERT_NE(main(), nullptr);
  // The banner's missing-web-view note.
  ASSERT_TRUE(wait_until([&] { return visible(control(103)); }, std::chrono::seconds(5)));
  EXPECT_EQ(text_of(control(105)), L"Get WebView2");
  command(1302);
  open("spec.md");
  EXPECT_TRUE(visible(control(144)));
  EXPECT_EQ(web_view(), nullptr);
  EXPECT_EQ(browser_processes(local.path().filename().string()), 0);
}

}  // namespace
