// The item commands are methods of App (shell/app.h); this is what they offer to code
// that holds only the window handles.
#pragma once

#include <windows.h>

#include <string>

namespace commands {

// Shows a transient text in the status bar's message control and arms the status timer
// (6 s, replacing an earlier arming) that puts "Ready" back. Needs no App.
void show_status(HWND main_window, HWND message, const std::string& text);

}  // namespace commands
