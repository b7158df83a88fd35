#!/usr/bin/env python3
"""Draws kxillumw.ico: a ring of the colour wheel around a dark board, at
16x16 and 32x32, 32-bit with alpha. Run it again after changing the drawing;
the .ico beside it is what the build uses."""
import colorsys
import math
import struct
import sys


def pixel(size, x, y):
    # Four samples per pixel, so the edges are smooth at 16x16 too.
    r = g = b = a = 0.0
    c = size / 2.0
    outer, inner = size * 0.47, size * 0.30
    for sx in (0.25, 0.75):
        for sy in (0.25, 0.75):
            dx, dy = x + sx - c, y + sy - c
            d = math.hypot(dx, dy)
            if d <= inner:
                pr, pg, pb = 0.13, 0.14, 0.16
            elif d <= outer:
                hue = (math.atan2(dy, dx) / (2 * math.pi)) % 1.0
                pr, pg, pb = colorsys.hsv_to_rgb(hue, 0.85, 1.0)
            else:
                continue
            r, g, b, a = r + pr, g + pg, b + pb, a + 1
    if a == 0:
        return (0, 0, 0, 0)
    return (int(b / a * 255), int(g / a * 255), int(r / a * 255), int(a / 4 * 255))


def image(size):
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    rows = b"".join(bytes(v for x in range(size) for v in pixel(size, x, y)) for y in reversed(range(size)))
    mask_row = ((size + 31) // 32) * 4
    mask = bytes(mask_row * size)  # alpha carries the shape
    return header + rows + mask


def main(out):
    sizes = (16, 32)
    images = [image(s) for s in sizes]
    data = struct.pack("<HHH", 0, 1, len(sizes))
    offset = 6 + 16 * len(sizes)
    for s, img in zip(sizes, images):
        data += struct.pack("<BBBBHHII", s, s, 0, 0, 1, 32, len(img), offset)
        offset += len(img)
    with open(out, "wb") as f:
        f.write(data + b"".join(images))


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "kxillumw.ico")
