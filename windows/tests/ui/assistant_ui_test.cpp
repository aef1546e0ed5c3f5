// The assistant panel of the real scrivana.exe against the scripted mock provider: a
// chat streamed into the transcript with its tool lines and cost, Stop, questions
// answered through the radios, an error of each kind with its line and Retry, the
// run gate's refusals, the web toggle as the next request sees it, and New Chat.
#include <windows.h>

#include <commctrl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <wincred.h>

#include "credentials.h"
#include "driver.h"

namespace {

using namespace ui_driver;
using namespace std::chrono_literals;

constexpr int PANEL = 160;
constexpr int MODEL_HEADER = 161;
constexpr int WEB_TOGGLE = 162;
constexpr int COST = 163;
constexpr int NEW_CHAT = 164;
constexpr int TRANSCRIPT = 168;
constexpr int COMPOSER = 169;
constexpr int SEND = 170;
constexpr int STOP = 173;
constexpr int RETRY = 174;
constexpr int ERROR_LINK = 175;
constexpr int KEY_EDIT = 178;
constexpr int SUBMIT = 181;
constexpr int STATUS_MESSAGE = 1102;
constexpr int TREE = 112;
constexpr int EDITOR = 141;
constexpr int SAVE_KEY = 179;
constexpr int CLOSE_TAB = 1003;
constexpr int TOGGLE_CHECKBOX = 1210;
constexpr ULONG_PTR OPEN_DOCUMENT = 0x53434f44;  // the documents area's test request

const char* const MODELS =
    R"({"data":[{"id":"test/model","name":"Test Model","created":1,"context_length":100000,)"
    R"("pricing":{"prompt":"0.000001","completion":"0.000002"},"architecture":{"input_modalities":["text"]}}]})";

struct Assistant : ::testing::Test {
  ScratchDir config{"scrivana-ui-config"};
  ScratchDir repo{"scrivana-ui-repo"};
  ScratchDir scratch{"scrivana-ui-mock"};
  std::optional<Program> program;

  void SetUp() override {
    make_fixture_repo(repo.path());
    write_file(config.path() / "config.toml", "model = \"test/model\"\nweb_access = false\n");
  }
  std::filesystem::path log_file() const { return scratch.path() / "requests.log"; }

  // Starts the program on the repository with the mock script and the panel shown.
  void start(const std::string& responses, int chunk_delay_ms = 0, bool with_mock = true) {
    const auto script = scratch.path() / "mock.json";
    write_file(script, std::string("{\"models\":") + MODELS + ",\"responses\":" + responses +
                           ",\"chunk_delay_ms\":" + std::to_string(chunk_delay_ms) + "}");
    Launch l;
    l.args = {L"--ui-test", L"--repo", repo.path().wstring()};
    l.config_dir = config.path();
    if (with_mock) {
      l.env.emplace_back(L"SCRIVANA_AI_MOCK", script.wstring());
      l.env.emplace_back(L"SCRIVANA_AI_MOCK_LOG", log_file().wstring());
    }
    program.emplace(l);
    ASSERT_NE(program->main_window(), nullptr);
    ::PostMessageW(program->main_window(), WM_COMMAND, 1310, 0);  // the assistant panel
    program->settle();
    ASSERT_TRUE(visible(control(PANEL)));
  }
  [[nodiscard]] HWND control(int id) const { return find_by_id(program->main_window(), id); }
  [[nodiscard]] std::wstring text(int id) const { return text_of(control(id)); }
  [[nodiscard]] std::wstring transcript() const { return text(TRANSCRIPT); }
  void click(int id) const {
    ::SendMessageW(control(id), BM_CLICK, 0, 0);
    program->settle();
  }
  void send(const std::wstring& message) const {
    ::SendMessageW(control(COMPOSER), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(message.c_str()));
    click(SEND);
  }
  // The transcript, once it holds the text (up to 15 s).
  bool transcript_shows(const std::wstring& piece, std::chrono::milliseconds limit = 15s) const {
    return wait_until([&] { return transcript().find(piece) != std::wstring::npos; }, limit);
  }
  bool idle() const {
    return wait_until([&] { return visible(control(SEND)) && !visible(control(STOP)); }, 15s);
  }
  [[nodiscard]] bool checked(int id) const { return ::SendMessageW(control(id), BM_GETCHECK, 0, 0) == BST_CHECKED; }
  // Opens a document by its repository-relative path, as the item list does for a user.
  void open(const std::string& rel) const {
    COPYDATASTRUCT data{OPEN_DOCUMENT, static_cast<DWORD>(rel.size()), const_cast<char*>(rel.data())};
    DWORD_PTR result = 0;
    ::SendMessageTimeoutW(program->main_window(), WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data), SMTO_NORMAL, 10000,
                          &result);
    EXPECT_EQ(result, TRUE) << rel;
    program->settle();
  }
  void command(int id) const {
    ::PostMessageW(program->main_window(), WM_COMMAND, id, 0);
    program->settle();
  }
  // The request bodies the mock received, one per line.
  [[nodiscard]] std::vector<std::string> requests() const {
    std::vector<std::string> lines;
    std::string log = std::filesystem::exists(log_file()) ? read_file(log_file()) : std::string();
    for (std::size_t start = 0; start < log.size();) {
      const std::size_t end = std::min(log.find('\n', start), log.size());
      lines.push_back(log.substr(start, end - start));
      start = end + 1;
    }
    return lines;
  }
  // A real click into a control, which gives it the keyboard focus.
  void click_into(int id) const {
    bring_to_front(program->main_window());
    ui_driver::click(center_of(rect_of(control(id))));
    program->settle();
  }
};

