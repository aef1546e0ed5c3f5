/*
 * Builds small ZIP, Office, PDF and PNG files in memory and returns their bytes as strings, so
 * tests need no binary files on disk. The Office builders nest: text is escaped and wrapped in a
 * part's XML, office_package adds the content types, and zip lays out the archive. The PDF builder
 * records byte offsets as it writes and shares the zlib helper with the ZIP code. Nothing is kept
 * between calls. A zlib failure aborts the test program, while a PNG failure gives an empty
 * string.
 */
#include "core/tests/support/fixtures.h"

#include <spng.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>

#include <fmt/format.h>

namespace fixtures {

namespace {

// Little-endian, as ZIP wants it. Bits above the low 16 are dropped without notice, so lengths and
// counts passed here must stay below 65536.
void put16(std::string& out, std::uint32_t v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>((v >> 8) & 0xFF);
}

// Low half first: 0x04034b50 comes out as the bytes 50 4B 03 04, "PK" and two more.
void put32(std::string& out, std::uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}

// The sign of window_bits picks the framing: -15 gives a bare deflate stream, 15 the same with
// zlib's header and checksum.
std::string deflate_with(std::string_view data, int level, int window_bits) {
  z_stream z{};
  if (deflateInit2(&z, level, Z_DEFLATED, window_bits, 8, Z_DEFAULT_STRATEGY) != Z_OK) std::abort();
  // deflateBound depends on the stream's settings, so it comes after the init. With a buffer of
  // that size a single call with Z_FINISH must reach the end; any other result is an error.
  std::string out(deflateBound(&z, static_cast<uLong>(data.size())), '\0');
  // The cast only satisfies zlib's non-const pointer; the input isn't changed.
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  if (deflate(&z, Z_FINISH) != Z_STREAM_END) std::abort();
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

}  // namespace

// ZIP members of method 8 hold deflate data without a zlib wrapper.
std::string deflate_raw(std::string_view data, int level) {
  return deflate_with(data, level, -15);
}

// PDF's FlateDecode expects the zlib wrapper, so this can't be swapped for deflate_raw.
std::string zlib_compress(std::string_view data) {
  return deflate_with(data, 6, 15);
}

// The leading :: is needed to reach zlib's function; without it the name would find this one.
// Empty data gives 0.
std::uint32_t crc32(std::string_view data) {
  return static_cast<std::uint32_t>(
      ::crc32(0L, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
}

// Writes a local header and data per member, then the central directory, then the end record.
// Overrides in a member can make its headers disagree with its data, for tests of damaged
// archives; the local and the central header then carry the same false value.
std::string zip(const std::vector<ZipMember>& members) {
  std::string out;
  std::string central;
  for (const ZipMember& m : members) {
    // Explicit stored bytes win over deflate and plain data. They don't affect the method, so a
    // member can claim method 8 over bytes that aren't deflate data.
    const std::string stored = m.stored ? *m.stored : m.deflate ? deflate_raw(m.data) : m.data;
    const std::uint16_t method = m.method.value_or(m.deflate ? 8 : 0);
    // Bit 0 marks encryption and bit 11 a UTF-8 name. The encrypted flag is only a claim: the data
    // is written as it is.
    const std::uint16_t flags = static_cast<std::uint16_t>((m.encrypted ? 1 : 0) | (m.utf8_flag ? 0x800 : 0));
    // Inverting every bit gives a value that can't equal the original, whether that was computed
    // or supplied.
    const std::uint32_t crc = m.crc.value_or(crc32(m.data)) ^ (m.bad_crc ? 0xFFFFFFFFu : 0u);
    // Only the uncompressed size can be faked; the compressed size is always the real one, so the
    // next member is still found.
    const std::uint32_t size = m.claimed_size.value_or(static_cast<std::uint32_t>(m.data.size()));
    // Taken before the local header is written, since the central directory must point at its
    // first byte.
    const auto offset = static_cast<std::uint32_t>(out.size());
    // These 26 bytes have the same order in both headers. With the signature the local one is 30
    // bytes, so after a stored member "a.txt" with 3 bytes of data the next starts at 30 + 5 + 3 =
    // 38.
    auto common = [&](std::string& h) {
      put16(h, 20);      // version needed
      put16(h, flags);   // flags
      put16(h, method);  // method
      put16(h, 0);       // time
      // Month 1 in bits 5 to 8 and day 1 below: 32 + 1 = 0x21. Zero would mean month 0 and day 0,
      // which is no date.
      put16(h, 0x21);    // date: 1980-01-01
      put32(h, crc);
      put32(h, static_cast<std::uint32_t>(stored.size()));
      put32(h, size);
      put16(h, static_cast<std::uint32_t>(m.name.size()));
      put16(h, 0);  // extra length
    };
    put32(out, 0x04034b50);
    common(out);
    out += m.name;
    out += stored;

    put32(central, 0x02014b50);
    put16(central, 20);  // version made by
    common(central);
    put16(central, 0);  // comment length
    put16(central, 0);  // disk
    put16(central, 0);  // internal attributes
    put32(central, 0);  // external attributes
    put32(central, offset);
    central += m.name;
  }
  // Has to be read before the directory is appended, as it is the position where the directory
  // starts.
  const auto cd_offset = static_cast<std::uint32_t>(out.size());
  out += central;
  put32(out, 0x06054b50);
  put16(out, 0);
  put16(out, 0);
  // The count appears twice, for this disk and for the whole archive; they agree as there is one
  // disk.
  put16(out, static_cast<std::uint32_t>(members.size()));
  put16(out, static_cast<std::uint32_t>(members.size()));
  put32(out, static_cast<std::uint32_t>(central.size()));
  put32(out, cd_offset);
  put16(out, 0);
  return out;
}

// Keeps the order of the files and any duplicate names. What isn't set here stays at ZipMember's
// defaults.
std::string zip_of(const std::vector<std::pair<std::string, std::string>>& files) {
  std::vector<ZipMember> members;
  for (const auto& [name, data] : files) {
    ZipMember m;
    m.name = name;
    m.data = data;
    m.utf8_flag = true;
    members.push_back(std::move(m));
  }
  return zip(members);
}

// Goes through the input once, so the & of an entity it has just added isn't escaped again. The
// apostrophe is left alone, so attribute values must stand in double quotes.
std::string xml_escape(std::string_view text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// The content types declare only the xml extension, and no relationship parts are added; a caller
// that needs those passes them in parts.
std::string office_package(const std::vector<std::pair<std::string, std::string>>& parts) {
  std::vector<std::pair<std::string, std::string>> files;
  files.emplace_back("[Content_Types].xml",
                     R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
                     R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
                     R"(<Default Extension="xml" ContentType="application/xml"/></Types>)");
  for (const auto& p : parts) files.push_back(p);
  return zip_of(files);
}

// The body goes in unescaped and must already be well-formed. Braces in it are harmless, as fmt
// reads only the format string.
std::string word_document(std::string_view body) {
  return fmt::format(R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
                     R"(<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"><w:body>{})"
                     R"(</w:body></w:document>)",
                     body);
}

std::string word_paragraph(std::string_view text) {
  // Without xml:space="preserve" a reader may drop spaces at the ends of the text.
  return fmt::format(R"(<w:p><w:r><w:t xml:space="preserve">{}</w:t></w:r></w:p>)", xml_escape(text));
}

std::string docx_of(const std::vector<std::string>& paragraphs) {
  std::string body;
  for (const auto& p : paragraphs) body += word_paragraph(p);
  return office_package({{"word/document.xml", word_document(body)}});
}

std::string xl_workbook(const std::vector<std::string>& sheet_names) {
  std::string sheets;
  for (std::size_t i = 0; i < sheet_names.size(); ++i) {
    // Ids count from 1, so the first sheet is rId1. The relationships they refer to aren't written
    // here.
    sheets += fmt::format(R"(<sheet name="{}" sheetId="{}" r:id="rId{}"/>)", xml_escape(sheet_names[i]), i + 1, i + 1);
  }
  return fmt::format(
      R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
      R"(<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" )"
      R"(xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><sheets>{}</sheets></workbook>)",
      sheets);
}

std::string xl_sheet(std::string_view rows) {
  return fmt::format(R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
                     R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>{})"
                     R"(</sheetData></worksheet>)",
                     rows);
}

// Cells refer to shared strings by position from 0, so the order of the items matters.
std::string xl_shared_strings(std::string_view items) {
  return fmt::format(R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
                     R"(<sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">{}</sst>)",
                     items);
}

// All paragraphs go into a single shape, with their text escaped here.
std::string ppt_slide(const std::vector<std::string>& paragraphs) {
  std::string ps;
  for (const auto& p : paragraphs) ps += fmt::format("<a:p><a:r><a:t>{}</a:t></a:r></a:p>", xml_escape(p));
  return fmt::format(R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
                     R"(<p:sld xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" )"
                     R"(xmlns:p="http://schemas.openxmlformats.org/presentationml/2006/main">)"
                     R"(<p:cSld><p:spTree><p:sp><p:txBody><a:bodyPr/>{}</p:txBody></p:sp></p:spTree></p:cSld></p:sld>)",
                     ps);
}

