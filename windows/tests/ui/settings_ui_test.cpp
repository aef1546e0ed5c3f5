// The Settings sheet of the real scrivana.exe, driven from outside with the mock AI
// service: its pages and controls, the model list the job fills, OK writing config.toml
// and windows-app.json (read back from disk), Cancel writing nothing, the key's Save,
// Test and Remove against the prefix's Credential Manager, a model-list job that answers
// after the sheet has gone, and the pages kept on screen for the screenshots.
#include <windows.h>

#include <commctrl.h>
#include <prsht.h>
#include <wincred.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

#include "core/tests/support/loopback_server.h"
#include "credentials.h"
#include "driver.h"

namespace {

using namespace ui_driver;

const char* const MOCK_SCRIPT = R"({"models":{"data":[
  {"id":"anthropic/claude-sonnet-4","name":"Anthropic: Claude Sonnet 4","pricing":{"prompt":"0.000003","completion":"0.000015"}},
  {"id":"openai/gpt-sol","name":"OpenAI: GPT Sol","pricing":{"prompt":"0.00000125","completion":"0.00001"}},
  {"id":"meta/llama-4","name":"Meta: Llama 4","pricing":{"prompt":"0.0000002","completion":"0.0000006"}}]},
  "key":{"label":"mock key","limit_remaining":7.5,"usage":1.25}})";

const wchar_t* const ROW_SONNET =
    L"Anthropic: Claude Sonnet 4 \u2014 anthropic/claude-sonnet-4 \u2014 $3.00 / $15.00 per M tokens";
const wchar_t* const ROW_SOL = L"OpenAI: GPT Sol \u2014 openai/gpt-sol \u2014 $1.25 / $10.00 per M tokens";
const wchar_t* const ROW_LLAMA = L"Meta: Llama 4 \u2014 meta/llama-4 \u2014 $0.20 / $0.60 per M tokens";
const wchar_t* const NO_KEY_LINE = L"No key yet. Get one at openrouter.ai/settings/keys and paste it below.";
const wchar_t* const DEFAULT_INSTRUCTION = L"Expand this spec. Ask any questions in an interactive manner to clarify.";
const wchar_t* const AUTO_RULE_DEFAULT =
    L"Auto picks between the newest Claude Sonnet model and the newest OpenAI GPT Sol model on OpenRouter. It uses the "
    L"one with the lower blended price per token, (3 \u00D7 prompt price + 1 \u00D7 completion price) / 4, and Claude "
    L"when they cost the same. The choice is checked when a conversation starts, at most once every 24 hours. Pick a "
    L"model in Settings \u203A AI to use a larger one, such as Claude Opus.";

int width(const RECT& r) {
  return r.right - r.left;
}
int height(const RECT& r) {
  return r.bottom - r.top;
}
LONG_PTR style_of(HWND w) {
  return ::GetWindowLongPtrW(w, GWL_STYLE);
}
LRESULT send(HWND w, UINT message, WPARAM wparam = 0, LPARAM lparam = 0) {
  DWORD_PTR result = 0;
  ::SendMessageTimeoutW(w, message, wparam, lparam, SMTO_NORMAL, 10000, &result);
  return static_cast<LRESULT>(result);
}
std::string narrow(const std::wstring& text) {
  const int n =
      ::WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
  if (n > 0)
    ::WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
  return out;
}
bool is_checked(HWND w) {
  return send(w, BM_GETCHECK) == BST_CHECKED;
}

// The program's visible top-level dialog with this caption, or null.
struct FindDialog {
  DWORD pid;
  const wchar_t* caption;
  HWND found;
};
BOOL CALLBACK find_dialog(HWND window, LPARAM lparam) {
  auto* f = reinterpret_cast<FindDialog*>(lparam);
  DWORD pid = 0;
  ::GetWindowThreadProcessId(window, &pid);
  if (pid == f->pid && class_of(window) == L"#32770" && ::IsWindowVisible(window) && text_of(window) == f->caption) {
    f->found = window;
    return FALSE;
  }
  return TRUE;
}
HWND find_dialog_titled(const Program& p, const wchar_t* caption) {
  FindDialog f{p.pid(), caption, nullptr};
  ::EnumWindows(find_dialog, reinterpret_cast<LPARAM>(&f));
  return f.found;
}

// The sheet with its pages, found once it is on screen.
struct Sheet {
  HWND window = nullptr;
  HWND ai = nullptr;  // the AI page (the parent of the key edit)

  [[nodiscard]] HWND at(int id) const { return find_by_id(ai, id); }
  [[nodiscard]] HWND general() const {
    HWND box = find_by_id(window, 200);
    return box != nullptr ? ::GetParent(box) : nullptr;
  }
};

Sheet wait_for_sheet(const Program& p) {
  Sheet s;
  wait_until([&] { return (s.window = find_dialog_titled(p, L"Settings")) != nullptr; }, std::chrono::seconds(15));
  if (s.window == nullptr) return s;
  wait_until([&] {
    HWND edit = find_by_id(s.window, 101);
    s.ai = edit != nullptr ? ::GetParent(edit) : nullptr;
    return s.ai != nullptr;
  });
  return s;
}

// File › Settings… through the menu command, posted: the sheet is modal.
Sheet open_settings(const Program& p) {
  ::PostMessageW(p.main_window(), WM_COMMAND, 1004, 0);
  return wait_for_sheet(p);
}

bool sheet_closed(const Program& p) {
  return wait_until([&] { return find_dialog_titled(p, L"Settings") == nullptr; }, std::chrono::seconds(15));
}

