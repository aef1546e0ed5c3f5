// Bitmaps to PNG and back, and the file-list block: the bytes other programs put on
// the clipboard, checked against what they state.
#include "windows/src/attach/clipboard_convert.h"

#include <spng.h>

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/tests/support/fixtures.h"

namespace {

// Writes the low byte first, as bitmap headers and pixels store their numbers, and extends the
// string with zeros when it is too short. That lets a test build a block from an empty string.
void put32(std::string& s, std::size_t at, std::uint32_t v) {
  if (s.size() < at + 4) s.resize(at + 4, '\0');
  for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

void put16(std::string& s, std::size_t at, std::uint16_t v) {
  if (s.size() < at + 2) s.resize(at + 2, '\0');
  s[at] = static_cast<char>(v & 0xFF);
  s[at + 1] = static_cast<char>(v >> 8);
}

// A bitmap header of `header_size` bytes (zeros past the fields given).
std::string dib_header(std::uint32_t header_size, std::int32_t width, std::int32_t height, std::uint16_t bits,
                       std::uint32_t compression, std::uint32_t colors = 0) {
  // The zeros matter: masks, image size and other fields that aren't set read as 0, and the tests
  // add what they need with put32 afterwards.
  std::string h(header_size, '\0');
  put32(h, 0, header_size);
  put32(h, 4, static_cast<std::uint32_t>(width));
  // The sign survives the cast: -2 is stored as 0xFFFFFFFE, which a reader of the signed field
  // sees as -2, meaning rows from the top down.
  put32(h, 8, static_cast<std::uint32_t>(height));
  put16(h, 12, 1);
  put16(h, 14, bits);
  put32(h, 16, compression);
  // The colour count takes bytes 32 to 35, so a header under 36 bytes has no room for it.
  if (header_size >= 36) put32(h, 32, colors);
  // Restores the size asked for, because put32 and put16 would have extended a header too short
  // for the fields above.
  h.resize(header_size);
  return h;
}

// Compared as a whole, so one check covers the size and all the pixels. A size of 0 x 0 stands for
// a failed decode.
struct Decoded {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;
  friend bool operator==(const Decoded&, const Decoded&) = default;
};

// The PNG decoded by libspng directly (not by the code under test).
Decoded decode(const std::string& png) {
  Decoded d;
  spng_ctx* ctx = spng_ctx_new(0);
  // libspng reads from this memory without copying it, so png must outlive the context; it does,
  // as the context is freed before returning.
  spng_set_png_buffer(ctx, png.data(), png.size());
  spng_ihdr ihdr{};
  if (spng_get_ihdr(ctx, &ihdr) == 0) {
    std::size_t n = 0;
    // The size is that of the RGBA output, four bytes a pixel, whatever format the PNG stores.
    spng_decoded_image_size(ctx, SPNG_FMT_RGBA8, &n);
    d.rgba.resize(n);
    if (spng_decode_image(ctx, d.rgba.data(), n, SPNG_FMT_RGBA8, 0) == 0) {
      // Set only once the pixels have decoded. After a failure rgba may already be resized, but
      // the zero size keeps the result from matching an expected picture.
      d.width = ihdr.width;
      d.height = ihdr.height;
    }
  }
  spng_ctx_free(ctx);
  return d;
}

// Uses EXPECT, as ASSERT can't be used in a function that returns a value. A missing PNG therefore
// gives an empty Decoded, and the caller's comparison fails as well.
Decoded png_of(const std::optional<std::string>& png) {
  EXPECT_TRUE(png.has_value());
  if (!png) return {};
  EXPECT_TRUE(clipboard::is_png_signature(*png));
  return decode(*png);
}

// 2 x 2: top row red, green; bottom row blue, white.
const std::vector<std::uint8_t> PICTURE = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};

// The 24-bit rows of PICTURE, each padded to 8 bytes, top row first.
std::string rows24_top_down() {
  // Pixels are stored blue, green, red, so red is 00 00 FF. Two pixels take 6 bytes and rows are
  // filled to a multiple of 4, hence 8. The explicit lengths are needed because the text would
  // otherwise end at its first zero byte.
  return std::string("\x00\x00\xFF\x00\xFF\x00\x00\x00", 8) + std::string("\xFF\x00\x00\xFF\xFF\xFF\x00\x00", 8);
}

TEST(DibToPng, ReadsBottomUpAndTopDownAlike) {
  const std::string top_down = rows24_top_down();
  // Swaps the two 8-byte rows, which is all that separates the two layouts apart from the sign of
  // the height.
  const std::string bottom_up = top_down.substr(8) + top_down.substr(0, 8);
  const auto a = clipboard::dib_to_png(dib_header(40, 2, 2, 24, 0) + bottom_up);
  const auto b = clipboard::dib_to_png(dib_header(40, 2, -2, 24, 0) + top_down);
  EXPECT_EQ(png_of(a), (Decoded{2, 2, PICTURE}));
  ASSERT_TRUE(a && b);
  // Compares the encoded files too: the row order of the source must leave no trace in the PNG.
  EXPECT_EQ(*a, *b);
}

TEST(DibToPng, ThirtyTwoBitAlphaIsKeptUnlessItIsZeroEverywhere) {
  // BGRA pixels, one row of two.
  const std::string zero_alpha("\x10\x20\x30\x00\x40\x50\x60\x00", 8);
  // Many programs leave the fourth byte of a 32-bit pixel at 0. Taken as alpha it would make the
  // whole picture invisible, so all zeros is read as opaque.
  EXPECT_EQ(png_of(clipboard::dib_to_png(dib_header(40, 2, 1, 32, 0) + zero_alpha)),
            (Decoded{2, 1, {0x30, 0x20, 0x10, 255, 0x60, 0x50, 0x40, 255}}));
  const std::string some_alpha("\x10\x20\x30\x00\x40\x50\x60\x80", 8);
  // A single alpha value other than 0 makes the channel count for the whole picture, so the first
  // pixel keeps its 0. The decision is made per image, not per pixel.
  EXPECT_EQ(png_of(clipboard::dib_to_png(dib_header(40, 2, 1, 32, 0) + some_alpha)),
            (Decoded{2, 1, {0x30, 0x20, 0x10, 0, 0x60, 0x50, 0x40, 0x80}}));
}

TEST(DibToPng, ReadsBitfieldMasksInTheirThreePlaces) {
  // Version 5 header (124 bytes): masks at 40..55, alpha mask included.
  std::string v5 = dib_header(124, 1, 1, 32, 3);
  put32(v5, 40, 0x000000FF);  // red in the low byte
  put32(v5, 44, 0x0000FF00);
  put32(v5, 48, 0x00FF0000);
  put32(v5, 52, 0xFF000000);
  // The four bytes form the number 0x44332211, so red from the low byte is 0x11 and alpha from the
  // high byte is 0x44.
  EXPECT_EQ(png_of(clipboard::dib_to_png(v5 + std::string("\x11\x22\x33\x44", 4))),
            (Decoded{1, 1, {0x11, 0x22, 0x33, 0x44}}));
  // Version 3 header (40 bytes): the three masks follow it; no alpha mask, so the top byte.
  std::string v3 = dib_header(40, 1, 1, 32, 3);
  std::string masks;
  put32(masks, 0, 0x3FF00000);  // 10 bits a channel
  put32(masks, 4, 0x000FFC00);
  put32(masks, 8, 0x000003FF);
  std::string pixel;
  // Channels are scaled by the mask's maximum, not shifted. Green is 512, and 512 * 255 / 1023 is
  // 127.6, cut to 127; dropping the two low bits would give 128.
  put32(pixel, 0, (0x3FFu << 20) | (0x200u << 10) | 0x000u);
  // The top byte of 0x3FF80000 is 0x3F.
  EXPECT_EQ(png_of(clipboard::dib_to_png(v3 + masks + pixel)), (Decoded{1, 1, {255, 127, 0, 0x3F}}));
  // Version 4 header without room for the alpha mask (52 to 55 bytes): alpha mask 0.
  std::string v52 = dib_header(52, 1, 1, 32, 3);
  // The pixel reads as 0x80030201, so these masks yield red 3, green 2 and blue 1. With no alpha
  // mask the top byte, 0x80, is the alpha.
  put32(v52, 40, 0x00FF0000);
  put32(v52, 44, 0x0000FF00);
  put32(v52, 48, 0x000000FF);
  EXPECT_EQ(png_of(clipboard::dib_to_png(v52 + std::string("\x01\x02\x03\x80", 4))), (Decoded{1, 1, {3, 2, 1, 0x80}}));
  // A zero mask gives 0 for its channel.
  std::string zero = dib_header(52, 1, 1, 32, 3);
  // Green and blue keep the zero masks from dib_header, so the 2 and the 1 in the pixel must not
  // show up.
  put32(zero, 40, 0x00FF0000);
  EXPECT_EQ(png_of(clipboard::dib_to_png(zero + std::string("\x01\x02\x03\x04", 4))), (Decoded{1, 1, {3, 0, 0, 4}}));
}

TEST(DibToPng, SkipsTheColourTableAndReadsTheV5AlphaOfBiRgb) {
  // Two colours of 4 bytes each lie between the header and the pixels, even though 24-bit pixels
  // don't use them. A reader that didn't skip the table would return 0x77 in each channel.
  std::string with_table = dib_header(40, 1, 1, 24, 0, 2) + std::string(8, '\x77') + std::string("\x01\x02\x03\x00", 4);
  EXPECT_EQ(png_of(clipboard::dib_to_png(with_table)), (Decoded{1, 1, {3, 2, 1, 255}}));
  std::string v5 = dib_header(124, 1, 1, 32, 0);
  put32(v5, 52, 0x000000FF);  // alpha from the low byte
  // Without bitfields the colours keep their fixed places, but the header's alpha mask still
  // counts. The byte 0x40 is therefore read twice, as blue and as alpha.
  EXPECT_EQ(png_of(clipboard::dib_to_png(v5 + std::string("\x40\x00\x00\x00", 4))),
            (Decoded{1, 1, {0, 0, 0x40, 0x40}}));
}

TEST(DibToPng, RefusesWhatItCantRead) {
  // More than a 1 x 1 picture needs, so those cases are refused for the field at fault and not for
  // missing rows.
  const std::string pixels(64, '\0');
  struct Case {
    std::string what;
    std::string dib;
  };
  std::string v5_short = dib_header(124, 1, 1, 32, 3);
  // The header claims 124 bytes but the block ends inside the third mask, which takes bytes 48 to
  // 51.
  v5_short.resize(50);
  std::string v56_short = dib_header(124, 1, 1, 32, 3);
  // Now the three colour masks are complete and the alpha mask, at 52 to 55, is the one cut off.
  v56_short.resize(54);
  // Some cases fall just short: two 24-bit rows of two pixels need 16 bytes and get 15, and three
  // masks need 12 and get 8. INT32_MIN is there because it has no positive counterpart, so simply
  // negating the height would overflow.
  const std::vector<Case> cases = {
      {"empty", ""},
      {"19 bytes", dib_header(40, 1, 1, 24, 0).substr(0, 19)},
      {"width 0", dib_header(40, 0, 1, 24, 0) + pixels},
      {"negative width", dib_header(40, -1, 1, 24, 0) + pixels},
      {"height 0", dib_header(40, 1, 0, 24, 0) + pixels},
      {"8 bits", dib_header(40, 1, 1, 8, 0) + pixels},
      {"16 bits", dib_header(40, 1, 1, 16, 3) + pixels},
      {"RLE", dib_header(40, 1, 1, 24, 1) + pixels},
      {"PNG compression", dib_header(40, 1, 1, 32, 5) + pixels},
      {"rows missing", dib_header(40, 2, 2, 24, 0) + std::string(15, '\0')},
      {"bitfields, header 124, block of 50", v5_short},
      {"bitfields, header 124, block of 54", v56_short},
      {"bitfields after a 40-byte header, masks cut", dib_header(40, 1, 1, 32, 3) + std::string(8, '\0')},
      // Sizes whose products overflow 32 bits, or would in careless arithmetic.
      {"height INT32_MIN", dib_header(40, 1, INT32_MIN, 32, 0) + pixels},
      {"width INT32_MAX", dib_header(40, INT32_MAX, 1, 32, 0) + pixels},
      {"width x height past 2^64", dib_header(40, INT32_MAX, INT32_MAX, 32, 0) + pixels},
      {"colour table of 2^32 - 1", dib_header(40, 1, 1, 24, 0, 0xFFFFFFFF) + pixels},
      {"header size 2^32 - 1",
       [&] {
         std::string h = dib_header(40, 1, 1, 24, 0) + pixels;
         // The field is overwritten afterwards, because passing this size to dib_header would make
         // it allocate that many bytes.
         put32(h, 0, 0xFFFFFFFF);
         return h;
       }()},
      {"bitfields, header size 2^32 - 1",
       [&] {
         std::string h = dib_header(40, 1, 1, 32, 3) + pixels;
         // In 32-bit arithmetic this size plus the 12 bytes of masks wraps round to 4, an offset
         // that would seem to lie inside the block.
         put32(h, 0, 0xFFFFFFF8);
         return h;
       }()},
  };
  for (const auto& c : cases) EXPECT_EQ(clipboard::dib_to_png(c.dib), std::nullopt) << c.what;
}

TEST(EncodePng, EncodesRgbaAndRefusesMismatchedSizes) {
  const std::string rgba(PICTURE.begin(), PICTURE.end());
  EXPECT_EQ(png_of(clipboard::encode_png(2, 2, rgba)), (Decoded{2, 2, PICTURE}));
  // 2 x 3 pixels need 24 bytes and the buffer has 16.
  EXPECT_EQ(clipboard::encode_png(2, 3, rgba), std::nullopt);
  // Zero bytes do match a size of 0 x 0, so the length check can't catch this one; PNG doesn't
  // allow a side of 0.
  EXPECT_EQ(clipboard::encode_png(0, 0, ""), std::nullopt);
}

// The DIB's header fields and its pixels (bottom-up BGRA) as separate checks.
struct Dib {
  std::string header;
  std::string pixels;
};

// The pixels start right at 40, as this layout has neither masks nor a colour table. A shorter
// block returns early, because substr(40) would throw on it.
Dib split(const std::optional<std::string>& dib) {
  EXPECT_TRUE(dib.has_value());
  if (!dib || dib->size() < 40) return {};
  return {dib->substr(0, 40), dib->substr(40)};
}

// The header png_to_dib has to produce, byte for byte. Fields not written here, the compression
// among them, must be 0, and the positive height means the bottom row comes first.
std::string header_bytes(std::uint32_t width, std::uint32_t height) {
  std::string h(40, '\0');
  put32(h, 0, 40);
  put32(h, 4, width);
  put32(h, 8, height);
  put16(h, 12, 1);
  put16(h, 14, 32);
  // Four bytes a pixel already make each row a multiple of 4, so the image size needs no padding.
  put32(h, 20, width * height * 4);
  return h;
}

TEST(PngToDib, BuildsABottomUpBgraBlock) {
  const std::string rgba(PICTURE.begin(), PICTURE.end());
  const Dib d = split(clipboard::png_to_dib(fixtures::png_rgba(2, 2, rgba)));
  EXPECT_EQ(d.header, header_bytes(2, 2));
  // Bottom row (blue, white) first.
  EXPECT_EQ(d.pixels, std::string("\xFF\x00\x00\xFF\xFF\xFF\xFF\xFF\x00\x00\xFF\xFF\x00\xFF\x00\xFF", 16));
}

TEST(PngToDib, ExpandsGrayPalettesAndDeepSamples) {
  struct Case {
    std::string what;
    fixtures::PngImage image;
    std::string pixels;  // BGRA, bottom row first
  };
  // The numbers are width, height, PNG colour type (0 gray, 2 RGB, 3 palette, 4 gray with alpha)
  // and bits per sample, followed by the samples, the palette and the palette's alpha values.
  fixtures::PngImage gray{2, 1, 0, 8, std::string("\x10\xF0", 2), {}, {}};
  fixtures::PngImage gray_alpha{1, 1, 4, 8, std::string("\x30\x40", 2), {}, {}};
  // 0x1B is 00 01 10 11 in bits, four samples in one byte. Scaling by 85 gives 00, 55, AA and FF.
  fixtures::PngImage gray2{4, 1, 0, 2, std::string("\x1B", 1), {}, {}};  // 0, 1, 2, 3
  // The samples pick entry 1 and then entry 0. The alpha list covers entry 0 alone, so entry 1 is
  // opaque.
  fixtures::PngImage palette{2, 1, 3, 8, std::string("\x01\x00", 2), {10, 20, 30, 40, 50, 60}, {0x80}};
  // Samples 0x1234, 0x5678, 0x9ABC, in the host's (little-endian) order as libspng takes them.
  fixtures::PngImage rgb16{1, 1, 2, 16, std::string("\x34\x12\x78\x56\xBC\x9A", 6), {}, {}};
  fixtures::PngImage rgb{1, 2, 2, 8, std::string("\x01\x02\x03\x04\x05\x06", 6), {}, {}};
  // The expected bytes are in blue, green, red, alpha order. Of a 16-bit sample the high byte
  // remains, so 0x1234 becomes 0x12.
  const std::vector<Case> cases = {
      {"gray", gray, std::string("\x10\x10\x10\xFF\xF0\xF0\xF0\xFF", 8)},
      {"gray and alpha", gray_alpha, std::string("\x30\x30\x30\x40", 4)},
      {"2-bit gray", gray2, std::string("\x00\x00\x00\xFF\x55\x55\x55\xFF\xAA\xAA\xAA\xFF\xFF\xFF\xFF\xFF", 16)},
      {"palette with transparency", palette, std::string("\x3C\x32\x28\xFF\x1E\x14\x0A\x80", 8)},
      {"16-bit RGB", rgb16, std::string("\x9A\x56\x12\xFF", 4)},
      {"RGB without alpha, two rows", rgb, std::string("\x06\x05\x04\xFF\x03\x02\x01\xFF", 8)},
  };
  for (const auto& c : cases) {
    const std::string png = fixtures::png(c.image);
    // A fixture that can't be built stops the test here, so it isn't mistaken for a fault in the
    // converter.
    ASSERT_FALSE(png.empty()) << c.what;
    const Dib d = split(clipboard::png_to_dib(png));
    EXPECT_EQ(d.header, header_bytes(c.image.width, c.image.height)) << c.what;
    EXPECT_EQ(d.pixels, c.pixels) << c.what;
  }
}

// A valid 1 x 1 PNG whose header then claims another size (checksum fixed up).
std::string png_claiming(std::uint32_t width, std::uint32_t height) {
  std::string png = fixtures::png_rgba(1, 1, std::string(4, '\x55'));
  // PNG stores its numbers with the high byte first, the reverse of put32.
  auto be = [&](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) png[at + i] = static_cast<char>((v >> (24 - 8 * i)) & 0xFF);
  };
  be(16, width);
  be(20, height);
  // Must come after both sizes are written. The checksum covers the chunk type and its 13 data
  // bytes, 17 in all from offset 12; left stale, it would get the image refused for the checksum
  // and not for its size.
  be(29, fixtures::crc32(std::string_view(png).substr(12, 17)));
  return png;
}

