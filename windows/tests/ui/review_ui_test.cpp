// The review window of the real scrivana.exe against the scripted mock provider: a run
// that proposes a two-hunk change to the spec and a new task opens the review; the list
// shows every hunk, Accept/Reject per hunk and for all, Apply writes exactly the accepted
// hunks, Discard and the close box write nothing, a file edited on disk during the run is
// a conflict that can't be accepted and Yes runs the request again, a newer review
// replaces an open one without emptying the proposal, and an error part-way names the
// files already written. With the installed browser the page mirrors the decisions both
// ways; with SCRIVANA_BROWSER=none the plain text stands in for it.
#include <windows.h>

#include <commctrl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "driver.h"

namespace {

using namespace ui_driver;
using namespace std::chrono_literals;

constexpr int PANEL = 160;
constexpr int TRANSCRIPT = 168;
constexpr int COMPOSER = 169;
constexpr int SEND = 170;
constexpr int STOP = 173;
constexpr int STATUS_MESSAGE = 1102;

constexpr int LIST = 10;
constexpr int ACCEPT_HUNK = 11;
constexpr int REJECT_HUNK = 12;
constexpr int ACCEPT_ALL = 13;
constexpr int REJECT_ALL = 14;
constexpr int APPLY = 15;
constexpr int DISCARD = 16;
constexpr int NOTE = 17;
constexpr int DIFF_TEXT = 18;

constexpr const wchar_t* BROWSER = L"/usr/lib/chromium/chromium";

const char* const MODELS =
    R"({"data":[{"id":"test/model","name":"Test Model","created":1,"context_length":100000,)"
    R"("pricing":{"prompt":"0.000001","completion":"0.000002"},"architecture":{"input_modalities":["text"]}}]})";

const std::string SPEC = "# Product\n\none\ntwo\nthree\nfour\nfive\nsix\nseven\neight\nnine\nten\n";
// Two changes 8 lines apart: two hunks.
const std::string SPEC_PROPOSED = "# Product\n\nONE\ntwo\nthree\nfour\nfive\nsix\nseven\neight\nnine\nTEN\n";
const std::string FEATURE_PATH = ".plans/features/FEAT-0001-first.md";
const std::string FEATURE =
    "---\nid: FEAT-0001\ntype: feature\ntitle: First feature\nstatus: proposed\n---\n\n# First feature\n";
const std::string FEATURE_PROPOSED = FEATURE + "\nMore words.\n";

std::string json_text(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '\n') {
      out += "\\n";
    } else if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

std::string write_call(const std::string& path, const std::string& content) {
  return R"({"name":"write_file","arguments":{"path":)" + json_text(path) + R"(,"content":)" + json_text(content) +
         "}}";
}
const std::string NEW_TASK_CALL =
    R"({"name":"new_item","arguments":{"type":"task","title":"New task","body":"Do the thing."}})";

// The first reply proposes an edit of the feature, a new task and the spec's two changes;
// the second ends the run (slowed by the chunk delay when a test needs time).
std::string proposing(const std::string& later = "", bool with_task = true) {
  const std::string calls = write_call(FEATURE_PATH, FEATURE_PROPOSED) + "," + (with_task ? NEW_TASK_CALL + "," : "") +
                            write_call("spec.md", SPEC_PROPOSED);
  std::string out = R"([{"tool_calls":[)" + calls + R"(]},{"text":"Proposed three changes for you."})";
  if (!later.empty()) out += "," + later;
  return out + "]";
}

bool browser_installed() {
  return ::GetFileAttributesW(L"Z:\\usr\\lib\\chromium\\chromium") != INVALID_FILE_ATTRIBUTES;
}

// The page's "on" button colour, #1c8c8c, also as a rejected card's half-transparent
// copy over the card (green and blue equal, well above red; the added and removed line
// colours and the warning badge are not).
bool teal(std::uint32_t px) {
  const int r = (px >> 16) & 0xFF;
  const int g = (px >> 8) & 0xFF;
  const int b = px & 0xFF;
  return std::abs(g - b) <= 3 && g - r >= 40;
}

// The boxes of teal pixels, one per row band (top to bottom), then split left to right.
struct Spot {
  int left, top, right, bottom;
};
std::vector<Spot> teal_spots(const Capture& c) {
  std::vector<Spot> out;
  int y = 0;
  while (y < c.height) {
    bool any = false;
    for (int x = 0; x < c.width && !any; ++x) any = teal(c.at(x, y));
    if (!any) {
      ++y;
      continue;
    }
    const int top = y;
    while (y < c.height) {
      bool row = false;
      for (int x = 0; x < c.width && !row; ++x) row = teal(c.at(x, y));
      if (!row) break;
      ++y;
    }
    // Columns of the band holding teal, grouped where they touch.
    int x = 0;
    while (x < c.width) {
      bool col = false;
      for (int yy = top; yy < y && !col; ++yy) col = teal(c.at(x, yy));
      if (!col) {
        ++x;
        continue;
      }
      const int left = x;
      while (x < c.width) {
        bool more = false;
        for (int yy = top; yy < y && !more; ++yy) more = teal(c.at(x, yy));
        if (!more) break;
        ++x;
      }
      if (x - left > 10) out.push_back({left, top, x, y});
    }
  }
  return out;
}

// A left click posted to a window at a client point.
void click_window(HWND window, POINT p) {
  const LPARAM at = MAKELPARAM(p.x, p.y);
  ::PostMessageW(window, WM_MOUSEMOVE, 0, at);
  ::PostMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON, at);
  std::this_thread::sleep_for(30ms);
  ::PostMessageW(window, WM_LBUTTONUP, 0, at);
}

