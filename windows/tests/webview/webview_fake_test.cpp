// The web view's host rules over a scripted backend: the runtime's states, the events
// each handler queues, the settings and hooks every controller gets, the accelerators
// in the preview and in the review page, the message sender check, and the preview
// folder written once. Each case runs on a thread of its own, so that the module's
// thread-local state and the event queue start fresh.
#include <windows.h>

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <thread>
#include <vector>

#include "windows/src/preview/preview.h"
#include "windows/src/shell/pump.h"
#include "windows/src/webview/webview.h"

namespace {

using shell::UiEvent;
using webview::WebViewKind;

// Records operations as text in the order they arrive, so a test can compare a whole sequence at
// once. Hooks and settings are kept in fields and not in calls, which is why calls is still empty
// after a controller has been created. A test raises browser events by calling the stored hooks
// itself.
struct FakeView final : webview::View {
  webview::Hooks hooks;
  std::optional<webview::Settings> settings;
  // When set, apply_settings still stores what it was given but reports failure.
  bool refuse_settings = false;
  std::vector<std::string> calls;
  // Holds the completion of the latest script only, and is empty if that script asked for no
  // result. The test decides when to call it and with what answer.
  std::function<void(bool, std::string)> pending_script;

  void set_hooks(webview::Hooks h) override { hooks = std::move(h); }
  bool apply_settings(const webview::Settings& s) override {
    settings = s;
    return !refuse_settings;
  }
  void set_bounds(RECT r) override {
    calls.push_back("bounds " + std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) +
                    "," + std::to_string(r.bottom));
  }
  void set_visible(bool v) override { calls.push_back(v ? "show" : "hide"); }
  void set_background(std::uint32_t rgb) override {
    char text[16];
    // The zero padding keeps six digits: 0x0D1117 is recorded as 0D1117 and not as D1117.
    std::snprintf(text, sizeof text, "%06X", rgb);
    calls.push_back(std::string("background ") + text);
  }
  void close() override { calls.push_back("close"); }
  void navigate(const std::string& url) override { calls.push_back("navigate " + url); }
  void execute_script(const std::string& script, std::function<void(bool, std::string)> done) override {
    // done has to be tested here, before the next line moves it away. The prefix separates scripts
    // that want a result from those that don't.
    calls.push_back(std::string(done ? "script+result " : "script ") + script);
    pending_script = std::move(done);
  }
  void map_virtual_host(const std::string& host, const std::filesystem::path& folder) override {
    calls.push_back("map " + host + " " + folder.string());
  }
};

// Nothing completes by itself: a request stores its callback, and the test plays the runtime by
// calling it later. This opens up the time between request and answer, so a test can check what is
// allowed in it.
struct FakeBackend final : webview::Backend {
  // A test clears this to make runtime_available answer false.
  std::string browser = "fake-browser";
  bool refuse_environment = false;
  std::function<void(bool)> environment_done;
  std::function<void(std::shared_ptr<webview::View>)> view_done;
  HWND view_parent = nullptr;
  int shutdowns = 0;
  std::filesystem::path user_data;

  std::string version() override { return browser; }
  bool create_environment(const std::filesystem::path& folder, std::function<void(bool)> done) override {
    user_data = folder;
    // A refusal keeps no callback, so the false return is the only answer the caller gets.
    if (refuse_environment) return false;
    environment_done = std::move(done);
    return true;
  }
  bool create_view(HWND parent, std::function<void(std::shared_ptr<webview::View>)> done) override {
    view_parent = parent;
    view_done = std::move(done);
    return true;
  }
  void shutdown() override { ++shutdowns; }
};

// Runs the case on a fresh thread with a fresh fake backend.
void on_fresh_thread(const std::function<void(FakeBackend&)>& body) {
  // join makes this call wait for the case, which the captures by reference rely on: body must
  // outlive the thread.
  std::thread([&] {
    auto backend = std::make_unique<FakeBackend>();
    // Taken before ownership moves to the module. Moving a unique_ptr leaves the object where it
    // is, so the reference stays good as long as the module keeps the backend.
    FakeBackend& fake = *backend;
    webview::use_backend(std::move(backend));
    // A failed ASSERT inside the body returns from the body only; the TEST around it goes on, for
    // example to the next kind in a loop.
    body(fake);
  }).join();
}

