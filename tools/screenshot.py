"""A PNG screenshot of an X display's root window, taken with xwd (Debian's x11-apps)."""

import struct
import subprocess
import zlib


def _png(width, height, rgb_rows):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))
    raw = b"".join(b"\x00" + row for row in rgb_rows)
    return (b"\x89PNG\r\n\x1a\n"
            + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 1)) + chunk(b"IEND", b""))


def xwd_to_png(xwd):
    """Converts an XWD image of 24 or 32 bits per pixel with 8-bit red, green and blue masks."""
    fields = struct.unpack(">25I", xwd[:100])
    header_size, version, _, _, width, height = fields[:6]
    byte_order, bits_per_pixel, bytes_per_line = fields[7], fields[11], fields[12]
    masks = fields[14:17]
    colours = fields[19]
    if version != 7 or bits_per_pixel not in (24, 32):
        raise ValueError("unsupported XWD image: version %d, %d bits per pixel"
                         % (version, bits_per_pixel))
    # Byte offsets of red, green and blue inside a pixel, from their masks and the byte order.
    size = bits_per_pixel // 8
    offsets = []
    for mask in masks:
        shift = {0xFF0000: 16, 0xFF00: 8, 0xFF: 0}.get(mask)
        if shift is None:
            raise ValueError("unsupported XWD colour mask %#x" % mask)
        offsets.append(shift // 8 if byte_order == 0 else size - 1 - shift // 8)
    start = header_size + 12 * colours
    rows = []
    for y in range(height):
        line = xwd[start + y * bytes_per_line: start + y * bytes_per_line + size * width]
        rgb = bytearray(3 * width)
        for channel, offset in enumerate(offsets):
            rgb[channel::3] = line[offset::size]
        rows.append(bytes(rgb))
    return _png(width, height, rows)


def save_root_window(path, display=None):
    """Writes the root window of `display` (default: $DISPLAY) to `path` as PNG."""
    command = ["xwd", "-root", "-silent"] + (["-display", display] if display else [])
    xwd = subprocess.run(command, check=True, stdout=subprocess.PIPE, timeout=30).stdout
    with open(path, "wb") as f:
        f.write(xwd_to_png(xwd))