struct Review : ::testing::Test {
  ScratchDir config{"scrivana-rv-config"};
  ScratchDir repo{"scrivana-rv-repo"};
  ScratchDir scratch{"scrivana-rv-mock"};
  ScratchDir local{"scrivana-rv-local"};
  std::optional<Program> program;

  void SetUp() override {
    make_fixture_repo(repo.path());
    write_file(repo.path() / "spec.md", SPEC);
    write_file(config.path() / "config.toml", "model = \"test/model\"\nweb_access = false\n");
  }
  void TearDown() override {
    program.reset();
    release_unfinished_browser_start();
    // A browser still starting keeps its profile folder busy for a moment.
    std::this_thread::sleep_for(300ms);
  }
  // A program that closes while its browser is starting leaves the launching shell waiting
  // to open its pipes, holding the test's output open. Opening and closing both pipes the
  // way the program does lets it go on: the browser then starts, sees its pipe closed and
  // exits.
  void release_unfinished_browser_start() const {
    const std::filesystem::path base = local.path() / "Halvexa" / "Scrivana" / "WebView2";
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(base, ec)) {
      const std::filesystem::path run = entry.path();
      if (run.filename().wstring().rfind(L"run-", 0) != 0) continue;
      if (::GetFileAttributesW((run / L"ready").c_str()) == INVALID_FILE_ATTRIBUTES) continue;
      HANDLE in = ::CreateFileW((run / L"in").c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
      HANDLE out = ::CreateFileW((run / L"out").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
      if (in != INVALID_HANDLE_VALUE) ::CloseHandle(in);
      if (out != INVALID_HANDLE_VALUE) ::CloseHandle(out);
    }
  }
  std::filesystem::path log_file() const { return scratch.path() / "requests.log"; }

  // Starts the program on the repository with the mock script, the panel shown, and the
  // browser or none.
  void start(const std::string& responses, bool with_browser = false, int chunk_delay_ms = 0) {
    const auto script = scratch.path() / "mock.json";
    write_file(script, std::string("{\"models\":") + MODELS + ",\"responses\":" + responses +
                           ",\"chunk_delay_ms\":" + std::to_string(chunk_delay_ms) + "}");
    Launch l;
    l.args = {L"--ui-test", L"--repo", repo.path().wstring()};
    l.config_dir = config.path();
    l.env.emplace_back(L"SCRIVANA_AI_MOCK", script.wstring());
    l.env.emplace_back(L"SCRIVANA_AI_MOCK_LOG", log_file().wstring());
    l.env.emplace_back(L"SCRIVANA_BROWSER", with_browser ? BROWSER : L"none");
    l.env.emplace_back(L"LOCALAPPDATA", local.path().wstring());
    program.emplace(l);
    ASSERT_NE(program->main_window(), nullptr);
    ::PostMessageW(program->main_window(), WM_COMMAND, 1310, 0);  // the assistant panel
    program->settle();
    ASSERT_TRUE(visible(control(PANEL)));
  }
  [[nodiscard]] HWND control(int id) const { return find_by_id(program->main_window(), id); }
  [[nodiscard]] std::wstring transcript() const { return text_of(control(TRANSCRIPT)); }
  bool transcript_shows(const std::wstring& piece, std::chrono::milliseconds limit = 20s) const {
    return wait_until([&] { return transcript().find(piece) != std::wstring::npos; }, limit);
  }
  void send(const std::wstring& message) const {
    ::SendMessageW(control(COMPOSER), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(message.c_str()));
    ::SendMessageW(control(SEND), BM_CLICK, 0, 0);
    program->settle();
  }
  // The review window, once it shows (up to 20 s).
  HWND wait_review(HWND other_than = nullptr) const {
    HWND found = nullptr;
    (void)wait_until(
        [&] {
          found = find_top_level(*program, L"ScrivanaReview");
          return found != nullptr && found != other_than;
        },
        20s);
    return found != other_than ? found : nullptr;
  }
  [[nodiscard]] HWND review_window() const { return find_top_level(*program, L"ScrivanaReview"); }
  [[nodiscard]] HWND in_review(int id) const { return find_by_id(review_window(), id); }
  std::vector<std::vector<std::wstring>> rows() const { return list_rows(*program, in_review(LIST), 3); }
  std::vector<std::wstring> decisions() const {
    std::vector<std::wstring> out;
    for (const auto& r : rows()) out.push_back(r[2]);
    return out;
  }
  void press(int id) const {
    ::SendMessageW(in_review(id), BM_CLICK, 0, 0);
    program->settle();
  }
  // Selects a list row through the program's memory (LVM_SETITEMSTATE carries a pointer).
  void select(int row) const {
    LVITEMW item{};
    item.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    item.state = LVIS_SELECTED | LVIS_FOCUSED;
    RemoteBuffer buffer(program->process(), sizeof(item));
    ASSERT_TRUE(buffer.write(&item, sizeof(item)));
    ::SendMessageW(in_review(LIST), LVM_SETITEMSTATE, static_cast<WPARAM>(row),
                   reinterpret_cast<LPARAM>(buffer.address()));
    program->settle();
  }
  // The program's message box, once it shows.
  HWND wait_box() const {
    HWND box = nullptr;
    (void)wait_until([&] { return (box = find_top_level(*program, L"#32770")) != nullptr; }, 10s);
    return box;
  }
  void answer(HWND box, int button) const {
    ::PostMessageW(box, WM_COMMAND, button, 0);
    EXPECT_TRUE(wait_until([&] { return find_top_level(*program, L"#32770") == nullptr; }));
    program->settle();
  }
  std::string disk(const std::string& rel) const { return read_file(repo.path() / std::filesystem::path(rel)); }
  bool exists(const std::string& rel) const {
    return std::filesystem::exists(repo.path() / std::filesystem::path(rel));
  }
  bool idle() const {
    return wait_until([&] { return visible(control(SEND)) && !visible(control(STOP)); }, 20s);
  }
};

std::string narrow(const std::wstring& text) {
  std::string out;
  for (wchar_t c : text) out += static_cast<char>(c);  // the paths here are ASCII
  return out;
}

// The four rows of the fixture's proposal, all accepted; the new task's path is generated.
std::vector<std::vector<std::wstring>> all_accepted(const std::wstring& task) {
  return {{L".plans/features/FEAT-0001-first.md", L"Change 1: @@ -6,3 +6,5 @@", L"Accept"},
          {task, L"New file", L"Accept"},
          {L"spec.md", L"Change 1: @@ -1,6 +1,6 @@", L"Accept"},
          {L"spec.md", L"Change 2: @@ -9,4 +9,4 @@", L"Accept"}};
}

// The review's new task: a path under the tasks folder, and its text as the review shows it.
struct NewTask {
  std::wstring path;
  bool looks_right() const {
    return path.rfind(L".plans/tasks/TASK-", 0) == 0 && path.size() > 28 &&
           path.substr(path.size() - 10) == L"/README.md";
  }
};

TEST_F(Review, ListsEveryHunkAndApplyWritesOnlyTheAccepted) {
  start(proposing());
  send(L"Tidy the spec");
  HWND review = wait_review();
  ASSERT_NE(review, nullptr) << "no review window";
  EXPECT_EQ(text_of(review), L"Review Proposed Changes");
  EXPECT_FALSE(::IsWindowEnabled(program->main_window()));
  const RECT r = rect_of(review);
  EXPECT_EQ(r.right - r.left, 1000);
  EXPECT_EQ(r.bottom - r.top, 700);
  ASSERT_EQ(rows().size(), 4u);
  const NewTask task{rows()[1][0]};
  EXPECT_TRUE(task.looks_right()) << narrow(task.path);
  EXPECT_EQ(rows(), all_accepted(task.path));
  EXPECT_EQ(text_of(in_review(NOTE)),
            L"3 file(s) with proposed changes. Accept or reject each change, then Apply. Only accepted changes are "
            L"written.");
  EXPECT_EQ(selected_rows(in_review(LIST)), (std::vector<int>{0}));
  // Without a browser the plain text shows every change.
  ASSERT_TRUE(visible(in_review(DIFF_TEXT)));
  const std::wstring diff = text_of(in_review(DIFF_TEXT));
  EXPECT_EQ(diff.rfind(L"=== .plans/features/FEAT-0001-first.md\r\n"
                       L"--- Change 1: @@ -6,3 +6,5 @@\r\n"
                       L" ---\r\n \r\n # First feature\r\n+\r\n+More words.\r\n\r\n"
                       L"=== " +
                           task.path + L" (new file)\r\n+---\r\n",
                       0),
            0u)
      << narrow(diff);
  EXPECT_NE(diff.find(L"+# New task\r\n+\r\n+Do the thing.\r\n\r\n"
                      L"=== spec.md\r\n"
                      L"--- Change 1: @@ -1,6 +1,6 @@\r\n"
                      L" # Product\r\n \r\n-one\r\n+ONE\r\n two\r\n three\r\n four\r\n"
                      L"--- Change 2: @@ -9,4 +9,4 @@\r\n"
                      L" seven\r\n eight\r\n nine\r\n-ten\r\n+TEN\r\n\r\n"),
            std::wstring::npos)
      << narrow(diff);
  EXPECT_EQ(text_of(in_review(ACCEPT_HUNK)), L"Accept Hunk");
  EXPECT_EQ(text_of(in_review(DISCARD)), L"Discard");
  (void)screenshot("review-text");

  // Per hunk and for all.
  select(3);
  press(REJECT_HUNK);
  EXPECT_EQ(decisions(), (std::vector<std::wstring>{L"Accept", L"Accept", L"Accept", L"Reject"}));
  EXPECT_EQ(selected_rows(in_review(LIST)), (std::vector<int>{3}));
  press(REJECT_ALL);
  EXPECT_EQ(decisions(), (std::vector<std::wstring>{L"Reject", L"Reject", L"Reject", L"Reject"}));
  press(ACCEPT_ALL);
  EXPECT_EQ(decisions(), (std::vector<std::wstring>{L"Accept", L"Accept", L"Accept", L"Accept"}));
  press(REJECT_HUNK);  // row 3 is still the selected one
  select(0);
  press(REJECT_HUNK);
  press(ACCEPT_HUNK);
  EXPECT_EQ(decisions(), (std::vector<std::wstring>{L"Accept", L"Accept", L"Accept", L"Reject"}));
  EXPECT_EQ(disk("spec.md"), SPEC);  // nothing written before Apply

  press(APPLY);
  EXPECT_TRUE(wait_until([&] { return review_window() == nullptr; }));
  EXPECT_TRUE(wait_until([&] { return ::IsWindowEnabled(program->main_window()) != FALSE; }));
  ASSERT_TRUE(transcript_shows(L"Wrote 3 files, created 1 item.")) << narrow(transcript());
  EXPECT_EQ(disk("spec.md"), "# Product\n\nONE\ntwo\nthree\nfour\nfive\nsix\nseven\neight\nnine\nten\n");
  EXPECT_EQ(disk(FEATURE_PATH), FEATURE_PROPOSED);
  const std::string written = disk(narrow(task.path));
  EXPECT_EQ(written.rfind("---\nid: TASK-", 0), 0u) << written;
  EXPECT_NE(written.find("\ntitle: New task\n"), std::string::npos) << written;
  EXPECT_EQ(written.substr(written.find("\n---\n")), "\n---\n\n# New task\n\nDo the thing.\n") << written;
  EXPECT_EQ(text_of(control(STATUS_MESSAGE)), L"Wrote 3 files, created 1 item.");
  EXPECT_NE(transcript().find(L"Proposed changes to 3 file(s) are ready for review."), std::wstring::npos);
  // The created item opens as a document.
  EXPECT_TRUE(wait_until([&] { return text_of(control(141)).find(L"Do the thing.") != std::wstring::npos; }));
}

TEST_F(Review, DiscardAndTheCloseBoxWriteNothing) {
  start(proposing());
  send(L"Tidy the spec");
  HWND review = wait_review();
  ASSERT_NE(review, nullptr);
  const std::string task = narrow(rows().at(1).at(0));
  select(2);
  press(REJECT_HUNK);

  // The close box, then Cancel: the review stays as it was.
  ::PostMessageW(review, WM_CLOSE, 0, 0);
  HWND box = wait_box();
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(text_of(::GetDlgItem(box, 0xFFFF)), L"Close the review and discard the proposed changes?");
  answer(box, IDCANCEL);
  EXPECT_EQ(review_window(), review);
  EXPECT_EQ(decisions(), (std::vector<std::wstring>{L"Accept", L"Accept", L"Reject", L"Accept"}));

  // Discard, Cancel, then Discard and OK.
  ::PostMessageW(in_review(DISCARD), BM_CLICK, 0, 0);
  box = wait_box();
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(text_of(::GetDlgItem(box, 0xFFFF)), L"Discard all proposed changes? Nothing will be written.");
  answer(box, IDCANCEL);
  EXPECT_EQ(review_window(), review);
  ::PostMessageW(in_review(DISCARD), BM_CLICK, 0, 0);
  box = wait_box();
  ASSERT_NE(box, nullptr);
  answer(box, IDOK);
  EXPECT_TRUE(wait_until([&] { return review_window() == nullptr; }));
  ASSERT_TRUE(transcript_shows(L"The proposed changes were discarded.")) << narrow(transcript());
  EXPECT_TRUE(::IsWindowEnabled(program->main_window()));
  EXPECT_EQ(disk("spec.md"), SPEC);
  EXPECT_EQ(disk(FEATURE_PATH), FEATURE);
  EXPECT_FALSE(exists(task));
}

TEST_F(Review, AFileEditedDuringTheRunIsAConflictThatIsNeverWritten) {
  start(proposing(), false, 400);
  send(L"Tidy the spec");
  // The proposal is staged; the run is still streaming its last reply.
  ASSERT_TRUE(transcript_shows(L"Proposed a change to spec.md")) << narrow(transcript());
  const std::string edited = "# Product\n\nEdited in another program.\n";
  write_file(repo.path() / "spec.md", edited);
  HWND review = wait_review();
  ASSERT_NE(review, nullptr);
  ASSERT_EQ(rows().size(), 4u);
  const std::wstring task = rows()[1][0];
  auto expected = all_accepted(task);
  expected[2][2] = expected[3][2] = L"Conflict";
  EXPECT_EQ(rows(), expected);
  EXPECT_EQ(text_of(in_review(NOTE)),
            L"Changed on disk since the run started, so their changes can't be accepted (run the request again "
            L"instead): spec.md");
  // Neither Accept Hunk nor Accept All accepts it.
  select(2);
  press(ACCEPT_HUNK);
  press(REJECT_ALL);
  press(ACCEPT_ALL);
  EXPECT_EQ(decisions(), (std::vector<std::wstring>{L"Accept", L"Accept", L"Conflict", L"Conflict"}));
  EXPECT_EQ(selected_rows(in_review(LIST)), (std::vector<int>{2}));

  press(APPLY);
  ASSERT_TRUE(transcript_shows(L"Wrote 2 files, created 1 item, skipped 1.")) << narrow(transcript());
  EXPECT_EQ(disk("spec.md"), edited);
  EXPECT_EQ(disk(FEATURE_PATH), FEATURE_PROPOSED);
  EXPECT_TRUE(exists(narrow(task)));
}

TEST_F(Review, AFileEditedBeforeApplyIsNotWrittenAndYesRunsTheRequestAgain) {
  start(proposing(R"({"text":"Ran it again."})"));
  send(L"Tidy the spec");
  HWND review = wait_review();
  ASSERT_NE(review, nullptr);
  ASSERT_EQ(rows().size(), 4u);
  const std::wstring task = rows()[1][0];
  EXPECT_EQ(rows(), all_accepted(task));
  // Another program writes the spec while the review is open.
  const std::string edited = "# Product\n\nEdited in another program.\n";
  write_file(repo.path() / "spec.md", edited);

  press(APPLY);
  HWND box = wait_box();
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(text_of(::GetDlgItem(box, 0xFFFF)),
            L"These files changed on disk after the assistant started, so they weren't written:\n\nspec.md\n\nRun the "
            L"assistant again on the current text?");
  EXPECT_NE(transcript().find(L"Not written because they changed on disk during the run: spec.md. Run the request "
                              L"again to start from the new text."),
            std::wstring::npos)
      << narrow(transcript());
  EXPECT_NE(transcript().find(L"Wrote 2 files, created 1 item."), std::wstring::npos) << narrow(transcript());
  EXPECT_EQ(disk("spec.md"), edited);
  EXPECT_EQ(disk(FEATURE_PATH), FEATURE_PROPOSED);
  EXPECT_TRUE(exists(narrow(task)));
  answer(box, IDYES);

  // The request goes out again as a new chat, shown as the user's, and is answered.
  ASSERT_TRUE(transcript_shows(L"Ran it again.")) << narrow(transcript());
  ASSERT_TRUE(idle());
  const std::wstring t = transcript();
  const auto first = t.find(L"Tidy the spec");
  ASSERT_NE(first, std::wstring::npos);
  EXPECT_NE(t.find(L"Tidy the spec", first + 1), std::wstring::npos) << narrow(t);
  EXPECT_EQ(t.find(L"There is nothing to retry."), std::wstring::npos) << narrow(t);
  const std::string log = read_file(log_file());
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 3) << log;
  // The third request ends with the user's words again.
  const std::string last = log.substr(log.rfind('\n', log.size() - 2) + 1);
  EXPECT_NE(last.find(R"(Tidy the spec","role":"user"})"), std::string::npos) << last;
  EXPECT_EQ(disk("spec.md"), edited);
}

