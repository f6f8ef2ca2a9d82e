#!/usr/bin/env python3
"""Draws the program's icon, two stacked pages with an arrow, and writes it as
an .ico file with six 32-bit images: 256 px as PNG, the smaller ones as DIBs.

    python3 res/make_icon.py [output.ico]      (default: res/copyrecords.ico)

Standard library only; the output is the same byte for byte on every run.
"""

import struct
import sys
import zlib
from pathlib import Path

SIZES = (256, 128, 64, 48, 32, 16)
SAMPLES = 4  # per pixel and axis, for smooth edges

INK = (0x2B, 0x4A, 0x6F)
BACK_PAPER = (0xD6, 0xE2, 0xF0)
FRONT_PAPER = (0xFF, 0xFF, 0xFF)
TEXT_LINE = (0x8F, 0xA6, 0xC0)
ARROW = (0x2F, 0xA0, 0x52)
ARROW_EDGE = (0x1B, 0x5E, 0x30)


def in_round_rect(x, y, left, top, right, bottom, radius):
    if not (left <= x < right and top <= y < bottom):
        return False
    cx = min(max(x, left + radius), right - radius)
    cy = min(max(y, top + radius), bottom - radius)
    return (x - cx) ** 2 + (y - cy) ** 2 <= radius**2


def in_arrow(x, y, grow):
    # Pointing right: a shaft and a triangular head, on a 256-unit canvas.
    if 132 - grow <= x < 200 and 186 - grow <= y < 214 + grow:
        return True
    tip, base, half = 248 + grow, 192 - grow, 38 + grow
    if not (base <= x <= tip):
        return False
    return abs(y - 200) <= half * (tip - x) / (tip - base)


def page(x, y, rect, paper, edge):
    left, top, right, bottom = rect
    if not in_round_rect(x, y, left, top, right, bottom, 10):
        return None
    if in_round_rect(x, y, left + edge, top + edge, right - edge, bottom - edge, max(10 - edge, 1)):
        return paper
    return INK


def colour_at(x, y, edge, lines):
    """The colour of the point (x, y) of the 256-unit canvas, or None."""
    if in_arrow(x, y, 0):
        return ARROW
    if in_arrow(x, y, edge * 0.75):
        return ARROW_EDGE
    front = page(x, y, (20, 60, 164, 232), FRONT_PAPER, edge)
    if front is not None:
        if lines and front is FRONT_PAPER:
            for row in range(5):
                line_top = 96 + row * 24
                if 44 <= x < (140 if row < 4 else 104) and line_top <= y < line_top + max(edge, 8):
                    return TEXT_LINE
        return front
    return page(x, y, (76, 16, 220, 188), BACK_PAPER, edge)


def render(size):
    """Rows of (r, g, b, a) tuples, top row first."""
    scale = 256 / size
    edge = max(8, scale * 1.25)  # at least about one pixel wide at every size
    lines = size >= 32  # smaller, they only blur the page
    rows = []
    for py in range(size):
        row = []
        for px in range(size):
            r = g = b = a = 0
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    c = colour_at((px + (sx + 0.5) / SAMPLES) * scale,
                                  (py + (sy + 0.5) / SAMPLES) * scale, edge, lines)
                    if c is not None:
                        r += c[0]
                        g += c[1]
                        b += c[2]
                        a += 1
            if a:
                row.append((round(r / a), round(g / a), round(b / a),
                            round(255 * a / SAMPLES**2)))
            else:
                row.append((0, 0, 0, 0))
        rows.append(row)
    return rows


def png(rows):
    size = len(rows)

    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data)))

    raw = b"".join(b"\0" + bytes(v for pixel in row for v in pixel) for row in rows)
    return (b"\x89PNG\r\n\x1a\n" +
            chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def dib(rows):
    size = len(rows)
    pixels = b"".join(bytes((b, g, r, a)) for row in reversed(rows) for r, g, b, a in row)
    # The AND mask: one bit per pixel, rows padded to 32 bits, set where clear.
    stride = (size + 31) // 32 * 4
    mask = bytearray()
    for row in reversed(rows):
        line = bytearray(stride)
        for x, pixel in enumerate(row):
            if pixel[3] == 0:
                line[x // 8] |= 0x80 >> (x % 8)
        mask += line
    header = struct.pack("<IiiHHIIiiII", 40, size, 2 * size, 1, 32, 0,
                         len(pixels) + len(mask), 0, 0, 0, 0)
    return header + pixels + bytes(mask)


def ico(images):
    directory = struct.pack("<HHH", 0, 1, len(images))
    offset = len(directory) + 16 * len(images)
    entries, blobs = b"", b""
    for size, data in images:
        entries += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(data), offset)
        blobs += data
        offset += len(data)
    return directory + entries + blobs


def main():
    out = Path(sys.argv[1]) if len(sys.argv) > 1 else Path(__file__).with_name("copyrecords.ico")
    images = []
    for size in SIZES:
        rows = render(size)
        images.append((size, png(rows) if size == 256 else dib(rows)))
    out.write_bytes(ico(images))


if __name__ == "__main__":
    main()
