// app::run: the windowed program from the first call into COM to the last message.
//
// How the process ends. Everything long-lived is made once and never destroyed:
// App, the main window's handler object and the UI event queue live on the heap
// behind plain thread-local pointers, and the thread-local Theme, icon cache and
// accessibility service are left as they are. After the message loop, `main` ends
// the process with ExitProcess (app::end_process). ExitProcess stops the other
// threads (the watcher's, the engine's) first and runs neither static nor
// thread-local destructors of the program, so no destructor can run after COM is
// gone, release a COM object on a dead apartment, or race a background thread that
// still uses what it frees. Nothing is lost by skipping them: every file the
// program writes is written and renamed before the call that writes it returns,
// and WM_CLOSE has saved the documents and the window preferences already.
#include "windows/src/shell/app.h"

#include <commctrl.h>
#include <objbase.h>
#include <ole2.h>

#include "core/src/base/unicode.h"
#include "windows/src/base/util.h"
#include "windows/src/shell/controls.h"
#include "windows/src/shell/frame.h"
#include "windows/src/shell/main_window.h"
#include "windows/src/shell/placement.h"
#include "windows/src/shell/services.h"
#include "windows/src/shell/tables.h"
#include "windows/src/shell/toolbar.h"
#include "windows/src/theme/menus.h"
#include "windows/src/theme/theme.h"

std::atomic<HWND> MAIN_WINDOW{nullptr};
std::atomic<std::int32_t> COMPOSER_HEIGHT{120};
std::atomic<std::int32_t> COMPOSER_MAX_HEIGHT{120};
std::atomic<std::int32_t> PENDING_COMPOSER_HEIGHT{-1};

