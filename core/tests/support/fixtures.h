// Builders of small files for tests: zip archives (written byte by byte, so that a
// test can make them lie), Office packages, PDFs and PNG images. Every builder
// works in memory; nothing here reads the product's code.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace fixtures {

// ---- compression ----

// Raw deflate (as zip members hold it) and the zlib format (as PDF's FlateDecode).
std::string deflate_raw(std::string_view data, int level = 6);
std::string zlib_compress(std::string_view data);
std::uint32_t crc32(std::string_view data);

// ---- zip ----

struct ZipMember {
  // The name's bytes as stored (a test can store code page 437 here).
  std::string name;
  std::string data;
  bool deflate = true;
  // Bit 11 of the flags: the name is UTF-8.
  bool utf8_flag = false;
  // Bit 0 of the flags; the data stays as it is, so nothing can read it.
  bool encrypted = false;
  // Another compression method number (for example one no reader knows).
  std::optional<std::uint16_t> method;
  // The uncompressed size the headers state, when it isn't the real one.
  std::optional<std::uint32_t> claimed_size;
  bool bad_crc = false;
  // Bytes stored as they are (already compressed), and the checksum the headers
  // state: with these, `data` is unused.
  std::optional<std::string> stored;
  std::optional<std::uint32_t> crc;
};

// A zip archive of the members, in order (local headers, central directory, end record).
std::string zip(const std::vector<ZipMember>& members);
// A zip archive of (name, data) members, deflated, names flagged as UTF-8.
std::string zip_of(const std::vector<std::pair<std::string, std::string>>& files);

// ---- Office Open XML ----

// An Office package: the parts given plus a content-types part.
std::string office_package(const std::vector<std::pair<std::string, std::string>>& parts);

// Word: a document part around the body XML, and paragraphs of plain runs.
std::string word_document(std::string_view body);
std::string word_paragraph(std::string_view text);
// A .docx whose body holds the given paragraph texts (escaped here).
std::string docx_of(const std::vector<std::string>& paragraphs);

// Excel: workbook part with the sheet names, a worksheet part around the rows XML,
// a shared-strings part around its string items.
std::string xl_workbook(const std::vector<std::string>& sheet_names);
std::string xl_sheet(std::string_view rows);
std::string xl_shared_strings(std::string_view items);

// PowerPoint: a slide part whose text body holds the paragraph texts (escaped here).
std::string ppt_slide(const std::vector<std::string>& paragraphs);

// Text with XML's special characters escaped.
std::string xml_escape(std::string_view text);

// ---- PDF ----

// A PDF whose pages have the given content streams (Helvetica as /F1), the
// cross-reference table with the right offsets; streams Flate-compressed on request.
std::string pdf(const std::vector<std::string>& page_contents, bool compress = false);
// A content stream that shows the lines one under the other.
std::string pdf_lines(const std::vector<std::string>& lines);

// ---- PNG ----

struct PngImage {
  std::uint32_t width = 1;
  std::uint32_t height = 1;
  // PNG colour type (0 gray, 2 RGB, 3 palette, 4 gray+alpha, 6 RGBA) and bit depth.
  std::uint8_t color_type = 6;
  std::uint8_t bit_depth = 8;
  // The rows as the PNG stores them (no filter bytes), top row first; 16-bit samples
  // in the host's byte order (libspng swaps them).
  std::string pixels;
  // Palette entries (RGB) for colour type 3, and tRNS alpha values for them.
  std::vector<std::uint8_t> palette;
  std::vector<std::uint8_t> palette_alpha;
};

// The PNG file of the image; empty when the encoder refuses it.
std::string png(const PngImage& image);
// An 8-bit RGBA image from its pixels (4 bytes each, top row first).
std::string png_rgba(std::uint32_t width, std::uint32_t height, std::string_view rgba);

}  // namespace fixtures