TEST_F(Review, ANewerReviewReplacesTheOpenOneWithoutEmptyingTheProposal) {
  start(proposing(R"({"text":"Nothing more to add."})"));
  send(L"Tidy the spec");
  HWND first = wait_review();
  ASSERT_NE(first, nullptr);
  const std::wstring task = rows().at(1).at(0);
  // A run started while the review is open (a command the main window still receives)
  // ends with the same proposal in a new review.
  ::SendMessageW(control(COMPOSER), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"Anything else?"));
  ::PostMessageW(program->main_window(), WM_COMMAND, SEND, 0);
  ASSERT_TRUE(transcript_shows(L"Nothing more to add.")) << narrow(transcript());
  HWND second = wait_review(first);
  ASSERT_NE(second, nullptr) << "the second review never opened";
  EXPECT_FALSE(::IsWindow(first));
  EXPECT_EQ(rows(), all_accepted(task));
  EXPECT_FALSE(::IsWindowEnabled(program->main_window()));
  press(APPLY);
  ASSERT_TRUE(transcript_shows(L"Wrote 3 files, created 1 item.")) << narrow(transcript());
  EXPECT_EQ(transcript().find(L"The proposed changes were discarded."), std::wstring::npos) << narrow(transcript());
  EXPECT_EQ(disk("spec.md"), SPEC_PROPOSED);
  EXPECT_EQ(disk(FEATURE_PATH), FEATURE_PROPOSED);
}