std::string pdf(const std::vector<std::string>& page_contents, bool compress) {
  // Objects: 1 catalog, 2 page tree, 3 font, then a page and its content per page.
  std::vector<std::string> objects;
  objects.push_back("<< /Type /Catalog /Pages 2 0 R >>");
  std::string kids;
  // Page i is object 4 + 2i and its content 5 + 2i: two pages take 4 and 6, with contents in 5 and
  // 7. The order of the push_back calls must match, since an object's number is its index plus 1.
  for (std::size_t i = 0; i < page_contents.size(); ++i) kids += fmt::format("{} 0 R ", 4 + 2 * i);
  objects.push_back(fmt::format("<< /Type /Pages /Kids [{}] /Count {} >>", kids, page_contents.size()));
  objects.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
  for (std::size_t i = 0; i < page_contents.size(); ++i) {
    objects.push_back(
        fmt::format("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents {} 0 R /Resources << /Font << /F1 "
                    "3 0 R >> >> >>",
                    5 + 2 * i));
    const std::string data = compress ? zlib_compress(page_contents[i]) : page_contents[i];
    // Length counts the bytes after compression, without the line break before endstream.
    objects.push_back(
        fmt::format("<< /Length {}{} >>\nstream\n", data.size(), compress ? " /Filter /FlateDecode" : "") + data +
        "\nendstream");
  }
  std::string out = "%PDF-1.4\n";
  std::vector<std::size_t> offsets;
  for (std::size_t i = 0; i < objects.size(); ++i) {
    // The cross-reference table needs the byte position where "N 0 obj" begins, so it is noted
    // before the object is appended.
    offsets.push_back(out.size());
    out += fmt::format("{} 0 obj\n", i + 1) + objects[i] + "\nendobj\n";
  }
  const std::size_t xref = out.size();
  // Object 0 is the obligatory free entry, hence the + 1. Each entry must be exactly 20 bytes, so
  // the space before the line break belongs to it.
  out += fmt::format("xref\n0 {}\n0000000000 65535 f \n", objects.size() + 1);
  for (const std::size_t off : offsets) out += fmt::format("{:010} 00000 n \n", off);
  out += fmt::format("trailer\n<< /Size {} /Root 1 0 R >>\nstartxref\n{}\n%%EOF\n", objects.size() + 1, xref);
  return out;
}

