/*
 * Starts a separate GUI program for a test, steers it with synthetic mouse and keyboard input, and
 * reads its windows, controls and pixels back. A launch builds a command line and environment
 * block, then waits for a visible main window before the test goes on. Messages that take a
 * pointer to a common-control structure need an address valid in the receiving process, so those
 * readers put the structure in a RemoteBuffer, send the message and copy the answer back. Item and
 * cell rectangles are converted to screen coordinates, which is what the click and drag helpers
 * expect. Input and screen copies act on the real desktop, so the target must be uncovered and,
 * for keys, in front.
 */
#include "driver.h"

#include <commctrl.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

namespace ui_driver {
namespace {

// On success the call returns the length without the terminator; for a buffer that is too small it
// returns the size needed. Unset, empty and oversized values therefore all come back as an empty
// string.
std::wstring env_value(const wchar_t* name) {
  wchar_t buffer[4096];
  const DWORD n = ::GetEnvironmentVariableW(name, buffer, 4096);
  return n > 0 && n < 4096 ? std::wstring(buffer, n) : std::wstring();
}

std::wstring quote(const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos) return arg;
  std::wstring out = L"\"";
  std::size_t slashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++slashes;
      continue;
    }
    // Backslashes before a quote are doubled and one more escapes the quote itself, so one
    // backslash and a quote become three backslashes and a quote.
    if (c == L'"')
      out.append(slashes * 2 + 1, L'\\');
    else
      out.append(slashes, L'\\');
    slashes = 0;
    out += c;
  }
  // Trailing backslashes now stand before the closing quote; undoubled, an odd number of them
  // would escape it and swallow the next argument.
  out.append(slashes * 2, L'\\');
  return out + L"\"";
}

// The environment block of this process with some variables replaced.
std::wstring environment_with(const std::vector<std::pair<std::wstring, std::wstring>>& changes) {
  std::vector<std::wstring> entries;
  wchar_t* block = ::GetEnvironmentStringsW();
  // The block is a run of null-terminated strings closed by an empty one, so each step skips a
  // string and its terminator.
  for (const wchar_t* p = block; *p != L'\0'; p += wcslen(p) + 1) entries.emplace_back(p);
  ::FreeEnvironmentStringsW(block);
  // Changes apply in order, and a later change to the same name replaces an earlier one. The
  // Program constructor relies on this.
  for (const auto& [name, value] : changes) {
    const std::wstring prefix = name + L"=";
    // The prefix includes the equals sign, so changing PATH leaves PATHEXT alone. Case is ignored
    // because Windows variable names are case-insensitive.
    std::erase_if(entries,
                  [&](const std::wstring& e) { return _wcsnicmp(e.c_str(), prefix.c_str(), prefix.size()) == 0; });
    // An empty value removes the variable instead of setting it to nothing.
    if (!value.empty()) entries.push_back(prefix + value);
  }
  std::wstring out;
  for (const auto& e : entries) out += e + L'\0';
  // The block ends with an extra null after the last entry's own terminator.
  out += L'\0';
  return out;
}

// Passed to the enumeration callback through its LPARAM: the process id goes in, the window comes
// out.
struct FindMain {
  DWORD pid;
  HWND found;
};

BOOL CALLBACK find_main(HWND window, LPARAM lparam) {
  auto* f = reinterpret_cast<FindMain*>(lparam);
  DWORD pid = 0;
  ::GetWindowThreadProcessId(window, &pid);
  // Requiring visibility keeps the launch waiting until the window is really shown, not just
  // created.
  if (pid == f->pid && class_of(window) == L"ScrivanaMain" && ::IsWindowVisible(window)) {
    f->found = window;
    return FALSE;
  }
  return TRUE;
}

struct FindChild {
  int id;
  HWND found;
};

BOOL CALLBACK find_child(HWND window, LPARAM lparam) {
  auto* f = reinterpret_cast<FindChild*>(lparam);
  if (::GetDlgCtrlID(window) == f->id) {
    f->found = window;
    return FALSE;
  }
  return TRUE;
}

}  // namespace

