// Typing in the editor on a 100 KB spec: the time from a key message to the repainted
// line (the typed character takes its neighbours' colours at once; the full recolouring
// follows 150 ms after the last key), and the time of that full recolouring,
// editor::highlight, with its repaint. The editor is the program's own control, set up as
// the main window sets it up, in a window of its own on the desktop.
#include <windows.h>

#include <commctrl.h>
#include <richedit.h>

#include <benchmark/benchmark.h>

#include <string>

#include "core/src/text/highlight.h"
#include "windows/src/editor/editor.h"

namespace {

// About 100 KB of Markdown as a spec holds it: headings, paragraphs with emphasis, code
// spans, links and item ids, task lists, quotes and fenced blocks.
std::string spec_text() {
  std::string text = "# Product\n\nThe product spec of a benchmark.\n\n";
  for (int section = 1; text.size() < 100 * 1024; ++section) {
    const std::string n = std::to_string(section);
    text += "## Section " + n + "\n\n";
    text += "Users **open** documents and *edit* them; `save_document` writes them back. See FEAT-" + n +
            " and [the guide](docs/guide-" + n + ".md) for details, and BUG-" + n + " for the known faults.\n\n";
    text += "- [x] first step of " + n + "\n- [ ] second step\n  - nested item with ~~old~~ text\n1. one\n2. two\n\n";
    text += "> A quote about section " + n + ".\n\n";
    text += "```cpp\nint section = " + n + ";\nreturn section * 2;\n```\n\n";
  }
  return text;
}

struct Editor {
  HWND frame = nullptr;
  HWND editor = nullptr;

  Editor() {
    ::LoadLibraryW(L"Msftedit.dll");
    INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_STANDARD_CLASSES | ICC_TAB_CLASSES};
    ::InitCommonControlsEx(&controls);
    frame = ::CreateWindowExW(0, L"STATIC", L"typing", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 1000, 800, nullptr,
                              nullptr, ::GetModuleHandleW(nullptr), nullptr);
    editor = ::CreateWindowExW(
        0, MSFTEDIT_CLASS, L"",
        WS_CHILD | WS_VISIBLE | WS_VSCROLL | WS_TABSTOP | ES_MULTILINE | ES_AUTOVSCROLL | ES_WANTRETURN | ES_NOHIDESEL,
        0, 0, 980, 760, frame, reinterpret_cast<HMENU>(141), ::GetModuleHandleW(nullptr), nullptr);
    ::SendMessageW(editor, EM_EXLIMITTEXT, 0, 0x4000000);
    ::SendMessageW(editor, EM_SETTARGETDEVICE, 0, 0);
    ::SendMessageW(editor, EM_AUTOURLDETECT, 0, 0);
    ::SendMessageW(editor, EM_SETUNDOLIMIT, 200, 0);
    ::SendMessageW(editor, EM_SETEVENTMASK, 0, ENM_CHANGE | ENM_SCROLL);
    editor::attach(editor);
    editor::apply_theme(editor);
    editor::set_text(editor, spec_text());
    editor::highlight(editor);
    // The caret in the middle of the text, scrolled into view.
    const auto length = ::SendMessageW(editor, WM_GETTEXTLENGTH, 0, 0);
    editor::set_selection(editor, {static_cast<LONG>(length / 2), static_cast<LONG>(length / 2)});
    ::SendMessageW(editor, EM_SCROLLCARET, 0, 0);
    ::UpdateWindow(frame);
    pump();
  }
  static void pump() {
    MSG msg;
    while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      ::TranslateMessage(&msg);
      ::DispatchMessageW(&msg);
    }
  }
};

Editor& shared_editor() {
  static Editor e;
  return e;
}

void BM_KeystrokeToRepaint(benchmark::State& state) {
  Editor& e = shared_editor();
  for (auto _ : state) {
    ::SendMessageW(e.editor, WM_CHAR, L'x', 1);
    ::UpdateWindow(e.editor);
  }
  state.PauseTiming();
  Editor::pump();
  state.ResumeTiming();
}
BENCHMARK(BM_KeystrokeToRepaint)
    ->Iterations(1)
    ->Repetitions(200)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_Highlight(benchmark::State& state) {
  Editor& e = shared_editor();
  for (auto _ : state) {
    editor::highlight(e.editor);
    ::UpdateWindow(e.editor);
  }
}
BENCHMARK(BM_Highlight)
    ->Iterations(1)
    ->Repetitions(20)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The highlighter's share of the recolouring: the spans of the same text, without the control.
void BM_Spans(benchmark::State& state) {
  const std::string text = spec_text();
  std::size_t count = 0;
  for (auto _ : state) {
    auto spans = highlight::spans(text);
    count = spans.size();
    benchmark::DoNotOptimize(spans);
  }
  state.counters["spans"] = static_cast<double>(count);
}
BENCHMARK(BM_Spans)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