// Takes events until the queue has none left, oldest first. Each call thus returns just what was
// queued since the one before, and tests also use it to discard events they don't care about.
std::vector<UiEvent> drain() {
  std::vector<UiEvent> out;
  while (auto e = shell::ui_event_queue().pop()) out.push_back(std::move(*e));
  return out;
}

// The answer follows the backend's version at the time of the call: the same thread gets true and
// then, once the version is empty, false.
TEST(WebViewState, NoBrowserIsNoRuntime) {
  on_fresh_thread([](FakeBackend& fake) {
    EXPECT_EQ(webview::runtime_state(), webview::RuntimeState::NotStarted);
    EXPECT_TRUE(webview::runtime_available());
    fake.browser.clear();
    EXPECT_FALSE(webview::runtime_available());
  });
}

// A true return from create_environment means only that the request was accepted. The outcome
// arrives through the callback, which sets the runtime state and queues one event;
// create_controller goes by that state.
TEST(WebViewState, EnvironmentRequestThenReady) {
  on_fresh_thread([](FakeBackend& fake) {
    ASSERT_TRUE(webview::runtime_available());
    ASSERT_TRUE(webview::create_environment());
    EXPECT_EQ(fake.user_data, webview::local_data_folder() / L"WebView2");
    // Before the environment came no controller can be asked for, and nothing is queued.
    EXPECT_FALSE(webview::create_controller(WebViewKind::Preview, ::GetDesktopWindow()));
    EXPECT_TRUE(drain().empty());
    fake.environment_done(true);
    EXPECT_EQ(webview::runtime_state(), webview::RuntimeState::Ready);
    auto events = drain();
    ASSERT_EQ(events.size(), 1u);
    // std::get throws if the event is of another type, so the type is asserted first.
    ASSERT_TRUE(std::holds_alternative<shell::ui_event::WebViewEnvironment>(events[0]));
    EXPECT_TRUE(std::get<shell::ui_event::WebViewEnvironment>(events[0]).ok);
    HWND parent = ::GetDesktopWindow();
    // True again means asked for, not made: the fake holds view_done without calling it, so there
    // is no view yet.
    EXPECT_TRUE(webview::create_controller(WebViewKind::Preview, parent));
    EXPECT_EQ(fake.view_parent, parent);
  });
}

// A failure takes the same path as success, one event with ok false, and afterwards
// create_controller refuses just as it did before any answer came.
TEST(WebViewState, AFailedEnvironmentIsUnavailable) {
  on_fresh_thread([](FakeBackend& fake) {
    ASSERT_TRUE(webview::create_environment());
    fake.environment_done(false);
    EXPECT_EQ(webview::runtime_state(), webview::RuntimeState::Unavailable);
    auto events = drain();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_FALSE(std::get<shell::ui_event::WebViewEnvironment>(events[0]).ok);
    EXPECT_FALSE(webview::create_controller(WebViewKind::Preview, ::GetDesktopWindow()));
  });
}

// A refusal at the start differs from a later failure: the return value carries the news, and the
// fake has no callback to call.
TEST(WebViewState, ARefusedRequestIsReported) {
  on_fresh_thread([](FakeBackend& fake) {
    fake.refuse_environment = true;
    EXPECT_FALSE(webview::create_environment());
  });
}

