/*
 * Converts between packed Windows bitmaps and PNG files through libspng, and builds a file-list
 * block, all in memory. A bitmap is first checked against its real length, then unpacked into
 * top-down RGBA and handed to the encoder. The reverse path sets the decoder's limits before
 * reading the PNG, decodes straight behind a blank header, then fills in the header and reorders
 * the pixels in place. Failures come back as an empty optional, and no state is kept between
 * calls.
 */
#include "windows/src/attach/clipboard_convert.h"

#include <spng.h>

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <memory>
#include <utility>

namespace clipboard {

namespace {

// Declared here because the Windows headers aren't included. There these names are macros, so
// including them above this point would break the declarations.
constexpr std::uint32_t BI_RGB = 0;
constexpr std::uint32_t BI_BITFIELDS = 3;

// Assembles the value byte by byte, which works at unaligned offsets and on any host byte order.
// There is no bounds check: the caller must already know that at + 4 bytes exist.
std::uint32_t u32_at(std::string_view b, std::uint64_t at) noexcept {
  const auto* p = reinterpret_cast<const unsigned char*>(b.data() + at);
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

std::uint16_t u16_at(std::string_view b, std::uint64_t at) noexcept {
  const auto* p = reinterpret_cast<const unsigned char*>(b.data() + at);
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

// Overwrites bytes that must already exist; the string is not grown.
void put32(std::string& out, std::size_t at, std::uint32_t v) noexcept {
  for (int i = 0; i < 4; ++i) out[at + static_cast<std::size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

void put16(std::string& out, std::size_t at, std::uint16_t v) noexcept {
  out[at] = static_cast<char>(v & 0xFF);
  out[at + 1] = static_cast<char>(v >> 8);
}

// One channel of a 32-bit pixel through its mask, scaled to 0..255.
std::uint8_t channel(std::uint32_t v, std::uint32_t mask) noexcept {
  if (mask == 0) return 0;
  const int shift = std::countr_zero(mask);
  // The value's bits are a subset of the mask's, so the result can't exceed 255. For mask
  // 0x3FF00000 and a field of 512, 512 * 255 / 1023 gives 127. The product is 64-bit because a
  // wide mask would overflow 32 bits.
  const std::uint64_t value = (v & mask) >> shift;
  const std::uint64_t max = mask >> shift;
  return static_cast<std::uint8_t>(value * 255 / max);
}

struct SpngFree {
  void operator()(spng_ctx* ctx) const noexcept { spng_ctx_free(ctx); }
};
using Spng = std::unique_ptr<spng_ctx, SpngFree>;

}  // namespace

bool is_png_signature(std::string_view bytes) noexcept {
  return bytes.size() > 3 && static_cast<unsigned char>(bytes[0]) == 0x89 && bytes[1] == 'P' && bytes[2] == 'N' &&
         bytes[3] == 'G';
}

std::optional<std::string> dib_to_png(std::string_view dib) {
  // Every offset and size below is 64-bit: the header's values are the sender's.
  const std::uint64_t size = dib.size();
  // The fixed fields read next end at byte 20. The colour count at offset 32 needs 36 bytes and is
  // taken as 0 in a shorter block.
  if (size < 20) return std::nullopt;
  const std::uint64_t header = u32_at(dib, 0);
  const auto width = static_cast<std::int32_t>(u32_at(dib, 4));
  const auto height = static_cast<std::int32_t>(u32_at(dib, 8));
  const std::uint16_t bits = u16_at(dib, 14);
  const std::uint32_t compression = u32_at(dib, 16);
  if (width <= 0 || height == 0 || (bits != 24 && bits != 32)) return std::nullopt;
  if (compression != BI_RGB && compression != BI_BITFIELDS) return std::nullopt;
  const std::uint64_t colors = size >= 36 ? u32_at(dib, 32) : 0;

  std::uint32_t red = 0x00FF0000;
  std::uint32_t green = 0x0000FF00;
  std::uint32_t blue = 0x000000FF;
  std::uint32_t alpha = 0;
  std::uint64_t extra = 0;
  if (compression == BI_BITFIELDS) {
    // Headers of 52 bytes or more hold the colour masks themselves, and from 56 bytes an alpha
    // mask too. With a shorter header the three masks follow it as 12 extra bytes, so the pixels
    // after a 40-byte header start at 52 when there is no colour table.
    if (header >= 52) {
      if (size < 52) return std::nullopt;
      red = u32_at(dib, 40);
      green = u32_at(dib, 44);
      blue = u32_at(dib, 48);
      if (header >= 56) {
        if (size < 56) return std::nullopt;
        alpha = u32_at(dib, 52);
      }
    } else {
      if (size < header + 12) return std::nullopt;
      red = u32_at(dib, header);
      green = u32_at(dib, header + 4);
      blue = u32_at(dib, header + 8);
      extra = 12;
    }
  } else if (bits == 32 && header >= 56 && size >= 56) {
    alpha = u32_at(dib, 52);
  }

  const std::uint64_t start = header + extra + colors * 4;
  const auto w = static_cast<std::uint64_t>(width);
  // Rows are padded to a multiple of 4 bytes: 3 pixels of 24 bits take 9 bytes, and (9 + 3) / 4 *
  // 4 gives 12.
  const std::uint64_t stride = (w * bits / 8 + 3) / 4 * 4;
  // A negative height means rows stored from the top. It is widened before negation because the
  // lowest 32-bit value has no positive counterpart.
  const std::uint64_t rows =
      height < 0 ? static_cast<std::uint64_t>(-static_cast<std::int64_t>(height)) : static_cast<std::uint64_t>(height);
  // The first test keeps the subtraction from wrapping, and dividing instead of multiplying rows
  // by stride avoids overflow. The stride is at least 4, as the width is positive. This is the
  // check that keeps the pixel reads below inside the block.
  if (start > size || rows > (size - start) / stride) return std::nullopt;

  // The rows fit in the block, so the pixels take at most 4/3 of its size.
  std::string rgba(static_cast<std::size_t>(w * rows * 4), '\0');
  bool any_alpha = false;
  for (std::uint64_t i = 0; i < rows; ++i) {
    // The output runs from the top, so a bottom-up bitmap is read from its last row: with 3 rows,
    // output row 0 comes from stored row 2.
    const std::uint64_t source = height < 0 ? i : rows - 1 - i;
    const std::uint64_t row = start + source * stride;
    char* out = rgba.data() + i * w * 4;
    for (std::uint64_t x = 0; x < w; ++x, out += 4) {
      if (bits == 24) {
        const auto* p = reinterpret_cast<const unsigned char*>(dib.data() + row + x * 3);
        out[0] = static_cast<char>(p[2]);
        out[1] = static_cast<char>(p[1]);
        out[2] = static_cast<char>(p[0]);
        out[3] = static_cast<char>(0xFF);
      } else {
        const std::uint32_t v = u32_at(dib, row + x * 4);
        out[0] = static_cast<char>(channel(v, red));
        out[1] = static_cast<char>(channel(v, green));
        out[2] = static_cast<char>(channel(v, blue));
        // Without an alpha mask the top byte is taken as a candidate; if it is 0 in every pixel,
        // the pass after the loop makes the image opaque.
        const std::uint8_t a = alpha != 0 ? channel(v, alpha) : static_cast<std::uint8_t>(v >> 24);
        out[3] = static_cast<char>(a);
        any_alpha = any_alpha || a != 0;
      }
    }
  }
  // A 32-bit bitmap with no alpha at all carries no transparency.
  if (bits == 32 && !any_alpha) {
    for (std::size_t i = 3; i < rgba.size(); i += 4) rgba[i] = static_cast<char>(0xFF);
  }
  return encode_png(static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(rows), rgba);
}

std::optional<std::string> encode_png(std::uint32_t width, std::uint32_t height, std::string_view rgba) {
  // The exact size match matters because the encoder is told these dimensions and reads the pixels
  // from this buffer.
  if (width == 0 || height == 0 || static_cast<std::uint64_t>(width) * height * 4 != rgba.size()) return std::nullopt;
  Spng enc(spng_ctx_new(SPNG_CTX_ENCODER));
  if (!enc) return std::nullopt;
  if (spng_set_option(enc.get(), SPNG_ENCODE_TO_BUFFER, 1) != 0) return std::nullopt;
  spng_ihdr ihdr{};
  ihdr.width = width;
  ihdr.height = height;
  ihdr.bit_depth = 8;
  ihdr.color_type = SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
  if (spng_set_ihdr(enc.get(), &ihdr) != 0) return std::nullopt;
  // SPNG_FMT_PNG means the pixels are already laid out as the header describes, and finalizing
  // writes the closing chunk.
  if (spng_encode_image(enc.get(), rgba.data(), rgba.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE) != 0) {
    return std::nullopt;
  }
  std::size_t png_size = 0;
  int error = 0;
  // The buffer passes to the caller and comes from malloc, so it is released with free after
  // copying, not by the context.
  void* png = spng_get_png_buffer(enc.get(), &png_size, &error);
  if (!png || error != 0) {
    std::free(png);
    return std::nullopt;
  }
  std::string out(static_cast<const char*>(png), png_size);
  std::free(png);
  return out;
}

std::optional<std::string> png_to_dib(std::string_view png) {
  if (!is_png_signature(png)) return std::nullopt;
  Spng dec(spng_ctx_new(0));
  if (!dec) return std::nullopt;
  // The limits have to be in place before the header is read, which is when the image's sides are
  // first checked.
  if (spng_set_image_limits(dec.get(), PNG_MAX_SIDE, PNG_MAX_SIDE) != 0 ||
      spng_set_chunk_limits(dec.get(), PNG_MAX_CHUNK, PNG_MAX_CHUNK_CACHE) != 0 ||
      spng_set_png_buffer(dec.get(), png.data(), png.size()) != 0) {
    return std::nullopt;
  }
  spng_ihdr ihdr{};
  if (spng_get_ihdr(dec.get(), &ihdr) != 0) return std::nullopt;
  // The sides alone would allow about 4.3 billion pixels, so the product is limited too, before
  // anything is allocated for the image. At the limit the pixels take 268,435,456 bytes, which
  // still fits the header's 32-bit size field.
  const std::uint64_t pixels = static_cast<std::uint64_t>(ihdr.width) * ihdr.height;
  if (pixels == 0 || pixels > PNG_MAX_PIXELS) return std::nullopt;
  std::size_t image_size = 0;
  if (spng_decoded_image_size(dec.get(), SPNG_FMT_RGBA8, &image_size) != 0 || image_size != pixels * 4) {
    return std::nullopt;
  }

  constexpr std::size_t HEADER = 40;
  std::string dib(HEADER + image_size, '\0');
  // Palettes, low bit depths and gray expanded, 16-bit samples reduced, tRNS as alpha.
  if (spng_decode_image(dec.get(), dib.data() + HEADER, image_size, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS) != 0) {
    return std::nullopt;
  }
  put32(dib, 0, 40);
  put32(dib, 4, ihdr.width);
  put32(dib, 8, ihdr.height);
  put16(dib, 12, 1);
  put16(dib, 14, 32);
  put32(dib, 16, BI_RGB);
  put32(dib, 20, static_cast<std::uint32_t>(image_size));
  // Resolutions, colours used and important colours stay 0.

  // Rows from the top become rows from the bottom; RGBA becomes BGRA.
  const std::size_t stride = static_cast<std::size_t>(ihdr.width) * 4;
  char* pixels_start = dib.data() + HEADER;
  // Swapping rows in place needs no second buffer. With 3 rows, 0 and 2 change places and the
  // middle one stays. The height can't be 0 here, so the subtraction doesn't wrap.
  for (std::size_t top = 0, bottom = ihdr.height - 1; top < bottom; ++top, --bottom) {
    std::swap_ranges(pixels_start + top * stride, pixels_start + (top + 1) * stride, pixels_start + bottom * stride);
  }
  for (std::size_t i = 0; i < image_size; i += 4) std::swap(pixels_start[i], pixels_start[i + 2]);
  return dib;
}

// Each UTF-16 unit is written low byte first. A 4-character path gives 20 + 8 + 4 = 32 bytes.
std::string hdrop_block(std::u16string_view path) {
  std::string out(20, '\0');
  put32(out, 0, 20);  // offset of the list
  // pt.x, pt.y and fNC stay 0.
  put32(out, 16, 1);  // fWide
  for (const char16_t c : path) {
    out += static_cast<char>(c & 0xFF);
    out += static_cast<char>(c >> 8);
  }
  out.append(4, '\0');  // the path's terminator and the list's
  return out;
}

}  // namespace clipboard
