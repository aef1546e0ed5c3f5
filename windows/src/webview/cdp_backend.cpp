// The DevTools backend of the web view: an installed Chromium-family browser, started
// headless with its DevTools pipe (no listening port), one flat session per page, and
// the page's frames painted into a child window of ours.
//
// Threads: the GUI thread owns every view, sends commands and handles replies and
// events; one reader thread per browser reads the pipe, decodes the screencast's frames
// itself (so the GUI thread only paints) and hands everything else over through a
// message-only window. Under Wine the browser is a Unix program: Wine can't pass it
// pipe handles, so a shell makes two FIFOs and starts it on descriptors 3 and 4; on
// Windows the pipe handles are passed as the C runtime's descriptors 3 and 4.
#include <windows.h>

#include <wincodec.h>
#include <windowsx.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/src/base/unicode.h"
#include "core/src/os/os.h"
#include "windows/src/webview/host_rules.h"
#include "windows/src/webview/webview.h"

namespace webview {
namespace {

using nlohmann::json;

// 64u << 20 is 67,108,864 bytes. The reader gives this limit to the splitter that cuts the byte
// stream into messages.
constexpr std::size_t MESSAGE_LIMIT = 64u << 20;  // one pipe message
constexpr std::size_t SERVED_FILE_LIMIT = 32u << 20;
constexpr std::size_t FRAME_LIMIT = 16u << 20;  // one decoded screencast frame's PNG
// Carries one whole message from the reader thread to the GUI thread. lparam is a heap-allocated
// std::string that belongs to whoever receives the window message.
constexpr UINT WM_CDP_MESSAGE = WM_APP + 40;
// wparam is 1 once the browser has given its first answer and 0 when the reader thread has given
// up. Either way it leads to finish_start().
constexpr UINT WM_CDP_STARTED = WM_APP + 41;
constexpr UINT WM_CDP_GONE = WM_APP + 42;
constexpr UINT_PTR START_TIMER = 1;
constexpr UINT START_TIMEOUT_MS = 20000;
constexpr const wchar_t* HOST_CLASS = L"ScrivanaWebViewHost";
constexpr const wchar_t* VIEW_CLASS = L"ScrivanaWebView";
// The same name is spelled out inside SHIM, so the two have to change together. on_event() also
// compares the binding's name with it before it passes a message on.
constexpr const char* BINDING = "__scrivanaHostPost";

// The page's side of web messages: chrome.webview.postMessage(o) hands JSON.stringify(o)
// to the binding, as the platform's web view gives WebMessageAsJson.
constexpr const char* SHIM = R"JS((() => {
  const post = globalThis.__scrivanaHostPost;
  if (typeof post !== 'function') return;
  const webview = Object.freeze({
    postMessage(message) { post(JSON.stringify(message === undefined ? null : message)); },
    addEventListener() {},
    removeEventListener() {},
  });
  const chrome = window.chrome || {};
  try { Object.defineProperty(chrome, 'webview', { value: webview }); } catch (e) {}
  if (!window.chrome) { try { Object.defineProperty(window, 'chrome', { value: chrome }); } catch (e) {} }
})();)JS";

// Only Wine's ntdll exports wine_get_version, so its presence tells the platforms apart. The
// answer can't change while the process runs, hence the static.
bool under_wine() {
  static const bool wine = ::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
  return wine;
}

// The function is looked up at run time because Windows' own kernel32 doesn't export it, and
// linking to it would keep the program from loading there. The result is nullopt on Windows or
// when the conversion fails. The returned text comes from the process heap and is freed after it
// has been copied.
std::optional<std::string> unix_path(const std::filesystem::path& path) {
  using Fn = char*(CDECL*)(const wchar_t*);
  const auto fn = reinterpret_cast<Fn>(
      reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
  if (fn == nullptr) return std::nullopt;
  char* text = fn(path.c_str());
  if (text == nullptr) return std::nullopt;
  std::string out(text);
  ::HeapFree(::GetProcessHeap(), 0, text);
  return out;
}

std::filesystem::path dos_path(const std::string& unix) {
  using Fn = wchar_t*(CDECL*)(const char*);
  const auto fn = reinterpret_cast<Fn>(
      reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "wine_get_dos_file_name")));
  if (fn != nullptr) {
    if (wchar_t* text = fn(unix.c_str())) {
      std::filesystem::path out(text);
      ::HeapFree(::GetProcessHeap(), 0, text);
      return out;
    }
  }
  std::wstring wide = L"Z:" + unicode::to_wide(unix);
  std::replace(wide.begin(), wide.end(), L'/', L'\\');
  return wide;
}

// A missing path, an unreadable one and a directory all give false. launch() also polls this to
// see the marker file appear.
bool is_file(const std::filesystem::path& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// The browser to drive: SCRIVANA_BROWSER when set ("none" or empty: no browser), else
// the usual places. Under Wine a Unix path, on Windows a Windows path.
std::string find_browser() {
  if (auto chosen = os::get_env("SCRIVANA_BROWSER")) {
    if (chosen->empty() || *chosen == "none") return {};
    const std::filesystem::path path = under_wine() ? dos_path(*chosen) : os::path_from_utf8(*chosen);
    // A configured path that isn't a file gives an empty result. The usual places are not tried
    // then, so a mistyped setting means no browser and not a different one.
    return is_file(path) ? *chosen : std::string();
  }
  if (under_wine()) {
    // The browser is started through a Unix shell here, so without /bin/sh no candidate could be
    // launched.
    if (!is_file(dos_path("/bin/sh"))) return {};
    for (const char* candidate : {"/usr/lib/chromium/chromium", "/usr/lib/chromium-browser/chromium-browser",
                                  "/opt/google/chrome/chrome", "/opt/microsoft/msedge/msedge"}) {
      if (is_file(dos_path(candidate))) return candidate;
    }
    return {};
  }
  std::vector<std::filesystem::path> candidates;
  // The first existing file wins, and all three browsers are tried under one base folder before
  // the next base is looked at. Chrome under the first base is therefore chosen before Edge under
  // the second.
  for (const char* base : {"ProgramFiles(x86)", "ProgramFiles", "LOCALAPPDATA"}) {
    const auto dir = os::get_env(base);
    if (!dir || dir->empty()) continue;
    const std::filesystem::path root = os::path_from_utf8(*dir);
    candidates.push_back(root / L"Microsoft\\Edge\\Application\\msedge.exe");
    candidates.push_back(root / L"Google\\Chrome\\Application\\chrome.exe");
    candidates.push_back(root / L"Chromium\\Application\\chrome.exe");
  }
  for (const auto& path : candidates) {
    if (is_file(path)) return unicode::from_wide(path.native());
  }
  return {};
}

// ---------------------------------------------------------------- the pipe

// Writes go through a thread of their own, so that neither the GUI thread nor the reader
// ever waits on a full pipe: a reader that stopped to write could leave the browser
// blocked on its own writes, and then it would stop reading ours.
struct Pipe {
  HANDLE to_browser = INVALID_HANDLE_VALUE;
  HANDLE from_browser = INVALID_HANDLE_VALUE;
  HANDLE job = nullptr;  // Windows: the browser's processes end with ours
  // True from the end of launch() until a write fails or the reader sees the pipe end. It is
  // atomic because the GUI, reader and writer threads all use it.
  std::atomic<bool> open{false};

  // `self` keeps the pipe alive while its writer runs.
  void start_writer(std::shared_ptr<Pipe> self) {
    // The thread is detached and nobody joins it; the shared pointer it carries is what keeps the
    // mutex, the queue and the handle valid until it returns. Only this thread writes to and
    // closes to_browser once it runs.
    std::thread([this, keep = std::move(self)] {
      for (;;) {
        std::string message;
        {
          std::unique_lock lock(queue_lock);
          // Closing alone doesn't end the loop. The thread leaves only when the queue is empty
          // too, so messages queued before close_writer() are still written, among them the last
          // Browser.close.
          queue_ready.wait(lock, [&] { return !queue.empty() || closing; });
          if (queue.empty()) break;
          message = std::move(queue.front());
          queue.pop_front();
        }
        std::size_t done = 0;
        // WriteFile may take fewer bytes than offered, so the loop advances by what was really
        // written. Pieces are at most 1 MiB: a message of 2.5 MiB needs at least three writes. A
        // failure marks the pipe as closed, which ends the thread and makes later send() calls
        // return false.
        while (done < message.size()) {
          DWORD wrote = 0;
          const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(message.size() - done, 1u << 20));
          if (!::WriteFile(to_browser, message.data() + done, chunk, &wrote, nullptr) || wrote == 0) {
            open = false;
            break;
          }
          done += wrote;
        }
        if (!open) break;
      }
      ::CloseHandle(to_browser);
      to_browser = INVALID_HANDLE_VALUE;
    }).detach();
  }
  // Can be called from any thread and doesn't wait for the browser. True means only that the
  // message was queued, not that it was written. The NUL appended here is what ends a message in
  // the DevTools pipe protocol, so callers pass the bare JSON.
  bool send(std::string message) {
    if (!open) return false;
    message.push_back('\0');
    {
      std::lock_guard lock(queue_lock);
      if (closing) return false;
      queue.push_back(std::move(message));
    }
    queue_ready.notify_one();
    return true;
  }
  // Sends what is queued, then closes our end: the browser exits when it sees it closed.
  void close_writer() {
    {
      std::lock_guard lock(queue_lock);
      closing = true;
    }
    queue_ready.notify_one();
  }

  std::mutex queue_lock;
  std::condition_variable queue_ready;
  std::deque<std::string> queue;
  // Guarded by queue_lock, like the queue itself. Once it is set, send() refuses new messages, so
  // the writer is sure to reach an empty queue.
  bool closing = false;
};