TEST(WebViewController, SettingsAndHooksPerKind) {
  for (WebViewKind kind : {WebViewKind::Preview, WebViewKind::Review}) {
    on_fresh_thread([kind](FakeBackend&) {
      auto view = std::make_shared<FakeView>();
      // Called directly, as if the backend had just delivered a view. No environment has to exist
      // for this step.
      webview::on_controller_created(kind, view);
      ASSERT_TRUE(view->settings);
      EXPECT_FALSE(view->settings->status_bar);
      EXPECT_FALSE(view->settings->dev_tools);
      EXPECT_FALSE(view->settings->zoom_control);
      EXPECT_FALSE(view->settings->script_dialogs);
      // The one setting in this list that depends on the kind: context menus are on in the preview
      // and off in the review page.
      EXPECT_EQ(view->settings->context_menus, kind == WebViewKind::Preview);
      EXPECT_TRUE(view->hooks.web_message && view->hooks.navigation_starting && view->hooks.new_window &&
                  view->hooks.accelerator_key);
      auto events = drain();
      ASSERT_EQ(events.size(), 1u);
      const auto& created = std::get<shell::ui_event::WebViewController>(events[0]);
      EXPECT_EQ(created.kind, kind);
      ASSERT_TRUE(created.controller && created.view);
      // The pointers are the same, so work done through the controller in the event reaches this
      // very view.
      EXPECT_EQ(created.controller->view, view);
    });
  }
}

// Covers two ways to fail: no view at all, and a view that refuses its settings. Each still queues
// an event, with its kind and empty pointers, so the receiver learns which view isn't coming.
TEST(WebViewController, AFailureQueuesNothingButTheKind) {
  on_fresh_thread([](FakeBackend&) {
    webview::on_controller_created(WebViewKind::Review, nullptr);
    auto view = std::make_shared<FakeView>();
    view->refuse_settings = true;
    webview::on_controller_created(WebViewKind::Preview, view);
    auto events = drain();
    ASSERT_EQ(events.size(), 2u);
    const auto& first = std::get<shell::ui_event::WebViewController>(events[0]);
    EXPECT_EQ(first.kind, WebViewKind::Review);
    EXPECT_FALSE(first.controller || first.view);
    const auto& second = std::get<shell::ui_event::WebViewController>(events[1]);
    EXPECT_EQ(second.kind, WebViewKind::Preview);
    EXPECT_FALSE(second.controller || second.view);
    EXPECT_EQ(view->calls, std::vector<std::string>{"close"});  // what was made is released
  });
}

TEST(WebViewController, ControllerOperationsReachTheView) {
  on_fresh_thread([](FakeBackend& fake) {
    auto view = std::make_shared<FakeView>();
    webview::Controller controller(WebViewKind::Preview, view);
    webview::WebView web(view);
    // The rectangle is passed on as edges, left, top, right and bottom, and not as a width and a
    // height.
    webview::set_bounds(controller, RECT{1, 2, 30, 40});
    webview::set_visible(controller, true);
    // The flag asks for the dark colour: true gives 0D1117 and false gives white, FFFFFF.
    webview::set_background(controller, true);
    webview::set_background(controller, false);
    webview::navigate(web, "https://preview.scrivana.example/index.html");
    webview::map_virtual_host(web, "preview.scrivana.example", "C:\\data\\preview-1");
    // Mapping the same host again isn't dropped as a repeat; the view gets both calls in order.
    webview::map_virtual_host(web, "preview.scrivana.example", "C:\\data\\preview-2");
    // Recorded below as "script" without "+result", which shows that the plain call hands over an
    // empty completion.
    webview::execute_script(web, "MD.scrollToLine(3, false);");
    EXPECT_EQ(view->calls, (std::vector<std::string>{
                               "bounds 1,2,30,40",
                               "show",
                               "background 0D1117",
                               "background FFFFFF",
                               "navigate https://preview.scrivana.example/index.html",
                               "map preview.scrivana.example C:\\data\\preview-1",
                               "map preview.scrivana.example C:\\data\\preview-2",
                               "script MD.scrollToLine(3, false);",
                           }));
    // The result doesn't come back to the caller but as a ScriptResult event, once the view calls
    // the completion.
    webview::execute_script_with_result(web, "document.querySelectorAll('pre.mermaid svg').length");
    ASSERT_TRUE(view->pending_script);
    // The completion is called twice to try both outcomes: success queues its text, while failure
    // queues nothing, so "9" is lost and one event remains.
    view->pending_script(true, "2");
    view->pending_script(false, "9");
    auto events = drain();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(std::get<shell::ui_event::ScriptResult>(events[0]).text, "2");
    // Closing the preview ends the browser with it.
    webview::close(controller);
    EXPECT_EQ(view->calls.back(), "close");
    EXPECT_EQ(fake.shutdowns, 1);
    // Closing a review controller leaves the backend running: the count stays at the 1 that came
    // from the preview.
    webview::Controller review(WebViewKind::Review, std::make_shared<FakeView>());
    webview::close(review);
    EXPECT_EQ(fake.shutdowns, 1);
  });
}

