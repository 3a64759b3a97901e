#!/usr/bin/env python3
"""Tells whether a window's close button shows the close symbol (an X) or a
letter: the test bed's Wine draws the caption buttons' symbols with the
Marlett font, and without it the buttons show the letters "0", "1" and "r" of
the symbol codes.

    caption_symbol.py SCREEN.png LEFT TOP WIDTH TITLEBAR_HEIGHT

LEFT, TOP and WIDTH are the window's on the screen, TITLEBAR_HEIGHT the
frame's top edge plus the caption. Prints "symbol" or "letter: why" and exits
0 for the symbol, 1 for a letter, 2 when the picture cannot be read.

The close button is the rightmost of the caption buttons; its glyph is the
rightmost cluster of dark pixels in the title bar (the bevels are grey, the
caption blue or grey). The X is mirror-symmetric and crosses itself at its
middle; the letter "r" of a text font is neither.
"""
import subprocess
import sys


def gray_pixels(screen, x, y, w, h):
    out = subprocess.run(
        ["convert", screen, "-crop", f"{w}x{h}+{x}+{y}", "+repage", "-colorspace", "gray", "-depth", "8",
         "-compress", "none", "pgm:-"],
        check=True, capture_output=True, text=True).stdout.split()
    if out[0] != "P2":
        raise ValueError("not a plain PGM")
    width, height = int(out[1]), int(out[2])
    values = [int(v) for v in out[4:4 + width * height]]
    return [values[r * width:(r + 1) * width] for r in range(height)]


def main(argv):
    if len(argv) != 6:
        print(__doc__.strip().splitlines()[4].strip(), file=sys.stderr)
        return 2
    screen = argv[1]
    left, top, width, titlebar = (int(v) for v in argv[2:6])
    # The three caption buttons and some caption, without the window's outer
    # border columns and rows.
    span = min(width - 8, 5 * titlebar)
    x0 = left + width - 2 - span
    try:
        rows = gray_pixels(screen, x0, top + 2, span, titlebar - 3)
    except (subprocess.CalledProcessError, ValueError, IndexError) as e:
        print(f"cannot read {screen}: {e}")
        return 2
    dark = lambda v: v < 70
    columns = [any(dark(r[c]) for r in rows) for c in range(span)]
    # The rightmost cluster: dark columns with gaps of at most 2.
    right = next((c for c in range(span - 1, -1, -1) if columns[c]), None)
    if right is None:
        print("letter: no dark glyph in the title bar's right end")
        return 1
    c, gap = right, 0
    leftmost = right
    while c > 0 and gap <= 2:
        c -= 1
        if columns[c]:
            leftmost, gap = c, 0
        else:
            gap += 1
    ys = [y for y, r in enumerate(rows) if any(dark(r[c]) for c in range(leftmost, right + 1))]
    top_row, bottom_row = ys[0], ys[-1]
    glyph = [[dark(rows[y][c]) for c in range(leftmost, right + 1)] for y in range(top_row, bottom_row + 1)]
    h, w = len(glyph), len(glyph[0])
    count = sum(map(sum, glyph))
    mismatched = sum(1 for y in range(h) for x in range(w) if glyph[y][x] != glyph[y][w - 1 - x])
    flipped = sum(1 for y in range(h) for x in range(w) if glyph[y][x] != glyph[h - 1 - y][x])
    centre = glyph[h // 2][w // 2] or glyph[(h - 1) // 2][(w - 1) // 2]
    where = f"glyph {w}x{h} at x={x0 + leftmost}, y={top + 2 + top_row}, {count} dark pixels"
    if h < 4 or w < 4:
        print(f"letter: {where}: too small for the close symbol")
        return 1
    if mismatched > count // 8 or flipped > count // 8:
        print(f"letter: {where}: not symmetric ({mismatched} pixels differ from its mirror image, "
              f"{flipped} from its upside-down image)")
        return 1
    if not centre:
        print(f"letter: {where}: its middle is empty")
        return 1
    print(f"symbol: {where}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
