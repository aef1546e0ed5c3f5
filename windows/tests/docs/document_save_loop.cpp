// The saving helper of the documents area's kill test: holds the file named by
// SCRIVANA_SAVE_LOOP_TARGET as an open document (CR LF line ends, an `updated` line) and
// saves it through the documents area's own save, the second text first and then the two
// in turns, until it is killed. It says "ready" once the first save is on disk, so that
// every kill lands in the loop. A save that fails ends it with the message on standard error.
#include <cstdio>

#include "core/src/os/os.h"
#include "core/tests/faults/kill_contents.h"
#include "windows/src/docs/doc_save.h"

int main() {
  const auto target = os::get_env(kill_test::TARGET_VARIABLE);
  if (!target || target->empty()) {
    std::fprintf(stderr, "%s isn't set\n", kill_test::TARGET_VARIABLE);
    return 2;
  }
  const std::filesystem::path path = os::path_from_utf8(*target);
  const std::filesystem::path root = path.parent_path();
  docs::DocumentState doc;
  doc.path = os::path_to_display_string(path.filename());
  doc.crlf = true;
  const std::string texts[2] = {kill_test::document_text(0), kill_test::document_text(1)};
  for (unsigned long long n = 1;; ++n) {
    // The user's edit: the other text, typed over the last one.
    doc.text = texts[n % 2];
    doc.dirty = true;
    if (auto failure = docs::write_document(root, doc)) {
      std::fprintf(stderr, "save %llu failed: %s\n", n, failure->message.c_str());
      return 1;
    }
    if (doc.dirty) {
      std::fprintf(stderr, "save %llu left the document dirty\n", n);
      return 1;
    }
    if (n == 1) {
      std::fputs(kill_test::READY_LINE, stdout);
      std::fflush(stdout);
    }
  }
}