void press(HWND button) {
  ::PostMessageW(button, BM_CLICK, 0, 0);
}
void ok(const Sheet& s) {
  press(find_by_id(s.window, IDOK));
}
void cancel(const Sheet& s) {
  press(find_by_id(s.window, IDCANCEL));
}

bool wait_text(HWND w, const std::wstring& text, std::chrono::milliseconds timeout = std::chrono::seconds(15)) {
  return wait_until([&] { return text_of(w) == text; }, timeout);
}

// A list box row through LB_GETTEXT, which the system carries across processes.
std::wstring row_text(HWND list, int row) {
  const LRESULT length = send(list, LB_GETTEXTLEN, row);
  if (length < 0) return L"<none>";
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  DWORD_PTR copied = 0;
  ::SendMessageTimeoutW(list, LB_GETTEXT, row, reinterpret_cast<LPARAM>(text.data()), SMTO_NORMAL, 5000, &copied);
  text.resize(copied);
  return text;
}

// A real click in the middle of a list box row.
void click_row(HWND list, int row) {
  const RECT r = rect_of(list);
  const int item = static_cast<int>(send(list, LB_GETITEMHEIGHT, 0));
  const int top = static_cast<int>(send(list, LB_GETTOPINDEX));
  const POINT at{r.left + width(r) / 2, r.top + 2 + (row - top) * item + item / 2};
  drag(at, at);
}

void set_text(HWND w, const std::wstring& text) {
  DWORD_PTR result = 0;
  ::SendMessageTimeoutW(w, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()), SMTO_NORMAL, 5000, &result);
}

struct SettingsFixture : ::testing::Test {
  ScratchDir config{"scrivana-ui-settings"};
  ScratchDir scripts{"scrivana-ui-mock"};

  Launch launch(const char* script = MOCK_SCRIPT, bool ui_test = true) const {
    Launch l;
    if (ui_test) l.args = {L"--ui-test"};
    l.config_dir = config.path();
    if (script != nullptr) {
      write_file(scripts.path() / "mock.json", script);
      l.env.emplace_back(L"SCRIVANA_AI_MOCK", (scripts.path() / "mock.json").wstring());
    }
    return l;
  }
  std::filesystem::path config_toml() const { return config.path() / "config.toml"; }
  std::filesystem::path prefs_file() const { return config.path() / "windows-app.json"; }
};

// ---------------------------------------------------------------- the AI page as it opens

struct Expected {
  int id;
  const wchar_t* cls;
  const wchar_t* text;  // null: not checked here
  LONG_PTR style;       // besides WS_CHILD and WS_VISIBLE
};