ScratchDir::ScratchDir(const std::string& prefix) {
  wchar_t temp[MAX_PATH];
  ::GetTempPathW(MAX_PATH, temp);
  // The process id keeps test processes running side by side apart, and the tick count separates
  // directories made at different times.
  path_ = std::filesystem::path(temp) /
          (prefix + "-" + std::to_string(::GetCurrentProcessId()) + "-" + std::to_string(::GetTickCount64()));
  std::filesystem::create_directories(path_);
}

ScratchDir::~ScratchDir() {
  // With an error code the removal reports failure, such as a file still held open, without
  // throwing a filesystem error out of the destructor.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

void write_file(const std::filesystem::path& file, const std::string& text) {
  std::filesystem::create_directories(file.parent_path());
  // Binary mode keeps \n as one byte instead of turning it into \r\n. An existing file is
  // replaced.
  std::ofstream out(file, std::ios::binary);
  out << text;
}

// A file that can't be opened reads as an empty string, just like an empty file.
std::string read_file(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The three plan folders each get a marker file, but only features gets a document, so FEAT-0001
// is the single item in the fixture.
void make_fixture_repo(const std::filesystem::path& root) {
  write_file(root / "spec.md", "# Fixture product\n\nA small repository for the UI tests.\n");
  for (const char* kind : {"features", "bugs", "tasks"}) {
    write_file(root / ".plans" / kind / ".tavrel.toml",
               std::string("# Tavrel folder\nkind = \"") + kind + "\"\nformat = 6\n");
  }
  write_file(root / ".plans" / "features" / "FEAT-0001-first.md",
             "---\nid: FEAT-0001\ntype: feature\ntitle: First feature\nstatus: proposed\n---\n\n# First feature\n");
}

// Failure is not thrown. If the process exits early or shows no main window within 30 seconds, the
// window handle stays null, so a test should check it before driving the program.
Program::Program(const Launch& launch) {
  std::wstring command = quote((exe_dir() / "scrivana.exe").wstring());
  for (const auto& a : launch.args) command += L" " + quote(a);
  // No stored or inherited API key unless a test asks for one.
  std::vector<std::pair<std::wstring, std::wstring>> changes{
      {L"SCRIVANA_KEYRING", L"off"}, {L"OPENROUTER_API_KEY", L""}, {L"SCRIVANA_AI_MOCK", L""}};
  // The order is deliberate: the launch's own variables follow the defaults so they can override
  // them, and the config directory comes last so that nothing in the launch can redirect it.
  changes.insert(changes.end(), launch.env.begin(), launch.env.end());
  changes.emplace_back(L"SCRIVANA_CONFIG_DIR", launch.config_dir.wstring());
  std::wstring environment = environment_with(changes);
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  // CreateProcessW may write to the command line, hence the mutable data(). The Unicode flag is
  // required because the environment block holds wide characters.
  if (!::CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, CREATE_UNICODE_ENVIRONMENT,
                        environment.data(), nullptr, &startup, &info_)) {
    // The zeroed process handle tells the destructor that there is nothing to close.
    info_ = {};
    exited_ = true;
    return;
  }
  FindMain f{info_.dwProcessId, nullptr};
  wait_until(
      [&] {
        ::EnumWindows(find_main, reinterpret_cast<LPARAM>(&f));
        // Checking for process exit ends the wait at once if the program dies during startup,
        // instead of using up the full 30 seconds.
        return f.found != nullptr || ::WaitForSingleObject(info_.hProcess, 0) == WAIT_OBJECT_0;
      },
      std::chrono::seconds(30));
  main_ = f.found;
  if (main_ != nullptr) settle();
}

Program::~Program() {
  if (info_.hProcess == nullptr) return;
  // The test is whether close() returned an exit code at all, not its value, so exit code 0 counts
  // as closed. A program that doesn't leave in time is terminated.
  if (!exited_ && !close()) ::TerminateProcess(info_.hProcess, 99);
  ::CloseHandle(info_.hThread);
  ::CloseHandle(info_.hProcess);
}

void Program::settle() const {
  // Two round trips: the first lets posted work (pump, layout) run; the second sees its follow-ups.
  for (int i = 0; i < 2; ++i) {
    // WM_NULL has no effect of its own, but the send returns only once the window's thread has
    // handled it or 5 seconds have passed. The pause then leaves time for queued messages.
    DWORD_PTR result = 0;
    ::SendMessageTimeoutW(main_, WM_NULL, 0, 0, SMTO_NORMAL, 5000, &result);
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
  }
}

// An empty result means the process was still running at the timeout. Once an exit is seen,
// exited_ stops close() and the destructor from asking the window to close again.
std::optional<DWORD> Program::wait_exit(std::chrono::milliseconds timeout) {
  if (::WaitForSingleObject(info_.hProcess, static_cast<DWORD>(timeout.count())) != WAIT_OBJECT_0) return std::nullopt;
  exited_ = true;
  DWORD code = 0;
  ::GetExitCodeProcess(info_.hProcess, &code);
  return code;
}

// WM_CLOSE is posted, not sent, so a prompt opened by the program can't block this call. An empty
// result means either that the exit was already recorded or that the timeout passed.
std::optional<DWORD> Program::close(std::chrono::milliseconds timeout) {
  if (exited_) return std::nullopt;
  ::PostMessageW(main_, WM_CLOSE, 0, 0);
  return wait_exit(timeout);
}

// The enumeration also visits nested children, so the control may lie at any depth below root. The
// first match wins, and null means there was none.
HWND find_by_id(HWND root, int id) {
  FindChild f{id, nullptr};
  ::EnumChildWindows(root, find_child, reinterpret_cast<LPARAM>(&f));
  return f.found;
}

std::wstring class_of(HWND window) {
  // The zeroed buffer makes a failed lookup, for instance on a window that has just been
  // destroyed, yield an empty name.
  wchar_t name[128] = {};
  ::GetClassNameW(window, name, 128);
  return name;
}

// Windows itself carries WM_GETTEXT data across processes, so an ordinary local buffer works here.
// The extra character is room for the terminator, and the final resize keeps just the characters
// copied. If both sends time out, the text is empty.
std::wstring text_of(HWND window) {
  DWORD_PTR length = 0;
  ::SendMessageTimeoutW(window, WM_GETTEXTLENGTH, 0, 0, SMTO_NORMAL, 5000, &length);
  std::wstring text(length + 1, L'\0');
  DWORD_PTR copied = 0;
  ::SendMessageTimeoutW(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()), SMTO_NORMAL, 5000,
                        &copied);
  text.resize(copied);
  return text;
}