TEST_F(Review, AnErrorPartWayNamesTheFilesWrittenBeforeIt) {
  start(R"([{"tool_calls":[)" + write_call(FEATURE_PATH, FEATURE_PROPOSED) + "," + NEW_TASK_CALL +
        R"(]},{"text":"An edit and a task."}])");
  send(L"Edit and add");
  HWND review = wait_review();
  ASSERT_NE(review, nullptr);
  ASSERT_EQ(rows().size(), 2u);
  const std::string task = narrow(rows()[1][0]);
  // A file where the new task's folder should go: its write fails after the feature's.
  const std::string folder = task.substr(0, task.size() - std::string("/README.md").size());
  write_file(repo.path() / std::filesystem::path(folder), "not a folder\n");
  press(APPLY);
  HWND box = wait_box();
  ASSERT_NE(box, nullptr);
  const std::wstring message = text_of(::GetDlgItem(box, 0xFFFF));
  EXPECT_NE(message.find(L"\n\nWritten before this: .plans/features/FEAT-0001-first.md."), std::wstring::npos)
      << narrow(message);
  answer(box, IDOK);
  EXPECT_EQ(disk(FEATURE_PATH), FEATURE_PROPOSED);
  EXPECT_EQ(disk(folder), "not a folder\n");
}

TEST_F(Review, PlainTextInDarkMode) {
  auto dark = dark_apps_mode();
  start(proposing());
  send(L"Tidy the spec");
  ASSERT_NE(wait_review(), nullptr);
  ASSERT_TRUE(visible(in_review(DIFF_TEXT)));
  (void)screenshot("review-text-dark");
  ::PostMessageW(review_window(), WM_CLOSE, 0, 0);
  HWND box = wait_box();
  ASSERT_NE(box, nullptr);
  answer(box, IDOK);
  EXPECT_TRUE(wait_until([&] { return review_window() == nullptr; }));
}

