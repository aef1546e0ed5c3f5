// The two texts the saving helper of the kill test writes in turns. They differ in length
// and in every line, so a file cut short, padded, zero-filled or mixed from both is
// neither of them.
#pragma once

#include <cstdio>
#include <string>

namespace kill_test {

// The environment variable that names the file the helper saves.
inline constexpr const char* TARGET_VARIABLE = "SCRIVANA_SAVE_LOOP_TARGET";
// What the helper writes to its standard output once its first save is on disk (a line,
// which a Windows console stream ends with CR LF).
inline constexpr const char* READY_LINE = "ready\n";
inline constexpr const char* READY_WORD = "ready";

inline std::string content(int which) {
  const int lines = which == 0 ? 6000 : 2500;
  std::string out;
  char line[64];
  for (int n = 1; n <= lines; ++n) {
    const int length = std::snprintf(line, sizeof line, "%s line %05d of the %s text\n", which == 0 ? "A" : "b", n,
                                     which == 0 ? "first" : "second");
    out.append(line, static_cast<std::size_t>(length));
  }
  return out;
}

}  // namespace kill_test