RECT rect_of(HWND window) {
  RECT r{};
  ::GetWindowRect(window, &r);
  return r;
}

// The rectangle is passed as two points, its top-left and bottom-right corners. A window with no
// parent keeps its screen coordinates.
RECT rect_in_parent(HWND window) {
  RECT r = rect_of(window);
  ::MapWindowPoints(nullptr, ::GetParent(window), reinterpret_cast<POINT*>(&r), 2);
  return r;
}

bool visible(HWND window) {
  return window != nullptr && ::IsWindowVisible(window) != FALSE;
}

// Allocates memory inside the other process. The process handle is borrowed: the destructor frees
// the memory but does not close the handle, which must stay open as long as the buffer lives.
RemoteBuffer::RemoteBuffer(HANDLE process, std::size_t size)
    : process_(process), address_(::VirtualAllocEx(process, nullptr, size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE)) {}

RemoteBuffer::~RemoteBuffer() {
  if (address_ != nullptr) ::VirtualFreeEx(process_, address_, 0, MEM_RELEASE);
}

// Copies to the start of the remote block; size must not exceed what was allocated. A failed
// allocation or a partial copy returns false.
bool RemoteBuffer::write(const void* data, std::size_t size) {
  SIZE_T done = 0;
  return address_ != nullptr && ::WriteProcessMemory(process_, address_, data, size, &done) && done == size;
}

bool RemoteBuffer::read(void* data, std::size_t size) const {
  SIZE_T done = 0;
  return address_ != nullptr && ::ReadProcessMemory(process_, address_, data, size, &done) && done == size;
}

