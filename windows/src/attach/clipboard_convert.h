// The clipboard's bitmaps and file lists as bytes: a packed device-independent
// bitmap (CF_DIB, CF_DIBV5) to PNG, a PNG to a CF_DIB block, and the DROPFILES block
// of CF_HDROP. Pure functions without <windows.h>, so that they are tested natively
// as well as under Wine; the clipboard and OLE calls that move these blocks live
// beside the attachments page.
//
// The bytes come from other programs (a bitmap on the clipboard, a dragged image) or
// from a repository (a PNG attachment), so every size they state is checked in 64-bit
// arithmetic against the bytes that are really there, and PNG decoding has explicit
// limits on the image's sides, its pixel count and the memory its chunks may take.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace clipboard {

// PNG decoding limits: each side, the pixel count (a 256 MiB CF_DIB at most), one
// chunk's size and the memory kept for ancillary chunks (libspng wants the first no
// larger than the second).
inline constexpr std::uint32_t PNG_MAX_SIDE = 65'535;
inline constexpr std::uint64_t PNG_MAX_PIXELS = 67'108'864;
inline constexpr std::size_t PNG_MAX_CHUNK = 67'108'864;
inline constexpr std::size_t PNG_MAX_CHUNK_CACHE = 67'108'864;

// More than 3 bytes, and the first four are 0x89 "PNG".
[[nodiscard]] bool is_png_signature(std::string_view bytes) noexcept;

// A packed bitmap (header, optional masks and colour table, pixel rows) as PNG
// bytes: 24 or 32 bits a pixel, BI_RGB or BI_BITFIELDS; none for anything else or a
// block shorter than its rows need. A 32-bit bitmap whose alpha is 0 everywhere
// comes out opaque.
[[nodiscard]] std::optional<std::string> dib_to_png(std::string_view dib);

// RGBA pixels (8 bits a channel, rows from the top) as a PNG file; none when the
// encoder fails or the pixels don't match the size.
[[nodiscard]] std::optional<std::string> encode_png(std::uint32_t width, std::uint32_t height, std::string_view rgba);

// A CF_DIB block for a PNG: a 40-byte header (32 bits, BI_RGB, rows bottom-up)
// and blue, green, red, alpha pixels. Palettes and low bit depths are expanded,
// 16-bit samples reduced to 8 bits, transparency kept. None when the PNG can't be
// decoded or is larger than the limits above.
[[nodiscard]] std::optional<std::string> png_to_dib(std::string_view png);

// A CF_HDROP block for one file: the 20-byte DROPFILES header (list at offset 20,
// drop point 0, 0, not in a non-client area, wide characters), the path in UTF-16,
// its terminating zero and the zero that ends the list.
[[nodiscard]] std::string hdrop_block(std::u16string_view path);

}  // namespace clipboard
