#!/usr/bin/env python3
"""Draws the program's icon, a small table (a header row over a grid of cells), as PNG files
at 32 x 32 and 64 x 64 pixels. Run it in this folder; the PNG files are committed."""
import struct
import zlib

OUTLINE = (43, 48, 56, 255)
HEADER = (58, 110, 165, 255)
CELL = (255, 255, 255, 255)
PICKED = (255, 226, 122, 255)
CLEAR = (0, 0, 0, 0)


def draw(size):
    k = size // 32  # one line, in pixels
    left, right = 2 * k, size - 2 * k      # the table's box, right and bottom excluded
    top, bottom = 3 * k, size - 3 * k
    columns = [left, left + 9 * k, left + 18 * k, right - k]  # where vertical lines start
    rows = [top, top + 7 * k, top + 13 * k, top + 19 * k, bottom - k]  # a taller header row
    pixels = [[CLEAR] * size for _ in range(size)]
    for y in range(top, bottom):
        for x in range(left, right):
            pixels[y][x] = HEADER if y < rows[1] else CELL
    # One picked cell: the middle one of the second row.
    for y in range(rows[2], rows[3]):
        for x in range(columns[1], columns[2]):
            pixels[y][x] = PICKED
    for y in range(top, bottom):
        for x in range(left, right):
            on_column = any(c <= x < c + k for c in columns)
            on_row = any(r <= y < r + k for r in rows)
            if on_column or on_row:
                pixels[y][x] = OUTLINE
    return pixels


def png(pixels):
    height, width = len(pixels), len(pixels[0])
    raw = b"".join(b"\0" + b"".join(bytes(p) for p in row) for row in pixels)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)  # 8-bit RGBA
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")


for size in (32, 64):
    with open(f"gridwell-{size}.png", "wb") as f:
        f.write(png(draw(size)))