// The address of a SysLink's link, read through the program's memory; none when the
// control has no link at that index.
std::optional<std::wstring> link_url(const Program& program, HWND link, int index) {
  LITEM item{};
  item.mask = LIF_ITEMINDEX | LIF_URL;
  item.iLink = index;
  RemoteBuffer buffer(program.process(), sizeof(item));
  if (!buffer.write(&item, sizeof(item))) return std::nullopt;
  if (::SendMessageW(link, LM_GETITEM, 0, reinterpret_cast<LPARAM>(buffer.address())) == FALSE) return std::nullopt;
  if (!buffer.read(&item, sizeof(item))) return std::nullopt;
  return std::wstring(item.szUrl);
}

// The transcript as WM_GETTEXT gives it: its paragraphs end in "\r\n".
std::wstring para(const std::wstring& text) {
  std::wstring out;
  for (wchar_t c : text) {
    if (c == L'\n') out += L'\r';
    out += c;
  }
  return out;
}

TEST_F(Assistant, ChatStreamsTextShowsToolLinesAndCost) {
  start(R"([{"tool_calls":[{"name":"list_dir","arguments":{"path":".plans"}}],"cost":0.001},)"
        R"({"text":"All done here.","cost":0.0025}])");
  send(L"  Look around  ");
  ASSERT_TRUE(transcript_shows(L"All done here.")) << transcript();
  ASSERT_TRUE(idle());
  const std::wstring t = transcript();
  // The user's trimmed words, the tool line under them, then the reply under its header.
  EXPECT_EQ(t.rfind(para(L"You\nLook around"), 0), 0u) << t;
  const auto tool = t.find(para(L"\n\u2022 Listed .plans"));
  ASSERT_NE(tool, std::wstring::npos) << t;
  EXPECT_NE(t.find(para(L"\n\nAssistant\nAll done here.")), std::wstring::npos) << t;
  EXPECT_LT(tool, t.find(L"Assistant"));
  EXPECT_EQ(text(COST), L"Cost: $0.0035");
  EXPECT_EQ(text(COMPOSER), L"");
  // The resolved model replaces the pending label of the setting.
  EXPECT_FALSE(text(MODEL_HEADER).empty());
  // Both requests reached the mock, the first with the user's words.
  const std::string log = read_file(log_file());
  EXPECT_NE(log.find("Look around"), std::string::npos);
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 2);
}

TEST_F(Assistant, StopMidStreamEndsTheRun) {
  start(R"([{"text":"one two three four five six seven eight nine ten eleven twelve thirteen fourteen"}])", 300);
  send(L"Talk");
  ASSERT_TRUE(transcript_shows(L"Assistant"));
  EXPECT_TRUE(visible(control(STOP)));
  EXPECT_FALSE(visible(control(SEND)));
  click(STOP);
  ASSERT_TRUE(transcript_shows(L"Stopped."));
  ASSERT_TRUE(idle());
  EXPECT_EQ(transcript().find(L"fourteen"), std::wstring::npos) << transcript();
}

TEST_F(Assistant, QuestionsAreAnsweredThroughTheRadiosAndSubmit) {
  start(R"([{"tool_calls":[{"name":"ask_user","arguments":{"questions":[)"
        R"({"question":"Which colour?","options":["Red","Blue"]},)"
        R"({"question":"Which size?","options":["S","M","L"]}]}}]},{"text":"Thanks for answering."}])");
  send(L"Ask me");
  ASSERT_TRUE(wait_until([&] { return visible(control(SUBMIT)); }, 15s));
  EXPECT_TRUE(transcript_shows(L"The assistant has questions. Answer them below."));
  EXPECT_EQ(text(2000), L"Question 1 of 2");
  EXPECT_EQ(text(2015), L"Which colour?");
  EXPECT_EQ(text(2001), L"Red");
  EXPECT_EQ(text(2002), L"Blue");
  EXPECT_EQ(text(2010), L"Other:");
  EXPECT_EQ(text(2020), L"Question 2 of 2");
  EXPECT_EQ(text(2035), L"Which size?");
  EXPECT_EQ(text(2023), L"L");
  EXPECT_EQ(class_of(control(2031)), L"Edit");
  for (int id : {2001, 2002, 2010, 2021, 2022, 2023, 2030}) EXPECT_FALSE(checked(id)) << id;

  // One question unanswered: nothing is sent and the block stays.
  click(2002);
  click(SUBMIT);
  EXPECT_EQ(text(STATUS_MESSAGE), L"Answer each question, or type an answer next to Other.");
  EXPECT_TRUE(visible(control(SUBMIT)));

  const std::wstring other = L"  XL  ";
  ::SendMessageW(control(2031), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(other.c_str()));
  click(SUBMIT);
  ASSERT_TRUE(transcript_shows(para(L"You\nBlue\nXL")));
  ASSERT_TRUE(transcript_shows(L"Thanks for answering."));
  ASSERT_TRUE(idle());
  EXPECT_EQ(control(2000), nullptr);
  EXPECT_FALSE(visible(control(SUBMIT)));
  const std::string log = read_file(log_file());
  EXPECT_NE(log.find(R"([{\"answer\":\"Blue\",\"question\":\"Which colour?\"},)"
                     R"({\"answer\":\"XL\",\"question\":\"Which size?\"}])"),
            std::string::npos)
      << log;
}