// The message takes no buffer length, so a button's text must fit in 128 characters including the
// terminator.
std::wstring toolbar_button_text(const Program& program, HWND toolbar, int command) {
  RemoteBuffer buffer(program.process(), 128 * sizeof(wchar_t));
  // Clearing the remote block first makes an unknown command read back as an empty string.
  const wchar_t zero[128] = {};
  buffer.write(zero, sizeof(zero));
  DWORD_PTR length = 0;
  ::SendMessageTimeoutW(toolbar, TB_GETBUTTONTEXTW, command, reinterpret_cast<LPARAM>(buffer.address()), SMTO_NORMAL,
                        5000, &length);
  wchar_t text[128] = {};
  buffer.read(text, sizeof(text));
  text[127] = L'\0';
  return text;
}

// Synthetic keys go to whichever window has the keyboard focus, so call this before press_keys.
// The pause gives the activation time to take effect.
void bring_to_front(HWND window) {
  ::SetForegroundWindow(window);
  ::SetActiveWindow(window);
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
}

// Keys go down in the given order and come up in reverse, so {VK_CONTROL, 'S'} gives Ctrl down, S
// down, S up, Ctrl up. Sending them in one call keeps other input from slipping in between.
void press_keys(std::initializer_list<WORD> keys) {
  std::vector<INPUT> inputs;
  for (WORD k : keys) {
    INPUT in{};
    in.type = INPUT_KEYBOARD;
    in.ki.wVk = k;
    inputs.push_back(in);
  }
  for (auto it = std::rbegin(keys); it != std::rend(keys); ++it) {
    INPUT in{};
    in.type = INPUT_KEYBOARD;
    in.ki.wVk = *it;
    in.ki.dwFlags = KEYEVENTF_KEYUP;
    inputs.push_back(in);
  }
  ::SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
}

namespace {
// One mouse event at an absolute screen position (SetCursorPos is applied late under
// Wine's X11 driver, so a click right after it can land at the old position).
void mouse_at(POINT p, DWORD flags) {
  // Absolute positions without the virtual-desktop flag map onto the primary monitor, so its size
  // is the scale and p must lie on it.
  const int w = ::GetSystemMetrics(SM_CXSCREEN);
  const int h = ::GetSystemMetrics(SM_CYSCREEN);
  INPUT in{};
  in.type = INPUT_MOUSE;
  // The smallest normalised value that maps back onto the pixel (x * 65536 / w rounded up).
  in.mi.dx = static_cast<LONG>((static_cast<long long>(p.x) * 65536 + w - 1) / w);
  // With h = 1080 and y = 100 the exact value is 6068.15. Rounded up, 6069 maps back to pixel 100;
  // rounded down, 6068 would give 99. The 64-bit product avoids overflow for coordinates from
  // 32768 up.
  in.mi.dy = static_cast<LONG>((static_cast<long long>(p.y) * 65536 + h - 1) / h);
  // Combining the move with the button flag makes the press or release happen at p itself.
  in.mi.dwFlags = flags | MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
  ::SendInput(1, &in, sizeof(INPUT));
  std::this_thread::sleep_for(std::chrono::milliseconds(60));
}
}  // namespace