// ---------------------------------------------------------------- frames

// The last decoded frame of one view, shared by the reader thread and the GUI thread.
struct FrameSink {
  // Guards pixels, width and height, which must change together: WM_PAINT reads width * height * 4
  // bytes from the buffer. The two atomics below are used without it.
  std::mutex lock;
  std::vector<std::uint8_t> pixels;  // 32-bit BGRA, top-down
  int width = 0;
  int height = 0;
  // Set to null by destroy_window() before the window goes, so that the reader stops invalidating
  // it. The sink itself may outlive the view for as long as the reader still holds it.
  std::atomic<HWND> window{nullptr};
  // Counts decoded frames. WM_PAINT compares it with the last value it saw to tell a new frame
  // from a repaint of the old one.
  std::atomic<std::uint64_t> frames{0};
};

// Has to be created, used and destroyed on one thread, because COM is initialised for the calling
// thread in the constructor and released in the destructor. reader() keeps it as a local variable
// for that reason.
class FrameDecoder {
 public:
  FrameDecoder() {
    (void)::CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    (void)::CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&factory_));
  }
  ~FrameDecoder() {
    if (factory_ != nullptr) factory_->Release();
    ::CoUninitialize();
  }
  FrameDecoder(const FrameDecoder&) = delete;
  FrameDecoder& operator=(const FrameDecoder&) = delete;

  // Turns one PNG into BGRA pixels and puts them into the sink. On any failure the sink keeps its
  // previous frame and the result is false.
  bool decode(const std::string& png, FrameSink& sink) {
    if (factory_ == nullptr) return false;
    IWICStream* stream = nullptr;
    IWICBitmapDecoder* decoder = nullptr;
    IWICBitmapFrameDecode* frame = nullptr;
    IWICFormatConverter* converter = nullptr;
    bool ok = false;
    UINT w = 0;
    UINT h = 0;
    // The stream reads straight from the string's memory without copying it, so png has to stay
    // alive until the stream is released below. The size check bounds the buffer: 16384 * 16384 *
    // 4 is 1 GiB, which still fits the 32-bit sizes that CopyPixels takes.
    if (SUCCEEDED(factory_->CreateStream(&stream)) &&
        SUCCEEDED(stream->InitializeFromMemory(reinterpret_cast<BYTE*>(const_cast<char*>(png.data())),
                                               static_cast<DWORD>(png.size()))) &&
        SUCCEEDED(factory_->CreateDecoderFromStream(stream, nullptr, WICDecodeMetadataCacheOnDemand, &decoder)) &&
        SUCCEEDED(decoder->GetFrame(0, &frame)) && SUCCEEDED(frame->GetSize(&w, &h)) && w > 0 && h > 0 && w <= 16384 &&
        h <= 16384 && SUCCEEDED(factory_->CreateFormatConverter(&converter)) &&
        SUCCEEDED(converter->Initialize(frame, GUID_WICPixelFormat32bppBGRA, WICBitmapDitherTypeNone, nullptr, 0.0,
                                        WICBitmapPaletteTypeCustom))) {
      std::vector<std::uint8_t> pixels(static_cast<std::size_t>(w) * h * 4);
      if (SUCCEEDED(converter->CopyPixels(nullptr, w * 4, static_cast<UINT>(pixels.size()), pixels.data()))) {
        // Decoding is finished by now, so the lock covers only the exchange of the buffer and its
        // size. The GUI thread can go on painting the old frame while a new one is being decoded.
        std::lock_guard lock(sink.lock);
        sink.pixels = std::move(pixels);
        sink.width = static_cast<int>(w);
        sink.height = static_cast<int>(h);
        ok = true;
      }
    }
    // Released in reverse order of creation, since each object was made from the one after it in
    // this list. Those that were never created are still null and are skipped.
    for (IUnknown* p : std::initializer_list<IUnknown*>{converter, frame, decoder, stream}) {
      if (p != nullptr) p->Release();
    }
    return ok;
  }

 private:
  IWICImagingFactory* factory_ = nullptr;
};

// Nesting depth of a JSON text, strings skipped: a reply nested deeper than the limit is dropped.
bool nesting_within(std::string_view text, int limit) {
  int depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > limit) return false;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return true;
}