// The first argument of the hook is the sender's address. A data: page or about:blank can load in
// the preview, since navigation lets both proceed, but what they send is dropped without an event.
// Of the five messages only the first gets through, with its JSON unchanged.
TEST(WebViewMessages, OnlyThePreviewPageSpeaksForThePreview) {
  on_fresh_thread([](FakeBackend&) {
    auto view = std::make_shared<FakeView>();
    webview::on_controller_created(WebViewKind::Preview, view);
    (void)drain();
    view->hooks.web_message("https://preview.scrivana.example/index.html", R"({"type":"ready"})");
    view->hooks.web_message("data:text/html,<script>", R"({"type":"link","href":"x.bat"})");
    view->hooks.web_message("about:blank", R"({"type":"task","line":1})");
    view->hooks.web_message("", R"({"type":"task","line":1})");
    view->hooks.web_message("https://preview.scrivana.example.evil/", R"({"type":"task","line":1})");
    auto events = drain();
    ASSERT_EQ(events.size(), 1u);
    const auto& message = std::get<shell::ui_event::WebMessage>(events[0]);
    EXPECT_EQ(message.kind, WebViewKind::Preview);
    EXPECT_EQ(message.json, R"({"type":"ready"})");
  });
}

TEST(WebViewMessages, OnlyTheReviewPageItselfSpeaksForTheReview) {
  on_fresh_thread([](FakeBackend&) {
    auto view = std::make_shared<FakeView>();
    webview::on_controller_created(WebViewKind::Review, view);
    auto created = drain();
    ASSERT_EQ(created.size(), 1u);
    // on_controller_created delivers the WebView through its event, so the test takes it from
    // there to load the page.
    auto web = std::get<shell::ui_event::WebViewController>(created[0]).view;
    ASSERT_TRUE(web);
    const std::string hunk = R"({"type":"hunk","file":0,"hunk":0,"accept":false})";
    // Before the page is loaded nothing speaks for it.
    view->hooks.web_message("about:blank", hunk);
    view->hooks.web_message("", hunk);
    EXPECT_TRUE(drain().empty());
    // From this call on the page has an address that senders are compared with. The 10 bytes of
    // HTML give 16 base64 characters, the last two of them padding.
    webview::navigate_to_string(*web, "<p>R&D</p>");
    const std::string address = "data:text/html;charset=utf-8;base64,PHA+UiZEPC9wPg==";
    EXPECT_EQ(view->calls, (std::vector<std::string>{"navigate " + address}));
    view->hooks.web_message(address, hunk);
    // This and the next two senders fail because the whole address must be equal: a shorter page,
    // the preview's own address, which has no standing in the review, and the right address with a
    // fragment added.
    view->hooks.web_message("data:text/html;charset=utf-8;base64,PHA+", hunk);
    view->hooks.web_message("https://preview.scrivana.example/index.html", hunk);
    view->hooks.web_message(address + "#x", hunk);
    auto events = drain();
    ASSERT_EQ(events.size(), 1u);
    const auto& message = std::get<shell::ui_event::WebMessage>(events[0]);
    EXPECT_EQ(message.kind, WebViewKind::Review);
    EXPECT_EQ(message.json, hunk);
  });
}

