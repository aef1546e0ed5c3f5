#!/usr/bin/python3
"""Builds the stand-in icon font for the Windows UI tests.

Wine ships none of the Segoe icon fonts, so without a fixture every icon glyph would be
a missing-glyph box (or nothing at all). This writes a small TrueType font whose family
name is the one the program looks for first ("Segoe Fluent Icons") and which has a
simple but real shape at every private-use code point the program draws: a plus for
New, a check mark for Approve, a funnel for the filter, a magnifier for Find, and so on.
The shapes are our own; they only stand in for the system font on test machines.

Usage: make-icon-font.py OUT.ttf   (needs fontTools: Debian's python3-fonttools)
"""
import math
import sys

from fontTools.fontBuilder import FontBuilder
from fontTools.pens.ttGlyphPen import TTGlyphPen

FAMILY = "Segoe Fluent Icons"
EM = 1000


def area(points):
    s = 0.0
    for (x0, y0), (x1, y1) in zip(points, points[1:] + points[:1]):
        s += x0 * y1 - x1 * y0
    return s / 2


def oriented(points, hole=False):
    # TrueType fills clockwise contours (negative shoelace area with y up); holes run the other way.
    pts = [(int(round(x)), int(round(y))) for x, y in points]
    if (area(pts) < 0) == hole:
        pts.reverse()
    return pts


def rect(x0, y0, x1, y1, hole=False):
    return oriented([(x0, y0), (x0, y1), (x1, y1), (x1, y0)], hole)


def frame(x0, y0, x1, y1, w):
    return [rect(x0, y0, x1, y1), rect(x0 + w, y0 + w, x1 - w, y1 - w, hole=True)]


def circle(cx, cy, r, n=32, hole=False):
    return oriented([(cx + r * math.cos(2 * math.pi * i / n), cy + r * math.sin(2 * math.pi * i / n))
                     for i in range(n)], hole)


def ring(cx, cy, r, w, n=32):
    return [circle(cx, cy, r, n), circle(cx, cy, r - w, n, hole=True)]


def poly(*points):
    return oriented(list(points))


def bar(x0, y0, x1, y1, w):
    """A thick line from (x0, y0) to (x1, y1)."""
    dx, dy = x1 - x0, y1 - y0
    length = math.hypot(dx, dy)
    nx, ny = -dy / length * w / 2, dx / length * w / 2
    return poly((x0 + nx, y0 + ny), (x1 + nx, y1 + ny), (x1 - nx, y1 - ny), (x0 - nx, y0 - ny))


def page(x0=220, y0=80, x1=780, y1=900, w=70):
    return frame(x0, y0, x1, y1, w)