void drag(POINT from, POINT to) {
  mouse_at(from, 0);
  mouse_at(from, 0);
  mouse_at(from, MOUSEEVENTF_LEFTDOWN);
  // The pointer travels in fifths, so the target sees movement while the button is down.
  // Multiplying before dividing puts step 5 exactly on the end point: from 0 to 102 it visits 20,
  // 40, 61, 81 and 102.
  for (int step = 1; step <= 5; ++step) {
    mouse_at({from.x + (to.x - from.x) * step / 5, from.y + (to.y - from.y) * step / 5}, 0);
  }
  mouse_at(to, MOUSEEVENTF_LEFTUP);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

namespace {
struct FindTop {
  DWORD pid;
  const wchar_t* cls;
  HWND found;
};
BOOL CALLBACK find_top(HWND window, LPARAM lparam) {
  auto* f = reinterpret_cast<FindTop*>(lparam);
  DWORD pid = 0;
  ::GetWindowThreadProcessId(window, &pid);
  // class_of returns a string object, so this compares characters, not pointers.
  if (pid == f->pid && class_of(window) == f->cls && ::IsWindowVisible(window)) {
    f->found = window;
    return FALSE;
  }
  return TRUE;
}
}  // namespace

// Looks once and doesn't wait; for a window that opens with a delay, poll it through wait_until.
HWND find_top_level(const Program& program, const wchar_t* cls) {
  FindTop f{program.pid(), cls, nullptr};
  ::EnumWindows(find_top, reinterpret_cast<LPARAM>(&f));
  return f.found;
}

// The old value must be read before the new one is applied. saved_ stays empty if there was no
// DWORD to read, and the destructor then deletes the value. Nested overrides of one value must end
// in reverse order to restore it.
ScopedUserDword::ScopedUserDword(const wchar_t* key, const wchar_t* name, std::optional<DWORD> value)
    : key_(key), name_(name) {
  DWORD old = 0;
  DWORD size = sizeof(old);
  if (::RegGetValueW(HKEY_CURRENT_USER, key, name, RRF_RT_REG_DWORD, nullptr, &old, &size) == ERROR_SUCCESS) {
    saved_ = old;
  }
  apply(value);
}

ScopedUserDword::~ScopedUserDword() {
  apply(saved_);
}

// An empty value deletes the registry entry. A missing key is created and remains afterwards, and
// a key that can't be opened leaves the registry unchanged without an error.
void ScopedUserDword::apply(std::optional<DWORD> value) {
  HKEY k = nullptr;
  if (::RegCreateKeyExW(HKEY_CURRENT_USER, key_.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &k, nullptr) !=
      ERROR_SUCCESS) {
    return;
  }
  if (value) {
    const DWORD v = *value;
    ::RegSetValueExW(k, name_.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), sizeof(v));
  } else {
    ::RegDeleteValueW(k, name_.c_str());
  }
  ::RegCloseKey(k);
}