// The hook returns true to cancel the load in the view. An address meant for outside and a
// forbidden one both give true, so the return value alone doesn't tell them apart.
TEST(WebViewNavigation, DecisionsReachTheBackend) {
  on_fresh_thread([](FakeBackend&) {
    auto view = std::make_shared<FakeView>();
    webview::on_controller_created(WebViewKind::Preview, view);
    EXPECT_FALSE(view->hooks.navigation_starting("https://preview.scrivana.example/index.html"));
    EXPECT_FALSE(view->hooks.navigation_starting("about:blank"));
    EXPECT_FALSE(view->hooks.navigation_starting("data:text/plain,x"));
    EXPECT_TRUE(view->hooks.navigation_starting("file:///C:/windows/win.ini"));
    EXPECT_TRUE(view->hooks.navigation_starting("javascript:void(0)"));
    EXPECT_TRUE(view->hooks.navigation_starting("https://repo.scrivana.example/spec.md"));
  });
}

// The keyboard state the handler reads with GetKeyState.
void hold(std::initializer_list<int> keys) {
  // All 256 entries start as up, so each call replaces the whole keyboard and releases the keys of
  // the row before. 0x80 is the bit that marks a key as down. SetKeyboardState acts on the calling
  // thread's state, so this has to run on the thread that then calls the handler.
  BYTE state[256]{};
  for (int k : keys) state[k] = 0x80;
  ::SetKeyboardState(state);
}

TEST(WebViewAccelerators, PreviewTakesTheKeysTheReviewPageKeepsThem) {
  on_fresh_thread([](FakeBackend&) {
    struct Row {
      // An initializer_list only refers to its elements. They live as long as rows does, so a Row
      // copied out of the array mustn't outlive it.
      std::initializer_list<int> held;
      std::uint16_t key;
      std::optional<std::uint16_t> command;
    };
    // The modifiers must match exactly: with VK_OEM_2, Ctrl gives 1304 and Ctrl+Shift gives 1305,
    // but adding Alt to those two gives nothing. In the same way 'A' counts only with Ctrl+Alt
    // held.
    const Row rows[] = {
        {{VK_CONTROL, VK_MENU}, 'A', 1701},
        {{VK_CONTROL, VK_SHIFT}, VK_OEM_2, 1305},
        {{VK_CONTROL}, VK_OEM_2, 1304},
        {{VK_CONTROL, VK_SHIFT, VK_MENU}, VK_OEM_2, std::nullopt},
        {{VK_CONTROL, VK_SHIFT}, 'F', std::nullopt},  // Ctrl+Shift+F isn't Ctrl+F
        {{}, VK_F5, 1007},
        {{}, 'A', std::nullopt},
    };
    for (const Row& row : rows) {
      hold(row.held);
      // The return value and the queue must agree. True without an event would swallow the key
      // with no effect, and false with an event would let the page act on it as well.
      EXPECT_EQ(webview::on_accelerator_key(WebViewKind::Preview, row.key), row.command.has_value());
      auto events = drain();
      if (row.command) {
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(std::get<shell::ui_event::Command>(events[0]).id, *row.command);
      } else {
        EXPECT_TRUE(events.empty());
      }
      // The same keys are still held, so only the kind differs. The review page gets false for
      // every row, even for those that are commands in the preview.
      EXPECT_FALSE(webview::on_accelerator_key(WebViewKind::Review, row.key));
      EXPECT_TRUE(drain().empty());
    }
    hold({});
  });
}

