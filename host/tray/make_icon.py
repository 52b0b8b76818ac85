"""Draws the program's icon: a 32 x 32 PNG compiled in as the tray icon, and the
files the installers and the Windows resources take from the same picture.

    python3 host/tray/make_icon.py              # writes host/tray/tray_icon.cpp
    python3 host/tray/make_icon.py --png OUT    # the 32 x 32 PNG (desktop entry icon)
    python3 host/tray/make_icon.py --ico OUT    # a Windows icon, 16 x 16 and 32 x 32

A teal disc with a white "T" (for Tarn), anti-aliased by 4 x 4 supersampling.
Standard library only, so the picture stays reproducible from this file.
"""
import argparse
import os
import struct
import zlib

SIZE, SUB = 32, 4
TEAL, WHITE = (0x1F, 0x6F, 0x78), (0xFF, 0xFF, 0xFF)


def coverage(inside, x, y):
    hits = 0
    for i in range(SUB):
        for j in range(SUB):
            if inside(x + (i + 0.5) / SUB, y + (j + 0.5) / SUB):
                hits += 1
    return hits / (SUB * SUB)


def disc(px, py):
    return (px - 16) ** 2 + (py - 16) ** 2 <= 15.5 ** 2


def letter(px, py):
    bar = 8 <= px <= 24 and 8 <= py <= 12
    stem = 14 <= px <= 18 and 8 <= py <= 25
    return bar or stem


def pixel(x, y, scale=1.0):
    # `scale` draws the same 32-unit picture on a smaller grid.
    a = coverage(lambda px, py: disc(px * scale, py * scale), x, y)
    t = coverage(lambda px, py: letter(px * scale, py * scale), x, y)
    rgb = tuple(round(c * (1 - t) + w * t) for c, w in zip(TEAL, WHITE))
    return bytes(rgb + (round(255 * a),))


def png():
    rows = b"".join(b"\0" + b"".join(pixel(x, y) for x in range(SIZE)) for y in range(SIZE))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    header = struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows, 9))
            + chunk(b"IEND", b""))


def dib(size):
    """One icon image as Windows stores it: a bottom-up 32-bit BGRA bitmap with its
    height doubled for the (unused, all-zero) AND mask that follows it."""
    scale = SIZE / size
    rows = []
    for y in reversed(range(size)):
        row = b""
        for x in range(size):
            r, g, b, a = pixel(x, y, scale)
            row += bytes((b, g, r, a))
        rows.append(row)
    mask_row = b"\0" * (((size + 31) // 32) * 4)
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    return header + b"".join(rows) + mask_row * size


def ico():
    images = [(size, dib(size)) for size in (16, 32)]
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, data in images:
        out += struct.pack("<BBBBHHII", size, size, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    return out + b"".join(data for _, data in images)


def write_tray_icon_source():
    data = png()
    lines = [", ".join(f"0x{b:02x}" for b in data[i:i + 16]) for i in range(0, len(data), 16)]
    out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "tray_icon.cpp")
    with open(out, "w") as f:
        f.write("// Written by make_icon.py: the tray icon, a 32 x 32 PNG.\n")
        f.write('#include "tray/tray_icon.hpp"\n\nnamespace tarn::tray {\n\n')
        f.write(f"const unsigned char tray_icon_png[{len(data)}] = {{\n")
        f.write("".join(f"    {line},\n" for line in lines))
        f.write("};\nconst std::size_t tray_icon_png_size = sizeof tray_icon_png;\n\n}  // namespace tarn::tray\n")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--png")
    parser.add_argument("--ico")
    options = parser.parse_args()
    if options.png:
        with open(options.png, "wb") as f:
            f.write(png())
    if options.ico:
        with open(options.ico, "wb") as f:
            f.write(ico())
    if not options.png and not options.ico:
        write_tray_icon_source()


if __name__ == "__main__":
    main()
