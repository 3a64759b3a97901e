#!/usr/bin/env python3
"""Draws the caption button's six bitmaps from the description below and
writes them as 24-bit bottom-up BMP files: bitmaps.py OUTPUT_DIR."""
import struct
import sys

HEIGHT = 18
LOOKS = {
    # border, highlight under the top border, gradient top and bottom,
    # light row above the bottom border, light inner edge top and bottom
    "start": dict(border=0x508E5A, highlight=0xCCE2CF, top=0xB1D3B6, bottom=0x5CA367,
                  light=0xC0DBC4, edge=(0xCCE2CF, 0xC0DBC4)),
    "stop": dict(border=0xB12803, highlight=0xFFD8D7, top=0xFF8E78, bottom=0xDD0C0A,
                 light=0xFF8E8E, edge=(0xFFE3E3, 0xFF8E8E)),
}
WHITE = 0xFFFFFF
# The drop-down triangle: (row from the top, width), centred on ARROW_CENTRE.
TRIANGLE = [(7, 7), (8, 5), (9, 3), (10, 1)]
ARROW_WIDTH, ARROW_CENTRE, LEFT_WIDTH = 19, 9, 6


def mix(a, b, t):
    return sum(round(((a >> s) & 255) * (1 - t) + ((b >> s) & 255) * t) << s for s in (16, 8, 0))


def fill_column(look):
    rows = [look["border"], look["highlight"]]
    steps = HEIGHT - 4
    rows += [mix(look["top"], look["bottom"], i / (steps - 1)) for i in range(steps)]
    return rows + [look["light"], look["border"]]


def edge_column(look):
    """The light inner edge beside an end's border, between the border rows."""
    top, bottom = look["edge"]
    inner = [mix(top, bottom, i / (HEIGHT - 3)) for i in range(HEIGHT - 2)]
    return [look["border"]] + inner + [look["border"]]


def border_column(look):
    """The outer border, its end pixels blended away for a rounded corner."""
    corner = mix(look["border"], look["highlight"], 0.5)
    return [corner] + [look["border"]] * (HEIGHT - 2) + [corner]


def fill_bitmap(look):
    return [[c] for c in fill_column(look)]


def left_bitmap(look):
    cols = [border_column(look), edge_column(look)] + [fill_column(look)] * (LEFT_WIDTH - 2)
    return [[col[y] for col in cols] for y in range(HEIGHT)]


def arrow_bitmap(look):
    # a dark and a light column divide the arrow from the face
    cols = [[look["border"]] * HEIGHT, [look["highlight"]] * HEIGHT]
    cols += [fill_column(look)] * (ARROW_WIDTH - 4)
    cols += [edge_column(look), border_column(look)]
    rows = [[col[y] for col in cols] for y in range(HEIGHT)]
    for y in (0, HEIGHT - 1):
        for x in range(ARROW_WIDTH - 1):
            rows[y][x] = look["border"]
    for y, width in TRIANGLE:
        for x in range(ARROW_CENTRE - width // 2, ARROW_CENTRE + width // 2 + 1):
            rows[y][x] = WHITE
    return rows


def write_bmp(path, rows):
    width, height = len(rows[0]), len(rows)
    stride = (width * 3 + 3) & ~3
    pixels = b""
    for row in reversed(rows):  # bottom-up
        line = b"".join(struct.pack("<BBB", c & 255, (c >> 8) & 255, c >> 16) for c in row)
        pixels += line + b"\0" * (stride - len(line))
    header = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
    with open(path, "wb") as f:
        f.write(b"BM" + struct.pack("<IHHI", 14 + len(header) + len(pixels), 0, 0, 14 + len(header)))
        f.write(header + pixels)


def main(out):
    for name, look in LOOKS.items():
        write_bmp(f"{out}/{name}_fill.bmp", fill_bitmap(look))
        write_bmp(f"{out}/{name}_left.bmp", left_bitmap(look))
        write_bmp(f"{out}/{name}_arrow.bmp", arrow_bitmap(look))


if __name__ == "__main__":
    main(sys.argv[1])