// Gives an empty string when the key is missing, when its value isn't a string, or when the JSON
// value isn't an object, so callers can read messages without checking each level first.
std::string str_of(const json& object, const char* key) {
  const auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The bits are those of the DevTools input commands: Alt 1, Ctrl 2, Shift 8. Ctrl+Shift gives 10.
// GetKeyState follows the message being handled and not the keyboard at this instant, so it fits
// the input event that is being forwarded.
int modifiers_now() {
  int m = 0;
  if (::GetKeyState(VK_MENU) & 0x8000) m |= 1;
  if (::GetKeyState(VK_CONTROL) & 0x8000) m |= 2;
  if (::GetKeyState(VK_SHIFT) & 0x8000) m |= 8;
  return m;
}

class Browser;

// ---------------------------------------------------------------- one page

class CdpView final : public View, public std::enable_shared_from_this<CdpView> {
 public:
  CdpView(Browser& browser, HWND window) : browser_(browser), window_(window) {
    sink_ = std::make_shared<FrameSink>();
    sink_->window = window;
  }
  // DestroyWindow works only on the thread that created the window, so the last reference to a
  // view has to be dropped on the GUI thread. The reader thread holds only the FrameSink, never
  // the view.
  ~CdpView() override { destroy_window(); }

  void set_hooks(Hooks hooks) override { hooks_ = std::move(hooks); }
  bool apply_settings(const Settings& settings) override;
  void set_bounds(RECT bounds) override;
  void set_visible(bool visible) override;
  void set_background(std::uint32_t rgb) override;
  void close() override;
  void navigate(const std::string& url) override;
  void execute_script(const std::string& script, std::function<void(bool, std::string)> done) override;
  void map_virtual_host(const std::string& host, const std::filesystem::path& folder) override {
    // The host is passed through https_host() just as serve() does with a request's URL, so both
    // sides compare the same form. Mapping a host again replaces its folder.
    hosts_[https_host("https://" + host + "/")] = folder;
  }

  [[nodiscard]] std::uint64_t frames_painted() const override { return painted_; }
  void on_event(const std::string& method, const json& params);
  LRESULT window_proc(UINT message, WPARAM wparam, LPARAM lparam);

  std::string target_id;
  std::string session_id;
  std::shared_ptr<FrameSink> sink_;

 private:
  void send(const std::string& method, json params);
  void update_metrics();
  void start_screencast();
  void serve(const json& params);
  void mouse(const char* type, LPARAM lparam, const char* button, int clicks);
  void key(const char* type, WPARAM wparam, LPARAM lparam);
  // Window pixels per CSS pixel: 144 dpi gives 1.5. GetDpiForWindow returns 0 for an invalid
  // window; that and other values below 48 count as 1.0, so callers can divide by the result.
  double scale() const {
    const UINT dpi = ::GetDpiForWindow(window_);
    return dpi >= 48 ? dpi / 96.0 : 1.0;
  }
  void destroy_window() {
    if (window_ != nullptr) {
      // The order matters: first the reader loses the window, then the window loses its pointer to
      // this view, and only then is it destroyed. Messages sent during DestroyWindow therefore go
      // to DefWindowProc and not into a view that may be in its destructor.
      sink_->window = nullptr;
      ::SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
      ::DestroyWindow(window_);
      window_ = nullptr;
    }
  }

  Browser& browser_;
  HWND window_;
  Hooks hooks_;
  Settings settings_;
  std::map<std::string, std::filesystem::path> hosts_;
  struct Context {
    std::string frame;
    bool is_default = false;
  };
  // The page's live script contexts by id. Together with frame_urls_ it lets on_event() find out
  // which address a web message came from.
  std::map<std::int64_t, Context> contexts_;
  std::map<std::string, std::string> frame_urls_;
  bool visible_ = false;
  bool screencasting_ = false;
  bool closed_ = false;
  int width_ = 0;
  int height_ = 0;
  std::uint32_t background_ = 0xFFFFFF;
  // Mouse buttons held down, as the DevTools bit mask: 1 is left, 2 is right.
  int buttons_ = 0;
  // Frames painted at least once. Repainting the same frame doesn't count, and frames replaced
  // before they could be painted are not in it.
  std::uint64_t painted_ = 0;
  std::uint64_t last_frame_ = 0;
};

// ---------------------------------------------------------------- the browser

class Browser {
 public:
  using Reply = std::function<void(const json& message)>;

  // Sends a command; `reply` (may be empty) gets the whole reply message on the GUI thread.
  void send(const std::string& method, json params, const std::string& session, Reply reply) {
    const std::int64_t id = next_id_++;
    json message = {{"id", id}, {"method", method}, {"params", std::move(params)}};
    if (!session.empty()) message["sessionId"] = session;
    if (reply) pending_[id] = std::move(reply);
    // The replace handler turns invalid UTF-8 into replacement characters; with the default
    // handler dump() would throw.
    if (!pipe_ || !pipe_->send(message.dump(-1, ' ', false, json::error_handler_t::replace))) {
      if (auto it = pending_.find(id); it != pending_.end()) {
        Reply r = std::move(it->second);
        // Removed from the map before it is called, because the callback may send more commands
        // and so change pending_.
        pending_.erase(it);
        r(json{{"id", id}, {"error", {{"message", "the browser is gone"}}}});
      }
    }
  }

  bool start(const std::filesystem::path& user_data, std::function<void(bool)> done);
  bool create_view(HWND parent, std::function<void(std::shared_ptr<View>)> done);
  void forget(const std::string& session) { views_.erase(session); }
  // Only queues the request and returns; it doesn't wait for the browser to exit. Every command
  // sent after this fails at once, because close_writer() has closed the queue.
  void shutdown() {
    if (!pipe_ || !pipe_->open) return;
    send("Browser.close", json::object(), {}, {});
    pipe_->close_writer();
  }
  [[nodiscard]] bool alive() const { return pipe_ && pipe_->open; }

  LRESULT host_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

 private:
  void reader(std::filesystem::path user_data, std::uint32_t attempt);
  bool launch(const std::filesystem::path& user_data, const std::filesystem::path& profile);
  void handle(const std::string& text);
  void finish_start(bool ok) {
    ::KillTimer(host_, START_TIMER);
    // started_ is emptied before the call, so the callback runs once even though the timer, a
    // failed start and the answer to the first command can each get here. A moved-from
    // std::function has no guaranteed state, hence the explicit nullptr.
    if (auto done = std::move(started_)) {
      started_ = nullptr;
      done(ok);
    }
  }

  HWND host_ = nullptr;
  std::shared_ptr<Pipe> pipe_;
  // Starts at 1 because the reader uses id 0 for its own version request.
  std::int64_t next_id_ = 1;
  std::map<std::int64_t, Reply> pending_;
  std::map<std::string, std::shared_ptr<CdpView>> views_;  // by session
  std::function<void(bool)> started_;
  // Written by the reader thread, read when frames arrive.
  std::mutex sinks_lock_;
  // Entries are added in create_view() and removed in CdpView::close(), both on the GUI thread;
  // the reader thread looks them up for each frame. sinks_lock_ covers all three. The pointers are
  // weak, so the map doesn't keep a closed view's pixels alive.
  std::map<std::string, std::weak_ptr<FrameSink>> sinks_;
  // Frame acknowledgements are numbered from one thousand million, far from next_id_. Their
  // replies therefore match nothing in pending_ and handle() drops them.
  std::atomic<std::int64_t> ack_id_{1'000'000'000};
  std::filesystem::path run_folder_;  // reader thread only

  friend class CdpView;
};

LRESULT CALLBACK host_wnd_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  // Null for the messages sent while CreateWindowExW is still running, as the pointer is stored
  // only after it returns. Those go to the default procedure.
  auto* browser = reinterpret_cast<Browser*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
  if (browser != nullptr) return browser->host_proc(window, message, wparam, lparam);
  return ::DefWindowProcW(window, message, wparam, lparam);
}

LRESULT CALLBACK view_wnd_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  // Null both before create_view() has stored the view and after destroy_window() has cleared it;
  // the default procedure handles messages in those times.
  auto* view = reinterpret_cast<CdpView*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
  if (view != nullptr) return view->window_proc(message, wparam, lparam);
  return ::DefWindowProcW(window, message, wparam, lparam);
}

void register_classes() {
  static bool done = false;
  if (done) return;
  done = true;
  WNDCLASSEXW host{};
  host.cbSize = sizeof(host);
  host.lpfnWndProc = host_wnd_proc;
  host.hInstance = ::GetModuleHandleW(nullptr);
  host.lpszClassName = HOST_CLASS;
  ::RegisterClassExW(&host);
  WNDCLASSEXW view{};
  view.cbSize = sizeof(view);
  // Without this style Windows sends a second WM_LBUTTONDOWN in place of WM_LBUTTONDBLCLK, and the
  // page would never get a click count of 2.
  view.style = CS_DBLCLKS;
  view.lpfnWndProc = view_wnd_proc;
  view.hInstance = ::GetModuleHandleW(nullptr);
  view.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
  view.lpszClassName = VIEW_CLASS;
  ::RegisterClassExW(&view);
}

