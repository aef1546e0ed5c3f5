// The files the self-test attaches, made in memory so that the program needs no data
// files of its own: a PNG image, a zip archive, a one-page PDF and a minimal Word
// document. The PDF is written byte for byte (its cross-reference offsets are part of
// the format); the others go through the same libraries the program reads them with.
//
// The builders don't fail on their inputs. Should a library refuse (out of memory),
// they throw, which the self-test reports as that case's abnormal end.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace testdata {

// A 4 x 4 8-bit RGBA PNG whose every pixel is (15, 95, 99, 255).
[[nodiscard]] std::string png_bytes();
// A zip archive with one file entry per (name, bytes) pair, in order, names and bytes as given.
[[nodiscard]] std::string zip_bytes(const std::vector<std::pair<std::string, std::string>>& entries);
// "&" to "&amp;", then "<" to "&lt;", then ">" to "&gt;"; quotes stay.
[[nodiscard]] std::string xml_escape(std::string_view text);
// A one-page PDF 1.4 file that shows the text in 18-point Helvetica.
[[nodiscard]] std::string pdf_bytes(std::string_view text);
// A Word document with one paragraph per line of the text.
[[nodiscard]] std::string docx_bytes(std::string_view text);

}  // namespace testdata
