"""Makes the colour-glyph test faces with fontTools: "colr1.ttf" (COLR version 1 paint graphs with
a few version-0 glyphs beside them), "colr0.ttf" (COLR version 0 layers only) and "pair.ttc"
(a collection of the two, version 0 first). Usage: colour_fonts.py OUTPUT_FOLDER

Glyph ids are fixed by GLYPHS below; the tests name them in the same order. Units per em 1000, so
at a pixel size of 1000 one font unit is one pixel.
"""

import os
import sys

from fontTools.colorLib.builder import buildCOLR, buildCPAL
from fontTools.fontBuilder import FontBuilder
from fontTools.pens.ttGlyphPen import TTGlyphPen
from fontTools.ttLib import TTCollection, TTFont
from fontTools.ttLib.tables.otTables import PaintFormat

# Palette 0: red, blue, green, half-opaque white, white. Palette 1 differs, so a painter that
# takes the wrong palette shows it.
PALETTES = [
    [(1, 0, 0, 1), (0, 0, 1, 1), (0, 1, 0, 1), (1, 1, 1, 0.5), (1, 1, 1, 1)],
    [(0, 1, 1, 1), (1, 1, 0, 1), (1, 0, 1, 1), (0, 0, 0, 1), (0, 0, 0, 1)],
]
RED, BLUE, GREEN, HALF_WHITE, WHITE = range(5)
FOREGROUND = 0xFFFF

GLYPHS = [
    ".notdef",
    "square",        # 1: outline 0..1000 both ways
    "left",          # 2: outline x 0..500, y 0..1000
    "solid",         # 3: foreground at alpha 0.5 over the square
    "tiny",          # 4: clip box 0..0.4 px at size 40 (0..10 units)
    "huge",          # 5: clip box 0..1000, painted past 2048 x 2048 at size 2049
    "coincident",    # 6: linear gradient whose points coincide
    "repeat",        # 7: linear p0 (0, 0), p1 (1, 0), red at 0, blue at 1, repeat
    "reflect",       # 8: the same, reflect
    "hard",          # 9: linear stops red at 0.25, blue at 0.25 (pad)
    "src_in",        # 10: red Src In over nothing
    "plus",          # 11: half white Plus half white
    "hue",           # 12: blue HSL Hue over red
    "over",          # 13: blue Src Over over red
    "cycle",         # 14: PaintColrGlyph of itself
    "deep",          # 15: 80 nested translates
    "variable",      # 16: a PaintVarSolid, which FreeType 2.12 does not read
    "layers0",       # 17: COLR version 0 layers only
    "radial",        # 18: radial gradient
    "sweep",         # 19: sweep gradient 0 to 90 degrees
    "moved",         # 20: the left half translated right by 500
    "turned",        # 21: the left half rotated by 90 degrees about (500, 500)
    "scaled",        # 22: the square scaled by 0.5 about (0, 0)
    "reuse",         # 23: PaintColrGlyph of "solid"
    "clipped",       # 24: PaintGlyph of "left" over a red square fill
    "letter",        # 25: a plain outline, no colour entry
]
GID = {name: i for i, name in enumerate(GLYPHS)}


def solid(index, alpha=1.0):
    return {"Format": PaintFormat.PaintSolid, "PaletteIndex": index, "Alpha": alpha}


def glyph(name, paint):
    return {"Format": PaintFormat.PaintGlyph, "Paint": paint, "Glyph": name}


def stops(*pairs):
    return [{"StopOffset": o, "PaletteIndex": i, "Alpha": 1.0} for o, i in pairs]


def linear(p0, p1, p2, colour_stops, extend="pad"):
    return {
        "Format": PaintFormat.PaintLinearGradient,
        "ColorLine": {"Extend": extend, "ColorStop": colour_stops},
        "x0": p0[0], "y0": p0[1], "x1": p1[0], "y1": p1[1], "x2": p2[0], "y2": p2[1],
    }


def composite(mode, source, backdrop):
    return {"Format": PaintFormat.PaintComposite, "CompositeMode": mode,
            "SourcePaint": source, "BackdropPaint": backdrop}


def square_of(paint):
    return glyph("square", paint)


def deep(levels):
    paint = square_of(solid(RED))
    for _ in range(levels):
        paint = {"Format": PaintFormat.PaintTranslate, "Paint": paint, "dx": 0, "dy": 0}
    return paint