// Runs on the reader thread. Starts one browser process and publishes its pipe in pipe_; on false,
// pipe_ is left as it was. Under Wine this can take up to about ten seconds, the time allowed for
// the marker file to appear.
bool Browser::launch(const std::filesystem::path& user_data, const std::filesystem::path& profile) {
  const std::string browser = find_browser();
  if (browser.empty()) return false;
  std::error_code ec;
  std::filesystem::create_directories(profile, ec);
  auto pipe = std::make_shared<Pipe>();
  if (under_wine()) {
    // Named after our process id, so two running instances don't share pipes. A retry, or a later
    // process that gets the same id, finds the same folder. An old marker is therefore deleted
    // first; otherwise the wait below would end before the new pipes exist.
    const std::filesystem::path run = user_data / (L"run-" + std::to_wstring(::GetCurrentProcessId()));
    std::filesystem::create_directories(run, ec);
    ::DeleteFileW((run / L"ready").c_str());
    const auto run_unix = unix_path(run);
    const auto profile_unix = unix_path(profile);
    if (!run_unix || !profile_unix) return false;
    const auto line = wine_launch_command(browser, *run_unix, *profile_unix);
    if (!line) return false;
    // CreateProcessW may write into its command line, so it needs a buffer of our own and not a
    // constant string.
    std::wstring command = unicode::to_wide(*line);
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info{};
    if (!::CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr,
                          &startup, &info)) {
      return false;
    }
    // Wine gives no usable process handle for a Unix program; the marker says the pipes exist.
    if (info.hProcess != nullptr) ::CloseHandle(info.hProcess);
    if (info.hThread != nullptr) ::CloseHandle(info.hThread);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!is_file(run / L"ready")) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      ::Sleep(10);
    }
    pipe->to_browser =
        ::CreateFileW((run / L"in").c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (pipe->to_browser == INVALID_HANDLE_VALUE) return false;
    pipe->from_browser =
        ::CreateFileW((run / L"out").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (pipe->from_browser == INVALID_HANDLE_VALUE) {
      ::CloseHandle(pipe->to_browser);
      return false;
    }
    // The shell removes the pipes' names once both ends are open; the folder goes with
    // the first answer (never touch the pipes by name: opening one blocks).
    run_folder_ = run;
  } else {
    const auto profile_text = os::path_to_utf8(profile);
    if (!profile_text) return false;
    const auto line = windows_launch_command(browser, *profile_text);
    if (!line) return false;
    // All four pipe ends are created inheritable, and ours are made private again below. If the
    // browser got a copy of our writing end, closing it here would not end its input and it would
    // not notice the shutdown.
    SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
    HANDLE child_in = nullptr;
    HANDLE child_out = nullptr;
    HANDLE ours_in = nullptr;
    HANDLE ours_out = nullptr;
    if (!::CreatePipe(&child_in, &ours_in, &inherit, 1 << 20)) return false;
    if (!::CreatePipe(&ours_out, &child_out, &inherit, 1 << 20)) {
      ::CloseHandle(child_in);
      ::CloseHandle(ours_in);
      return false;
    }
    ::SetHandleInformation(ours_in, HANDLE_FLAG_INHERIT, 0);
    ::SetHandleInformation(ours_out, HANDLE_FLAG_INHERIT, 0);
    // The C runtime's inherited descriptor table: a count, one flag byte each, then the handles.
    constexpr int COUNT = 5;
    // On 64-bit this is 4 + 5 + 5 * 8 = 49 bytes: the count at 0, the flags at 4 to 8, the handles
    // from 9. The handles are not aligned, so they are copied with memcpy.
    std::vector<std::uint8_t> table(sizeof(int) + COUNT + COUNT * sizeof(HANDLE), 0);
    const int count = COUNT;
    std::memcpy(table.data(), &count, sizeof(int));
    constexpr std::uint8_t FOPEN = 0x01;
    constexpr std::uint8_t FPIPE = 0x08;
    // Marks descriptors 3 and 4 as open pipes, at bytes 7 and 8. Descriptors 0 to 2 keep a zero
    // flag, so the child doesn't take them as open files.
    table[sizeof(int) + 3] = FOPEN | FPIPE;
    table[sizeof(int) + 4] = FOPEN | FPIPE;
    // The position is the descriptor number: the browser reads commands from 3 and writes answers
    // to 4.
    HANDLE handles[COUNT] = {INVALID_HANDLE_VALUE, INVALID_HANDLE_VALUE, INVALID_HANDLE_VALUE, child_in, child_out};
    std::memcpy(table.data() + sizeof(int) + COUNT, handles, sizeof(handles));
    // The first call is expected to fail and only reports the size needed; the second one, below,
    // fills the buffer.
    SIZE_T attribute_size = 0;
    ::InitializeProcThreadAttributeList(nullptr, 1, 0, &attribute_size);
    std::vector<std::uint8_t> attributes(attribute_size);
    auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributes.data());
    // Limits inheritance to these two handles, although CreateProcessW is told to inherit. The
    // attribute list refers to this array and doesn't copy it, so it must live until the list is
    // deleted. If the list can't be made, the browser is started without it.
    HANDLE inherited[2] = {child_in, child_out};
    const bool listed = ::InitializeProcThreadAttributeList(list, 1, 0, &attribute_size) &&
                        ::UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited,
                                                    sizeof(inherited), nullptr, nullptr);
    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof(startup);
    startup.StartupInfo.cbReserved2 = static_cast<WORD>(table.size());
    startup.StartupInfo.lpReserved2 = table.data();
    if (listed) startup.lpAttributeList = list;
    std::wstring command = unicode::to_wide(*line);
    PROCESS_INFORMATION info{};
    pipe->job = ::CreateJobObjectW(nullptr, nullptr);
    // Closing the job's last handle kills the processes in it. Windows closes our handles when
    // this process ends, even after a crash.
    if (pipe->job != nullptr) {
      JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
      limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
      ::SetInformationJobObject(pipe->job, JobObjectExtendedLimitInformation, &limits, sizeof(limits));
    }
    const BOOL created = ::CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE,
                                          CREATE_NO_WINDOW | (listed ? EXTENDED_STARTUPINFO_PRESENT : 0), nullptr,
                                          nullptr, &startup.StartupInfo, &info);
    // The child's ends are closed next, whether or not the browser started. While we held a copy
    // of child_out, ReadFile on our end would never report that the browser had gone.
    if (listed) ::DeleteProcThreadAttributeList(list);
    ::CloseHandle(child_in);
    ::CloseHandle(child_out);
    if (!created) {
      ::CloseHandle(ours_in);
      ::CloseHandle(ours_out);
      return false;
    }
    if (pipe->job != nullptr) ::AssignProcessToJobObject(pipe->job, info.hProcess);
    ::CloseHandle(info.hThread);
    ::CloseHandle(info.hProcess);
    pipe->to_browser = ours_in;
    pipe->from_browser = ours_out;
  }
  // Set before the writer starts and before pipe_ is published, because send() refuses messages
  // and the writer stops as long as this is false.
  pipe->open = true;
  pipe->start_writer(pipe);
  pipe_ = pipe;
  return true;
}

