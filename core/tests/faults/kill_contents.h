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

// `line_end` ends every line.
inline std::string content(int which, const char* line_end = "\n") {
  const int lines = which == 0 ? 6000 : 2500;
  std::string out;
  char line[64];
  for (int n = 1; n <= lines; ++n) {
    const int length = std::snprintf(line, sizeof line, "%s line %05d of the %s text%s", which == 0 ? "A" : "b", n,
                                     which == 0 ? "first" : "second", line_end);
    out.append(line, static_cast<std::size_t>(length));
  }
  return out;
}

// The helper that saves through the documents area's save holds a document whose front
// matter has an old `updated` date and whose file has CR LF line ends; each save writes
// the date of TODAY_VARIABLE and CR LF on every line.
inline constexpr const char* TODAY_VARIABLE = "TAVREL_TODAY";
inline constexpr const char* DOCUMENT_TODAY = "2030-05-06";

// The document's text as the editor holds it.
inline std::string document_text(int which) {
  return "---\ntitle: Kill\nupdated: 2001-02-03\n---\n" + content(which);
}

// The file's bytes after the document was saved.
inline std::string document_file(int which) {
  return "---\r\ntitle: Kill\r\nupdated: 2030-05-06\r\n---\r\n" + content(which, "\r\n");
}

}  // namespace kill_test