// Each kind of failure: its transcript line, the error line's text and whether Retry shows.
TEST_F(Assistant, ErrorsShowTheirLineAndRetryWhereItHelps) {
  struct Case {
    int status;
    const wchar_t* link_text;  // the SysLink's text as the control reads it back
    const wchar_t* url;        // its one link, or none
    bool retry;
  } cases[] = {
      {401, L"Key rejected. <a href=\"settings\">Open Settings</a> to check your OpenRouter key.", L"settings", false},
      {402, L"Out of credit. <a href=\"https://openrouter.ai/settings/credits\">Add credits on OpenRouter</a>.",
       L"https://openrouter.ai/settings/credits", false},
      {429, L"Something went wrong; your conversation is kept. Retry when ready.", nullptr, true},
      {500, L"Something went wrong; your conversation is kept. Retry when ready.", nullptr, true},
  };
  for (const auto& c : cases) {
    program.reset();
    std::filesystem::remove(log_file());
    start("[{\"status\":" + std::to_string(c.status) + "},{\"text\":\"Recovered now.\"}]");
    send(L"Try");
    ASSERT_TRUE(wait_until([&] { return visible(control(ERROR_LINK)); }, 15s)) << c.status;
    ASSERT_TRUE(idle());
    EXPECT_EQ(text(ERROR_LINK), c.link_text) << c.status;
    EXPECT_EQ(visible(control(RETRY)), c.retry) << c.status;
    const auto url = link_url(*program, control(ERROR_LINK), 0);
    if (c.url != nullptr) {
      EXPECT_EQ(url, std::optional<std::wstring>(c.url)) << c.status;
    } else {
      EXPECT_EQ(url, std::nullopt) << c.status;
    }
    EXPECT_NE(transcript().find(L"\u26a0 "), std::wstring::npos) << transcript();
    if (!c.retry) continue;
    click(RETRY);
    ASSERT_TRUE(transcript_shows(L"Recovered now.")) << c.status;
    ASSERT_TRUE(idle());
    EXPECT_FALSE(visible(control(ERROR_LINK)));
    EXPECT_FALSE(visible(control(RETRY)));
    // Retry sent the conversation again: two requests, both with the user's words.
    const std::string log = read_file(log_file());
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 2) << c.status;
  }
}

TEST_F(Assistant, GateRefusesWithoutAKeyAndWhileBusy) {
  start("[]", 0, /*with_mock=*/false);
  EXPECT_TRUE(visible(control(KEY_EDIT)));
  EXPECT_FALSE(visible(control(COMPOSER)));
  EXPECT_FALSE(visible(control(SEND)));
  // Blanks only: nothing at all.
  const std::wstring blanks = L"   ";
  ::SendMessageW(control(COMPOSER), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(blanks.c_str()));
  ::PostMessageW(program->main_window(), WM_COMMAND, SEND, 0);
  program->settle();
  EXPECT_EQ(text(STATUS_MESSAGE), L"Ready");
  const std::wstring words = L"Hello";
  ::SendMessageW(control(COMPOSER), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(words.c_str()));
  ::PostMessageW(program->main_window(), WM_COMMAND, SEND, 0);
  program->settle();
  EXPECT_EQ(text(STATUS_MESSAGE), L"Add your OpenRouter API key in the assistant panel or in Settings first.");
  EXPECT_EQ(text(COMPOSER), L"Hello");
  EXPECT_EQ(transcript(), L"");

  program.reset();
  start(R"([{"text":"a b c d e f g h i j k l m n o p"}])", 300);
  send(L"First");
  ASSERT_TRUE(transcript_shows(L"Assistant"));
  const std::wstring second = L"Second";
  ::SendMessageW(control(COMPOSER), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(second.c_str()));
  ::PostMessageW(program->main_window(), WM_COMMAND, SEND, 0);
  program->settle();
  EXPECT_EQ(text(STATUS_MESSAGE), L"The assistant is still working. Stop it first, or wait for it to finish.");
  EXPECT_EQ(text(COMPOSER), L"Second");
  // Without a document the quick actions refuse with their own words.
  ::PostMessageW(program->main_window(), WM_COMMAND, 165, 0);
  program->settle();
  EXPECT_EQ(text(STATUS_MESSAGE), L"Open an item or a spec to complete it with AI.");
  ::PostMessageW(program->main_window(), WM_COMMAND, 167, 0);
  program->settle();
  EXPECT_EQ(text(STATUS_MESSAGE), L"Select a tavrel folder in the sidebar to check it.");
  click(STOP);
  ASSERT_TRUE(idle());
}

// A run asked for while the panel is hidden shows the panel first.
TEST_F(Assistant, ARunShowsAHiddenPanel) {
  start(R"([{"text":"shown"}])");
  ::PostMessageW(program->main_window(), WM_COMMAND, 1310, 0);  // hide it again
  program->settle();
  ASSERT_FALSE(visible(control(PANEL)));
  const std::wstring words = L"From the menu";
  ::SendMessageW(control(COMPOSER), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(words.c_str()));
  ::PostMessageW(program->main_window(), WM_COMMAND, SEND, 0);
  program->settle();
  EXPECT_TRUE(visible(control(PANEL)));
  ASSERT_TRUE(transcript_shows(L"shown"));
  ASSERT_TRUE(idle());
}

