"""Renders the program's picture from its vector sources, at build time:

    python3 host/icon/render_icons.py --ico OUT        # the Windows icon, every size Windows asks for
    python3 host/icon/render_icons.py --png SIZE OUT   # one PNG (desktop entry, packages)
    python3 host/icon/render_icons.py --tray-source OUT  # tray_icon.cpp: the Linux tray's 32 px PNG

mervanto-tarn.svg is drawn for 48 px and up, mervanto-tarn-small.svg for 16 to
40 px and the notification area, where the hills and fine glints of the large
picture would blur into one another. rsvg-convert (librsvg) does the rendering.
"""
import argparse
import os
import struct
import subprocess
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
LARGE = os.path.join(HERE, "mervanto-tarn.svg")
SMALL = os.path.join(HERE, "mervanto-tarn-small.svg")
# The sizes Windows picks from for the taskbar, Explorer's views, the title bar and
# the notification area at 100 % to 250 % scale.
ICO_SIZES = (16, 20, 24, 32, 40, 48, 64, 96, 128, 256)
TRAY_SIZE = 32


def source_for(size):
    return SMALL if size <= 40 else LARGE


def render(size):
    """The picture at size x size as PNG bytes."""
    return subprocess.run(["rsvg-convert", "-w", str(size), "-h", str(size), source_for(size)], check=True,
                          capture_output=True).stdout


def rgba_rows(png):
    """Decodes the 8-bit RGBA PNG rsvg-convert writes into rows of bytes."""
    pos, data, width, height = 8, b"", 0, 0
    while pos < len(png):
        length, kind = struct.unpack(">I4s", png[pos:pos + 8])
        body = png[pos + 8:pos + 8 + length]
        pos += 12 + length
        if kind == b"IHDR":
            width, height, depth, colour = struct.unpack(">IIBB", body[:10])
            if (depth, colour) != (8, 6):
                raise ValueError("expected an 8-bit RGBA PNG")
        elif kind == b"IDAT":
            data += body
    raw, stride, rows, previous, at = zlib.decompress(data), width * 4, [], bytearray(width * 4), 0
    for _ in range(height):
        kind, line = raw[at], bytearray(raw[at + 1:at + 1 + stride])
        at += 1 + stride
        for x in range(stride):
            left = line[x - 4] if x >= 4 else 0
            up = previous[x]
            corner = previous[x - 4] if x >= 4 else 0
            if kind == 1:
                line[x] = (line[x] + left) & 255
            elif kind == 2:
                line[x] = (line[x] + up) & 255
            elif kind == 3:
                line[x] = (line[x] + (left + up) // 2) & 255
            elif kind == 4:
                guess = left + up - corner
                near = min((abs(guess - left), 0, left), (abs(guess - up), 1, up), (abs(guess - corner), 2, corner))
                line[x] = (line[x] + near[2]) & 255
        rows.append(bytes(line))
        previous = line
    return width, rows


def dib(png):
    """One icon image as Windows has always read it: a bottom-up 32-bit BGRA bitmap,
    its height doubled for the AND mask that follows (all zero: alpha decides)."""
    size, rows = rgba_rows(png)
    pixels = b"".join(bytes(row[i + j] for i in range(0, len(row), 4) for j in (2, 1, 0, 3)) for row in reversed(rows))
    mask = b"\0" * (((size + 31) // 32) * 4) * size
    return struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0) + pixels + mask


def ico():
    # 256 px as PNG (as Windows stores it), the others as bitmaps.
    images = [(size, render(size) if size == 256 else dib(render(size))) for size in ICO_SIZES]
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, data in images:
        out += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    return out + b"".join(data for _, data in images)


def tray_source():
    data = render(TRAY_SIZE)
    lines = [", ".join(f"0x{b:02x}" for b in data[i:i + 16]) for i in range(0, len(data), 16)]
    body = "".join(f"    {line},\n" for line in lines)
    return ("// Written by host/icon/render_icons.py from mervanto-tarn-small.svg: the tray icon.\n"
            '#include "gtk/tray_icon.hpp"\n\nnamespace tarn::tray {\n\n'
            f"const unsigned char tray_icon_png[{len(data)}] = {{\n{body}}};\n"
            "const std::size_t tray_icon_png_size = sizeof tray_icon_png;\n\n}  // namespace tarn::tray\n")


def write(path, data):
    mode = "w" if isinstance(data, str) else "wb"
    with open(path + ".tmp", mode) as f:
        f.write(data)
    os.replace(path + ".tmp", path)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--ico")
    parser.add_argument("--png", nargs=2, metavar=("SIZE", "OUT"))
    parser.add_argument("--tray-source")
    options = parser.parse_args()
    if options.ico:
        write(options.ico, ico())
    if options.png:
        write(options.png[1], render(int(options.png[0])))
    if options.tray_source:
        write(options.tray_source, tray_source())


if __name__ == "__main__":
    main()