// ---------------------------------------------------------------- the page in the web view

struct ReviewPage : Review {
  void SetUp() override {
    if (!browser_installed()) GTEST_SKIP() << "chromium is not installed (Debian package chromium)";
    Review::SetUp();
  }
  [[nodiscard]] HWND page() const { return ::FindWindowExW(review_window(), nullptr, L"ScrivanaWebView", nullptr); }
  // The teal "on" buttons, once the page shows `count` of them.
  std::vector<Spot> spots(std::size_t count) const {
    std::vector<Spot> found;
    (void)wait_until(
        [&] {
          HWND w = page();
          if (w == nullptr || !visible(w)) return false;
          found = teal_spots(capture(w));
          return found.size() == count;
        },
        30s);
    return found;
  }
};

// The page holds the feature's change and the spec's two; the first two cards are in view.
TEST_F(ReviewPage, MirrorsTheDecisionsBothWays) {
  start(proposing("", false), true);
  send(L"Tidy the spec");
  ASSERT_NE(wait_review(), nullptr);
  // The cards in view, each with its Accept button on.
  std::vector<Spot> on = spots(2);
  (void)screenshot("review-page");
  ASSERT_EQ(on.size(), 2u) << "the page never showed its cards";
  EXPECT_FALSE(visible(in_review(DIFF_TEXT)));
  EXPECT_EQ(on[0].left, on[1].left);
  const RECT area = rect_of(page());
  const RECT list = rect_of(in_review(LIST));
  EXPECT_GE(area.left, list.right);
  const Spot accept = on[0];
  const int second_row = (on[1].top + on[1].bottom) / 2;

  // A click on the first card's Reject: the list row follows, and the page shows Reject on.
  click_window(page(), POINT{accept.right + 20, (accept.top + accept.bottom) / 2});
  ASSERT_TRUE(wait_until(
      [&] {
        return decisions() == std::vector<std::wstring>{L"Reject", L"Accept", L"Accept"};
      },
      10s))
      << "the list never followed the page";
  EXPECT_TRUE(wait_until(
      [&] {
        const auto now = teal_spots(capture(page()));
        return now.size() == 2 && now[0].left > accept.right && now[1].left == accept.left;
      },
      10s));

  // The list's Accept Hunk on that row: the page's Accept is on again.
  select(0);
  press(ACCEPT_HUNK);
  EXPECT_EQ(decisions(), (std::vector<std::wstring>{L"Accept", L"Accept", L"Accept"}));
  EXPECT_TRUE(wait_until(
      [&] {
        const auto now = teal_spots(capture(page()));
        return now.size() == 2 && now[0].left == accept.left;
      },
      10s));
  // Reject All: every card's Reject is on.
  press(REJECT_ALL);
  EXPECT_EQ(decisions(), (std::vector<std::wstring>{L"Reject", L"Reject", L"Reject"}));
  EXPECT_TRUE(wait_until(
      [&] {
        const auto now = teal_spots(capture(page()));
        return now.size() == 2 &&
               std::all_of(now.begin(), now.end(), [&](const Spot& s) { return s.left > accept.right; });
      },
      10s));
  // A page click on Accept of the second card, then Apply writes that hunk only.
  click_window(page(), POINT{accept.left + 10, second_row});
  ASSERT_TRUE(wait_until(
      [&] {
        return decisions() == std::vector<std::wstring>{L"Reject", L"Accept", L"Reject"};
      },
      10s));
  press(APPLY);
  ASSERT_TRUE(transcript_shows(L"Wrote 1 file, skipped 1.")) << narrow(transcript());
  EXPECT_EQ(disk("spec.md"), "# Product\n\nONE\ntwo\nthree\nfour\nfive\nsix\nseven\neight\nnine\nten\n");
  EXPECT_EQ(disk(FEATURE_PATH), FEATURE);
}