TEST_F(SettingsFixture, TheAiPageOpensWithEveryControlAndTheListFromTheJob) {
  Program p(launch());
  ASSERT_NE(p.main_window(), nullptr);
  bring_to_front(p.main_window());
  press_keys({VK_CONTROL, VK_OEM_COMMA});  // Ctrl+, is Settings…
  const Sheet s = wait_for_sheet(p);
  ASSERT_NE(s.window, nullptr) << "no Settings sheet";
  ASSERT_NE(s.ai, nullptr);

  // OK and Cancel only: no Apply, no Help; two tabs, AI first.
  EXPECT_TRUE(visible(find_by_id(s.window, IDOK)));
  EXPECT_TRUE(visible(find_by_id(s.window, IDCANCEL)));
  EXPECT_FALSE(visible(find_by_id(s.window, 0x3021)));  // the sheet's Apply Now
  EXPECT_FALSE(visible(find_by_id(s.window, IDHELP)));
  HWND tabs = find_by_id(s.window, 0x3020);
  ASSERT_NE(tabs, nullptr);
  EXPECT_EQ(class_of(tabs), L"SysTabControl32");
  EXPECT_EQ(send(tabs, TCM_GETITEMCOUNT), 2);
  EXPECT_EQ(send(tabs, TCM_GETCURSEL), 0);
  EXPECT_EQ(find_by_id(s.window, 200), nullptr) << "the General page is made when its tab is first chosen";

  ASSERT_TRUE(wait_text(s.at(115), L"3 models on OpenRouter.")) << narrow(text_of(s.at(115)));

  const Expected controls[] = {
      {114, L"Static", L"OpenRouter API key", 0},
      {100, L"Static", NO_KEY_LINE, 0},
      {101, L"Edit", L"", WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL | ES_PASSWORD},
      {102, L"Button", L"Save", WS_TABSTOP},
      {104, L"Button", L"Test", WS_TABSTOP},
      {103, L"Button", L"Remove", WS_TABSTOP},
      {105, L"Static", L"", 0},
      {106, L"Button", L"Auto (recommended): the cheaper of the newest Claude Sonnet and GPT Sol",
       WS_GROUP | WS_TABSTOP | BS_AUTORADIOBUTTON},
      {107, L"Button", L"Use this model:", WS_TABSTOP | BS_AUTORADIOBUTTON},
      {108, L"Edit", L"", WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL},
      {115, L"Static", L"3 models on OpenRouter.", 0},
      {109, L"ListBox", nullptr, WS_VSCROLL | WS_BORDER | WS_TABSTOP | LBS_NOTIFY | LBS_NOINTEGRALHEIGHT},
      {117, L"Static", L"Model id:", 0},
      {116, L"Edit", L"", WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL | WS_DISABLED},
      {110, L"Button", L"Web access: let the assistant search the web (OpenRouter web plugin)",
       WS_TABSTOP | BS_AUTOCHECKBOX},
      {111, L"Edit", L"3", WS_BORDER | WS_TABSTOP},
      {112, L"Edit", L"1", WS_BORDER | WS_TABSTOP},
      {113, L"Static", AUTO_RULE_DEFAULT, 0},
      {118, L"Static", L"Expand Spec instruction", 0},
      {119, L"Edit", DEFAULT_INSTRUCTION,
       WS_VSCROLL | WS_BORDER | WS_TABSTOP | ES_MULTILINE | ES_AUTOVSCROLL | ES_WANTRETURN},
      {120, L"Static", L"Sent when you click Expand Spec. The file name and the editing rules are added automatically.",
       0},
      {121, L"Button", L"Reset to Default", WS_TABSTOP},
  };
  for (const Expected& c : controls) {
    SCOPED_TRACE(c.id);
    HWND w = s.at(c.id);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(::GetParent(w), s.ai);
    EXPECT_EQ(_wcsicmp(class_of(w).c_str(), c.cls), 0) << narrow(class_of(w));
    if (c.text != nullptr && c.id != 101) {
      EXPECT_EQ(text_of(w), c.text);
    }
    // Bits the controls manage themselves: Wine's edits draw WS_BORDER themselves and drop the
    // bit, scroll bars show only when needed, and a radio button's tab stop follows its check.
    LONG_PTR own = 0;
    if (c.id == 109 || c.id == 119) own |= WS_VSCROLL;
    if (_wcsicmp(c.cls, L"Edit") == 0) own |= WS_BORDER;
    if (c.id == 106 || c.id == 107) own |= WS_TABSTOP;
    const LONG_PTR want = (c.style | WS_CHILD | WS_VISIBLE) & ~own;
    EXPECT_EQ(style_of(w) & want, want);
  }
  // The blend-weights label carries no id of another control.
  HWND blend = nullptr;
  for (HWND w = ::GetWindow(s.ai, GW_CHILD); w != nullptr; w = ::GetWindow(w, GW_HWNDNEXT)) {
    if (text_of(w) == L"Blend weights (input : output) for the auto price comparison:") blend = w;
  }
  ASSERT_NE(blend, nullptr);
  EXPECT_LT(::GetDlgCtrlID(blend), 100);

  // Initial state: Auto, web access on, the list without a selection.
  EXPECT_TRUE(is_checked(s.at(106)));
  EXPECT_FALSE(is_checked(s.at(107)));
  EXPECT_TRUE(is_checked(s.at(110)));
  HWND list = s.at(109);
  ASSERT_EQ(send(list, LB_GETCOUNT), 3);
  EXPECT_EQ(row_text(list, 0), ROW_SONNET);
  EXPECT_EQ(row_text(list, 1), ROW_SOL);
  EXPECT_EQ(row_text(list, 2), ROW_LLAMA);
  EXPECT_EQ(send(list, LB_GETCURSEL), LB_ERR);
  EXPECT_FALSE(::IsWindowEnabled(s.at(116)));

  // Rectangles at 96 dpi: X = 12, CW = W - 24, R = X + CW; rows y1..y15 from 10.
  RECT client{};
  ::GetClientRect(s.ai, &client);
  const int W = client.right;
  const int X = 12, CW = W - 24, R = X + CW;
  const int y3 = 52, y4 = 82, y5 = 124, y6 = 148, y8 = 196, y9 = 300, y11 = 358, y14 = 462, y15 = 554;
  struct Box {
    int id, x, y, w, h;
  } boxes[] = {
      {114, X, 10, CW, 18},
      {100, X, 30, CW, 18},
      {101, X, y3, CW - 250, 24},
      {102, R - 244, y3 - 1, 76, 26},
      {104, R - 244 + 82, y3 - 1, 76, 26},
      {103, R - 244 + 164, y3 - 1, 76, 26},
      {105, X, y4, CW, 36},
      {106, X, y5, CW, 22},
      {107, X, y6, 130, 22},
      {108, X + 136, y6, CW - 136, 24},
      {115, X, 176, CW, 18},
      {109, X, y8, CW, 100},
      {117, X, y9 + 3, 70, 20},
      {116, X + 74, y9, CW - 74, 24},
      {110, X, 330, CW, 22},
      {111, R - 140, y11, 60, 24},
      {112, R - 70, y11, 60, 24},
      {113, X, 388, CW, 48},
      {118, X, 442, CW, 18},
      {119, X, y14, CW, 88},
      {120, X, y15, CW - 140, 34},
      {121, R - 130, y15, 130, 26},
  };
  for (const Box& b : boxes) {
    SCOPED_TRACE(b.id);
    const RECT r = rect_in_parent(s.at(b.id));
    EXPECT_EQ(r.left, b.x);
    EXPECT_EQ(r.top, b.y);
    EXPECT_EQ(width(r), b.w);
    EXPECT_EQ(height(r), b.h);
  }
  // Nothing is cut off: every control lies inside the page, and the page inside the sheet.
  for (HWND w = ::GetWindow(s.ai, GW_CHILD); w != nullptr; w = ::GetWindow(w, GW_HWNDNEXT)) {
    const RECT r = rect_in_parent(w);
    EXPECT_TRUE(r.left >= 0 && r.top >= 0 && r.right <= client.right && r.bottom <= client.bottom)
        << ::GetDlgCtrlID(w) << " at " << r.left << "," << r.top << "," << r.right << "," << r.bottom << " in "
        << client.right << "x" << client.bottom;
  }
  RECT sheet_client{};
  ::GetClientRect(s.window, &sheet_client);
  const RECT page_rect = rect_in_parent(s.ai);
  EXPECT_LE(page_rect.right, sheet_client.right);
  EXPECT_LE(page_rect.bottom, rect_in_parent(find_by_id(s.window, IDOK)).top);
  const RECT blend_rect = rect_in_parent(blend);
  EXPECT_EQ(blend_rect.left, X);
  EXPECT_EQ(blend_rect.top, y11 + 3);
  EXPECT_EQ(width(blend_rect), CW - 150);

  // Cancel writes nothing.
  cancel(s);
  ASSERT_TRUE(sheet_closed(p));
  p.settle();
  EXPECT_FALSE(std::filesystem::exists(config_toml()));
  EXPECT_EQ(p.close(), DWORD{0});
}

