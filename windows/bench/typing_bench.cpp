// Typing in the editor on a 100 KB spec: the time from a key message to the repainted
// line (the typed character takes its neighbours' colours at once; the recolouring
// follows 150 ms after the last key), the time of a full recolouring, editor::highlight,
// with its repaint, and of the recolouring after one keystroke and after a code fence
// opened or closed. The editor is the program's own control, set up as
// the main window sets it up, in a window of its own on the desktop.
#include <windows.h>

#include <commctrl.h>
#include <richedit.h>

#include <benchmark/benchmark.h>

#include <algorithm>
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

// The full recolouring: the theme's base format over everything first, so nothing of
// the earlier colouring is left to keep.
void BM_Highlight(benchmark::State& state) {
  Editor& e = shared_editor();
  for (auto _ : state) {
    state.PauseTiming();
    editor::apply_theme(e.editor);
    state.ResumeTiming();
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

// The recolouring that follows one keystroke in the middle of the text, with its repaint.
void BM_RecolourAfterKeystroke(benchmark::State& state) {
  Editor& e = shared_editor();
  for (auto _ : state) {
    state.PauseTiming();
    ::SendMessageW(e.editor, WM_CHAR, L'x', 1);
    ::UpdateWindow(e.editor);
    state.ResumeTiming();
    editor::highlight(e.editor);
    ::UpdateWindow(e.editor);
  }
}
BENCHMARK(BM_RecolourAfterKeystroke)
    ->Iterations(1)
    ->Repetitions(20)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// A code fence opened (and, the next time, taken out again) at the heading nearest the
// caret. A backtick fence ends at the section's own closing fence, so one section
// changes colour; a tilde fence has none to end it, so everything after it changes.
LONG fence_position(HWND editor) {
  const std::u16string all = editor::text_utf16(editor);
  const auto at = all.find(u"\n## Section", all.size() / 2);
  return at == std::u16string::npos ? 0 : static_cast<LONG>(at + 1);
}
void toggle_fence(HWND editor, bool tilde) {
  static bool open[2] = {false, false};
  bool& is_open = open[tilde ? 1 : 0];
  const LONG at = fence_position(editor);
  if (!is_open) {
    editor::set_selection(editor, {at, at});
    for (wchar_t k : std::wstring(tilde ? L"~~~" : L"```")) ::SendMessageW(editor, WM_CHAR, k, 1);
    ::SendMessageW(editor, WM_KEYDOWN, VK_RETURN, 1);
    ::SendMessageW(editor, WM_CHAR, L'\r', 1);
    ::SendMessageW(editor, WM_KEYUP, VK_RETURN, 1);
  } else {
    // The fence line sits just before the heading that fence_position finds.
    editor::set_selection(editor, {at - 4, at});
    ::SendMessageW(editor, WM_KEYDOWN, VK_DELETE, 0);
  }
  is_open = !is_open;
  ::UpdateWindow(editor);
}

void BM_RecolourAfterFenceToggle(benchmark::State& state) {
  Editor& e = shared_editor();
  for (auto _ : state) {
    state.PauseTiming();
    toggle_fence(e.editor, state.range(0) != 0);
    state.ResumeTiming();
    editor::highlight(e.editor);
    ::UpdateWindow(e.editor);
  }
}
BENCHMARK(BM_RecolourAfterFenceToggle)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->Repetitions(10)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

#ifndef SCRIVANA_BENCH_WHOLE_ONLY
// The longest single step the window thread takes for a fence toggle, and the number
// of steps, when the recolouring goes in steps (as the highlight timer runs it).
void BM_StepsAfterFenceToggle(benchmark::State& state) {
  Editor& e = shared_editor();
  double longest = 0;
  double steps = 0;
  for (auto _ : state) {
    state.PauseTiming();
    toggle_fence(e.editor, state.range(0) != 0);
    state.ResumeTiming();
    bool more = true;
    while (more) {
      LARGE_INTEGER f{}, a{}, b{};
      ::QueryPerformanceFrequency(&f);
      ::QueryPerformanceCounter(&a);
      more = editor::highlight_step(e.editor);
      ::UpdateWindow(e.editor);
      ::QueryPerformanceCounter(&b);
      longest =
          std::max(longest, static_cast<double>(b.QuadPart - a.QuadPart) * 1000.0 / static_cast<double>(f.QuadPart));
      ++steps;
    }
  }
  state.counters["longest_step_ms"] = longest;
  state.counters["steps"] = steps;
}
BENCHMARK(BM_StepsAfterFenceToggle)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->Repetitions(10)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
#endif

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