// Selecting a row shows its hunk on the page; a decision made on the page leaves it there.
TEST_F(ReviewPage, SelectingARowScrollsThePageToItsHunk) {
  start(proposing("", false), true);
  send(L"Tidy the spec");
  ASSERT_NE(wait_review(), nullptr);
  const std::vector<Spot> first = spots(2);
  ASSERT_EQ(first.size(), 2u);
  // The spec's second change is below the view until its row is selected.
  select(2);
  std::vector<Spot> moved;
  ASSERT_TRUE(wait_until(
      [&] {
        moved = teal_spots(capture(page()));
        return !moved.empty() && moved.front().top != first.front().top;
      },
      10s));
  // Reject on the last card in view: the page stays where it is.
  const Spot last = moved.back();
  click_window(page(), POINT{last.right + 20, (last.top + last.bottom) / 2});
  ASSERT_TRUE(wait_until(
      [&] {
        return decisions() == std::vector<std::wstring>{L"Accept", L"Accept", L"Reject"};
      },
      10s));
  std::this_thread::sleep_for(500ms);
  const auto after = teal_spots(capture(page()));
  ASSERT_EQ(after.size(), moved.size());
  EXPECT_EQ(after.back().top, last.top);
  EXPECT_GT(after.back().left, last.right);
}