// ---------------------------------------------------------------- OK and Cancel

TEST_F(SettingsFixture, OkWritesThePickedModelTheWeightsAndWebAccess) {
  Program p(launch());
  ASSERT_NE(p.main_window(), nullptr);
  {
    const Sheet s = open_settings(p);
    ASSERT_NE(s.ai, nullptr);
    ASSERT_TRUE(wait_text(s.at(115), L"3 models on OpenRouter."));
    // A search in capitals finds the row by its name and id.
    set_text(s.at(108), L"GPT");
    ASSERT_TRUE(wait_until([&] { return send(s.at(109), LB_GETCOUNT) == 1; }));
    EXPECT_EQ(row_text(s.at(109), 0), ROW_SOL);
    bring_to_front(s.window);
    click_row(s.at(109), 0);
    ASSERT_TRUE(wait_until([&] { return is_checked(s.at(107)); })) << "a row chooses Use this model:";
    EXPECT_FALSE(is_checked(s.at(106)));
    EXPECT_EQ(send(s.at(109), LB_GETCURSEL), 0);
    set_text(s.at(111), L" 2.5 ");
    set_text(s.at(112), L"inf");  // refused: only finite weights
    press(s.at(110));             // web access off
    ASSERT_TRUE(wait_until([&] { return !is_checked(s.at(110)); }));
    set_text(s.at(119), L"  Grow it.\r\nMind the tests.\r\n");
    ok(s);
    ASSERT_TRUE(sheet_closed(p));
  }
  p.settle();
  EXPECT_EQ(read_file(config_toml()),
            "blend_input_weight = 2.5\n"
            "blend_output_weight = 1.0\n"
            "expand_instruction = \"Grow it.\\nMind the tests.\"\n"
            "model = \"openai/gpt-sol\"\n"
            "web_access = false\n");

  // Opened again: the stored model's row is selected, the weights read back plainly.
  const Sheet s = open_settings(p);
  ASSERT_NE(s.ai, nullptr);
  ASSERT_TRUE(wait_text(s.at(115), L"3 models on OpenRouter."));
  EXPECT_TRUE(is_checked(s.at(107)));
  EXPECT_FALSE(is_checked(s.at(106)));
  EXPECT_EQ(send(s.at(109), LB_GETCURSEL), 1);
  EXPECT_EQ(text_of(s.at(111)), L"2.5");
  EXPECT_EQ(text_of(s.at(112)), L"1");
  EXPECT_FALSE(is_checked(s.at(110)));
  EXPECT_EQ(text_of(s.at(116)), L"openai/gpt-sol");
  EXPECT_EQ(text_of(s.at(119)), L"Grow it.\r\nMind the tests.");
  EXPECT_NE(text_of(s.at(113)).find(L"(2.5 \u00D7 prompt price + 1 \u00D7 completion price) / 3.5"),
            std::wstring::npos);
  // Auto clears the row; Reset to Default puts the default instruction back.
  press(s.at(106));
  ASSERT_TRUE(wait_until([&] { return send(s.at(109), LB_GETCURSEL) == LB_ERR; }));
  press(s.at(121));
  ASSERT_TRUE(wait_text(s.at(119), DEFAULT_INSTRUCTION));
  set_text(s.at(111), L"0");
  set_text(s.at(112), L"0");
  ok(s);
  ASSERT_TRUE(sheet_closed(p));
  p.settle();
  EXPECT_EQ(read_file(config_toml()),
            "blend_input_weight = 3.0\n"
            "blend_output_weight = 1.0\n"
            "expand_instruction = \"Expand this spec. Ask any questions in an interactive manner to clarify.\"\n"
            "model = \"auto\"\n"
            "web_access = false\n");
  EXPECT_EQ(p.close(), DWORD{0});
}

TEST_F(SettingsFixture, CancelWritesNothing) {
  const std::string stored = "# mine\nmodel = \"meta/llama-4\"\nweb_access = true\nextra = 1\n";
  write_file(config_toml(), stored);
  Program p(launch(MOCK_SCRIPT, false));
  ASSERT_NE(p.main_window(), nullptr);
  p.settle();
  const std::string prefs_before = read_file(prefs_file());
  const Sheet s = open_settings(p);
  ASSERT_NE(s.ai, nullptr);
  ASSERT_TRUE(wait_text(s.at(115), L"3 models on OpenRouter."));
  EXPECT_EQ(send(s.at(109), LB_GETCURSEL), 2) << "the stored model's row";
  EXPECT_EQ(send(s.at(109), LB_GETTOPINDEX), 0);
  click_row(s.at(109), 0);
  set_text(s.at(111), L"9");
  ::PostMessageW(s.window, PSM_SETCURSEL, 1, 0);
  ASSERT_TRUE(wait_until([&] { return s.general() != nullptr; }));
  ::SendMessageTimeoutW(find_by_id(s.general(), 201), CB_SETCURSEL, 2, 0, SMTO_NORMAL, 5000, nullptr);
  cancel(s);
  ASSERT_TRUE(sheet_closed(p));
  p.settle();
  EXPECT_EQ(read_file(config_toml()), stored);
  EXPECT_EQ(read_file(prefs_file()), prefs_before);
  EXPECT_EQ(p.close(), DWORD{0});
}

