// The process entry: reads the command line and runs the self-test in a console or the
// main window; the process ends through app::end_process (see app.cpp).
#include <windows.h>

#include "core/src/base/unicode.h"
#include "windows/src/shell/app.h"
#include "windows/src/shell/command_line.h"
#include "windows/src/shell/ui_checks.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  // Our own splitting, so that the rules are the C runtime's on every system (an unpaired
  // surrogate in the command line reads as U+FFFD).
  const entry::LaunchOptions options =
      entry::read_arguments(entry::split_command_line(unicode::from_wide(::GetCommandLineW())));
  if (options.selftest) app::end_process(entry::run_selftest_mode(options.repo));
  app::end_process(app::run(options.repo, options.ui_test));
}