TEST_F(Assistant, WebToggleIsSavedAndSentWithTheNextRequest) {
  start(R"([{"text":"first"},{"text":"second"}])");
  EXPECT_EQ(text(WEB_TOGGLE), L"Web off");
  EXPECT_FALSE(checked(WEB_TOGGLE));
  send(L"Without");
  ASSERT_TRUE(transcript_shows(L"first"));
  ASSERT_TRUE(idle());
  click(WEB_TOGGLE);
  EXPECT_EQ(text(WEB_TOGGLE), L"Web on");
  EXPECT_TRUE(checked(WEB_TOGGLE));
  EXPECT_EQ(text(STATUS_MESSAGE), L"Web access on: requests include OpenRouter's web search.");
  EXPECT_NE(read_file(config.path() / "config.toml").find("web_access = true"), std::string::npos);
  send(L"With");
  ASSERT_TRUE(transcript_shows(L"second"));
  ASSERT_TRUE(idle());
  const std::string log = read_file(log_file());
  const auto line_break = log.find('\n');
  ASSERT_NE(line_break, std::string::npos);
  EXPECT_EQ(log.substr(0, line_break).find("\"plugins\""), std::string::npos);
  EXPECT_NE(log.substr(line_break).find(R"("plugins":[{"id":"web"}])"), std::string::npos) << log;
}

TEST_F(Assistant, NewChatEmptiesTheTranscriptAndTheCost) {
  start(R"([{"text":"answer","cost":0.5}])");
  send(L"Question");
  ASSERT_TRUE(transcript_shows(L"answer"));
  ASSERT_TRUE(idle());
  EXPECT_EQ(text(COST), L"Cost: $0.5000");
  click(NEW_CHAT);
  EXPECT_EQ(transcript(), L"");
  EXPECT_EQ(text(COST), L"Cost: $0.0000");
  EXPECT_TRUE(visible(control(SEND)));
}

// Real keys in the composer: Shift+Return and Alt+Return each start a new line, Return
// sends, and Return while a run is busy does nothing.
TEST_F(Assistant, ReturnSendsAndShiftOrAltReturnStartANewLine) {
  start(R"([{"text":"one two three four five six seven eight nine ten eleven twelve thirteen fourteen fifteen"},)"
        R"({"text":"never"}])",
        400);
  bring_to_front(program->main_window());
  const RECT r = rect_of(control(COMPOSER));
  const POINT middle{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
  drag(middle, middle);  // a click into the composer
  press_keys({'A'});
  press_keys({VK_SHIFT, VK_RETURN});
  press_keys({'B'});
  press_keys({VK_MENU, VK_RETURN});
  press_keys({'C'});
  program->settle();
  EXPECT_EQ(text(COMPOSER), L"a\r\nb\r\nc");
  press_keys({VK_RETURN});
  ASSERT_TRUE(transcript_shows(para(L"You\na\nb\nc")));
  EXPECT_EQ(text(COMPOSER), L"");
  ASSERT_TRUE(transcript_shows(L"Assistant"));
  // Busy: Return is swallowed and the text stays.
  press_keys({'D'});
  press_keys({VK_RETURN});
  program->settle();
  EXPECT_EQ(text(COMPOSER), L"d");
  EXPECT_EQ(text(STATUS_MESSAGE), L"Ready");
  click(STOP);
  ASSERT_TRUE(idle());
  // One request: the busy Return sent nothing.
  const std::string log = read_file(log_file());
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1);
}

// After the Settings dialog saved new settings: the web toggle follows them at once and
// the engine's answer relabels the model header.
TEST_F(Assistant, SettingsChangedRelabelsTheModelAndTheWebToggle) {
  start(R"([{"text":"ok"}])");
  EXPECT_EQ(text(MODEL_HEADER), L"test/model");
  EXPECT_EQ(text(WEB_TOGGLE), L"Web off");
  write_file(config.path() / "config.toml", "model = \"other/model\"\nweb_access = true\n");
  ::PostMessageW(program->main_window(), WM_APP + 3, 0, 0);
  program->settle();
  EXPECT_EQ(text(WEB_TOGGLE), L"Web on");
  EXPECT_TRUE(checked(WEB_TOGGLE));
  EXPECT_TRUE(wait_until([&] { return text(MODEL_HEADER) == L"other/model"; }, 10s)) << text(MODEL_HEADER);
  write_file(config.path() / "config.toml", "model = \"auto\"\nweb_access = true\n");
  ::PostMessageW(program->main_window(), WM_APP + 3, 0, 0);
  EXPECT_TRUE(wait_until([&] { return text(MODEL_HEADER) == L"Auto \u00b7 chosen when you send"; }, 10s))
      << text(MODEL_HEADER);
}

// Opening another repository while a reply streams: the old engine ends with its run,
// none of its events reach the new panel, and the new engine starts afresh.
TEST_F(Assistant, AnotherRepositoryEndsTheRunningEngine) {
  ScratchDir other{"scrivana-ui-repo2"};
  make_fixture_repo(other.path());
  std::string escaped;
  for (char c : other.path().string()) {
    if (c == '\\') escaped += '\\';
    escaped += c;
  }
  write_file(config.path() / "windows-app.json", "{\n  \"recents\": [\"" + escaped + "\"]\n}\n");
  start(R"([{"text":"alpha beta gamma delta epsilon zeta eta theta iota kappa lambda"}])", 250);
  send(L"Long answer");
  ASSERT_TRUE(transcript_shows(L"Assistant"));
  // Recents: this repository first, then the other.
  ::PostMessageW(program->main_window(), WM_COMMAND, 1101, 0);
  ASSERT_TRUE(
      wait_until([&] { return text_of(program->main_window()).find(L"scrivana-ui-repo2") != std::wstring::npos; }, 10s))
      << text_of(program->main_window());
  program->settle();
  EXPECT_EQ(transcript(), L"");
  EXPECT_TRUE(visible(control(SEND)));
  EXPECT_FALSE(visible(control(STOP)));
  EXPECT_EQ(text(COST), L"Cost: $0.0000");
  std::this_thread::sleep_for(1500ms);  // long enough for several more pieces of the old reply
  program->settle();
  EXPECT_EQ(transcript(), L"");
  // The new engine answers from the start of the script.
  send(L"Again");
  ASSERT_TRUE(transcript_shows(L"lambda"));
  ASSERT_TRUE(idle());
  EXPECT_EQ(transcript().find(L"Long answer"), std::wstring::npos);
}

