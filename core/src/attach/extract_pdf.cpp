// The text of a PDF's pages, through poppler's core: a PDFDoc over the bytes in
// memory and a TextOutputDev that hands each page's text back with LF line ends.
//
// A hostile PDF can keep poppler busy for a very long time (a content stream that
// inflates to gigabytes, millions of operators, a page tree that claims millions of
// pages), and poppler has no time limit of its own. So the whole extraction has a
// deadline, watched in three places: poppler's own abort check between content-stream
// operators, before every page, and in the stream that every byte of the document is
// read through, which reports the end of its data once the deadline has passed, so
// that loading, repairing the cross-reference table and decoding stop too. Text cut
// short by the deadline is not handed on: the result is then empty, as for a page
// whose text can't be extracted.
#include <GlobalParams.h>
#include <PDFDoc.h>
#include <Stream.h>
#include <TextOutputDev.h>

#include <chrono>
#include <memory>
#include <mutex>

#include "core/src/attach/extract_pdf.h"
#include "core/src/base/unicode.h"

namespace extract {

namespace {

class Deadline {
 public:
  explicit Deadline(std::chrono::milliseconds limit) : end_(std::chrono::steady_clock::now() + limit) {
    if (limit.count() <= 0) passed_ = true;
  }

  bool passed() {
    if (!passed_ && std::chrono::steady_clock::now() >= end_) passed_ = true;
    return passed_;
  }

  // For the byte-by-byte reads: the clock is asked every few thousand bytes.
  bool passed_sometimes() {
    if (passed_) return true;
    if (++reads_ < 4096) return false;
    reads_ = 0;
    return passed();
  }

 private:
  std::chrono::steady_clock::time_point end_;
  bool passed_ = false;
  unsigned reads_ = 0;
};

// The document's bytes, read through the deadline.
class DeadlineStream : public MemStream {
 public:
  DeadlineStream(const char* bytes, Goffset from, Goffset size, Object&& stream_dict, Deadline& deadline)
      : MemStream(bytes, from, size, std::move(stream_dict)), buf_(bytes), deadline_(deadline) {}

  BaseStream* copy() override { return new DeadlineStream(buf_, getStart(), getLength(), dict.copy(), deadline_); }

  Stream* makeSubStream(Goffset from, bool limited, Goffset size, Object&& stream_dict) override {
    const Goffset end = getStart() + getLength();
    const Goffset sub = (!limited || from + size > end) ? end - from : size;
    return new DeadlineStream(buf_, from, sub, std::move(stream_dict), deadline_);
  }

  int getChar() override { return deadline_.passed_sometimes() ? EOF : MemStream::getChar(); }
  int lookChar() override { return deadline_.passed_sometimes() ? EOF : MemStream::lookChar(); }
  int getUnfilteredChar() override { return getChar(); }

 private:
  // Bulk reads go through getChar, so that they see the deadline too.
  bool hasGetChars() override { return false; }

  const char* buf_;
  Deadline& deadline_;
};

bool abort_check(void* data) {
  return static_cast<Deadline*>(data)->passed();
}

void append_text(void* stream, const char* text, int len) {
  if (len > 0) static_cast<std::string*>(stream)->append(text, static_cast<std::size_t>(len));
}

void quiet(ErrorCategory, Goffset, const char*) {}

void init_poppler() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (!globalParams) globalParams = std::make_unique<GlobalParams>();
    setErrorCallback(quiet);
  });
}

}  // namespace

std::string pdf_text_within(std::string_view bytes, std::chrono::milliseconds limit) {
  init_poppler();
  Deadline deadline(limit);
  if (bytes.empty() || deadline.passed()) return {};
  // PDFDoc owns the stream; the bytes outlive both.
  auto* stream = new DeadlineStream(bytes.data(), 0, static_cast<Goffset>(bytes.size()), Object(objNull), deadline);
  PDFDoc doc(stream);
  if (!doc.isOk() || deadline.passed()) return {};
  std::string text;
  TextOutputDev dev(append_text, &text, false, 0, false);
  if (!dev.isOk()) return {};
  dev.setTextEOL(eolUnix);
  // Each page's text ends with a line end; a form feed between pages adds nothing.
  dev.setTextPageBreaks(false);
  const int pages = doc.getNumPages();
  for (int page = 1; page <= pages; ++page) {
    if (deadline.passed()) return {};
    // A count larger than the page tree: the pages it lacks aren't pages.
    if (!doc.getPage(page)) continue;
    doc.displayPage(&dev, page, 72, 72, 0, false, true, false, abort_check, &deadline);
  }
  if (deadline.passed()) return {};
  return std::string(unicode::trim(text));
}

}  // namespace extract