def colour_glyphs():
    return {
        "solid": square_of(solid(FOREGROUND, 0.5)),
        "tiny": square_of(solid(RED)),
        "huge": square_of(solid(RED)),
        "coincident": square_of(linear((0, 0), (0, 0), (0, 1), stops((0, RED), (1, BLUE)))),
        "repeat": square_of(linear((0, 0), (1, 0), (0, 1), stops((0, RED), (1, BLUE)), "repeat")),
        "reflect": square_of(
            linear((0, 0), (1, 0), (0, 1), stops((0, RED), (1, BLUE)), "reflect")),
        "hard": square_of(linear((0, 0), (1, 0), (0, 1), stops((0.25, RED), (0.25, BLUE)))),
        "src_in": composite("src_in", square_of(solid(RED)), square_of(solid(RED, 0.0))),
        "plus": composite("plus", square_of(solid(HALF_WHITE)), square_of(solid(HALF_WHITE))),
        "hue": composite("hsl_hue", glyph("left", solid(BLUE)), square_of(solid(RED))),
        "over": composite("src_over", glyph("left", solid(BLUE)), square_of(solid(RED))),
        "cycle": {"Format": PaintFormat.PaintColrGlyph, "Glyph": "cycle"},
        "deep": deep(80),
        "variable": square_of({"Format": PaintFormat.PaintVarSolid, "PaletteIndex": RED,
                               "Alpha": 1.0, "VarIndexBase": 0}),
        "layers0": [("square", RED), ("left", BLUE)],
        "radial": square_of({
            "Format": PaintFormat.PaintRadialGradient,
            "ColorLine": {"Extend": "pad", "ColorStop": stops((0, RED), (1, BLUE))},
            "x0": 500, "y0": 500, "r0": 0, "x1": 500, "y1": 500, "r1": 500,
        }),
        "sweep": square_of({
            "Format": PaintFormat.PaintSweepGradient,
            "ColorLine": {"Extend": "pad", "ColorStop": stops((0, RED), (1, BLUE))},
            "centerX": 500, "centerY": 500, "startAngle": 0, "endAngle": 90,
        }),
        "moved": {"Format": PaintFormat.PaintTranslate, "dx": 500, "dy": 0,
                  "Paint": glyph("left", solid(GREEN))},
        "turned": {"Format": PaintFormat.PaintRotateAroundCenter, "angle": 90,
                   "centerX": 500, "centerY": 500, "Paint": glyph("left", solid(GREEN))},
        "scaled": {"Format": PaintFormat.PaintScale, "scaleX": 0.5, "scaleY": 0.5,
                   "Paint": square_of(solid(GREEN))},
        "reuse": {"Format": PaintFormat.PaintColrGlyph, "Glyph": "solid"},
        "clipped": glyph("left", {"Format": PaintFormat.PaintGlyph, "Glyph": "square",
                                  "Paint": solid(RED)}),
    }


CLIP_BOXES = {"tiny": (0, 0, 10, 10), "huge": (0, 0, 1000, 1000), "repeat": (0, 0, 10, 10),
              "reflect": (0, 0, 10, 10), "hard": (0, 0, 10, 10), "solid": (0, 0, 1000, 1000)}


def box(pen, x0, y0, x1, y1):
    pen.moveTo((x0, y0))
    pen.lineTo((x0, y1))
    pen.lineTo((x1, y1))
    pen.lineTo((x1, y0))
    pen.closePath()


def outlines():
    result = {}
    for name in GLYPHS:
        pen = TTGlyphPen(None)
        if name == "left":
            box(pen, 0, 0, 500, 1000)
        elif name == "letter":
            box(pen, 100, 0, 300, 700)
        elif name != ".notdef":
            box(pen, 0, 0, 1000, 1000)
        result[name] = pen.glyph()
    return result


def face(family, colr_glyphs, clip_boxes, version):
    builder = FontBuilder(1000, isTTF=True)
    builder.setupGlyphOrder(GLYPHS)
    builder.setupCharacterMap({0x41 + i: name for i, name in enumerate(GLYPHS[1:])})
    builder.setupGlyf(outlines())
    builder.setupHorizontalMetrics({name: (1000, 0) for name in GLYPHS})
    builder.setupHorizontalHeader(ascent=1000, descent=0)
    builder.setupNameTable({"familyName": family, "styleName": "Regular"})
    builder.setupOS2(sTypoAscender=1000, sTypoDescender=0, usWinAscent=1000, usWinDescent=0)
    builder.setupPost()
    builder.font["CPAL"] = buildCPAL(PALETTES)
    # Version None lets fontTools keep layer lists as version-0 records beside the paints.
    builder.font["COLR"] = buildCOLR(colr_glyphs, version=version,
                                     glyphMap=builder.font.getReverseGlyphMap(),
                                     clipBoxes=clip_boxes)
    return builder.font


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    version1 = face("Quillmere COLR One", colour_glyphs(), CLIP_BOXES, None)
    version1.save(os.path.join(out, "colr1.ttf"))
    version0 = face("Quillmere COLR Zero",
                    {"layers0": [("square", RED), ("left", BLUE)],
                     "solid": [("square", GREEN)]}, None, 0)
    version0.save(os.path.join(out, "colr0.ttf"))
    collection = TTCollection()
    collection.fonts = [TTFont(os.path.join(out, "colr0.ttf")),
                        TTFont(os.path.join(out, "colr1.ttf"))]
    collection.save(os.path.join(out, "pair.ttc"))


if __name__ == "__main__":
    main()
