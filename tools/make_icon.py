#!/usr/bin/env python3
"""Writes the application icon: 32-bit images of 16, 24, 32, 48, 64, 96, 128 and 256 pixels, the
256-pixel size twice (PNG-compressed and as an uncompressed bitmap), as one .ico file.

    make_icon.py OUTPUT.ico
"""

import struct
import sys
import zlib

SIZES = [16, 24, 32, 48, 64, 96, 128, 256]
BACKGROUND = (0x1F, 0x3A, 0x5F, 0xFF)
INK = (0xF4, 0xC5, 0x42, 0xFF)


def pixels(size):
    """A quill-coloured ring on a rounded square, as rows of RGBA tuples, top row first."""
    rows = []
    centre = (size - 1) / 2.0
    corner = size * 0.2
    for y in range(size):
        row = []
        for x in range(size):
            dx = max(corner - x, x - (size - 1 - corner), 0)
            dy = max(corner - y, y - (size - 1 - corner), 0)
            if dx * dx + dy * dy > corner * corner:
                row.append((0, 0, 0, 0))
                continue
            distance = ((x - centre) ** 2 + (y - centre) ** 2) ** 0.5
            ring = size * 0.28 <= distance <= size * 0.38
            tail = x > centre and y > centre and abs((x - centre) - (y - centre)) < size * 0.06 \
                and distance <= size * 0.46
            row.append(INK if ring or tail else BACKGROUND)
        rows.append(row)
    return rows


def png(size):
    raw = b"".join(b"\x00" + bytes(c for px in row for c in px) for row in pixels(size))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def bitmap(size):
    """A DIB as icons store it: BGRA rows bottom-up, then a 1-bit AND mask (all zero)."""
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    body = b"".join(bytes((b, g, r, a)) for row in reversed(pixels(size)) for r, g, b, a in row)
    mask_row = ((size + 31) // 32) * 4
    return header + body + b"\x00" * (mask_row * size)


def main():
    images = [png(size) for size in SIZES] + [bitmap(256)]
    dimensions = SIZES + [256]
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, data in zip(dimensions, images):
        out += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    out += b"".join(images)
    with open(sys.argv[1], "wb") as f:
        f.write(out)


if __name__ == "__main__":
    main()
