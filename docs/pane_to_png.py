#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""pane_to_png.py CAPTURE PNG: draws a tmux pane captured with `capture-pane -e -p` (UTF-8 text
with SGR colour sequences) as a picture, one cell at a time in DejaVu Sans Mono, in the PC's 16
colours. Needs Debian's python3-pil and fonts-dejavu-core."""
import re
import sys

from PIL import Image, ImageDraw, ImageFont

FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf"
BOLD_FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono-Bold.ttf"
COLUMNS, ROWS = 80, 25
CELL_W, CELL_H, FONT_SIZE = 10, 20, 16
# The PC's colours in ANSI order: black, red, green, yellow (brown), blue, magenta, cyan, white.
NORMAL = [(0, 0, 0), (170, 0, 0), (0, 170, 0), (170, 85, 0),
          (0, 0, 170), (170, 0, 170), (0, 170, 170), (170, 170, 170)]
BRIGHT = [(85, 85, 85), (255, 85, 85), (85, 255, 85), (255, 255, 85),
          (85, 85, 255), (255, 85, 255), (85, 255, 255), (255, 255, 255)]
SGR = re.compile(r"\x1b\[([0-9;]*)m")


def cells(line):
    """The line's characters with their (foreground, background, bold) at each."""
    fg, bg, bold = 7, 0, False
    at = 0
    for match in SGR.finditer(line + "\x1b[m"):
        for ch in line[at:match.start()]:
            yield ch, fg, bg, bold
        at = match.end()
        codes = [int(c) if c else 0 for c in match.group(1).split(";")]
        i = 0
        while i < len(codes):
            c = codes[i]
            if c == 0:
                fg, bg, bold = 7, 0, False
            elif c == 1:
                bold = True
            elif c == 22:
                bold = False
            elif 30 <= c <= 37:
                fg = c - 30
            elif 90 <= c <= 97:
                fg = c - 90 + 8
            elif c == 39:
                fg = 7
            elif 40 <= c <= 47:
                bg = c - 40
            elif 100 <= c <= 107:
                bg = c - 100 + 8
            elif c == 49:
                bg = 0
            elif c in (38, 48) and i + 2 < len(codes) and codes[i + 1] == 5:
                if c == 38:
                    fg = codes[i + 2] % 16
                else:
                    bg = codes[i + 2] % 16
                i += 2
            i += 1


# Block elements filled as the text page shows them (a font's glyphs leave gaps between cells):
# the part of the cell each covers, and the shades as a mix of the two colours.
BLOCKS = {"\u2588": (0, 0, 1, 1), "\u2580": (0, 0, 1, 0.5), "\u2584": (0, 0.5, 1, 1),
          "\u258c": (0, 0, 0.5, 1), "\u2590": (0.5, 0, 1, 1)}
SHADES = {"\u2591": 0.25, "\u2592": 0.5, "\u2593": 0.75}


def mix(a, b, part):
    return tuple(round(x * (1 - part) + y * part) for x, y in zip(a, b))


def colour(index, bright):
    if index >= 8:
        return BRIGHT[index - 8]
    return BRIGHT[index] if bright else NORMAL[index]


def main():
    lines = open(sys.argv[1], encoding="utf-8").read().split("\n")[:ROWS]
    image = Image.new("RGB", (COLUMNS * CELL_W, ROWS * CELL_H), NORMAL[0])
    draw = ImageDraw.Draw(image)
    font = ImageFont.truetype(FONT, FONT_SIZE)
    bold_font = ImageFont.truetype(BOLD_FONT, FONT_SIZE)
    for row, line in enumerate(lines):
        for column, (ch, fg, bg, bold) in enumerate(cells(line)):
            if column >= COLUMNS:
                break
            x, y = column * CELL_W, row * CELL_H
            back, fore = colour(bg, False), colour(fg, bold)
            if ch in SHADES:
                back = mix(back, fore, SHADES[ch])
            draw.rectangle([x, y, x + CELL_W - 1, y + CELL_H - 1], fill=back)
            if ch in BLOCKS:
                left, top, right, bottom = BLOCKS[ch]
                draw.rectangle([x + left * CELL_W, y + top * CELL_H,
                                x + right * CELL_W - 1, y + bottom * CELL_H - 1], fill=fore)
            elif ch != " " and ch not in SHADES:
                draw.text((x, y), ch, font=bold_font if bold else font, fill=colour(fg, bold))
    image.save(sys.argv[2])


if __name__ == "__main__":
    main()