// False means nothing was started and done is never called. After true, done gets its answer later
// on this thread, from the reader's message or the timer. It has to run on the GUI thread, since
// the host window receives its messages on the thread that created it.
bool Browser::start(const std::filesystem::path& user_data, std::function<void(bool)> done) {
  register_classes();
  if (host_ == nullptr) {
    host_ = ::CreateWindowExW(0, HOST_CLASS, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, ::GetModuleHandleW(nullptr),
                              nullptr);
    if (host_ == nullptr) return false;
    ::SetWindowLongPtrW(host_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  }
  if (find_browser().empty()) return false;
  started_ = std::move(done);
  ::SetTimer(host_, START_TIMER, START_TIMEOUT_MS, nullptr);
  // The thread is detached and works on this object, so the Browser has to stay alive until the
  // reader has posted its last message.
  std::thread([this, user_data] { reader(user_data, 0); }).detach();
  return true;
}

// The reader thread: starts the browser (again after an early exit: a browser of an
// earlier run may still hold the profile for a moment; the last try takes a profile of
// its own), then reads the pipe until it closes.
void Browser::reader(std::filesystem::path user_data, std::uint32_t) {
  FrameDecoder decoder;
  HWND host = host_;
  for (int attempt = 0; attempt < 3; ++attempt) {
    if (attempt > 0) ::Sleep(600);
    // Attempts 0 and 1 use the normal profile, attempt 2 a folder named after our process id. A
    // failed launch() ends the attempts at once; only a browser that started and closed its pipe
    // without answering is tried again.
    const std::filesystem::path profile =
        attempt < 2 ? user_data : user_data / (L"profile-" + std::to_wstring(::GetCurrentProcessId()));
    // pipe_ is written here before the GUI thread learns of it (WM_CDP_STARTED).
    if (!launch(user_data, profile)) break;
    std::shared_ptr<Pipe> pipe = pipe_;
    // Any answer to this proves that the browser is up and reads the pipe. Nothing waits for id 0
    // in pending_, and the reply isn't passed on.
    pipe->send(R"({"id":0,"method":"Browser.getVersion"})");
    MessageSplitter splitter(MESSAGE_LIMIT);
    std::vector<char> buffer(1 << 16);
    bool answered = false;
    for (;;) {
      DWORD got = 0;
      if (!::ReadFile(pipe->from_browser, buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr) ||
          got == 0) {
        break;
      }
      // One read can end in the middle of a message or hold several, so the bytes are collected
      // and every complete message is taken out before the next read.
      splitter.feed(std::string_view(buffer.data(), got));
      while (auto message = splitter.next()) {
        if (!answered) {
          answered = true;
          if (!run_folder_.empty()) ::RemoveDirectoryW(run_folder_.c_str());
          ::PostMessageW(host, WM_CDP_STARTED, 1, 0);
          continue;  // the version reply
        }
        // A cheap test that avoids parsing every message here. The position check keeps a message
        // that only quotes this text further in, such as a script's result, from being taken for a
        // frame.
        const std::size_t method = message->find("\"method\":\"Page.screencastFrame\"");
        if (method != std::string::npos && method < 64) {
          const json frame = json::parse(*message, nullptr, false);
          if (!frame.is_object()) continue;
          const std::string session = str_of(frame, "sessionId");
          const json& params = frame.contains("params") ? frame["params"] : json::object();
          std::shared_ptr<FrameSink> sink;
          {
            // The lock covers only the lookup. The shared pointer taken under it keeps the sink
            // alive through the decoding, even if the GUI thread closes the view meanwhile.
            std::lock_guard lock(sinks_lock_);
            if (auto it = sinks_.find(session); it != sinks_.end()) sink = it->second.lock();
          }
          const auto png = base64_decode(str_of(params, "data"), FRAME_LIMIT);
          if (sink && png && decoder.decode(*png, *sink)) {
            // The pixels are in place before the count goes up and the window is invalidated, so
            // the paint that follows finds the new frame. InvalidateRect may be called from
            // another thread; the painting itself happens on the GUI thread.
            ++sink->frames;
            if (HWND w = sink->window.load()) ::InvalidateRect(w, nullptr, FALSE);
          }
          // Sent even when the view is gone or the picture couldn't be decoded: the browser holds
          // back further frames while earlier ones are unacknowledged. The number inside params
          // belongs to the screencast and is not the session string beside it.
          if (params.contains("sessionId") && params["sessionId"].is_number_integer()) {
            json ack = {{"id", ack_id_++},
                        {"method", "Page.screencastFrameAck"},
                        {"params", {{"sessionId", params["sessionId"]}}},
                        {"sessionId", session}};
            pipe->send(ack.dump());
          }
          continue;
        }
        // Ownership goes with the posted message to host_proc(), which deletes the string. If
        // posting fails nobody will receive it, so it is freed here.
        auto* heap = new std::string(std::move(*message));
        if (!::PostMessageW(host, WM_CDP_MESSAGE, 0, reinterpret_cast<LPARAM>(heap))) delete heap;
      }
    }
    // Closing the queue wakes the writer thread, which would otherwise wait forever for messages
    // to a browser that has gone.
    pipe->open = false;
    pipe->close_writer();
    ::CloseHandle(pipe->from_browser);
    // Once the browser has answered, its end is final and there is no restart. Posted messages
    // keep their order, so everything read before the end is handled before WM_CDP_GONE.
    if (answered) {
      ::PostMessageW(host, WM_CDP_GONE, 0, 0);
      return;
    }
  }
  ::PostMessageW(host, WM_CDP_STARTED, 0, 0);
}

LRESULT Browser::host_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_CDP_MESSAGE: {
      std::unique_ptr<std::string> text(reinterpret_cast<std::string*>(lparam));
      handle(*text);
      return 0;
    }
    case WM_CDP_STARTED:
      if (wparam == 0) {
        finish_start(false);
      } else {
        // The start counts as successful only when this is answered without an error. Target
        // discovery is what makes the browser report new pages, which handle() needs to find those
        // opened by one of our views.
        send("Target.setDiscoverTargets", {{"discover", true}}, {},
             [this](const json& reply) { finish_start(!reply.contains("error")); });
      }
      return 0;
    case WM_TIMER:
      if (wparam == START_TIMER) finish_start(false);
      return 0;
    case WM_CDP_GONE: {
      // Every waiting reply fails; the views stay as they are (blank).
      auto pending = std::move(pending_);
      pending_.clear();
      for (auto& [id, reply] : pending) reply(json{{"id", id}, {"error", {{"message", "the browser is gone"}}}});
      return 0;
    }
    default:
      return ::DefWindowProcW(window, message, wparam, lparam);
  }
}

// Runs on the GUI thread for everything except frames. A message with an integer id is a reply and
// goes to its callback; a message without one is an event, for the whole browser if it has no
// session and otherwise for one view. Text that doesn't parse, or isn't an object, is dropped.
void Browser::handle(const std::string& text) {
  if (!nesting_within(text, 256)) return;
  const json message = json::parse(text, nullptr, false);
  if (!message.is_object()) return;
  if (const auto id = message.find("id"); id != message.end() && id->is_number_integer()) {
    const auto it = pending_.find(id->get<std::int64_t>());
    if (it == pending_.end()) return;
    Reply reply = std::move(it->second);
    pending_.erase(it);
    reply(message);
    return;
  }
  const std::string method = str_of(message, "method");
  const json params = message.contains("params") && message["params"].is_object() ? message["params"] : json::object();
  const std::string session = str_of(message, "sessionId");
  if (session.empty()) {
    if (method == "Target.targetCreated" && params.contains("targetInfo")) {
      // A page opened by one of ours (target=_blank, window.open) is closed at once.
      const json& info = params["targetInfo"];
      const std::string opener = str_of(info, "openerId");
      if (!opener.empty()) {
        for (const auto& [s, view] : views_) {
          if (view->target_id == opener) {
            send("Target.closeTarget", {{"targetId", str_of(info, "targetId")}}, {}, {});
            break;
          }
        }
      }
    }
    return;
  }
  if (const auto it = views_.find(session); it != views_.end()) {
    // Our own reference, because a hook called from on_event() may close the view, and close()
    // removes it from views_.
    std::shared_ptr<CdpView> view = it->second;
    view->on_event(method, params);
  }
}