// The condition is tested before the clock, so it runs at least once even with a zero timeout. A
// slow condition can stretch the wait beyond the timeout, since it is never interrupted.
bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (true) {
    if (done()) return true;
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// A null module means the running test executable, so the program under test is expected in the
// same directory.
std::filesystem::path exe_dir() {
  wchar_t path[MAX_PATH];
  ::GetModuleFileNameW(nullptr, path, MAX_PATH);
  return std::filesystem::path(path).parent_path();
}

// Asks a helper outside this process for a picture through two files: the .ready file is the
// request and the .done file the answer. Returns false if no directory is set or no answer comes
// within 30 seconds.
bool screenshot(const std::string& name) {
  const std::wstring dir = env_value(L"SCRIVANA_SHOT_DIR");
  if (dir.empty()) return false;
  const std::filesystem::path ready = std::filesystem::path(dir) / (name + ".ready");
  const std::filesystem::path done = std::filesystem::path(dir) / (name + ".done");
  std::error_code ec;
  // A .done file left from an earlier picture has to go before the request is written, or the wait
  // would end at once.
  std::filesystem::remove(done, ec);
  write_file(ready, "");
  return wait_until([&] { return std::filesystem::exists(done); }, std::chrono::seconds(30));
}

// ---- common controls read from outside

namespace {

// Copies the record into the program, sends the message with its remote address, and copies the
// record back over the caller's. T must be plain data, and pointers inside it must already be
// valid in the program. The return value tells only whether the transfer worked; the control's own
// answer goes to result.
template <class T>
bool remote_call(const Program& program, HWND window, UINT message, WPARAM wparam, T& record, std::size_t extra = 0,
                 LRESULT* result = nullptr) {
  RemoteBuffer buffer(program.process(), sizeof(T) + extra);
  if (!buffer.write(&record, sizeof(T))) return false;
  DWORD_PTR answer = 0;
  if (!::SendMessageTimeoutW(window, message, wparam, reinterpret_cast<LPARAM>(buffer.address()), SMTO_NORMAL, 5000,
                             &answer)) {
    return false;
  }
  if (result != nullptr) *result = static_cast<LRESULT>(answer);
  return buffer.read(&record, sizeof(T));
}

// Item handles are opaque values owned by the tree, passed along but not dereferenced here, so no
// remote buffer is needed. Null means no such item, or a timeout.
HTREEITEM next_tree_item(HWND tree, UINT relation, HTREEITEM from) {
  DWORD_PTR answer = 0;
  ::SendMessageTimeoutW(tree, TVM_GETNEXTITEM, relation, reinterpret_cast<LPARAM>(from), SMTO_NORMAL, 5000, &answer);
  return reinterpret_cast<HTREEITEM>(answer);
}

// The text and the TVITEMW of one tree item, read through one buffer in the program.
TreeRow read_tree_item(const Program& program, HWND tree, HTREEITEM item, int depth) {
  constexpr int CAPACITY = 260;
  RemoteBuffer buffer(program.process(), sizeof(TVITEMW) + CAPACITY * sizeof(wchar_t));
  TVITEMW record{};
  record.mask = TVIF_TEXT | TVIF_IMAGE | TVIF_STATE | TVIF_HANDLE;
  record.hItem = item;
  record.stateMask = TVIS_EXPANDED | TVIS_SELECTED;
  // The control writes the text through this pointer, so it must be an address in the program: the
  // space right behind the record in the same buffer.
  record.pszText = reinterpret_cast<wchar_t*>(static_cast<char*>(buffer.address()) + sizeof(TVITEMW));
  record.cchTextMax = CAPACITY;
  buffer.write(&record, sizeof(record));
  DWORD_PTR answer = 0;
  ::SendMessageTimeoutW(tree, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(buffer.address()), SMTO_NORMAL, 5000, &answer);
  std::vector<char> bytes(sizeof(TVITEMW) + CAPACITY * sizeof(wchar_t));
  buffer.read(bytes.data(), bytes.size());
  TVITEMW got{};
  std::memcpy(&got, bytes.data(), sizeof(got));
  std::wstring text(reinterpret_cast<const wchar_t*>(bytes.data() + sizeof(TVITEMW)), CAPACITY);
  // Cuts the fixed 260-character block at its first null.
  text.resize(wcsnlen(text.c_str(), CAPACITY));
  return {depth, text, got.iImage, (got.state & TVIS_EXPANDED) != 0, (got.state & TVIS_SELECTED) != 0, item};
}

// Adds each item before its children and those before its next sibling, giving top-to-bottom
// order. Children of collapsed items are included too.
void walk_tree(const Program& program, HWND tree, HTREEITEM first, int depth, std::vector<TreeRow>& out) {
  for (HTREEITEM item = first; item != nullptr; item = next_tree_item(tree, TVGN_NEXT, item)) {
    out.push_back(read_tree_item(program, tree, item, depth));
    walk_tree(program, tree, next_tree_item(tree, TVGN_CHILD, item), depth + 1, out);
  }
}

void mouse_button(POINT at, DWORD down, DWORD up) {
  mouse_at(at, 0);
  mouse_at(at, 0);
  mouse_at(at, down);
  mouse_at(at, up);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

}  // namespace

// Top-level items have depth 0. The handle in a row can be passed to tree_item_rect as long as the
// program hasn't deleted that item.
std::vector<TreeRow> tree_rows(const Program& program, HWND tree) {
  std::vector<TreeRow> out;
  walk_tree(program, tree, next_tree_item(tree, TVGN_ROOT, nullptr), 0, out);
  return out;
}

// The item must not be hidden under a collapsed parent, because the control supplies rectangles
// only for items it can show.
RECT tree_item_rect(const Program& program, HWND tree, HTREEITEM item, bool text_only) {
  RECT r{};
  std::memcpy(&r, &item, sizeof(item));  // TVM_GETITEMRECT reads the item from the rectangle's start
  remote_call(program, tree, TVM_GETITEMRECT, text_only ? TRUE : FALSE, r);
  ::MapWindowPoints(tree, nullptr, reinterpret_cast<POINT*>(&r), 2);
  return r;
}

std::vector<std::vector<std::wstring>> list_rows(const Program& program, HWND list, int columns) {
  std::vector<std::vector<std::wstring>> rows;
  DWORD_PTR count = 0;
  ::SendMessageTimeoutW(list, LVM_GETITEMCOUNT, 0, 0, SMTO_NORMAL, 5000, &count);
  constexpr int CAPACITY = 260;
  RemoteBuffer buffer(program.process(), sizeof(LVITEMW) + CAPACITY * sizeof(wchar_t));
  for (int row = 0; row < static_cast<int>(count); ++row) {
    std::vector<std::wstring> cells;
    for (int column = 0; column < columns; ++column) {
      // The row travels in the message's WPARAM and the column in iSubItem, so the record is
      // prepared afresh for each cell while the remote buffer is reused.
      LVITEMW record{};
      record.iSubItem = column;
      record.pszText = reinterpret_cast<wchar_t*>(static_cast<char*>(buffer.address()) + sizeof(LVITEMW));
      record.cchTextMax = CAPACITY;
      buffer.write(&record, sizeof(record));
      DWORD_PTR length = 0;
      ::SendMessageTimeoutW(list, LVM_GETITEMTEXTW, row, reinterpret_cast<LPARAM>(buffer.address()), SMTO_NORMAL, 5000,
                            &length);
      std::vector<char> bytes(sizeof(LVITEMW) + CAPACITY * sizeof(wchar_t));
      buffer.read(bytes.data(), bytes.size());
      // The message returns the character count without the terminator, which sets the cell's
      // length. Text beyond 259 characters is cut.
      cells.emplace_back(reinterpret_cast<const wchar_t*>(bytes.data() + sizeof(LVITEMW)), length);
    }
    rows.push_back(std::move(cells));
  }
  return rows;
}

std::vector<int> selected_rows(HWND list) {
  std::vector<int> out;
  // Starting at -1 searches from the first row. The search excludes the row it is given, so
  // passing back each hit moves on to the next.
  int row = -1;
  while (true) {
    DWORD_PTR next = 0;
    ::SendMessageTimeoutW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(row), LVNI_SELECTED, SMTO_NORMAL, 5000, &next);
    row = static_cast<int>(static_cast<LRESULT>(next));
    if (row < 0) break;
    out.push_back(row);
  }
  return out;
}

RECT list_row_rect(const Program& program, HWND list, int row) {
  RECT r{};
  // The rectangle is also an input: left selects which part of the row to measure, and the control
  // then overwrites it.
  r.left = LVIR_BOUNDS;
  remote_call(program, list, LVM_GETITEMRECT, static_cast<WPARAM>(row), r);
  ::MapWindowPoints(list, nullptr, reinterpret_cast<POINT*>(&r), 2);
  return r;
}

RECT list_cell_rect(const Program& program, HWND list, int row, int column) {
  RECT r{};
  // For this message top carries the column number in, while left again selects the part to
  // measure.
  r.top = column;
  r.left = LVIR_BOUNDS;
  remote_call(program, list, LVM_GETSUBITEMRECT, static_cast<WPARAM>(row), r);
  ::MapWindowPoints(list, nullptr, reinterpret_cast<POINT*>(&r), 2);
  return r;
}

// Looks for one exactly matching pixel in what is on the screen, so blended edge colours don't
// count and a window covering the area is searched instead. An empty area gives false.
bool screen_has_color(const RECT& area, COLORREF color) {
  const int width = area.right - area.left;
  const int height = area.bottom - area.top;
  if (width <= 0 || height <= 0) return false;
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HDC screen = ::GetDC(nullptr);
  HDC memory = ::CreateCompatibleDC(screen);
  HBITMAP bitmap = ::CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  bool found = false;
  if (bitmap != nullptr && bits != nullptr) {
    HGDIOBJ old = ::SelectObject(memory, bitmap);
    ::BitBlt(memory, 0, 0, width, height, screen, area.left, area.top, SRCCOPY);
    ::GdiFlush();
    // GDI may hold drawing calls back, so the pixels are read only after the flush.
    const auto* px = static_cast<const std::uint8_t*>(bits);
    for (int i = 0; i < width * height && !found; ++i) {
      // Each pixel is stored as blue, green, red and an unused byte, so the channels are swapped
      // into RGB order before comparing with a COLORREF.
      found = RGB(px[i * 4 + 2], px[i * 4 + 1], px[i * 4]) == color;
    }
    ::SelectObject(memory, old);
    ::DeleteObject(bitmap);
  }
  ::DeleteDC(memory);
  ::ReleaseDC(nullptr, screen);
  return found;
}

RECT tab_rect(const Program& program, HWND tabs, int index) {
  RECT r{};
  remote_call(program, tabs, TCM_GETITEMRECT, static_cast<WPARAM>(index), r);
  ::MapWindowPoints(tabs, nullptr, reinterpret_cast<POINT*>(&r), 2);
  return r;
}

// Windows carries list box text across processes for these messages, so no remote buffer is
// needed. These sends have no timeout and wait until the list's thread answers.
std::vector<std::wstring> list_box_items(HWND list) {
  std::vector<std::wstring> out;
  const auto count = ::SendMessageW(list, LB_GETCOUNT, 0, 0);
  for (LRESULT i = 0; i < count; ++i) {
    const auto length = ::SendMessageW(list, LB_GETTEXTLEN, static_cast<WPARAM>(i), 0);
    std::wstring text(static_cast<std::size_t>(std::max<LRESULT>(length, 0)) + 1, L'\0');
    const auto copied = ::SendMessageW(list, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text.data()));
    // An error is reported as a negative number; clamping it to 0 yields an empty entry instead of
    // a huge size.
    text.resize(static_cast<std::size_t>(std::max<LRESULT>(copied, 0)));
    out.push_back(text);
  }
  return out;
}