// With a real key and a service that can't be reached: the failure is shown, and neither
// the transcript nor the error line ever holds the key.
TEST_F(Assistant, TheKeyIsNeverShown) {
  const std::wstring secret = L"sk-or-v1-secret-4242";
  Launch l;
  l.args = {L"--ui-test", L"--repo", repo.path().wstring()};
  l.config_dir = config.path();
  l.env.emplace_back(L"OPENROUTER_API_KEY", secret);
  l.env.emplace_back(L"SCRIVANA_OPENROUTER_URL", L"http://127.0.0.1:9");  // nothing listens there
  program.emplace(l);
  ASSERT_NE(program->main_window(), nullptr);
  ::PostMessageW(program->main_window(), WM_COMMAND, 1310, 0);
  program->settle();
  ASSERT_TRUE(visible(control(COMPOSER)));
  send(L"Hello");
  ASSERT_TRUE(wait_until([&] { return visible(control(ERROR_LINK)); }, 30s)) << transcript();
  ASSERT_TRUE(idle());
  EXPECT_NE(transcript().find(L"\u26a0 "), std::wstring::npos) << transcript();
  EXPECT_EQ(transcript().find(L"secret-4242"), std::wstring::npos) << transcript();
  EXPECT_EQ(text(ERROR_LINK).find(L"secret-4242"), std::wstring::npos) << text(ERROR_LINK);
  EXPECT_TRUE(visible(control(RETRY)));
}

// ---------------------------------------------------------------- runs on the open document

const char* const FIRST_ITEM = ".plans/features/FEAT-0001-first.md";

// Complete with AI, Expand Spec and Check Progress each send the open document's path and
// text with their own prompt, and show their own line as the user's.
TEST_F(Assistant, QuickActionsSendTheOpenDocument) {
  write_file(repo.path() / ".plans" / "features" / "FEAT-0002-ready" / "README.md",
             "---\nid: FEAT-0002\ntype: feature\ntitle: Ready feature\nstatus: planned\napproved: yes\n---\n\n"
             "# Ready feature\n\n- [ ] the first box\n");
  start(R"([{"text":"Completed."},{"text":"Expanded."},{"text":"Checked."}])");

  open(FIRST_ITEM);
  click(165);  // Complete with AI, on the item list's panel
  ASSERT_TRUE(transcript_shows(L"Completed.")) << transcript();
  ASSERT_TRUE(idle());
  EXPECT_EQ(transcript().rfind(para(L"You\nComplete with AI"), 0), 0u) << transcript();

  open("spec.md");
  command(1414);  // Item › Expand Spec
  ASSERT_TRUE(transcript_shows(L"Expanded.")) << transcript();
  ASSERT_TRUE(idle());
  EXPECT_NE(
      transcript().find(para(L"\n\nYou\nExpand this spec. Ask any questions in an interactive manner to clarify.")),
      std::wstring::npos)
      << transcript();

  open(".plans/features/FEAT-0002-ready/README.md");
  click(166);  // Check Progress
  ASSERT_TRUE(transcript_shows(L"Checked.")) << transcript();
  ASSERT_TRUE(idle());
  EXPECT_NE(transcript().find(para(L"\n\nYou\nCheck Progress")), std::wstring::npos) << transcript();

  const std::vector<std::string> bodies = requests();
  ASSERT_EQ(bodies.size(), 3u);
  // Complete: the item's path, its text and the prompt for an item.
  EXPECT_NE(bodies[0].find("The current item is `.plans/features/FEAT-0001-first.md`. Its text:"), std::string::npos)
      << bodies[0];
  EXPECT_NE(bodies[0].find("title: First feature"), std::string::npos) << bodies[0];
  EXPECT_NE(bodies[0].find("Complete with AI: make `.plans/features/FEAT-0001-first.md` ready for machine execution."),
            std::string::npos)
      << bodies[0];
  // Expand: the spec with its text, then the instruction and the file's path.
  EXPECT_NE(bodies[1].find("The current spec is `spec.md`. Its text:"), std::string::npos) << bodies[1];
  EXPECT_NE(bodies[1].find("A small repository for the UI tests."), std::string::npos) << bodies[1];
  EXPECT_NE(bodies[1].find("Expand this spec. Ask any questions in an interactive manner to clarify.\\n\\nThe file is "
                           "`spec.md`"),
            std::string::npos)
      << bodies[1];
  // Check Progress: the approved item and its prompt.
  EXPECT_NE(bodies[2].find("The current item is `.plans/features/FEAT-0002-ready/README.md`. Its text:"),
            std::string::npos)
      << bodies[2];
  EXPECT_NE(bodies[2].find("the first box"), std::string::npos) << bodies[2];
  EXPECT_NE(bodies[2].find("Check Progress for `.plans/features/FEAT-0002-ready/README.md`"), std::string::npos)
      << bodies[2];
}

