#!/usr/bin/env python3
# Writes host/snes_overlay_fonts.cpp from the test ROMs' font and the lower
# case drawn below.
import os, re
ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
rows = {}
for line in open(os.path.join(ROOT, 'tests/roms/lib/font.s')):
    m = re.match(r'\s*\.byte (.*?);\s*\$([0-9A-F]{2})', line)
    if not m: continue
    vals = [int(v.strip()[1:], 2) for v in m.group(1).split(',') if v.strip()]
    rows[int(m.group(2), 16)] = vals
def rev(b):  # bit 7 leftmost -> bit 0 leftmost
    return int('{:08b}'.format(b)[::-1], 2)
# Lower case and the last ASCII marks, drawn for the message font
# (bit 0 leftmost, '#' set).
art = {
 0x60: [".#.....", "..#....", "", "", "", "", "", ""],
 0x61: ["", "", ".###...", "....#..", ".####..", "#...#..", ".####..", ""],
 0x62: ["#......", "#......", "####...", "#...#..", "#...#..", "#...#..", "####...", ""],
 0x63: ["", "", ".###...", "#......", "#......", "#......", ".###...", ""],
 0x64: ["....#..", "....#..", ".####..", "#...#..", "#...#..", "#...#..", ".####..", ""],
 0x65: ["", "", ".###...", "#...#..", "#####..", "#......", ".###...", ""],
 0x66: ["..##...", ".#.....", "###....", ".#.....", ".#.....", ".#.....", ".#.....", ""],
 0x67: ["", "", ".####..", "#...#..", ".####..", "....#..", ".###...", ""],
 0x68: ["#......", "#......", "####...", "#...#..", "#...#..", "#...#..", "#...#..", ""],
 0x69: [".#.....", "", "##.....", ".#.....", ".#.....", ".#.....", "###....", ""],
 0x6A: ["...#...", "", "..##...", "...#...", "...#...", "#..#...", ".##....", ""],
 0x6B: ["#......", "#......", "#..#...", "#.#....", "##.....", "#.#....", "#..#...", ""],
 0x6C: ["##.....", ".#.....", ".#.....", ".#.....", ".#.....", ".#.....", "###....", ""],
 0x6D: ["", "", "##.#...", "#.#.#..", "#.#.#..", "#.#.#..", "#...#..", ""],
 0x6E: ["", "", "####...", "#...#..", "#...#..", "#...#..", "#...#..", ""],
 0x6F: ["", "", ".###...", "#...#..", "#...#..", "#...#..", ".###...", ""],
 0x70: ["", "", "####...", "#...#..", "####...", "#......", "#......", ""],
 0x71: ["", "", ".####..", "#...#..", ".####..", "....#..", "....#..", ""],
 0x72: ["", "", "#.##...", "##.....", "#......", "#......", "#......", ""],
 0x73: ["", "", ".####..", "#......", ".###...", "....#..", "####...", ""],
 0x74: [".#.....", ".#.....", "###....", ".#.....", ".#.....", ".#..#..", "..##...", ""],
 0x75: ["", "", "#...#..", "#...#..", "#...#..", "#...#..", ".####..", ""],
 0x76: ["", "", "#...#..", "#...#..", "#...#..", ".#.#...", "..#....", ""],
 0x77: ["", "", "#...#..", "#.#.#..", "#.#.#..", "#.#.#..", ".#.#...", ""],
 0x78: ["", "", "#...#..", ".#.#...", "..#....", ".#.#...", "#...#..", ""],
 0x79: ["", "", "#...#..", "#...#..", ".####..", "....#..", ".###...", ""],
 0x7A: ["", "", "#####..", "...#...", "..#....", ".#.....", "#####..", ""],
 0x7B: ["...##..", "..#....", "..#....", ".#.....", "..#....", "..#....", "...##..", ""],
 0x7C: ["..#....", "..#....", "..#....", "..#....", "..#....", "..#....", "..#....", ""],
 0x7D: [".##....", "...#...", "...#...", "....#..", "...#...", "...#...", ".##....", ""],
 0x7E: ["", "", ".#...#.", "#.#.#..", "...#...", "", "", ""],
}
def artbytes(a):
    out = []
    for r in a:
        v = 0
        for k, ch in enumerate(r):
            if ch == '#': v |= 1 << k
        out.append(v)
    return out
# font.s glyphs sit in columns 1-5 (bits 6..2 there); reversed they land in
# columns 1..5 here, within the 0-5 the panel font allows.
def glyph(c):
    if c in rows: return [rev(b) for b in rows[c]]
    return artbytes(art[c])
def emit(name, lo, hi, comment):
    s = "// %s\nconst uint8_t %s[%d][8] = {\n" % (comment, name, hi - lo + 1)
    for c in range(lo, hi + 1):
        g = glyph(c)
        ch = chr(c)
        s += "    {" + ", ".join("0x%02X" % b for b in g) + "},  // %s\n" % ("'\\\\'" if ch == '\\' else repr(ch))
    return s + "};\n"
for c in range(0x20, 0x7F):
    g = glyph(c)
    assert len(g) == 8
    if c <= 0x5A:
        assert all(b < 0x40 for b in g) and g[7] == 0, hex(c)
out = """// The two bitmap fonts of the overlays, one byte per row from the top,
// bit 0 the leftmost column. Generated from the test ROMs' 8x8 font
// (mirrored so that bit 0 is the left edge); the lower case of the message
// font is drawn here. Regenerate with tools/genfont.py.
#include "host/snes_overlay_draw.h"

"""
out += emit("FONT8", 0x20, 0x5A, "Panel font: space to 'Z', glyphs within columns 0-5 and rows 0-6.")
out += "\n" + emit("FONT8X8", 0x20, 0x7E, "Message font: space to '~'.")
open(os.path.join(ROOT, 'host/snes_overlay_fonts.cpp'), 'w').write(out)