TEST_F(SettingsFixture, AFailedListLetsAModelIdBeTyped) {
  Program p(launch(R"({"key":{"label":"k"}})"));
  ASSERT_NE(p.main_window(), nullptr);
  for (const auto& [typed, stored] : {std::pair<std::wstring, std::string>{L"no-slash", "auto"},
                                      {L"  vendor/typed-model \t", "vendor/typed-model"}}) {
    const Sheet s = open_settings(p);
    ASSERT_NE(s.ai, nullptr);
    ASSERT_TRUE(wait_text(s.at(115),
                          L"Couldn't load OpenRouter's model list: The mock script has no model list. Type a model id "
                          L"below instead."));
    EXPECT_TRUE(::IsWindowEnabled(s.at(116)));
    EXPECT_EQ(send(s.at(109), LB_GETCOUNT), 0);
    press(s.at(107));
    ASSERT_TRUE(wait_until([&] { return is_checked(s.at(107)); }));
    set_text(s.at(116), typed);
    ok(s);
    ASSERT_TRUE(sheet_closed(p));
    p.settle();
    EXPECT_NE(read_file(config_toml()).find("model = \"" + stored + "\"\n"), std::string::npos)
        << read_file(config_toml());
  }
  EXPECT_EQ(p.close(), DWORD{0});
}

// ---------------------------------------------------------------- the General page

TEST_F(SettingsFixture, TheGeneralPageStoresTheViewAndTheReopenSwitch) {
  Program p(launch(MOCK_SCRIPT, false));
  ASSERT_NE(p.main_window(), nullptr);
  const Sheet s = open_settings(p);
  ASSERT_NE(s.ai, nullptr);
  ::PostMessageW(s.window, PSM_SETCURSEL, 1, 0);
  ASSERT_TRUE(wait_until([&] { return s.general() != nullptr; }));
  HWND general = s.general();
  const Expected controls[] = {
      {200, L"Button", L"Reopen the last repository at startup", WS_TABSTOP | BS_AUTOCHECKBOX},
      {114, L"Static", L"Default view:", 0},
      {201, L"ComboBox", L"Source", WS_TABSTOP | CBS_DROPDOWNLIST},
      {115, L"Static",
       L"Light and dark mode follow Windows (Settings \u203A Personalization \u203A Colors).\r\nSettings are stored in "
       L"%APPDATA%\\Halvexa\\Scrivana\\config; the API key in Windows Credential Manager.",
       0},
  };
  for (const Expected& c : controls) {
    SCOPED_TRACE(c.id);
    HWND w = find_by_id(general, c.id);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(_wcsicmp(class_of(w).c_str(), c.cls), 0);
    EXPECT_EQ(text_of(w), c.text);
    EXPECT_EQ(style_of(w) & (c.style | WS_CHILD | WS_VISIBLE), c.style | WS_CHILD | WS_VISIBLE);
  }
  RECT client{};
  ::GetClientRect(general, &client);
  const RECT box = rect_in_parent(find_by_id(general, 200));
  EXPECT_EQ(box.left, 12);
  EXPECT_EQ(box.top, 12);
  EXPECT_EQ(width(box), client.right - 24);
  const RECT combo = rect_in_parent(find_by_id(general, 201));
  EXPECT_EQ(combo.left, 116);
  EXPECT_EQ(combo.top, 44);
  EXPECT_EQ(width(combo), 140);
  const RECT note = rect_in_parent(find_by_id(general, 115));
  EXPECT_EQ(note.top, 84);
  EXPECT_EQ(height(note), 60);
  HWND view = find_by_id(general, 201);
  EXPECT_EQ(send(view, CB_GETCOUNT), 3);
  EXPECT_EQ(send(view, CB_GETCURSEL), 0);
  EXPECT_TRUE(is_checked(find_by_id(general, 200)));  // reopen_last_repo's default
  send(view, CB_SETCURSEL, 2);
  press(find_by_id(general, 200));
  ASSERT_TRUE(wait_until([&] { return !is_checked(find_by_id(general, 200)); }));
  ok(s);
  ASSERT_TRUE(sheet_closed(p));
  p.settle();
  const std::string prefs = read_file(prefs_file());
  EXPECT_NE(prefs.find("\"view\": \"preview\""), std::string::npos) << prefs;
  EXPECT_NE(prefs.find("\"reopen_last_repo\": false"), std::string::npos) << prefs;
  // OK also wrote the AI page's settings.
  EXPECT_TRUE(std::filesystem::exists(config_toml()));

  // The view in use stays until the next start; opened again, the combo box shows Preview.
  const Sheet again = open_settings(p);
  ASSERT_NE(again.window, nullptr);
  ::PostMessageW(again.window, PSM_SETCURSEL, 1, 0);
  ASSERT_TRUE(wait_until([&] { return again.general() != nullptr; }));
  EXPECT_EQ(send(find_by_id(again.general(), 201), CB_GETCURSEL), 2);
  cancel(again);
  ASSERT_TRUE(sheet_closed(p));
  EXPECT_EQ(p.close(), DWORD{0});
}

TEST_F(SettingsFixture, AStoredViewOfAnotherSpellingShowsSourceAndOkStoresSource) {
  write_file(prefs_file(), "{\n  \"view\": \"Preview\"\n}");
  Program p(launch(MOCK_SCRIPT, false));
  ASSERT_NE(p.main_window(), nullptr);
  const Sheet s = open_settings(p);
  ASSERT_NE(s.window, nullptr);
  ::PostMessageW(s.window, PSM_SETCURSEL, 1, 0);
  ASSERT_TRUE(wait_until([&] { return s.general() != nullptr; }));
  EXPECT_EQ(send(find_by_id(s.general(), 201), CB_GETCURSEL), 0);
  ok(s);
  ASSERT_TRUE(sheet_closed(p));
  p.settle();
  EXPECT_NE(read_file(prefs_file()).find("\"view\": \"source\""), std::string::npos) << read_file(prefs_file());
  EXPECT_EQ(p.close(), DWORD{0});
}

