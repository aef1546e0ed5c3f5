// The process entry in window mode: reads the repository path and the UI-test switch
// and runs the window; the process ends through app::end_process (see app.cpp).
#include <windows.h>

#include <shellapi.h>

#include <optional>
#include <string>
#include <vector>

#include "core/src/base/unicode.h"
#include "windows/src/shell/app.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  int count = 0;
  LPWSTR* raw = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  std::vector<std::string> args;
  for (int i = 1; raw != nullptr && i < count; ++i) args.push_back(unicode::from_wide(raw[i]));
  ::LocalFree(raw);

  bool ui_test = false;
  std::optional<std::string> repo;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--ui-test") ui_test = true;
    if (args[i] == "--repo" && !repo && i + 1 < args.size()) repo = args[i + 1];
  }
  if (!repo) {
    for (const auto& a : args) {
      if (!a.starts_with("--")) {
        repo = a;
        break;
      }
    }
  }
  app::end_process(app::run(repo, ui_test));
}
