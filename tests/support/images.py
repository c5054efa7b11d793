#!/usr/bin/env python3
"""The images the checks that run programs share: reading them, and making
the bitmaps they open.

usage: images.py find SCREEN.xwd EXPECT.ppm
  Exits 0 and prints where it lies when every pixel of the P6 image EXPECT
  is on the screen (an xwd dump of a TrueColor window) at one place; 1
  otherwise, saying how near it came.
usage: images.py bmp coordinates|header-only WIDTH HEIGHT OUT.bmp
  Writes a bitmap: `coordinates` a 24-bit one in which each pixel tells
  where it lies (red and green the low bytes of x and y, blue their high
  nibbles); `header-only` an 8-bit grey one whose header claims the size
  but whose rows stop after 1000 bytes.
"""

import struct
import sys


def read_ppm(path):
    data = open(path, "rb").read()
    fields, at = [], 0
    while len(fields) < 4:
        while data[at:at + 1].isspace():
            at += 1
        end = at
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[at:end])
        at = end
    assert fields[0] == b"P6" and fields[3] == b"255", "not an 8-bit P6 file"
    width, height = int(fields[1]), int(fields[2])
    pixels = data[at + 1:at + 1 + width * height * 3]
    return width, height, [pixels[y * width * 3:(y + 1) * width * 3] for y in range(height)]


def read_xwd(path):
    data = open(path, "rb").read()
    h = struct.unpack(">25I", data[:100])
    header_size, fmt, depth, width, height = h[0], h[2], h[3], h[4], h[5]
    byte_order, bpp, bpl = h[7], h[11], h[12]
    masks, ncolors = h[14:17], h[19]
    assert fmt == 2 and bpp in (24, 32) and bpl >= width * bpp // 8, "not a ZPixmap dump"
    assert masks == (0xFF0000, 0xFF00, 0xFF), "not an 8-bit-a-channel TrueColor dump"
    at = header_size + ncolors * 12
    step = bpp // 8
    rows = []
    for y in range(height):
        row = data[at + y * bpl:at + y * bpl + width * step]
        # Each pixel as R, G, B bytes.
        rgb = bytearray(width * 3)
        if byte_order == 0:  # LSBFirst: B G R (x)
            rgb[0::3], rgb[1::3], rgb[2::3] = row[2::step], row[1::step], row[0::step]
        else:  # MSBFirst: (x) R G B
            rgb[0::3], rgb[1::3], rgb[2::3] = row[step - 3::step], row[step - 2::step], row[step - 1::step]
        rows.append(bytes(rgb))
    return width, height, rows


def find(screen_path, expect_path):
    sw, sh, screen = read_xwd(screen_path)
    w, h, image = read_ppm(expect_path)
    # A row of the image that is not flat, so that it lies in one place.
    probe = max(range(h), key=lambda y: len(set(image[y])))
    best = 0
    for sy in range(sh - h + 1):
        start = 0
        while True:
            x3 = screen[sy + probe].find(image[probe], start)
            if x3 < 0:
                break
            start = x3 + 1
            if x3 % 3:
                continue
            same = sum(screen[sy + y][x3:x3 + w * 3] == image[y] for y in range(h))
            best = max(best, same)
            if same == h:
                print(f"the image is on the screen at {x3 // 3},{sy}")
                return 0
    print(f"the {w}x{h} image is not on the {sw}x{sh} screen: at best {best} of its rows match")
    return 1


def bmp(kind, w, h, out):
    if kind == "coordinates":
        rows = []
        for y in range(h - 1, -1, -1):
            rows.append(b"".join(bytes(((x >> 8) | ((y >> 8) << 4), y & 255, x & 255)) for x in range(w)))
        bits = b"".join(rows)
        assert len(bits) == w * h * 3 and (w * 3) % 4 == 0, "rows that need padding"
        head = b"BM" + struct.pack("<IHHI", 54 + len(bits), 0, 0, 54)
        head += struct.pack("<IiiHHIIiiII", 40, w, h, 1, 24, 0, len(bits), 0, 0, 0, 0)
        body = bits
    elif kind == "header-only":
        off = 14 + 40 + 256 * 4
        head = b"BM" + struct.pack("<IHHI", off + w * h, 0, 0, off)
        head += struct.pack("<IiiHHIIiiII", 40, w, h, 1, 8, 0, w * h, 0, 0, 0, 0)
        body = b"".join(bytes((i, i, i, 0)) for i in range(256)) + bytes(1000)
    else:
        sys.exit(f"images.py: no bitmap of the kind {kind!r}")
    open(out, "wb").write(head + body)
    return 0


def main(args):
    if len(args) == 3 and args[0] == "find":
        return find(args[1], args[2])
    if len(args) == 5 and args[0] == "bmp":
        return bmp(args[1], int(args[2]), int(args[3]), args[4])
    sys.exit(__doc__)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