TEST_F(SettingsFixture, InUiTestModeOkWritesNoWindowPreferences) {
  Program p(launch());
  ASSERT_NE(p.main_window(), nullptr);
  const Sheet s = open_settings(p);
  ASSERT_NE(s.window, nullptr);
  ::PostMessageW(s.window, PSM_SETCURSEL, 1, 0);
  ASSERT_TRUE(wait_until([&] { return s.general() != nullptr; }));
  send(find_by_id(s.general(), 201), CB_SETCURSEL, 1);
  ok(s);
  ASSERT_TRUE(sheet_closed(p));
  p.settle();
  EXPECT_FALSE(std::filesystem::exists(prefs_file()));
  EXPECT_TRUE(std::filesystem::exists(config_toml()));
  EXPECT_EQ(p.close(), DWORD{0});
}

// ---------------------------------------------------------------- the key

// No window of the sheet shows the key whole.
void expect_key_nowhere(const Sheet& s, const std::wstring& key) {
  for (HWND w = ::GetWindow(s.ai, GW_CHILD); w != nullptr; w = ::GetWindow(w, GW_HWNDNEXT)) {
    if (::GetDlgCtrlID(w) == 101) continue;  // the password box itself
    EXPECT_EQ(text_of(w).find(key), std::wstring::npos) << ::GetDlgCtrlID(w);
  }
}

TEST_F(SettingsFixture, SaveTestAndRemoveTheKeyInCredentialManager) {
  CredentialBackup backup;
  const std::wstring key = L"sk-or-v1-uitest-0123456789-Wq7Z";
  Launch l = launch();
  l.env.emplace_back(L"SCRIVANA_KEYRING", L"");  // the store on
  Program p(l);
  ASSERT_NE(p.main_window(), nullptr);
  const Sheet s = open_settings(p);
  ASSERT_NE(s.ai, nullptr);
  EXPECT_EQ(text_of(s.at(100)), NO_KEY_LINE);

  // Save with nothing typed keeps everything as it is.
  set_text(s.at(101), L"   ");
  press(s.at(102));
  ASSERT_TRUE(wait_text(s.at(105), L"Paste an OpenRouter API key first."));
  EXPECT_EQ(stored_key(), std::nullopt);

  // Save: stored, the box emptied, only the last four characters shown.
  set_text(s.at(101), L"  " + key + L"  ");
  EXPECT_EQ(send(s.at(101), EM_GETPASSWORDCHAR) != 0, true);
  press(s.at(102));
  ASSERT_TRUE(wait_text(s.at(105), L"Saved."));
  EXPECT_EQ(stored_key(), key);
  EXPECT_EQ(send(s.at(101), EM_LINELENGTH, 0), 0) << "the key box is emptied";
  EXPECT_EQ(text_of(s.at(100)), L"Stored in Windows Credential Manager \u00B7 ends in \u2022\u2022\u2022\u2022Wq7Z");
  expect_key_nowhere(s, key);

  // Test with the box empty checks the stored key (the mock answers for it).
  press(s.at(104));
  ASSERT_TRUE(wait_text(s.at(105), L"\u2713 Key works: mock key \u00B7 $7.50 credit left \u00B7 $1.25 used"));
  expect_key_nowhere(s, key);

  // Remove asks first; Cancel leaves the key and both lines.
  const std::wstring status_before = text_of(s.at(100));
  const std::wstring result_before = text_of(s.at(105));
  for (const int answer : {IDCANCEL, IDOK}) {
    press(s.at(103));
    HWND box = nullptr;
    ASSERT_TRUE(wait_until([&] { return (box = find_dialog_titled(p, L"Scrivana")) != nullptr; }));
    bool asked = false;
    for (HWND w = ::GetWindow(box, GW_CHILD); w != nullptr; w = ::GetWindow(w, GW_HWNDNEXT)) {
      asked = asked || text_of(w) == L"Remove the OpenRouter API key from Windows Credential Manager?";
    }
    EXPECT_TRUE(asked) << "the question is shown";
    if (answer == IDCANCEL) {
      EXPECT_EQ(::GetWindowLongPtrW(find_by_id(box, IDCANCEL), GWL_STYLE) & BS_DEFPUSHBUTTON, BS_DEFPUSHBUTTON)
          << "Cancel is the default";
    }
    press(find_by_id(box, answer));
    ASSERT_TRUE(wait_until([&] { return find_dialog_titled(p, L"Scrivana") == nullptr; }));
    p.settle();
    if (answer == IDCANCEL) {
      EXPECT_EQ(stored_key(), key);
      EXPECT_EQ(text_of(s.at(100)), status_before);
      EXPECT_EQ(text_of(s.at(105)), result_before);
    }
  }
  ASSERT_TRUE(wait_text(s.at(105), L"Removed."));
  EXPECT_EQ(stored_key(), std::nullopt);
  EXPECT_EQ(text_of(s.at(100)), NO_KEY_LINE);
  cancel(s);
  ASSERT_TRUE(sheet_closed(p));
  EXPECT_EQ(p.close(), DWORD{0});
}