// GetFocus would see only the calling thread's windows, so the focus is asked for by the thread
// that owns the given window. Null means no focus there or a failed query.
HWND focus_of(HWND window_of_thread) {
  GUITHREADINFO info{};
  info.cbSize = sizeof(info);
  if (!::GetGUIThreadInfo(::GetWindowThreadProcessId(window_of_thread, nullptr), &info)) return nullptr;
  return info.hwndFocus;
}

void click(POINT at) {
  mouse_button(at, MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_LEFTUP);
}

void right_click(POINT at) {
  mouse_button(at, MOUSEEVENTF_RIGHTDOWN, MOUSEEVENTF_RIGHTUP);
}

POINT center_of(const RECT& r) {
  return {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

// Copies the window's rectangle from the screen, so anything overlapping it appears too. A window
// without area returns no pixels.
Capture capture(HWND window) {
  const RECT r = rect_of(window);
  Capture c;
  c.width = r.right - r.left;
  c.height = r.bottom - r.top;
  if (c.width <= 0 || c.height <= 0) return c;
  HDC screen = ::GetDC(nullptr);
  HDC memory = ::CreateCompatibleDC(screen);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(info.bmiHeader);
  info.bmiHeader.biWidth = c.width;
  // A negative height stores rows from the top down, so pixel (x, y) is at index y * width + x.
  info.bmiHeader.biHeight = -c.height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  HBITMAP bitmap = ::CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = ::SelectObject(memory, bitmap);
  ::BitBlt(memory, 0, 0, c.width, c.height, screen, r.left, r.top, SRCCOPY);
  ::GdiFlush();
  const auto* p = static_cast<const std::uint32_t*>(bits);
  c.pixels.assign(p, p + static_cast<std::size_t>(c.width) * c.height);
  // The top byte carries no colour, so it is cleared to make equal colours compare equal. Red is
  // 0xFF0000 here, whereas as a COLORREF it is 0x0000FF.
  for (auto& px : c.pixels) px &= 0xFFFFFF;
  ::SelectObject(memory, old);
  ::DeleteObject(bitmap);
  ::DeleteDC(memory);
  ::ReleaseDC(nullptr, screen);
  return c;
}

}  // namespace ui_driver