// The quick actions' buttons follow the open document and the run: Complete and Expand
// Spec with any document, Check Progress only with an item, the attach buttons with a
// document even while a run is busy.
TEST_F(Assistant, ActionButtonsFollowTheOpenDocument) {
  start(R"([{"text":"one two three four five six seven eight nine ten eleven twelve"}])", 300);
  struct State {
    bool complete, progress, folder, expand, attach;
  };
  const auto expect_state = [&](const State& want, const char* when) {
    EXPECT_EQ(::IsWindowEnabled(control(165)) != FALSE, want.complete) << when;
    EXPECT_EQ(::IsWindowEnabled(control(166)) != FALSE, want.progress) << when;
    EXPECT_EQ(::IsWindowEnabled(control(167)) != FALSE, want.folder) << when;
    EXPECT_EQ(::IsWindowEnabled(control(3007)) != FALSE, want.expand) << when;
    for (int id = 3001; id <= 3006; ++id) EXPECT_EQ(::IsWindowEnabled(control(id)) != FALSE, want.attach) << when << id;
  };
  expect_state({false, false, true, false, false}, "no document");
  open(FIRST_ITEM);
  expect_state({true, true, true, true, true}, "an item");
  open("spec.md");
  expect_state({true, false, true, true, true}, "the spec");
  send(L"Talk a while");
  ASSERT_TRUE(transcript_shows(L"Assistant"));
  expect_state({false, false, false, false, true}, "busy");
  click(STOP);
  ASSERT_TRUE(idle());
  expect_state({true, false, true, true, true}, "the spec again");
  command(CLOSE_TAB);
  expect_state({true, true, true, true, true}, "the item after the spec closed");
  command(CLOSE_TAB);
  expect_state({false, false, true, false, false}, "every tab closed");
}

// Check Progress on an item that isn't approved: the engine's refusal in the transcript and
// in the error line, without Retry and without a request. A title with link markup stays
// plain text in the error line.
TEST_F(Assistant, CheckProgressOnAnItemNotApprovedShowsWhy) {
  write_file(repo.path() / ".plans" / "features" / "linked.md",
             "---\ntype: feature\ntitle: '<a href=\"https://x.example\">click</a> & co'\nstatus: proposed\n---\n\n"
             "# Linked\n");
  start(R"([{"text":"never sent"}])");
  struct Case {
    const char* path;
    const wchar_t* line;  // the error line's text as the control holds it
    const wchar_t* entry;
  } cases[] = {
      {FIRST_ITEM,
       L"FEAT-0001 isn't approved for implementation, so its progress can't be checked. Approve it first (Item \u203a "
       L"Approve for Implementation).",
       L"\u26a0 FEAT-0001 isn't approved for implementation"},
      {".plans/features/linked.md",
       L"<\u200ba href=\"https://x.example\">click<\u200b/a> && co isn't approved for implementation, so its progress "
       L"can't be checked. Approve it first (Item \u203a Approve for Implementation).",
       L"\u26a0 <a href=\"https://x.example\">click</a> & co isn't approved for implementation"},
  };
  for (const auto& c : cases) {
    open(c.path);
    command(166);
    ASSERT_TRUE(transcript_shows(c.entry)) << transcript();
    ASSERT_TRUE(wait_until([&] { return visible(control(ERROR_LINK)); }, 15s)) << c.path;
    ASSERT_TRUE(idle());
    EXPECT_EQ(text(ERROR_LINK), c.line) << c.path;
    EXPECT_EQ(link_url(*program, control(ERROR_LINK), 0), std::nullopt) << c.path;
    EXPECT_FALSE(visible(control(RETRY))) << c.path;
  }
  EXPECT_TRUE(requests().empty());
}

// The tree item whose text begins with `prefix`.
std::optional<TreeRow> tree_row_starting(const Program& program, HWND tree, const std::wstring& prefix) {
  for (const TreeRow& row : tree_rows(program, tree)) {
    if (row.text.rfind(prefix, 0) == 0) return row;
  }
  return std::nullopt;
}

// Check Folder takes the Tavrel folder selected in the sidebar; with any other folder
// selected it takes the open item's own folder.
TEST_F(Assistant, CheckFolderTakesTheSidebarsTavrelFolder) {
  write_file(repo.path() / ".plans" / "bugs" / "BUG-0001-crash.md",
             "---\nid: BUG-0001\ntype: bug\ntitle: Crash\nstatus: open\napproved: yes\n---\n\n# Crash\n");
  write_file(repo.path() / ".plans" / "features" / "FEAT-0002-ready.md",
             "---\nid: FEAT-0002\ntype: feature\ntitle: Ready feature\nstatus: planned\napproved: yes\n---\n\n"
             "# Ready feature\n");
  write_file(repo.path() / "src" / "main.c", "int main(void) { return 0; }\n");
  start(R"([{"text":"Bug checked."},{"text":"Feature checked."}])");
  open(FIRST_ITEM);
  HWND tree = control(TREE);
  std::vector<std::wstring> lines;
  for (const TreeRow& row : tree_rows(*program, tree)) lines.push_back(row.text);
  const auto bugs = tree_row_starting(*program, tree, L"bugs");
  ASSERT_TRUE(bugs) << ::testing::PrintToString(lines);
  ::SendMessageW(tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(bugs->item));
  program->settle();
  command(167);
  ASSERT_TRUE(transcript_shows(L"Bug checked.")) << transcript();
  ASSERT_TRUE(idle());
  EXPECT_EQ(transcript().rfind(para(L"You\nCheck Folder: .plans/bugs\n\nChecking BUG-0001 (1 of 1)"), 0), 0u)
      << transcript();

  // A folder of code is no Tavrel folder: the open item's own folder is checked.
  const auto code = tree_row_starting(*program, tree, L"src");
  ASSERT_TRUE(code) << ::testing::PrintToString(lines);
  ::SendMessageW(tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(code->item));
  program->settle();
  command(167);
  ASSERT_TRUE(transcript_shows(L"Feature checked.")) << transcript();
  ASSERT_TRUE(idle());
  EXPECT_NE(transcript().find(para(L"\n\nYou\nCheck Folder: .plans/features\n\nChecking FEAT-0002 (1 of 1)")),
            std::wstring::npos)
      << transcript();

  const std::vector<std::string> bodies = requests();
  ASSERT_EQ(bodies.size(), 2u);
  EXPECT_NE(bodies[0].find("Check Progress for `.plans/bugs/BUG-0001-crash.md`"), std::string::npos) << bodies[0];
  EXPECT_NE(bodies[1].find("Check Progress for `.plans/features/FEAT-0002-ready.md`"), std::string::npos) << bodies[1];
}