TEST_F(SettingsFixture, TestWithNoKeyAnywhereSaysWhereToGetOne) {
  testing_support::LoopbackServer service;
  Launch l = launch(nullptr);
  const std::string url = service.base_url();
  l.env.emplace_back(L"SCRIVANA_OPENROUTER_URL", std::wstring(url.begin(), url.end()));
  Program p(l);
  ASSERT_NE(p.main_window(), nullptr);
  const Sheet s = open_settings(p);
  ASSERT_NE(s.ai, nullptr);
  press(s.at(104));
  ASSERT_TRUE(wait_text(s.at(105),
                        L"\u2717 The assistant needs an OpenRouter API key. Create one at "
                        L"https://openrouter.ai/settings/keys and paste it in Settings \u203A AI. Everything except "
                        L"the AI works without a key."));
  cancel(s);
  ASSERT_TRUE(sheet_closed(p));
  EXPECT_EQ(p.close(), DWORD{0});
}

// Test pressed twice starts two checks; the page waits for neither, and the last answer stays.
TEST_F(SettingsFixture, TwoTestsAtOnceBothAnswerWithoutTheKey) {
  testing_support::LoopbackServer service;
  service.reply("/key", {200, R"({"data":{"label":"ci","usage":0.5,"limit_remaining":2}})"});
  service.hold_head("/key");
  Launch l = launch(nullptr);
  const std::string url = service.base_url();
  l.env.emplace_back(L"SCRIVANA_OPENROUTER_URL", std::wstring(url.begin(), url.end()));
  Program p(l);
  ASSERT_NE(p.main_window(), nullptr);
  const Sheet s = open_settings(p);
  ASSERT_NE(s.ai, nullptr);
  const std::wstring key = L"sk-or-v1-typed-twice-7Hn3";
  set_text(s.at(101), key);
  press(s.at(104));
  press(s.at(104));
  ASSERT_TRUE(wait_until(
      [&] {
        std::size_t checks = 0;
        for (const auto& r : service.requests()) checks += r.path == "/key" ? 1 : 0;
        return checks == 2;
      },
      std::chrono::seconds(15)));
  EXPECT_EQ(text_of(s.at(105)), L"Testing\u2026");
  // The sheet still answers while both wait.
  EXPECT_EQ(send(s.at(109), LB_GETCOUNT), 0);
  service.open_gate();
  ASSERT_TRUE(wait_text(s.at(105), L"\u2713 Key works: ci \u00B7 $2.00 credit left \u00B7 $0.50 used"));
  for (const auto& r : service.requests()) {
    if (r.path == "/key") {
      EXPECT_EQ(r.header("Authorization"), "Bearer sk-or-v1-typed-twice-7Hn3");
    }
  }
  expect_key_nowhere(s, key);
  cancel(s);
  ASSERT_TRUE(sheet_closed(p));
  EXPECT_EQ(p.close(), DWORD{0});
}

// ---------------------------------------------------------------- a job that outlives the sheet

TEST_F(SettingsFixture, AModelListThatArrivesAfterTheSheetClosedIsDropped) {
  testing_support::LoopbackServer service;
  service.reply("/models", {200, R"({"data":[{"id":"late/model","name":"Late"}]})"});
  service.hold_head("/models");
  Launch l = launch(nullptr);
  const std::string url = service.base_url();
  l.env.emplace_back(L"SCRIVANA_OPENROUTER_URL", std::wstring(url.begin(), url.end()));
  Program p(l);
  ASSERT_NE(p.main_window(), nullptr);
  {
    const Sheet s = open_settings(p);
    ASSERT_NE(s.ai, nullptr);
    EXPECT_EQ(text_of(s.at(115)), L"Loading OpenRouter's model list\u2026");
    ASSERT_TRUE(wait_until([&] { return !service.requests().empty(); }, std::chrono::seconds(15)));
    cancel(s);
    ASSERT_TRUE(sheet_closed(p));
  }
  service.open_gate();
  // The job writes the cache, then posts to the page that is gone and frees its answer.
  ASSERT_TRUE(
      wait_until([&] { return std::filesystem::exists(config.path() / "models.json"); }, std::chrono::seconds(15)));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  p.settle();
  EXPECT_EQ(::WaitForSingleObject(p.process(), 0), WAIT_TIMEOUT) << "the program is still running";
  // The next sheet reads the fresh cache.
  const Sheet s = open_settings(p);
  ASSERT_NE(s.ai, nullptr);
  ASSERT_TRUE(wait_text(s.at(115), L"1 models on OpenRouter."));
  EXPECT_EQ(row_text(s.at(109), 0), L"Late \u2014 late/model \u2014 $0.00 / $0.00 per M tokens");
  cancel(s);
  ASSERT_TRUE(sheet_closed(p));
  EXPECT_EQ(p.close(), DWORD{0});
}

// Before the list has arrived: Auto stores "auto"; Use this model: keeps the model, since
// the list is empty and the model id box is still disabled.
TEST_F(SettingsFixture, OkBeforeTheListArrives) {
  testing_support::LoopbackServer service;
  service.hold_head("/models");
  const std::string url = service.base_url();
  for (const bool choose_auto : {false, true}) {
    SCOPED_TRACE(choose_auto ? "Auto" : "Use this model:");
    write_file(config_toml(), "model = \"meta/llama-4\"\n");
    Launch l = launch(nullptr);
    l.env.emplace_back(L"SCRIVANA_OPENROUTER_URL", std::wstring(url.begin(), url.end()));
    Program p(l);
    ASSERT_NE(p.main_window(), nullptr);
    const Sheet s = open_settings(p);
    ASSERT_NE(s.ai, nullptr);
    EXPECT_EQ(text_of(s.at(115)), L"Loading OpenRouter's model list\u2026");
    EXPECT_TRUE(is_checked(s.at(107)));
    EXPECT_EQ(text_of(s.at(116)), L"meta/llama-4");
    EXPECT_FALSE(::IsWindowEnabled(s.at(116)));
    if (choose_auto) {
      press(s.at(106));
      ASSERT_TRUE(wait_until([&] { return is_checked(s.at(106)); }));
    }
    ok(s);
    ASSERT_TRUE(sheet_closed(p));
    p.settle();
    EXPECT_NE(read_file(config_toml()).find(choose_auto ? "model = \"auto\"\n" : "model = \"meta/llama-4\"\n"),
              std::string::npos)
        << read_file(config_toml());
    EXPECT_EQ(p.close(), DWORD{0});
  }
  service.open_gate();
}