namespace app {
namespace {

// The GUI thread's App and whether a handler holds it. Plain values: nothing here
// has a destructor to run when the process ends.
thread_local App* APP = nullptr;
thread_local bool APP_TAKEN = false;

constexpr DWORD COMMON_CONTROLS = 0xC4FF;  // WIN95 classes, cool (rebar), standard, link

void register_classes(HINSTANCE instance) {
  HICON icon =
      static_cast<HICON>(::LoadImageW(instance, MAKEINTRESOURCEW(1), IMAGE_ICON, 0, 0, LR_SHARED | LR_DEFAULTSIZE));
  HICON small_icon = static_cast<HICON>(::LoadImageW(instance, MAKEINTRESOURCEW(1), IMAGE_ICON, 16, 16, LR_SHARED));
  HCURSOR arrow = ::LoadCursorW(nullptr, IDC_ARROW);

  WNDCLASSEXW main{};
  main.style = CS_HREDRAW | CS_VREDRAW;
  main.hInstance = instance;
  main.hIcon = icon;
  main.hIconSm = small_icon;
  main.hCursor = arrow;
  main.lpszClassName = L"ScrivanaMain";
  (void)shell::MainWindow::register_class(main);

  WNDCLASSEXW panel{};
  panel.cbSize = sizeof(panel);
  panel.lpfnWndProc = shell::panel_wnd_proc;
  panel.hInstance = instance;
  panel.hCursor = arrow;
  panel.lpszClassName = L"ScrivanaPanel";
  ::RegisterClassExW(&panel);

  WNDCLASSEXW splitter{};
  splitter.cbSize = sizeof(splitter);
  splitter.style = CS_DBLCLKS;
  splitter.lpfnWndProc = shell::splitter_wnd_proc;
  splitter.hInstance = instance;
  splitter.hCursor = ::LoadCursorW(nullptr, IDC_SIZEWE);
  splitter.lpszClassName = L"ScrivanaSplitter";
  ::RegisterClassExW(&splitter);

  WNDCLASSEXW review{};
  review.cbSize = sizeof(review);
  review.style = CS_HREDRAW | CS_VREDRAW;
  review.lpfnWndProc = review::review_wnd_proc;
  review.hInstance = instance;
  review.hIcon = icon;
  review.hIconSm = small_icon;
  review.hCursor = arrow;
  review.lpszClassName = L"ScrivanaReview";
  ::RegisterClassExW(&review);
}

HACCEL build_accelerators() {
  std::vector<ACCEL> entries;
  for (const auto& row : shell::accelerators()) {
    entries.push_back({shell::accel_flags(row), row.key, row.command});
  }
  return ::CreateAcceleratorTableW(entries.data(), static_cast<int>(entries.size()));
}

// Starts the web view once. Without a browser to drive, the preview takes its Unavailable
// path, which the pump turns into the banner and the notice in the preview's place.
void start_webview() {
  if (webview::runtime_state() != webview::RuntimeState::NotStarted) return;
  if (!webview::runtime_available()) {
    webview::set_runtime_state(webview::RuntimeState::Unavailable);
    post_event_and_wake(shell::ui_event::WebViewEnvironment{false});
    return;
  }
  webview::set_runtime_state(webview::RuntimeState::Creating);
  if (!webview::create_environment()) {
    webview::set_runtime_state(webview::RuntimeState::Unavailable);
    post_event_and_wake(shell::ui_event::WebViewEnvironment{false});
  }
}

int message_loop(HWND main, HACCEL accelerators, HWND composer) {
  MSG msg;
  while (::GetMessageW(&msg, nullptr, 0, 0) > 0) {
    if (HWND find = shell::find_dialog(); find != nullptr && ::IsDialogMessageW(find, &msg)) continue;
    if (HWND review = review::open_review_window(); review != nullptr && ::IsDialogMessageW(review, &msg)) continue;
    const bool composer_return =
        msg.hwnd == composer && composer != nullptr && msg.message == WM_KEYDOWN && msg.wParam == VK_RETURN;
    if (!composer_return && accelerators != nullptr && msg.hwnd != nullptr &&
        ::GetAncestor(msg.hwnd, GA_ROOT) == main && ::TranslateAcceleratorW(main, accelerators, &msg)) {
      continue;
    }
    ::TranslateMessage(&msg);
    ::DispatchMessageW(&msg);
  }
  return static_cast<int>(msg.wParam);
}

}  // namespace

AppLease::AppLease(AppLease&& other) noexcept : app_(std::exchange(other.app_, nullptr)) {}

AppLease::~AppLease() {
  if (app_ != nullptr) APP_TAKEN = false;
}

AppLease take_app() noexcept {
  if (APP == nullptr || APP_TAKEN) return {};
  APP_TAKEN = true;
  return AppLease(APP);
}

bool app_available() noexcept {
  return APP != nullptr && !APP_TAKEN;
}

int run(std::optional<std::string> repo, bool ui_test) {
  // 1-4: the apartment, OLE, the common controls and the dark-mode opt-in.
  (void)::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  if (FAILED(::OleInitialize(nullptr))) {
    IErrorInfo* info = nullptr;
    if (::GetErrorInfo(0, &info) == S_OK && info != nullptr) info->Release();
  }
  INITCOMMONCONTROLSEX controls{sizeof(controls), COMMON_CONTROLS};
  ::InitCommonControlsEx(&controls);
  (void)theme::allow_dark_mode_for_app();

  // 5-6: the window classes and the window preferences.
  HINSTANCE instance = util::module_handle();
  register_classes(instance);
  Prefs prefs = prefs::load(ui_test);

  // 7-8: the main window, at the stored place when it is usable.
  auto* handler = new shell::MainWindow();  // lives as long as the process
  HWND main = handler->create(L"ScrivanaMain", 0, L"Scrivana", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, CW_USEDEFAULT,
                              CW_USEDEFAULT, 1400, 900, nullptr, nullptr, instance);
  if (main == nullptr) return 2;
  MAIN_WINDOW.store(main);
  if (!ui_test) shell::restore_placement(main, prefs.window);

  // 9-10: theme and menu bar.
  UINT dpi = ::GetDpiForWindow(main);
  theme::set_theme(dpi == 0 ? 96 : dpi, theme::system_uses_dark_mode());
  theme::apply_window_frame(main, theme::is_dark());

  auto* state = new App();  // lives as long as the process
  App& app = *state;
  app.prefs = std::move(prefs);
  app.ui_test = ui_test;
  app.main_window = main;
  app.menu_bar = menus::build_main_menu(app.prefs.recents);
  ::SetMenu(main, app.menu_bar);

  // 11-12: toolbar, every panel and control.
  app.toolbar = shell::create_toolbar(main);
  shell::create_controls(app);

  // 13-16: view, accelerators, the Find/Replace message and state.
  app.view = shell::view_mode_from_word(app.prefs.view);
  app.accelerators = build_accelerators();
  app.find.message = ::RegisterWindowMessageW(L"commdlg_FindReplace");

  // 17-18: App is stored and laid out.
  APP = state;
  {
    AppLease lease = take_app();
    lease->apply_theme();
    lease->layout();
    lease->update_banner();
    lease->update_toolbar();
  }

  // 19: shown, without App held so that WM_SIZE finds it free.
  ::ShowWindow(main, app.prefs.maximized && !ui_test ? SW_SHOWMAXIMIZED : SW_SHOW);

  // 20-22: WebView2, the repository, the assistant's poll.
  start_webview();
  {
    AppLease lease = take_app();
    if (repo) {
      lease->open_repository(*repo);
    } else if (lease->prefs.reopen_last_repo && !ui_test && !lease->prefs.recents.empty()) {
      const std::string last = lease->prefs.recents.front();
      lease->open_repository(last);
    }
  }
  ::SetTimer(main, TIMER_ASSISTANT_POLL, 60, nullptr);

  // 23: the loop, with the handles read once.
  return message_loop(main, app.accelerators, app.assistant.composer);
}

[[noreturn]] void end_process(int code) {
  ::ExitProcess(static_cast<UINT>(code));
}

}  // namespace app

void App::save_prefs() {
  if (ui_test) {
    prefs::save_ui_test(prefs);
  } else {
    prefs::save(prefs);
  }
}