// False means that nothing was created and done is not called. After true, done is called later
// with a view ready for use, or with null if a step failed. The steps run in a chain: window,
// browser target, session, then six setup commands. The window starts hidden and empty until
// set_visible() and set_bounds() are called.
bool Browser::create_view(HWND parent, std::function<void(std::shared_ptr<View>)> done) {
  if (!alive() || parent == nullptr) return false;
  HWND window = ::CreateWindowExW(0, VIEW_CLASS, L"", WS_CHILD | WS_CLIPSIBLINGS | WS_TABSTOP, 0, 0, 0, 0, parent,
                                  nullptr, ::GetModuleHandleW(nullptr), nullptr);
  if (window == nullptr) return false;
  auto view = std::make_shared<CdpView>(*this, window);
  ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(view.get()));
  // close() copes with a view that has got only part of the way: it closes the target only if
  // there is one, and always destroys the window.
  auto fail = [done](std::shared_ptr<CdpView> v) {
    v->close();
    done(nullptr);
  };
  send("Target.createTarget", {{"url", "about:blank"}}, {}, [this, view, done, fail](const json& reply) {
    if (reply.contains("error") || !reply.contains("result")) return fail(view);
    view->target_id = str_of(reply["result"], "targetId");
    // With flatten the page's messages travel on the same pipe, marked with a sessionId, which is
    // what handle() uses to find the view.
    send("Target.attachToTarget", {{"targetId", view->target_id}, {"flatten", true}}, {},
         [this, view, done, fail](const json& attached) {
           if (attached.contains("error") || !attached.contains("result")) return fail(view);
           view->session_id = str_of(attached["result"], "sessionId");
           // Registered before the setup commands go out, because enabling a domain can already
           // bring events, such as the script contexts that exist, and they need a view to go to.
           views_[view->session_id] = view;
           {
             std::lock_guard lock(sinks_lock_);
             sinks_[view->session_id] = view->sink_;
           }
           // The page is ready for use once every one of these has been answered: the
           // browser answers the domains of its own process before the page's.
           const std::string& s = view->session_id;
           // Must equal the number of commands sent with step below: with a larger number done
           // would never run, with a smaller one it would run too early. A lost browser also
           // answers each of them, with an error, so the count still reaches zero.
           auto waiting = std::make_shared<int>(6);
           auto failed = std::make_shared<bool>(false);
           const Reply step = [view, done, fail, waiting, failed](const json& answer) {
             if (answer.contains("error")) *failed = true;
             if (--*waiting > 0) return;
             if (*failed) return fail(view);
             done(view);
           };
           send("Page.enable", json::object(), s, step);
           send("Runtime.enable", json::object(), s, step);
           send("Runtime.addBinding", {{"name", BINDING}}, s, step);
           // Applies to documents loaded from now on and runs before their own scripts, so a page
           // finds chrome.webview ready when it starts.
           send("Page.addScriptToEvaluateOnNewDocument", {{"source", SHIM}}, s, step);
           send("Emulation.setFocusEmulationEnabled", {{"enabled", true}}, s, step);
           // Pauses every request of the page before it is sent. From here on each one has to be
           // answered by serve(), or its load would hang.
           send("Fetch.enable", {{"patterns", json::array({{{"urlPattern", "*"}, {"requestStage", "Request"}}})}}, s,
                step);
         });
  });
  return true;
}

// ---------------------------------------------------------------- CdpView

void CdpView::send(const std::string& method, json params) {
  // Dropped without notice once the view is closed or while it has no session yet. Replies are
  // ignored, so commands whose result matters use browser_.send() directly.
  if (!closed_ && !session_id.empty()) browser_.send(method, std::move(params), session_id, {});
}

bool CdpView::apply_settings(const Settings& settings) {
  // Headless pages have no status bar, developer tools, zoom control or context menu
  // of their own; script dialogs are answered (dismissed) here when they open.
  settings_ = settings;
  return !closed_;
}

void CdpView::set_bounds(RECT bounds) {
  if (window_ == nullptr) return;
  // An inverted rectangle counts as empty. Moving without a change of size sends nothing to the
  // browser.
  const int w = std::max<int>(0, bounds.right - bounds.left);
  const int h = std::max<int>(0, bounds.bottom - bounds.top);
  ::SetWindowPos(window_, nullptr, bounds.left, bounds.top, w, h, SWP_NOZORDER | SWP_NOACTIVATE);
  if (w != width_ || h != height_) {
    width_ = w;
    height_ = h;
    update_metrics();
  }
}

void CdpView::update_metrics() {
  if (width_ < 1 || height_ < 1) return;
  // A window of 1500 by 900 pixels at 144 dpi gives a page of 1000 by 600 CSS pixels with factor
  // 1.5. The frames then come back as 1500 by 900 and can be painted without stretching.
  const double s = scale();
  send("Emulation.setDeviceMetricsOverride", {{"width", static_cast<int>(std::lround(width_ / s))},
                                              {"height", static_cast<int>(std::lround(height_ / s))},
                                              {"deviceScaleFactor", s},
                                              {"mobile", false}});
  // The largest frame size is fixed when a screencast starts, so a new window size needs a
  // restart.
  if (visible_) start_screencast();
}

void CdpView::start_screencast() {
  // A view shown before it has a size starts nothing here; update_metrics() makes up for it when
  // the first real bounds arrive, since visible_ is already set.
  if (width_ < 1 || height_ < 1) return;
  if (screencasting_) send("Page.stopScreencast", json::object());
  send("Page.startScreencast", {{"format", "png"}, {"maxWidth", width_}, {"maxHeight", height_}, {"everyNthFrame", 1}});
  screencasting_ = true;
}

void CdpView::set_visible(bool visible) {
  if (window_ == nullptr || visible == visible_) return;
  visible_ = visible;
  ::ShowWindow(window_, visible ? SW_SHOWNA : SW_HIDE);
  if (visible) {
    start_screencast();
  } else if (screencasting_) {
    // A hidden view needs no frames, so the browser is spared encoding them. The last frame stays
    // in the sink and is painted when the view is shown again, until a newer one arrives.
    send("Page.stopScreencast", json::object());
    screencasting_ = false;
  }
}

void CdpView::set_background(std::uint32_t rgb) {
  // Packed as 0xRRGGBB: 0x1E2A38 gives red 30, green 42, blue 56. The page uses it where it sets
  // no background of its own, and WM_PAINT fills the window with it until the first frame has
  // arrived.
  background_ = rgb;
  send("Emulation.setDefaultBackgroundColorOverride",
       {{"color", {{"r", (rgb >> 16) & 0xFF}, {"g", (rgb >> 8) & 0xFF}, {"b", rgb & 0xFF}, {"a", 1}}}});
  if (window_ != nullptr) ::InvalidateRect(window_, nullptr, FALSE);
}

void CdpView::close() {
  if (closed_) return;
  // Sent through the browser and before closed_ is set: the command belongs to the browser and not
  // to the page's session. A second close() returns above, and later page commands are dropped by
  // send().
  if (!target_id.empty()) browser_.send("Target.closeTarget", {{"targetId", target_id}}, {}, {});
  closed_ = true;
  {
    std::lock_guard lock(browser_.sinks_lock_);
    browser_.sinks_.erase(session_id);
  }
  destroy_window();
  hooks_ = {};
  // Last: the browser's map may hold the last reference to this view.
  auto keep = shared_from_this();
  browser_.forget(session_id);
}

void CdpView::navigate(const std::string& url) {
  send("Page.navigate", {{"url", url}});
}

