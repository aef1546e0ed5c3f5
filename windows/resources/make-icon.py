#!/usr/bin/env python3
"""Writes scrivana.ico: the program icon, drawn here so that no image file comes from
elsewhere. A teal rounded square with a white page whose lines suggest a document.
Run it again only to change the icon; the result is checked in."""
import struct
import sys

TEAL = (0x1C, 0x8C, 0x8C)
WHITE = (0xFF, 0xFF, 0xFF)


def coverage_round_rect(x, y, x0, y0, x1, y1, r):
    """Anti-aliased coverage of pixel (x, y) in a rounded rectangle, by 4x4 supersampling."""
    hits = 0
    for sy in range(4):
        for sx in range(4):
            px = x + (sx + 0.5) / 4
            py = y + (sy + 0.5) / 4
            dx = max(x0 + r - px, 0, px - (x1 - r))
            dy = max(y0 + r - py, 0, py - (y1 - r))
            if x0 <= px <= x1 and y0 <= py <= y1 and dx * dx + dy * dy <= r * r:
                hits += 1
    return hits / 16


def render(n):
    pixels = []  # rows top-down of (b, g, r, a), straight alpha as icons want
    for y in range(n):
        row = []
        for x in range(n):
            plate = coverage_round_rect(x, y, 0, 0, n, n, n * 0.2)
            page = coverage_round_rect(x, y, n * 0.26, n * 0.16, n * 0.74, n * 0.84, n * 0.05)
            line = 0.0
            for k in range(3):
                top = n * (0.32 + 0.14 * k)
                right = n * (0.64 if k < 2 else 0.52)
                line = max(line, coverage_round_rect(x, y, n * 0.36, top, right, top + max(n * 0.06, 1), 0.01))
            colour = [TEAL[i] * (1 - page) + WHITE[i] * page for i in range(3)]
            colour = [colour[i] * (1 - line) + TEAL[i] * line for i in range(3)]
            row.append((int(colour[2]), int(colour[1]), int(colour[0]), int(round(plate * 255))))
        pixels.append(row)
    return pixels


def bmp_entry(n):
    pixels = render(n)
    header = struct.pack("<IiiHHIIiiII", 40, n, n * 2, 1, 32, 0, n * n * 4, 0, 0, 0, 0)
    body = b"".join(bytes(p) for row in reversed(pixels) for p in row)  # bottom-up
    mask_row = ((n + 31) // 32) * 4
    return header + body + b"\x00" * (mask_row * n)


def main(out):
    sizes = [16, 24, 32, 48, 64]
    images = [bmp_entry(n) for n in sizes]
    data = struct.pack("<HHH", 0, 1, len(sizes))
    offset = 6 + 16 * len(sizes)
    for n, img in zip(sizes, images):
        data += struct.pack("<BBBBHHII", n % 256, n % 256, 0, 0, 1, 32, len(img), offset)
        offset += len(img)
    data += b"".join(images)
    with open(out, "wb") as f:
        f.write(data)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "scrivana.ico")