// Starts at (72, 700), and T* goes down by the leading of 24, so the third line sits at 652.
// Parentheses and backslashes would end or alter a PDF string and get a backslash.
std::string pdf_lines(const std::vector<std::string>& lines) {
  std::string out = "BT /F1 18 Tf 72 700 Td 24 TL";
  for (const auto& line : lines) {
    std::string escaped;
    for (const char c : line) {
      if (c == '(' || c == ')' || c == '\\') escaped += '\\';
      escaped += c;
    }
    out += fmt::format(" ({}) Tj T*", escaped);
  }
  return out + " ET";
}

// rc holds the first error, and later steps run only while it is 0, so every path reaches
// spng_ctx_free.
std::string png(const PngImage& image) {
  spng_ctx* enc = spng_ctx_new(SPNG_CTX_ENCODER);
  if (!enc) return {};
  spng_set_option(enc, SPNG_ENCODE_TO_BUFFER, 1);
  spng_ihdr ihdr{};
  ihdr.width = image.width;
  ihdr.height = image.height;
  ihdr.bit_depth = image.bit_depth;
  ihdr.color_type = image.color_type;
  int rc = spng_set_ihdr(enc, &ihdr);
  if (rc == 0 && image.color_type == SPNG_COLOR_TYPE_INDEXED) {
    spng_plte plte{};
    // Three bytes per colour, red, green, blue. The palette has to be set before the transparency,
    // which refers to its entries.
    plte.n_entries = static_cast<std::uint32_t>(image.palette.size() / 3);
    for (std::uint32_t i = 0; i < plte.n_entries; ++i) {
      plte.entries[i].red = image.palette[3 * i];
      plte.entries[i].green = image.palette[3 * i + 1];
      plte.entries[i].blue = image.palette[3 * i + 2];
    }
    rc = spng_set_plte(enc, &plte);
    if (rc == 0 && !image.palette_alpha.empty()) {
      spng_trns trns{};
      // May be shorter than the palette; colours without an alpha value are opaque.
      trns.n_type3_entries = static_cast<std::uint32_t>(image.palette_alpha.size());
      std::memcpy(trns.type3_alpha, image.palette_alpha.data(), image.palette_alpha.size());
      rc = spng_set_trns(enc, &trns);
    }
  }
  if (rc == 0) {
    // SPNG_FMT_PNG takes the pixels in the image's own depth and colour type, so their size must
    // match the header exactly or the encoding fails.
    rc = spng_encode_image(enc, image.pixels.data(), image.pixels.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE);
  }
  std::string out;
  if (rc == 0) {
    std::size_t size = 0;
    int err = 0;
    // The buffer now belongs to the caller and is freed here once its bytes are copied; freeing
    // null is harmless.
    void* buffer = spng_get_png_buffer(enc, &size, &err);
    if (buffer && err == 0) out.assign(static_cast<const char*>(buffer), size);
    std::free(buffer);
  }
  spng_ctx_free(enc);
  return out;
}

// Bit depth and colour type stay at PngImage's defaults, and the bytes passed in must fit them.
std::string png_rgba(std::uint32_t width, std::uint32_t height, std::string_view rgba) {
  PngImage image;
  image.width = width;
  image.height = height;
  image.pixels = std::string(rgba);
  return png(image);
}

}  // namespace fixtures
