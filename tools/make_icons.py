#!/usr/bin/env python3
"""Draws the program's icon at the sizes the desktop needs and writes them as PNG files, plus
the 32 x 32 window icon as raw RGBA bytes (rows top first) for the executable to compile in.

The icon: two overlapping rounded sheets on a teal tile, the front one marked with a link.
Run again after changing the drawing; the outputs are committed.

    tools/make_icons.py data/icons
"""
import math
import struct
import sys
import zlib
from pathlib import Path

TILE = (0x0F, 0x76, 0x6E)
BACK = (0xCC, 0xF2, 0xEE)
FRONT = (0xFF, 0xFF, 0xFF)
MARK = (0x0F, 0x76, 0x6E)


def rounded_box_coverage(x, y, left, top, right, bottom, radius):
    """How much of the unit pixel at (x, y) a rounded box covers, by 4 x 4 supersampling."""
    hits = 0
    for sy in range(4):
        for sx in range(4):
            px = x + (sx + 0.5) / 4
            py = y + (sy + 0.5) / 4
            cx = min(max(px, left + radius), right - radius)
            cy = min(max(py, top + radius), bottom - radius)
            if (px - cx) ** 2 + (py - cy) ** 2 <= radius ** 2 and left <= px <= right and top <= py <= bottom:
                hits += 1
    return hits / 16


def ring_coverage(x, y, cx, cy, outer, inner):
    hits = 0
    for sy in range(4):
        for sx in range(4):
            d = math.hypot(x + (sx + 0.5) / 4 - cx, y + (sy + 0.5) / 4 - cy)
            if inner <= d <= outer:
                hits += 1
    return hits / 16


def blend(under, colour, alpha):
    r, g, b, a = under
    out_a = alpha + a * (1 - alpha)
    if out_a == 0:
        return (0, 0, 0, 0)
    mix = [(colour[i] * alpha + under[i] * a * (1 - alpha)) / out_a for i in range(3)]
    return (mix[0], mix[1], mix[2], out_a)


def draw(size):
    s = size / 32
    pixels = []
    for y in range(size):
        row = []
        for x in range(size):
            px = (0, 0, 0, 0)
            px = blend(px, TILE, rounded_box_coverage(x, y, 0, 0, size, size, 6 * s))
            px = blend(px, BACK, rounded_box_coverage(x, y, 6 * s, 5 * s, 20 * s, 23 * s, 2 * s))
            px = blend(px, FRONT, rounded_box_coverage(x, y, 12 * s, 9 * s, 26 * s, 27 * s, 2 * s))
            px = blend(px, MARK, ring_coverage(x, y, 17 * s, 18 * s, 3.2 * s, 1.8 * s))
            px = blend(px, MARK, ring_coverage(x, y, 21 * s, 18 * s, 3.2 * s, 1.8 * s))
            row.append(tuple(int(round(c)) for c in px[:3]) + (int(round(px[3] * 255)),))
        pixels.append(row)
    return pixels


def png(pixels):
    height = len(pixels)
    width = len(pixels[0])
    raw = b"".join(b"\x00" + bytes(c for p in row for c in p) for row in pixels)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")


def main():
    out = Path(sys.argv[1] if len(sys.argv) > 1 else "data/icons")
    out.mkdir(parents=True, exist_ok=True)
    for size in (32, 128, 256):
        (out / f"{size}x{size}.png").write_bytes(png(draw(size)))
    window = draw(32)
    (out / "window-32x32.rgba").write_bytes(bytes(c for row in window for p in row for c in p))


if __name__ == "__main__":
    main()
