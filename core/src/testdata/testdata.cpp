/*
 * Builds small sample files as byte strings; the calls share no state. The Word builder sits on
 * the zip builder: it cuts its text into lines, escapes each into a paragraph and packs three XML
 * parts as entries. The PDF builder only joins strings and notes offsets on the way. Failures
 * leave through one helper that throws, so library handles sit in smart pointers, except the open
 * archive, which has to be discarded by hand before the throw.
 */
#include "core/src/testdata/testdata.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>

#include <fmt/format.h>
#include <spng.h>
#include <zip.h>

namespace testdata {

namespace {

[[noreturn]] void fail(const std::string& what) {
  throw std::runtime_error("testdata: " + what);
}

struct SpngFree {
  void operator()(spng_ctx* ctx) const noexcept { spng_ctx_free(ctx); }
};

struct ZipSourceFree {
  void operator()(zip_source_t* source) const noexcept { zip_source_free(source); }
};

// Copies the message first, because libzip's string belongs to the error object and is gone after
// zip_error_fini.
std::string zip_error_text(zip_error_t* error) {
  std::string text = zip_error_strerror(error);
  zip_error_fini(error);
  return text;
}

// The bytes a finished in-memory archive holds.
std::string read_source(zip_source_t* source) {
  if (zip_source_open(source) < 0) fail("can't reopen the archive buffer");
  std::string bytes;
  char buffer[16384];
  for (;;) {
    const zip_int64_t n = zip_source_read(source, buffer, sizeof buffer);
    if (n < 0) {
      // fail() throws and would skip the close after the loop.
      zip_source_close(source);
      fail("can't read the archive buffer");
    }
    if (n == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  zip_source_close(source);
  return bytes;
}

// Resumes after the inserted text, so a replacement that holds the searched text isn't matched
// again. `from` must not be empty, or the loop would never end.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
  std::size_t at = 0;
  while ((at = text.find(from, at)) != std::string::npos) {
    text.replace(at, from.size(), to);
    at += to.size();
  }
}

// The lines of a text: each ends at "\n" (a "\r" before it dropped); a final line end
// adds no empty line, and an empty text has none.
std::vector<std::string_view> text_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // Only a "\r" that stands before a "\n" goes: "a\r\nb\r" gives "a" and "b\r".
    if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    // Without this stop `end + 1` would wrap to 0, remove nothing and loop forever on the last
    // line.
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

}  // namespace

std::string png_bytes() {
  constexpr std::uint32_t SIDE = 4;
  std::string pixels;
  // Sixteen pixels of four bytes make 64 bytes, the size the header below implies (4 x 4, four
  // 8-bit channels). SPNG_FMT_PNG means the pixels are already in the header's format, so the two
  // must change together.
  for (std::uint32_t i = 0; i < SIDE * SIDE; ++i) pixels.append({char(15), char(95), char(99), char(255)});

  std::unique_ptr<spng_ctx, SpngFree> ctx(spng_ctx_new(SPNG_CTX_ENCODER));
  if (!ctx) fail("no PNG encoder");
  spng_set_option(ctx.get(), SPNG_ENCODE_TO_BUFFER, 1);
  spng_ihdr ihdr{};
  ihdr.width = SIDE;
  ihdr.height = SIDE;
  ihdr.bit_depth = 8;
  ihdr.color_type = SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
  int rc = spng_set_ihdr(ctx.get(), &ihdr);
  // Skipped when the header was refused, so `rc` keeps the first error. Finalizing writes the
  // closing chunk that completes the buffer.
  if (rc == 0) rc = spng_encode_image(ctx.get(), pixels.data(), pixels.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE);
  if (rc != 0) fail(std::string("PNG encoding failed: ") + spng_strerror(rc));
  std::size_t size = 0;
  int error = 0;
  void* buffer = spng_get_png_buffer(ctx.get(), &size, &error);
  if (buffer == nullptr) fail(std::string("PNG encoding failed: ") + spng_strerror(error));
  std::string png(static_cast<const char*>(buffer), size);
  // The buffer passed to us with spng_get_png_buffer; freeing the context doesn't release it.
  std::free(buffer);
  return png;
}

std::string zip_bytes(const std::vector<std::pair<std::string, std::string>>& entries) {
  // libzip writes nothing for an archive without entries; an empty archive is its end record alone.
  if (entries.empty()) return std::string("PK\x05\x06", 4) + std::string(18, '\0');
  zip_error_t error;
  zip_error_init(&error);
  std::unique_ptr<zip_source_t, ZipSourceFree> source(zip_source_buffer_create(nullptr, 0, 0, &error));
  if (!source) fail("no archive buffer: " + zip_error_text(&error));
  zip_t* archive = zip_open_from_source(source.get(), ZIP_TRUNCATE, &error);
  if (archive == nullptr) fail("can't start the archive: " + zip_error_text(&error));
  // The archive frees the source it was opened on when it closes; this keeps it alive
  // for reading the finished bytes.
  zip_source_keep(source.get());
  zip_error_fini(&error);

  for (const auto& [name, bytes] : entries) {
    // The entries' bytes outlive the archive (they are the caller's), so no copy is needed.
    zip_source_t* data = zip_source_buffer(archive, bytes.data(), bytes.size(), 0);
    // A null source takes the same failure path as a refused entry, through index -1.
    const zip_int64_t index = data == nullptr ? -1 : zip_file_add(archive, name.c_str(), data, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
      // The archive owns the source only after a successful add; until then it is ours to free.
      if (data != nullptr) zip_source_free(data);
      const std::string why = zip_strerror(archive);
      zip_discard(archive);
      fail("can't add " + name + ": " + why);
    }
    // A fixed time stamp (2024-01-01 00:00 UTC), so that the same entries give the same bytes.
    zip_file_set_mtime(archive, static_cast<zip_uint64_t>(index), 1704067200, 0);
  }
  if (zip_close(archive) < 0) {
    // A failed close leaves the archive open. The message belongs to it, so it is copied before
    // the discard.
    const std::string why = zip_strerror(archive);
    zip_discard(archive);
    fail("can't finish the archive: " + why);
  }
  return read_source(source.get());
}

std::string xml_escape(std::string_view text) {
  std::string out(text);
  // The ampersand goes first; done last, it would turn the "&lt;" made from "<" into "&amp;lt;".
  replace_all(out, "&", "&amp;");
  replace_all(out, "<", "&lt;");
  replace_all(out, ">", "&gt;");
  return out;
}

std::string pdf_bytes(std::string_view text) {
  std::string escaped;
  for (const char c : text) {
    // Parentheses delimit a PDF string and the backslash escapes, so "f(x)" is stored as "f\(x\)".
    if (c == '\\' || c == '(' || c == ')') escaped += '\\';
    escaped += c;
  }
  // The text starts 72 points from the left and, on a page 792 high, 72 below the top. A single Tj
  // draws it without wrapping.
  const std::string content = fmt::format("BT /F1 18 Tf 72 720 Td ({}) Tj ET", escaped);
  // Position decides the object number: index 0 becomes object 1, which the trailer names as root.
  // Reordering the array breaks references such as "4 0 R".
  const std::string objects[] = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> "
      ">>",
      fmt::format("<< /Length {} >>\nstream\n{}\nendstream", content.size(), content),
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
  };
  constexpr std::size_t COUNT = std::size(objects);