TEST_F(ReviewPage, ConflictsStayRejectedOnThePageInDarkMode) {
  auto dark = dark_apps_mode();
  start(proposing("", false), true, 400);
  send(L"Tidy the spec");
  ASSERT_TRUE(transcript_shows(L"Proposed a change to spec.md")) << narrow(transcript());
  write_file(repo.path() / "spec.md", "# Product\n\nEdited.\n");
  ASSERT_NE(wait_review(), nullptr);
  // The feature's Accept and the conflict's Reject are on.
  std::vector<Spot> on = spots(2);
  (void)screenshot("review-page-dark");
  ASSERT_EQ(on.size(), 2u);
  EXPECT_LT(on[0].right, on[1].left);
  // A click on the conflict's disabled Accept changes nothing, nor does Accept All.
  click_window(page(), POINT{on[0].left + 10, (on[1].top + on[1].bottom) / 2});
  press(ACCEPT_ALL);
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(decisions(), (std::vector<std::wstring>{L"Accept", L"Conflict", L"Conflict"}));
  const auto after = teal_spots(capture(page()));
  ASSERT_EQ(after.size(), 2u);
  EXPECT_EQ(after[0].left, on[0].left);
  EXPECT_EQ(after[1].left, on[1].left);
  ::PostMessageW(review_window(), WM_CLOSE, 0, 0);
  HWND box = wait_box();
  ASSERT_NE(box, nullptr);
  answer(box, IDOK);
  EXPECT_TRUE(wait_until([&] { return review_window() == nullptr; }));
}

}  // namespace