TEST(PngToDib, RefusesBrokenAndOversizedImages) {
  const std::string good = fixtures::png_rgba(1, 1, std::string(4, '\x55'));
  ASSERT_TRUE(clipboard::png_to_dib(good).has_value());
  // Shows that the patching itself leaves a readable PNG, without which the refusals below would
  // prove little.
  ASSERT_TRUE(clipboard::png_to_dib(png_claiming(1, 1)).has_value());
  struct Case {
    std::string what;
    std::string png;
  };
  std::string bad_crc = good;
  // Changes the first byte of the height and leaves the checksum as it was.
  bad_crc[20] = '\x02';
  // 70,000 x 1 is long but has few pixels, while 10,000 x 10,000 has 100 million with much shorter
  // sides, so the two cases aim at separate limits.
  const std::vector<Case> cases = {
      {"empty", ""},
      {"signature only", good.substr(0, 8)},
      {"cut in the image data", good.substr(0, good.size() - 20)},
      {"header checksum wrong", bad_crc},
      {"not a PNG", "GIF89a...."},
      {"side above the limit", png_claiming(70'000, 1)},
      {"pixels above the limit", png_claiming(10'000, 10'000)},
      {"4 billion by 4 billion", png_claiming(0x7FFFFFFF, 0x7FFFFFFF)},
      // Within the limits, but the data isn't there.
      {"4096 x 4096 without data", png_claiming(4096, 4096)},
  };
  for (const auto& c : cases) EXPECT_EQ(clipboard::png_to_dib(c.png), std::nullopt) << c.what;
}

TEST(HdropBlock, HoldsTheHeaderAndOneWidePath) {
  const std::string block = clipboard::hdrop_block(u"C:\\a\u00e9.txt");
  // The path has 9 UTF-16 units, hence 18 bytes. The four zeros after it are two wide characters:
  // one ends the path, the other ends the list.
  const std::string expected = std::string(
                                   "\x14\x00\x00\x00"                  // pFiles = 20
                                   "\x00\x00\x00\x00\x00\x00\x00\x00"  // pt
                                   "\x00\x00\x00\x00"                  // fNC
                                   "\x01\x00\x00\x00",                 // fWide
                                   20) +
                               std::string("C\0:\0\\\0a\0\xE9\0.\0t\0x\0t\0", 18) + std::string(4, '\0');
  EXPECT_EQ(block, expected);
}

TEST(PngSignature, NeedsFourBytes) {
  // The first four bytes of the eight-byte PNG signature are enough, and a shorter string is
  // refused.
  EXPECT_TRUE(clipboard::is_png_signature("\x89PNG"));
  EXPECT_FALSE(clipboard::is_png_signature("\x89PN"));
  EXPECT_FALSE(clipboard::is_png_signature("PNG\x89"));
  EXPECT_FALSE(clipboard::is_png_signature(""));
}

}  // namespace
