#!/usr/bin/env python3
"""Prints the working folder a Windows shortcut (.lnk, the shell link format) starts its program
in, as the link holds it.

    scripts/windows/shortcut.py LINK
"""
import struct
import sys

HAS_ID_LIST, HAS_LINK_INFO, IS_UNICODE = 0x1, 0x2, 0x80
# The optional texts in the order the format keeps them, by their flag bits.
TEXTS = [(0x4, "name"), (0x8, "relative path"), (0x10, "working folder"), (0x20, "arguments"),
         (0x40, "icon")]


def working_folder(data):
    if len(data) < 0x4C or struct.unpack_from("<I", data, 0)[0] != 0x4C:
        raise ValueError("not a shell link")
    flags = struct.unpack_from("<I", data, 0x14)[0]
    offset = 0x4C
    if flags & HAS_ID_LIST:
        offset += 2 + struct.unpack_from("<H", data, offset)[0]
    if flags & HAS_LINK_INFO:
        offset += struct.unpack_from("<I", data, offset)[0]
    for bit, name in TEXTS:
        if not flags & bit:
            continue
        count = struct.unpack_from("<H", data, offset)[0]
        offset += 2
        if flags & IS_UNICODE:
            text = data[offset:offset + 2 * count].decode("utf-16-le")
            offset += 2 * count
        else:
            text = data[offset:offset + count].decode("latin-1")
            offset += count
        if name == "working folder":
            # Wine counts the terminating NUL in.
            return text.rstrip("\0")
    return ""


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__.strip())
    with open(sys.argv[1], "rb") as link:
        print(working_folder(link.read()))


if __name__ == "__main__":
    main()