void CdpView::execute_script(const std::string& script, std::function<void(bool, std::string)> done) {
  // Without a session there is no page to run in, so done hears of the failure before this
  // function returns.
  if (closed_ || session_id.empty()) {
    if (done) done(false, {});
    return;
  }
  if (!done) {
    browser_.send("Runtime.evaluate", {{"expression", script}}, session_id, {});
    return;
  }
  // The result comes back as the JSON text of the script's value (null when it has none),
  // made in the page so that no nested value has to cross the pipe.
  const std::string wrapped = "(() => { const v = (0, eval)(" +
                              json(script).dump(-1, ' ', false, json::error_handler_t::replace) +
                              "); const t = JSON.stringify(v); return t === undefined ? 'null' : t; })()";
  browser_.send("Runtime.evaluate", {{"expression", wrapped}, {"returnByValue", true}}, session_id,
                [done](const json& reply) {
                  // Stays null on a protocol error, when the script throws, and when
                  // JSON.stringify fails, for instance on a cyclic object. All of these reach the
                  // caller as (false, "").
                  const json* value = nullptr;
                  if (!reply.contains("error") && reply.contains("result") && reply["result"].is_object() &&
                      !reply["result"].contains("exceptionDetails") && reply["result"].contains("result")) {
                    const json& r = reply["result"]["result"];
                    if (r.contains("value") && r["value"].is_string()) value = &r["value"];
                  }
                  if (value == nullptr) return done(false, {});
                  done(true, value->get<std::string>());
                });
}

void CdpView::on_event(const std::string& method, const json& params) {
  if (closed_) return;
  if (method == "Fetch.requestPaused") {
    serve(params);
  } else if (method == "Runtime.bindingCalled") {
    if (str_of(params, "name") != BINDING || !hooks_.web_message) return;
    // Stays empty unless the call came from a known frame's main script context. A context that
    // isn't the frame's default one, or one already destroyed, therefore reports no source
    // address.
    std::string source;
    if (params.contains("executionContextId") && params["executionContextId"].is_number_integer()) {
      const auto it = contexts_.find(params["executionContextId"].get<std::int64_t>());
      if (it != contexts_.end() && it->second.is_default) {
        if (auto url = frame_urls_.find(it->second.frame); url != frame_urls_.end()) source = url->second;
      }
    }
    hooks_.web_message(source, str_of(params, "payload"));
  } else if (method == "Runtime.executionContextCreated" && params.contains("context")) {
    const json& c = params["context"];
    if (!c.contains("id") || !c["id"].is_number_integer()) return;
    Context context;
    if (c.contains("auxData") && c["auxData"].is_object()) {
      context.frame = str_of(c["auxData"], "frameId");
      context.is_default = c["auxData"].value("isDefault", false);
    }
    contexts_[c["id"].get<std::int64_t>()] = context;
  } else if (method == "Runtime.executionContextDestroyed") {
    if (params.contains("executionContextId") && params["executionContextId"].is_number_integer())
      contexts_.erase(params["executionContextId"].get<std::int64_t>());
  } else if (method == "Runtime.executionContextsCleared") {
    contexts_.clear();
  } else if (method == "Page.frameNavigated" && params.contains("frame")) {
    const json& frame = params["frame"];
    // The browser delivers the part from # on separately, so the two are joined to the full
    // address.
    frame_urls_[str_of(frame, "id")] = str_of(frame, "url") + str_of(frame, "urlFragment");
  } else if (method == "Page.frameDetached") {
    frame_urls_.erase(str_of(params, "frameId"));
  } else if (method == "Page.windowOpen") {
    // Only tells the host which address was asked for. The page that the browser opened for it is
    // closed in Browser::handle().
    if (hooks_.new_window) hooks_.new_window(str_of(params, "url"));
  } else if (method == "Page.javascriptDialogOpening") {
    // A dialog stops the page's scripts until it is answered, so it always gets an answer here.
    // The setting decides whether that is yes or no.
    send("Page.handleJavaScriptDialog", {{"accept", settings_.script_dialogs}});
  }
}

