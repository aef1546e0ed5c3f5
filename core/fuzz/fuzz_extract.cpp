// The attachment reader and the clipboard converters on any bytes. The first byte
// picks the road:
//   0  clipboard::dib_to_png; a PNG that comes out decodes back to a block of the
//      size its header states
//   1  clipboard::png_to_dib; a block that comes out has the size its header states
//   2  extract::zip_listing, then zip_read_entry of every listed name (never more
//      than the limit) and read_zip_member of the first
//   3  the three Office readers on the bytes as an archive
//   4  the XML walk on the bytes as a part: every text it gives is UTF-8
//   5  the bytes as every part the Office readers look for, in an archive made here
// Beyond "no crash, no leak, no undefined behaviour", the checks abort with the
// property so that libFuzzer keeps the input.
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/src/attach/extract.h"
#include "core/src/attach/extract_detail.h"
#include "core/src/base/unicode.h"
#include "windows/src/attach/clipboard_convert.h"

namespace {

[[noreturn]] void fail(const char* property) {
  std::fprintf(stderr, "\n*** property failed: %s\n", property);
  std::abort();
}

#define CHECK(cond) \
  if (!(cond)) fail(#cond)

std::uint32_t le32(std::string_view s, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(s[at + static_cast<std::size_t>(i)]);
  return v;
}

void put16(std::string& out, std::uint32_t v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>((v >> 8) & 0xFF);
}
void put32(std::string& out, std::uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}

// A stored (uncompressed) zip of the members.
std::string stored_zip(const std::vector<std::pair<std::string, std::string_view>>& members) {
  std::string out;
  std::string central;
  for (const auto& [name, data] : members) {
    const auto offset = static_cast<std::uint32_t>(out.size());
    auto fields = [&](std::string& h) {
      put16(h, 20);
      put16(h, 0x800);
      put16(h, 0);
      put16(h, 0);
      put16(h, 0x21);
      put32(h, static_cast<std::uint32_t>(
                   crc32(0L, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size()))));
      put32(h, static_cast<std::uint32_t>(data.size()));
      put32(h, static_cast<std::uint32_t>(data.size()));
      put16(h, static_cast<std::uint32_t>(name.size()));
      put16(h, 0);
    };
    put32(out, 0x04034b50);
    fields(out);
    out += name;
    out += data;
    put32(central, 0x02014b50);
    put16(central, 20);
    fields(central);
    put16(central, 0);
    put16(central, 0);
    put16(central, 0);
    put32(central, 0);
    put32(central, offset);
    central += name;
  }
  const auto cd = static_cast<std::uint32_t>(out.size());
  out += central;
  put32(out, 0x06054b50);
  put32(out, 0);
  put16(out, static_cast<std::uint32_t>(members.size()));
  put16(out, static_cast<std::uint32_t>(members.size()));
  put32(out, static_cast<std::uint32_t>(central.size()));
  put32(out, cd);
  put16(out, 0);
  return out;
}

void all_utf8(const std::vector<std::string>& texts) {
  for (const auto& t : texts) CHECK(unicode::is_valid_utf8(t));
}

void office(std::string_view zip) {
  for (auto* reader : {extract::docx_text, extract::xlsx_text, extract::pptx_text}) {
    const auto text = reader(zip);
    if (text) CHECK(unicode::is_valid_utf8(*text));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view in(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 6) {
    case 0: {
      const auto png = clipboard::dib_to_png(in);
      if (png) {
        CHECK(clipboard::is_png_signature(*png));
        const auto dib = clipboard::png_to_dib(*png);
        CHECK(dib.has_value());
        CHECK(dib->size() >= 40);
        CHECK(dib->size() == 40 + static_cast<std::uint64_t>(le32(*dib, 4)) * le32(*dib, 8) * 4);
      }
      break;
    }
    case 1: {
      const auto dib = clipboard::png_to_dib(in);
      if (dib) {
        CHECK(dib->size() >= 40);
        const std::uint64_t pixels = static_cast<std::uint64_t>(le32(*dib, 4)) * le32(*dib, 8);
        CHECK(pixels <= clipboard::PNG_MAX_PIXELS);
        CHECK(dib->size() == 40 + pixels * 4);
      }
      break;
    }
    case 2: {
      const auto listing = extract::zip_listing(in);
      if (!listing) break;
      for (const auto& entry : *listing) {
        CHECK(unicode::is_valid_utf8(entry.name));
        const auto read = extract::zip_read_entry(in, entry.name, 4096);
        if (read && *read) CHECK((*read)->size() <= 4096);
      }
      if (!listing->empty()) {
        const auto text = extract::read_zip_member(in, listing->front().name);
        if (text) CHECK(unicode::is_valid_utf8(*text));
      }
      break;
    }
    case 3:
      office(in);
      break;
    case 4:
      all_utf8(extract::xml_text(in, "p"));
      all_utf8(extract::xml_text(in, "si"));
      break;
    case 5:
      office(stored_zip({{"word/document.xml", in},
                         {"xl/sharedStrings.xml", in},
                         {"xl/workbook.xml", in},
                         {"xl/worksheets/sheet1.xml", in},
                         {"ppt/slides/slide1.xml", in}}));
      break;
  }
  return 0;
}