  std::string pdf = "%PDF-1.4\n";
  std::size_t offsets[COUNT];
  for (std::size_t i = 0; i < COUNT; ++i) {
    // Taken before the object is appended, so it points at its "N 0 obj" line; the first is 9, the
    // length of the "%PDF-1.4" line.
    offsets[i] = pdf.size();
    pdf += fmt::format("{} 0 obj\n{}\nendobj\n", i + 1, objects[i]);
  }
  const std::size_t xref = pdf.size();
  // Six entries for five objects, as entry 0 is the head of the free list. Each entry must be
  // exactly 20 bytes, hence the space before its line break.
  pdf += fmt::format("xref\n0 {}\n0000000000 65535 f \n", COUNT + 1);
  for (const std::size_t offset : offsets) pdf += fmt::format("{:010} 00000 n \n", offset);
  pdf += fmt::format("trailer\n<< /Size {} /Root 1 0 R >>\nstartxref\n{}\n%%EOF\n", COUNT + 1, xref);
  return pdf;
}

std::string docx_bytes(std::string_view text) {
  const std::string content_types =
      R"(<?xml version="1.0" encoding="UTF-8"?>)"
      R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
      R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
      R"(<Default Extension="xml" ContentType="application/xml"/>)"
      R"(<Override PartName="/word/document.xml" )"
      R"(ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/>)"
      R"(</Types>)";
  const std::string rels =
      R"(<?xml version="1.0" encoding="UTF-8"?>)"
      R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
      R"(<Relationship Id="rId1" )"
      R"(Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" )"
      R"(Target="word/document.xml"/>)"
      R"(</Relationships>)";
  std::string document =
      R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
      R"(<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"><w:body>)";
  // An empty line still gives a paragraph, while an empty text leaves the body without one.
  for (const std::string_view line : text_lines(text)) {
    document += fmt::format("<w:p><w:r><w:t>{}</w:t></w:r></w:p>", xml_escape(line));
  }
  document += "</w:body></w:document>";
  // The document's entry name has to agree with the relationship's Target and, after its leading
  // slash, the Override's PartName.
  return zip_bytes({{"[Content_Types].xml", content_types}, {"_rels/.rels", rels}, {"word/document.xml", document}});
}

}  // namespace testdata