SHAPES = {
    0xE710: lambda: [rect(450, 100, 550, 900), rect(100, 450, 900, 550)],  # add
    0xE8FB: lambda: [bar(130, 480, 390, 220, 110), bar(350, 220, 880, 760, 110)],  # accept
    0xE930: lambda: ring(500, 500, 420, 80) + [bar(300, 500, 450, 350, 90), bar(420, 350, 700, 640, 90)],
    0xE943: lambda: [bar(380, 800, 120, 500, 90), bar(120, 500, 380, 200, 90),
                     bar(620, 800, 880, 500, 90), bar(880, 500, 620, 200, 90)],  # code
    0xE89F: lambda: frame(80, 150, 470, 850, 70) + frame(530, 150, 920, 850, 70),  # split
    0xE890: lambda: [poly((60, 500), (300, 760), (700, 760), (940, 500), (700, 240), (300, 240)),
                     circle(500, 500, 170, hole=True), circle(500, 500, 90)],  # preview (eye)
    0xE71C: lambda: [poly((80, 880), (920, 880), (580, 460), (580, 120), (420, 200), (420, 460))],  # filter
    0xE8BD: lambda: frame(80, 280, 920, 880, 80) + [poly((220, 290), (220, 80), (440, 290))],  # chat
    0xE723: lambda: frame(330, 120, 670, 880, 70) + [rect(465, 300, 535, 760)],  # attach
    0xE724: lambda: [poly((80, 880), (940, 500), (80, 120), (220, 500))],  # send
    0xE71A: lambda: [rect(200, 200, 800, 800)],  # stop
    0xE838: lambda: [poly((60, 120), (60, 860), (400, 860), (480, 760), (940, 760), (940, 120)),
                     rect(140, 200, 860, 660, hole=True)],  # folder
    0xE74E: lambda: frame(100, 100, 900, 900, 80) + [rect(280, 560, 720, 900), rect(300, 100, 700, 380)],  # save
    0xE713: lambda: ring(500, 500, 330, 120, n=8) + [rect(455, 60, 545, 940), rect(60, 455, 940, 545)],  # settings
    0xE7A7: lambda: [poly((80, 500), (380, 800), (380, 580), (900, 580), (900, 420), (380, 420), (380, 200))],
    0xE7A6: lambda: [poly((920, 500), (620, 800), (620, 580), (100, 580), (100, 420), (620, 420), (620, 200))],
    0xE8C6: lambda: [bar(200, 900, 700, 300, 90), bar(800, 900, 300, 300, 90)]
                    + ring(250, 200, 150, 60) + ring(750, 200, 150, 60),  # cut
    0xE8C8: lambda: frame(100, 100, 640, 700, 70) + frame(360, 300, 900, 900, 70),  # copy
    0xE77F: lambda: frame(140, 60, 860, 840, 70) + [rect(340, 780, 660, 940)],  # paste
    0xE721: lambda: ring(420, 580, 330, 90) + [bar(640, 340, 920, 70, 120)],  # find
    0xE72C: lambda: [poly(*([(500 + 400 * math.cos(a), 500 + 400 * math.sin(a))
                             for a in [math.radians(d) for d in range(30, 331, 15)]]
                            + [(500 + 300 * math.cos(a), 500 + 300 * math.sin(a))
                               for a in [math.radians(d) for d in range(330, 29, -15)]])),
                     poly((760, 420), (960, 640), (620, 720))],  # refresh
    0xE734: lambda: [poly(*[(500 + (430 if i % 2 == 0 else 180) * math.cos(math.pi / 2 + i * math.pi / 5),
                             480 + (430 if i % 2 == 0 else 180) * math.sin(math.pi / 2 + i * math.pi / 5))
                            for i in range(10)])],  # favourite
    0xE897: lambda: ring(500, 500, 420, 80) + [rect(450, 230, 550, 320), rect(450, 380, 550, 640),
                                               rect(450, 600, 640, 700), rect(560, 600, 650, 760)],  # help
    0xEB9F: lambda: frame(80, 160, 920, 840, 70) + [poly((150, 230), (400, 560), (560, 380), (850, 230)),
                                                    circle(680, 650, 70)],  # image
    0xF012: lambda: page() + [rect(430, 760, 500, 820), rect(500, 680, 570, 740), rect(430, 600, 500, 660),
                              rect(430, 300, 570, 480)],  # zip
    0xE8A5: lambda: page() + [rect(330, 600, 670, 660), rect(330, 440, 670, 500)],  # document
    0xEA90: lambda: page() + [rect(220, 380, 780, 600)],  # pdf
    0xE7C3: lambda: page() + [rect(330, 720, 670, 760), rect(330, 600, 670, 640), rect(330, 480, 670, 520),
                              rect(330, 360, 560, 400)],  # log
    0xF000: lambda: frame(60, 200, 940, 800, 60) + [rect(160, 320, 240, 680), rect(400, 320, 480, 680),
                                                    bar(200, 680, 320, 480, 80), bar(440, 680, 320, 480, 80),
                                                    rect(660, 480, 740, 680), poly((600, 480), (800, 480),
                                                                                   (700, 320))],  # markdown
}


def glyph_of(contours):
    pen = TTGlyphPen(None)
    for contour in contours:
        pen.moveTo(contour[0])
        for point in contour[1:]:
            pen.lineTo(point)
        pen.closePath()
    return pen.glyph()


def main(out):
    order = [".notdef"] + [f"uni{cp:04X}" for cp in sorted(SHAPES)]
    glyphs = {".notdef": glyph_of(frame(100, 0, 900, 800, 60))}
    cmap = {}
    for cp, make in SHAPES.items():
        name = f"uni{cp:04X}"
        glyphs[name] = glyph_of(make())
        cmap[cp] = name
    fb = FontBuilder(EM, isTTF=True)
    fb.setupGlyphOrder(order)
    fb.setupCharacterMap(cmap)
    fb.setupGlyf(glyphs)
    metrics = {}
    for name in order:
        g = glyphs[name]
        g.recalcBounds(fb.font["glyf"])
        metrics[name] = (EM, getattr(g, "xMin", 0))
    fb.setupHorizontalMetrics(metrics)
    fb.setupHorizontalHeader(ascent=900, descent=-100)
    fb.setupNameTable({"familyName": FAMILY, "styleName": "Regular",
                       "uniqueFontIdentifier": "Scrivana test stand-in: " + FAMILY,
                       "fullName": FAMILY, "psName": "SegoeFluentIcons-StandIn",
                       "version": "Version 1.0 (Scrivana tests)"})
    fb.setupOS2(sTypoAscender=900, sTypoDescender=-100, usWinAscent=950, usWinDescent=100,
                ulUnicodeRange1=0, ulCodePageRange1=1, fsType=0)
    fb.setupPost()
    fb.save(out)


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    main(sys.argv[1])
