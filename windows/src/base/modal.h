// The one seam every modal piece of UI passes through (message boxes, the text prompt,
// the licences window, and later pickers and sheets), so that tests answer them
// instead of waiting on a dialog.
//
// A responder sees each request before anything is shown and may answer it at once.
// An observer is called once a dialog of ours is on screen (the prompt, the licences
// window), inside its modal loop, with the dialog's window: it can read the controls and
// press a button itself. Message boxes take only the responder. Both are per
// GUI thread; without them the UI behaves normally.
#pragma once

#include <windows.h>

#include <functional>
#include <optional>
#include <string>

namespace modal {

enum class Kind { MessageBox, Prompt, Licenses, FolderPicker, Settings, FilePicker };

struct Request {
  Kind kind = Kind::MessageBox;
  HWND owner = nullptr;
  std::string title;
  std::string text;  // message box text, or the prompt's label
  UINT flags = 0;    // MessageBoxW flags
};

struct Answer {
  int button = 0;                   // IDOK, IDCANCEL, ...
  std::optional<std::string> text;  // the prompt's text when answered with IDOK
};

using Responder = std::function<std::optional<Answer>(const Request&)>;
using Observer = std::function<void(HWND dialog, const Request&)>;

// Installs a responder and an observer for the current thread while alive.
class ScopedSeam {
 public:
  ScopedSeam(Responder responder, Observer observer = {});
  ~ScopedSeam();
  ScopedSeam(const ScopedSeam&) = delete;
  ScopedSeam& operator=(const ScopedSeam&) = delete;

 private:
  Responder saved_responder_;
  Observer saved_observer_;
};

// The responder's answer for a request, or none when nothing answers it.
[[nodiscard]] std::optional<Answer> answer(const Request& request);
// Tells the observer that `dialog` is showing `request`.
void shown(HWND dialog, const Request& request);
[[nodiscard]] bool has_observer();

// Posted by a dialog to itself after WM_INITDIALOG, so the observer runs once the
// dialog is up and its modal loop is running.
inline constexpr UINT WM_MODAL_SHOWN = WM_APP + 0x200;

}  // namespace modal
