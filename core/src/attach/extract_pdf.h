// PDF text with a time limit. Kept apart from extract.h: poppler declares a global
// function `error` that clashes with the core's `error` namespace, so the PDF reader's
// source includes this header alone.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace extract {

// How long the text of one PDF may take, loading and pages together.
inline constexpr std::chrono::milliseconds PDF_TIME_LIMIT{15'000};

// The text of the PDF's pages (see pdf_text), given up when it takes longer than
// `limit`: then, as for a page whose text can't be extracted, the text is empty.
[[nodiscard]] std::string pdf_text_within(std::string_view bytes, std::chrono::milliseconds limit);

}  // namespace extract