// With the store switched off the key can't be saved; a key from the environment is shown
// by its last four characters only.
TEST_F(SettingsFixture, WithTheStoreOffSaveSaysSoAndTheEnvironmentKeyShowsItsEnd) {
  Launch l = launch();
  l.env.emplace_back(L"OPENROUTER_API_KEY", L"sk-or-v1-from-the-environment-4k2P");
  Program p(l);
  ASSERT_NE(p.main_window(), nullptr);
  const Sheet s = open_settings(p);
  ASSERT_NE(s.ai, nullptr);
  EXPECT_EQ(text_of(s.at(100)),
            L"Read from the OPENROUTER_API_KEY environment variable \u00B7 ends in \u2022\u2022\u2022\u20224k2P");
  set_text(s.at(101), L"sk-or-v1-typed-0000");
  press(s.at(102));
  ASSERT_TRUE(
      wait_text(s.at(105), L"No secret store is available. Set the OPENROUTER_API_KEY environment variable instead."));
  EXPECT_NE(send(s.at(101), EM_LINELENGTH, 0), 0) << "a key that wasn't saved stays in the box";
  expect_key_nowhere(s, L"sk-or-v1-from-the-environment-4k2P");
  cancel(s);
  ASSERT_TRUE(sheet_closed(p));
  EXPECT_EQ(p.close(), DWORD{0});
}

// ---------------------------------------------------------------- screenshots

// Both pages on screen while scripts/test-windows-gui.sh takes the pictures.
void show_pages_for_screenshots(const std::string& suffix, bool dark) {
  if (!std::getenv("SCRIVANA_SHOT_DIR"))
    GTEST_SKIP() << "SCRIVANA_SHOT_DIR is not set; the test script takes the screenshots";
  std::optional<ScopedUserDword> mode;
  if (dark) mode.emplace(L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize", L"AppsUseLightTheme", 0);
  ScratchDir config{"scrivana-ui-settings"};
  ScratchDir scripts{"scrivana-ui-mock"};
  Launch l;
  l.args = {L"--ui-test"};
  l.config_dir = config.path();
  write_file(scripts.path() / "mock.json", MOCK_SCRIPT);
  l.env.emplace_back(L"SCRIVANA_AI_MOCK", (scripts.path() / "mock.json").wstring());
  Program p(l);
  ASSERT_NE(p.main_window(), nullptr);
  const Sheet s = open_settings(p);
  ASSERT_NE(s.ai, nullptr);
  ASSERT_TRUE(wait_text(s.at(115), L"3 models on OpenRouter."));
  press(s.at(107));
  click_row(s.at(109), 1);
  bring_to_front(s.window);
  EXPECT_TRUE(screenshot("settings-ai-" + suffix));
  ::PostMessageW(s.window, PSM_SETCURSEL, 1, 0);
  ASSERT_TRUE(wait_until([&] { return s.general() != nullptr; }));
  p.settle();
  EXPECT_TRUE(screenshot("settings-general-" + suffix));
  cancel(s);
  ASSERT_TRUE(sheet_closed(p));
}

TEST(Screenshot, SettingsLight) {
  show_pages_for_screenshots("light-96", false);
}
TEST(Screenshot, SettingsDark) {
  show_pages_for_screenshots("dark-96", true);
}
TEST(Dpi144, SettingsLight) {
  show_pages_for_screenshots("light-144", false);
}
TEST(Dpi144, SettingsDark) {
  show_pages_for_screenshots("dark-144", true);
}

// At 144 dpi every size is scaled on its own: 1.5 times, rounded down.
TEST(Dpi144, SettingsControlsScale) {
  ScratchDir config{"scrivana-ui-settings"};
  Launch l;
  l.args = {L"--ui-test"};
  l.config_dir = config.path();
  Program p(l);
  ASSERT_NE(p.main_window(), nullptr);
  const Sheet s = open_settings(p);
  ASSERT_NE(s.ai, nullptr);
  RECT client{};
  ::GetClientRect(s.ai, &client);
  const int CW = client.right - 36;
  const int R = 18 + CW;
  const RECT edit = rect_in_parent(s.at(101));
  EXPECT_EQ(edit.left, 18);
  EXPECT_EQ(edit.top, 15 + 30 + 33);  // y3 = s(10) + s(20) + s(22)
  EXPECT_EQ(width(edit), CW - 375);
  EXPECT_EQ(height(edit), 36);
  const RECT test = rect_in_parent(s.at(104));
  EXPECT_EQ(test.left, R - 366 + 123);
  EXPECT_EQ(test.top, 78 - 1);
  EXPECT_EQ(width(test), 114);
  const RECT reset = rect_in_parent(s.at(121));
  // y15 = 15 + 30 + 33 + 45 + 63 + 36 + 42 + 30 + 156 + 45 + 42 + 45 + 81 + 30 + 138
  EXPECT_EQ(reset.top, 831);
  EXPECT_EQ(reset.left, R - 195);
  cancel(s);
  ASSERT_TRUE(sheet_closed(p));
}

}  // namespace