// Picks a name without creating the folder, so write_preview_folder has to work from nothing. The
// process id and the tick count keep runs apart, and the destructor cleans up even when an ASSERT
// leaves the test early.
struct TempFolder {
  std::filesystem::path path;
  TempFolder() {
    path = std::filesystem::temp_directory_path() /
           ("scrivana-preview-" + std::to_string(::GetCurrentProcessId()) + "-" + std::to_string(::GetTickCount64()));
  }
  ~TempFolder() {
    // The error_code form is used because remove_all could otherwise throw, and an exception
    // leaving a destructor ends the program.
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
};

// Binary mode keeps Windows from translating line ends, so the exact bytes are compared. A file
// that can't be opened gives an empty string, which shows up as a mismatch wherever text is
// expected.
std::string slurp(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(PreviewFolder, WrittenOnceWithItsMarkerLast) {
  TempFolder folder;
  const std::string a = "<html>";
  const std::string b = "katex";
  // An asset refers to its bytes without owning them, so the strings a and b must stay alive and
  // unchanged while files is in use.
  const preview::Asset files[] = {
      {"index.html", {reinterpret_cast<const std::uint8_t*>(a.data()), a.size()}},
      {"vendor/katex/fonts/KaTeX_Main-Regular.woff2", {reinterpret_cast<const std::uint8_t*>(b.data()), b.size()}},
  };
  ASSERT_TRUE(preview::write_preview_folder(folder.path, files, "0123456789abcdef"));
  EXPECT_EQ(slurp(folder.path / "index.html"), "<html>");
  EXPECT_EQ(slurp(folder.path / "vendor" / "katex" / "fonts" / "KaTeX_Main-Regular.woff2"), "katex");
  EXPECT_EQ(slurp(folder.path / ".complete"), "0123456789abcdef");
  // With the marker present, changed or missing files are left as they are.
  std::ofstream(folder.path / "index.html", std::ios::binary) << "changed";
  std::filesystem::remove(folder.path / "vendor" / "katex" / "fonts" / "KaTeX_Main-Regular.woff2");
  // True means that the folder counts as ready, not that anything was written: the marker with
  // this id is enough, and the other files aren't looked at.
  ASSERT_TRUE(preview::write_preview_folder(folder.path, files, "0123456789abcdef"));
  EXPECT_EQ(slurp(folder.path / "index.html"), "changed");
  EXPECT_FALSE(std::filesystem::exists(folder.path / "vendor" / "katex" / "fonts" / "KaTeX_Main-Regular.woff2"));
  // Without it the folder is written again.
  std::filesystem::remove(folder.path / ".complete");
  ASSERT_TRUE(preview::write_preview_folder(folder.path, files, "0123456789abcdef"));
  EXPECT_EQ(slurp(folder.path / "index.html"), "<html>");
}

TEST(PreviewFolder, AFailedWriteLeavesNoMarker) {
  TempFolder folder;
  std::filesystem::create_directories(folder.path / "index.html");  // a folder where the file goes
  const std::string a = "<html>";
  const preview::Asset files[] = {{"index.html", {reinterpret_cast<const std::uint8_t*>(a.data()), a.size()}}};
  // The failure has to leave the marker out, or the next call would take the unfinished folder for
  // a complete one and skip the writing.
  EXPECT_FALSE(preview::write_preview_folder(folder.path, files, "0123456789abcdef"));
  EXPECT_FALSE(std::filesystem::exists(folder.path / ".complete"));
  // An empty list of files is a failure as well.
  EXPECT_FALSE(preview::write_preview_folder(folder.path, {}, "0123456789abcdef"));
}

TEST(PreviewAssets, ThePageFilesInByteOrder) {
  const auto files = preview::assets();
  // The count and the positions below belong to this exact set of files, so adding or removing one
  // means changing them too.
  ASSERT_EQ(files.size(), 87u);
  // In byte order capitals come before small letters: 'R' is 0x52 and 'i' is 0x69, so README.md
  // stands ahead of index.html.
  EXPECT_EQ(files[0].name, "README.md");
  EXPECT_EQ(files[1].name, "index.html");
  EXPECT_EQ(files[5].name, "preview.js");
  EXPECT_EQ(files[6].name, "vendor/LICENSE-github-markdown-css.txt");
  EXPECT_EQ(files[86].name, "vendor/mermaid.min.js");
  // Strictly less, so this proves the order and also that no name appears twice.
  for (std::size_t i = 1; i < files.size(); ++i) EXPECT_LT(files[i - 1].name, files[i].name);
  // A view over the asset's bytes, without a copy. Finding preview.js in it shows that the page's
  // real content is stored under this name.
  const std::string_view index(reinterpret_cast<const char*>(files[1].bytes.data()), files[1].bytes.size());
  EXPECT_NE(index.find("preview.js"), std::string_view::npos);
  const std::string_view id = preview::build_id();
  ASSERT_EQ(id.size(), 16u);
  // npos means that no character falls outside the set, so the id is 16 lower-case hex digits, the
  // same form as the id the folder tests pass in.
  EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string_view::npos);
}

}  // namespace
