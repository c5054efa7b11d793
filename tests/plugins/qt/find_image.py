#!/usr/bin/env python3
"""Whether a screenshot shows an image, pixel for pixel, anywhere on it.

usage: find_image.py SCREEN.ppm IMAGE.ppm (both binary P6, maxval 255).
Exits 0 and names the place when every pixel of IMAGE lies on SCREEN at one
place; otherwise exits 1 and says how far the best place it tried came.
"""

import sys


def read_ppm(path):
    with open(path, "rb") as f:
        data = f.read()
    fields, pos = [], 0
    while len(fields) < 4:
        while data[pos:pos + 1].isspace():
            pos += 1
        if data[pos:pos + 1] == b"#":
            pos = data.index(b"\n", pos) + 1
            continue
        end = pos
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[pos:end])
        pos = end
    if fields[0] != b"P6" or int(fields[3]) != 255:
        sys.exit(f"{path}: not a binary PPM with 8-bit samples")
    width, height = int(fields[1]), int(fields[2])
    pixels = data[pos + 1:pos + 1 + width * height * 3]
    if len(pixels) != width * height * 3:
        sys.exit(f"{path}: cut short")
    return width, height, pixels


def main():
    sw, sh, screen = read_ppm(sys.argv[1])
    iw, ih, image = read_ppm(sys.argv[2])
    rows = [image[y * iw * 3:(y + 1) * iw * 3] for y in range(ih)]
    best = 0
    # Every place where the image's first row lies on a screen row is a
    # candidate; the one where all its rows follow is the image.
    for sy in range(sh - ih + 1):
        line = screen[sy * sw * 3:(sy + 1) * sw * 3]
        at = line.find(rows[0])
        while at != -1:
            if at % 3 == 0:
                sx = at // 3
                matched = 0
                for y in range(ih):
                    start = ((sy + y) * sw + sx) * 3
                    if screen[start:start + iw * 3] != rows[y]:
                        break
                    matched += 1
                if matched == ih:
                    print(f"the image is shown at ({sx}, {sy}), every pixel")
                    return 0
                best = max(best, matched)
            at = line.find(rows[0], at + 1)
    print(f"the screen does not show the image: at best {best} of its {ih} rows in place")
    return 1


if __name__ == "__main__":
    sys.exit(main())