// Answers one paused request in one of three ways: a refused navigation gets 204, a host that
// isn't mapped goes on to the network, and a mapped host is served from its folder, with 404 for
// whatever can't be read. Each path sends exactly one answer.
void CdpView::serve(const json& params) {
  const std::string request_id = str_of(params, "requestId");
  const json request = params.contains("request") && params["request"].is_object() ? params["request"] : json::object();
  const std::string url = str_of(request, "url");
  const auto fulfill = [&](int status, std::string_view type, const std::string& body) {
    json headers = json::array();
    if (!type.empty()) headers.push_back({{"name", "Content-Type"}, {"value", std::string(type)}});
    headers.push_back({{"name", "Cache-Control"}, {"value", "no-cache"}});
    headers.push_back({{"name", "X-Content-Type-Options"}, {"value", "nosniff"}});
    send("Fetch.fulfillRequest", {{"requestId", request_id},
                                  {"responseCode", status},
                                  {"responseHeaders", headers},
                                  {"body", base64_encode(body)}});
  };
  if (str_of(params, "resourceType") == "Document" && hooks_.navigation_starting && hooks_.navigation_starting(url)) {
    // Refused: "No Content" keeps the page that was showing.
    fulfill(204, {}, {});
    return;
  }
  const std::string host = https_host(url);
  const auto mapped = hosts_.find(host);
  if (host.empty() || mapped == hosts_.end()) {
    send("Fetch.continueRequest", {{"requestId", request_id}});
    return;
  }
  const auto rel = virtual_host_file(url, host);
  std::string body;
  bool found = false;
  if (rel) {
    std::error_code ec;
    // Both paths are resolved first, so links and ".." are gone before they are compared. With
    // root C:\web, the file C:\web\js\a.js gives js\a.js and is accepted, while C:\other\a.js
    // gives ..\other\a.js and is refused. A path on another drive gives an empty result and is
    // refused too.
    const std::filesystem::path root = std::filesystem::weakly_canonical(mapped->second, ec);
    const std::filesystem::path file = std::filesystem::weakly_canonical(mapped->second / os::path_from_utf8(*rel), ec);
    const std::filesystem::path inside = ec ? std::filesystem::path() : file.lexically_relative(root);
    const bool under = !inside.empty() && *inside.begin() != L".." && inside.is_relative();
    if (under) {
      // Full sharing lets other programs write, rename or delete the file while it is being read.
      HANDLE h = ::CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
      if (h != INVALID_HANDLE_VALUE) {
        BY_HANDLE_FILE_INFORMATION fi{};
        LARGE_INTEGER size{};
        if (::GetFileInformationByHandle(h, &fi) && (fi.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 &&
            ::GetFileSizeEx(h, &size) && static_cast<std::uint64_t>(size.QuadPart) <= SERVED_FILE_LIMIT) {
          body.resize(static_cast<std::size_t>(size.QuadPart));
          DWORD got = 0;
          std::size_t done = 0;
          while (done < body.size() &&
                 ::ReadFile(h, body.data() + done, static_cast<DWORD>(body.size() - done), &got, nullptr) && got > 0) {
            done += got;
          }
          // If the file got shorter after its size was taken, or a read failed, the body is cut to
          // what was really read, so no zero bytes are sent after it.
          body.resize(done);
          found = true;
        }
        ::CloseHandle(h);
      }
    }
  }
  if (!found) {
    fulfill(404, "text/plain; charset=utf-8", "Not found");
    return;
  }
  // rel has a value here, because found becomes true only inside the branch that tested it.
  fulfill(200, content_type_for(*rel), body);
}

// Callers update buttons_ first, so a press includes its own button and a release doesn't. Client
// pixels are turned into CSS pixels: x 300 at factor 1.5 is sent as 200. The coordinates are
// signed, since a drag with the mouse captured can leave the window to the left or above.
void CdpView::mouse(const char* type, LPARAM lparam, const char* button, int clicks) {
  const double s = scale();
  send("Input.dispatchMouseEvent", {{"type", type},
                                    {"x", GET_X_LPARAM(lparam) / s},
                                    {"y", GET_Y_LPARAM(lparam) / s},
                                    {"button", button},
                                    {"buttons", buttons_},
                                    {"clickCount", clicks},
                                    {"modifiers", modifiers_now()}});
}

void CdpView::key(const char* type, WPARAM wparam, LPARAM lparam) {
  json params = {{"type", type},
                 {"windowsVirtualKeyCode", static_cast<int>(wparam)},
                 {"nativeVirtualKeyCode", static_cast<int>(wparam)},
                 {"modifiers", modifiers_now()},
                 {"autoRepeat", (lparam & (1 << 30)) != 0}};
  send("Input.dispatchKeyEvent", std::move(params));
}

LRESULT CdpView::window_proc(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_ERASEBKGND:
      // Claims that the background is done. WM_PAINT covers the whole client area itself, and
      // erasing first would make the view flicker.
      return 1;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = ::BeginPaint(window_, &ps);
      RECT client{};
      ::GetClientRect(window_, &client);
      bool painted = false;
      {
        // Held while drawing, so that the reader can't replace the pixel buffer under the paint
        // call.
        std::lock_guard lock(sink_->lock);
        if (sink_->width > 0 && sink_->height > 0) {
          BITMAPINFO info{};
          info.bmiHeader.biSize = sizeof(info.bmiHeader);
          info.bmiHeader.biWidth = sink_->width;
          // A negative height tells GDI that the first row is the top one, as in the decoded
          // frame. With a positive one the picture would be upside down.
          info.bmiHeader.biHeight = -sink_->height;
          info.bmiHeader.biPlanes = 1;
          info.bmiHeader.biBitCount = 32;
          info.bmiHeader.biCompression = BI_RGB;
          ::SetStretchBltMode(dc, HALFTONE);
          // A frame of exactly the window's size is copied pixel for pixel. After a resize the old
          // frame is stretched until one of the new size arrives.
          if (sink_->width == client.right && sink_->height == client.bottom) {
            ::SetDIBitsToDevice(dc, 0, 0, sink_->width, sink_->height, 0, 0, 0, sink_->height, sink_->pixels.data(),
                                &info, DIB_RGB_COLORS);
          } else {
            ::StretchDIBits(dc, 0, 0, client.right, client.bottom, 0, 0, sink_->width, sink_->height,
                            sink_->pixels.data(), &info, DIB_RGB_COLORS, SRCCOPY);
          }
          painted = true;
          if (sink_->frames != last_frame_) {
            last_frame_ = sink_->frames;
            ++painted_;
          }
        }
      }
      if (!painted) {
        HBRUSH brush =
            ::CreateSolidBrush(RGB((background_ >> 16) & 0xFF, (background_ >> 8) & 0xFF, background_ & 0xFF));
        ::FillRect(dc, &client, brush);
        ::DeleteObject(brush);
      }
      ::EndPaint(window_, &ps);
      return 0;
    }
    case WM_MOUSEMOVE:
      mouse("mouseMoved", lparam, (buttons_ & 1) ? "left" : (buttons_ & 2) ? "right" : "none", 0);
      return 0;
    case WM_LBUTTONDOWN:
    // With CS_DBLCLKS the second press of a double click arrives as this message and not as
    // another button-down, so it has to be forwarded as a press too. The capture keeps moves and
    // the release coming here when the pointer leaves the window.
    case WM_LBUTTONDBLCLK:
      ::SetFocus(window_);
      ::SetCapture(window_);
      buttons_ |= 1;
      mouse("mousePressed", lparam, "left", message == WM_LBUTTONDBLCLK ? 2 : 1);
      return 0;
    case WM_LBUTTONUP:
      buttons_ &= ~1;
      mouse("mouseReleased", lparam, "left", 1);
      if (buttons_ == 0) ::ReleaseCapture();
      return 0;
    case WM_RBUTTONDOWN:
      ::SetFocus(window_);
      buttons_ |= 2;
      mouse("mousePressed", lparam, "right", 1);
      return 0;
    case WM_RBUTTONUP:
      buttons_ &= ~2;
      mouse("mouseReleased", lparam, "right", 1);
      return 0;
    case WM_CAPTURECHANGED:
      // When the capture goes to another window the release may never arrive here, so the buttons
      // count as up. Otherwise later moves would be sent as a drag.
      buttons_ = 0;
      return 0;
    case WM_MOUSEWHEEL:
    case WM_MOUSEHWHEEL: {
      // Unlike the other mouse messages, the wheel messages carry screen coordinates.
      POINT p{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
      ::ScreenToClient(window_, &p);
      // One notch is 120 and becomes 100 CSS pixels. Turning the wheel forward gives a positive
      // value in Windows, but the page scrolls up on a negative deltaY, hence the changed sign
      // below.
      const double delta = GET_WHEEL_DELTA_WPARAM(wparam) * 100.0 / WHEEL_DELTA;
      const double s = scale();
      send("Input.dispatchMouseEvent", {{"type", "mouseWheel"},
                                        {"x", p.x / s},
                                        {"y", p.y / s},
                                        {"deltaX", message == WM_MOUSEHWHEEL ? delta : 0.0},
                                        {"deltaY", message == WM_MOUSEWHEEL ? -delta : 0.0},
                                        {"modifiers", modifiers_now()}});
      return 0;
    }
    case WM_GETDLGCODE:
      // Inside a dialog, Tab, the arrows, Enter and Esc would otherwise be used for moving between
      // controls and never reach the page.
      return DLGC_WANTALLKEYS | DLGC_WANTCHARS | DLGC_WANTARROWS | DLGC_WANTTAB;
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
      // The host is asked first; a key it takes is not sent to the page.
      if (hooks_.accelerator_key && hooks_.accelerator_key(static_cast<std::uint16_t>(wparam))) return 0;
      // A raw key press carries no text. The characters follow through WM_CHAR, so sending text
      // here as well would type them twice.
      key("rawKeyDown", wparam, lparam);
      // System keys also go on to Windows, so that Alt+F4 and the menu keys keep working.
      if (message == WM_SYSKEYDOWN) return ::DefWindowProcW(window_, message, wparam, lparam);
      return 0;
    case WM_KEYUP:
    case WM_SYSKEYUP:
      key("keyUp", wparam, lparam);
      if (message == WM_SYSKEYUP) return ::DefWindowProcW(window_, message, wparam, lparam);
      return 0;
    case WM_CHAR: {
      // Ctrl with a letter produces control characters, such as 0x03 for Ctrl+C, which are not
      // text. The page has already had those keys as key events; only Enter and Tab are passed on
      // as characters.
      if (wparam < 0x20 && wparam != '\r' && wparam != '\t') return 0;
      const wchar_t ch = static_cast<wchar_t>(wparam);
      const std::string text = unicode::from_wide(std::wstring_view(&ch, 1));
      send("Input.dispatchKeyEvent",
           {{"type", "char"}, {"text", text}, {"unmodifiedText", text}, {"modifiers", modifiers_now()}});
      return 0;
    }
    case WM_DPICHANGED_AFTERPARENT:
      // A new dpi changes the scale even when the size in pixels stays the same, a case in which
      // set_bounds() sends nothing.
      update_metrics();
      return 0;
    default:
      return ::DefWindowProcW(window_, message, wparam, lparam);
  }
}

// ---------------------------------------------------------------- the backend

class DevToolsBackend final : public Backend {
 public:
  // The browser's path serves as the version text; it is empty when no browser was found.
  std::string version() override { return find_browser(); }
  bool create_environment(const std::filesystem::path& user_data, std::function<void(bool)> done) override {
    // One environment per backend: a second call is refused, also after a failed start, because
    // browser_ stays set.
    if (browser_) return false;
    browser_ = std::make_unique<Browser>();
    return browser_->start(user_data, std::move(done));
  }
  bool create_view(HWND parent, std::function<void(std::shared_ptr<View>)> done) override {
    return browser_ && browser_->create_view(parent, std::move(done));
  }
  void shutdown() override {
    if (browser_) browser_->shutdown();
  }

 private:
  std::unique_ptr<Browser> browser_;
};

}  // namespace

std::unique_ptr<Backend> make_devtools_backend() {
  return std::make_unique<DevToolsBackend>();
}

}  // namespace webview