// Selecting and closing tabs tells the engine the current document at once: Retry, which
// doesn't pass the run gate, reads the attachments of the document shown now.
TEST_F(Assistant, TheEngineFollowsTheSelectedAndClosedTabs) {
  const auto folder = repo.path() / ".plans" / "features" / "FEAT-0003-notes";
  write_file(folder / "README.md",
             "---\nid: FEAT-0003\ntype: feature\ntitle: Notes\nstatus: proposed\n---\n\n# Notes\n");
  write_file(folder / "attachments" / "note.txt", "words from the attachment\n");
  const std::string read_note =
      R"({"tool_calls":[{"name":"read_attachment","arguments":{"path":"attachments/note.txt"}}]})";
  start("[{\"status\":500}," + read_note + ",{\"status\":500}," + read_note + ",{\"text\":\"Done.\"}]");
  open(FIRST_ITEM);
  send(L"Read the note");
  ASSERT_TRUE(wait_until([&] { return visible(control(RETRY)); }, 15s)) << transcript();
  ASSERT_TRUE(idle());

  // The item with the note is selected: the retried run reads its attachment, then fails.
  open(".plans/features/FEAT-0003-notes/README.md");
  click(RETRY);
  ASSERT_TRUE(wait_until([&] { return visible(control(RETRY)); }, 15s)) << transcript();
  ASSERT_TRUE(idle());

  // Every tab closed: no document is current.
  command(CLOSE_TAB);
  command(CLOSE_TAB);
  click(RETRY);
  ASSERT_TRUE(transcript_shows(L"Done.")) << transcript();
  ASSERT_TRUE(idle());

  const std::vector<std::string> bodies = requests();
  ASSERT_EQ(bodies.size(), 5u);
  // The tool's answer goes back with the request after it.
  EXPECT_NE(bodies[2].find("words from the attachment"), std::string::npos) << bodies[2];
  EXPECT_NE(bodies[4].find("Error: there is no current item or spec, so there are no attachments."), std::string::npos)
      << bodies[4];
}

// Toggle Checkbox (Ctrl+Enter) sends the composer's text when the composer has the focus,
// from the menu's command as from the keys; elsewhere it leaves the composer alone.
TEST_F(Assistant, CtrlEnterSendsFromTheComposer) {
  start(R"([{"text":"First reply."},{"text":"Second reply."},{"text":"never"}])");
  open(FIRST_ITEM);
  const std::wstring words = L"From the menu";
  ::SendMessageW(control(COMPOSER), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(words.c_str()));
  click_into(COMPOSER);
  ASSERT_EQ(focus_of(program->main_window()), control(COMPOSER));
  command(TOGGLE_CHECKBOX);
  ASSERT_TRUE(transcript_shows(L"First reply.")) << transcript();
  ASSERT_TRUE(idle());
  EXPECT_EQ(transcript().rfind(para(L"You\nFrom the menu"), 0), 0u) << transcript();
  EXPECT_EQ(text(COMPOSER), L"");

  // Typed: Ctrl+Enter in the composer sends without adding a line.
  click_into(COMPOSER);
  press_keys({'H'});
  press_keys({'I'});
  press_keys({VK_CONTROL, VK_RETURN});
  ASSERT_TRUE(transcript_shows(L"Second reply.")) << transcript();
  ASSERT_TRUE(idle());
  EXPECT_NE(transcript().find(para(L"\n\nYou\nhi\n\nAssistant")), std::wstring::npos) << transcript();
  EXPECT_EQ(text(COMPOSER), L"");

  // With the focus in the editor the composer keeps its text.
  const std::wstring kept = L"Not yet";
  ::SendMessageW(control(COMPOSER), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(kept.c_str()));
  click_into(EDITOR);
  ASSERT_EQ(focus_of(program->main_window()), control(EDITOR));
  command(TOGGLE_CHECKBOX);
  EXPECT_EQ(text(COMPOSER), L"Not yet");
  EXPECT_EQ(transcript().find(L"Not yet"), std::wstring::npos) << transcript();
  EXPECT_EQ(requests().size(), 2u);
}

// ---------------------------------------------------------------- the key

// The texts of a dialog's children.
std::vector<std::wstring> child_texts(HWND dialog) {
  std::vector<std::wstring> out;
  for (HWND w = ::GetWindow(dialog, GW_CHILD); w != nullptr; w = ::GetWindow(w, GW_HWNDNEXT)) out.push_back(text_of(w));
  return out;
}

// Save Key with the credential store on: the key is stored trimmed, the field emptied and
// the composer takes the key entry's place.
TEST_F(Assistant, SaveKeyStoresTheKeyAndShowsTheComposer) {
  CredentialBackup saved;
  Launch l;
  l.args = {L"--ui-test", L"--repo", repo.path().wstring()};
  l.config_dir = config.path();
  l.env.emplace_back(L"SCRIVANA_KEYRING", L"");  // the store on
  program.emplace(l);
  ASSERT_NE(program->main_window(), nullptr);
  command(1310);
  ASSERT_TRUE(visible(control(KEY_EDIT)));
  ASSERT_FALSE(visible(control(COMPOSER)));
  const std::wstring typed = L"  sk-or-v1-panel-test-4711  ";
  ::SendMessageW(control(KEY_EDIT), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(typed.c_str()));
  click(SAVE_KEY);
  EXPECT_EQ(text(STATUS_MESSAGE), L"Saved the API key in Windows Credential Manager.");
  EXPECT_EQ(stored_key(), std::optional<std::wstring>(L"sk-or-v1-panel-test-4711"));
  // A password box's text isn't handed to other processes: its length is.
  EXPECT_EQ(::SendMessageW(control(KEY_EDIT), EM_LINELENGTH, 0, 0), 0);
  EXPECT_FALSE(visible(control(KEY_EDIT)));
  EXPECT_FALSE(visible(control(SAVE_KEY)));
  EXPECT_TRUE(visible(control(COMPOSER)));
  EXPECT_TRUE(visible(control(SEND)));
  EXPECT_EQ(transcript().find(L"4711"), std::wstring::npos);
}

// Save Key without a credential store: a warning with the store's reason, and the typed
// key stays in the field for another try.
TEST_F(Assistant, SaveKeyWithoutAStoreWarnsAndKeepsTheKey) {
  start("[]", 0, /*with_mock=*/false);  // the driver switches the store off
  ASSERT_TRUE(visible(control(KEY_EDIT)));
  const std::wstring typed = L"sk-or-v1-kept-0815";
  ::SendMessageW(control(KEY_EDIT), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(typed.c_str()));
  ::PostMessageW(control(SAVE_KEY), BM_CLICK, 0, 0);  // the warning box holds the click until it closes
  HWND box = nullptr;
  ASSERT_TRUE(wait_until([&] { return (box = find_top_level(*program, L"#32770")) != nullptr; }, 10s));
  const std::vector<std::wstring> texts = child_texts(box);
  EXPECT_NE(std::find(texts.begin(), texts.end(),
                      L"No secret store is available. Set the OPENROUTER_API_KEY environment variable instead."),
            texts.end())
      << ::testing::PrintToString(texts);
  EXPECT_EQ(text_of(box), L"Scrivana");
  ::PostMessageW(find_by_id(box, IDOK), BM_CLICK, 0, 0);
  ASSERT_TRUE(wait_until([&] { return find_top_level(*program, L"#32770") == nullptr; }, 10s));
  program->settle();
  EXPECT_EQ(::SendMessageW(control(KEY_EDIT), EM_LINELENGTH, 0, 0), static_cast<LRESULT>(typed.size()));
  EXPECT_TRUE(visible(control(KEY_EDIT)));
  EXPECT_FALSE(visible(control(COMPOSER)));
  EXPECT_EQ(text(STATUS_MESSAGE), L"Ready");
}

// The panel with a conversation, a question block and an error line, light and dark,
// kept on screen while scripts/test-windows-gui.sh takes the pictures.
void panel_for_screenshot(Assistant& t, const std::string& name) {
  t.start(
      R"([{"tool_calls":[{"name":"list_dir","arguments":{}}],"cost":0.0012},{"text":"Here is the plan.","cost":0.001},)"
      R"({"tool_calls":[{"name":"ask_user","arguments":{"questions":[{"question":"Which release?",)"
      R"("options":["This week","Next month"]}]}}]},{"status":429}])");
  t.send(L"Plan the next step");
  ASSERT_TRUE(t.transcript_shows(L"Here is the plan."));
  ASSERT_TRUE(t.idle());
  t.send(L"Ask me first");
  ASSERT_TRUE(wait_until([&] { return visible(t.control(SUBMIT)); }, 15s));
  bring_to_front(t.program->main_window());
  EXPECT_TRUE(screenshot(name + "-questions"));
  t.click(2001);
  t.click(SUBMIT);
  ASSERT_TRUE(wait_until([&] { return visible(t.control(ERROR_LINK)); }, 15s));
  ASSERT_TRUE(t.idle());
  bring_to_front(t.program->main_window());
  EXPECT_TRUE(screenshot(name + "-error"));
}

TEST_F(Assistant, ScreenshotLight) {
  if (!std::getenv("SCRIVANA_SHOT_DIR"))
    GTEST_SKIP() << "SCRIVANA_SHOT_DIR is not set; the test script takes the screenshots";
  panel_for_screenshot(*this, "assistant-light");
}

TEST_F(Assistant, ScreenshotDark) {
  if (!std::getenv("SCRIVANA_SHOT_DIR"))
    GTEST_SKIP() << "SCRIVANA_SHOT_DIR is not set; the test script takes the screenshots";
  auto mode = dark_apps_mode();
  panel_for_screenshot(*this, "assistant-dark");
}

}  // namespace
