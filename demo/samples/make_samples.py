#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Writes the demonstration door's sample files: ZELVORAN.ANS (the screen file, CP437 ANSI art)
and PROMPT.TXT (the animated prompt, one frame a line). Run it from this folder."""

ESC = "\x1b["
FULL, UPPER, LOWER, LIGHT, MEDIUM, DARK = "\xdb", "\xdf", "\xdc", "\xb0", "\xb1", "\xb2"
H, V, TL, TR, BL, BR = "\xcd", "\xba", "\xc9", "\xbb", "\xc8", "\xbc"

FONT = {
    "Z": ["#####", "   # ", "  #  ", " #   ", "#####"],
    "E": ["#####", "#    ", "#### ", "#    ", "#####"],
    "L": ["#    ", "#    ", "#    ", "#    ", "#####"],
    "V": ["#   #", "#   #", "#   #", " # # ", "  #  "],
    "O": [" ### ", "#   #", "#   #", "#   #", " ### "],
    "R": ["#### ", "#   #", "#### ", "#  # ", "#   #"],
    "A": [" ### ", "#   #", "#####", "#   #", "#   #"],
    "N": ["#   #", "##  #", "# # #", "#  ##", "#   #"],
}
# One foreground per letter, as "bold;colour".
LETTER_COLOURS = ["1;31", "1;33", "1;32", "1;36", "1;34", "1;35", "1;31", "1;33"]


def sgr(codes):
    return f"{ESC}{codes}m"


def line(text=""):
    return text + "\r\n"


def big_title(word):
    rows = []
    for r in range(5):
        row = " " * 10
        for i, ch in enumerate(word):
            glyph = FONT[ch][r].replace("#", FULL)
            row += sgr("0;" + LETTER_COLOURS[i]) + glyph + " "
        rows.append(row + sgr("0"))
    return rows


def shade_bar(width):
    ramp = LIGHT * 3 + MEDIUM * 3 + DARK * 3 + FULL * 3
    body = (ramp + ramp[::-1]) * (width // (2 * len(ramp)) + 1)
    return body[:width]


def box(width, lines, colour):
    out = [sgr(colour) + TL + H * (width - 2) + TR]
    for text, text_colour in lines:
        pad = width - 4 - len(text)
        out.append(sgr(colour) + V + " " + sgr(text_colour) + text + " " * pad + " " + sgr(colour) + V)
    out.append(sgr(colour) + BL + H * (width - 2) + BR)
    return out


def screen_file():
    welcome = "Welcome, caller!  This screen is sent to you by a door built on Zelvoran."
    out = [sgr("0") + ESC + "2J"]
    out.append(line(sgr("0;34") + shade_bar(79)))
    # The welcome bar is painted first, then its text is placed on it by absolute position,
    # while nothing has scrolled yet.
    out.append(line(sgr("1;37;44") + " " * 79 + f"{ESC}2;4H" + welcome + sgr("0")))
    out.append(line(sgr("0;34") + shade_bar(79)))
    out.append(line())
    # The title's five rows are left blank in this first pass and drawn over them at the end.
    for _ in range(5):
        out.append(line())
    out.append(line(" " * 14 + sgr("0;36") + LOWER * 50))
    out.append(line(" " * 14 + sgr("1;37;46") + "      The door kit for bulletin-board systems     " + sgr("0")))
    out.append(line(" " * 14 + sgr("0;36") + UPPER * 50))
    out.append(line())
    features = [
        ("ANSI colour and cursor control, mirrored on the sysop console", "0;37"),
        ("FOSSIL and interrupt-driven UART drivers, telnet and serial", "0;37"),
        ("Five status-bar styles, screen files with paging", "0;37"),
        ("Carrier watch, time limits, sysop keys, DOS shell and hang-up", "0;37"),
    ]
    for row in box(70, features, "1;34"):
        out.append(line(" " * 5 + row + sgr("0")))
    out.append(line())
    keys = sgr("1;33") + " F1 " + sgr("0;37") + "status bar  " + sgr("1;33") + "F3 " + sgr("0;37") + "shell  " \
        + sgr("1;33") + "F9 " + sgr("0;37") + "exit  " + sgr("1;33") + "F10 " + sgr("0;37") + "hang up"
    out.append(line(" " * 5 + sgr("0;32") + "Sysop keys:" + keys + sgr("0")))
    # A signature moved into place relative to the cursor, which holds after scrolling too.
    out.append(line(f"{ESC}46C" + sgr("0;35") + "~ the " + sgr("1;35") + "Zelvoran" + sgr("0;35") + " Test Program ~"))
    # This line end leaves the cursor on row 24, the last of the window above the status bar,
    # where the animated prompt plays: nothing has scrolled, so the welcome stays on row 2.
    out.append(line(sgr("0;34") + shade_bar(79) + sgr("0")))
    # Second pass, as ANSI artists layer their work: back up to the title's rows and draw them,
    # then put the cursor on row 24 again.
    out.append(f"{ESC}5;1H")
    for row in big_title("ZELVORAN"):
        out.append(line(row))
    out.append(f"{ESC}24;1H")
    return "".join(out)


def prompt_frames():
    """A light runs along the text between two spinners; each frame is one line, all of one width."""
    text = "Press ENTER to continue"
    spinner = "|/-\\"
    frames = []
    for i in range(len(text) + 4):
        lit = i - 2
        frame, current = "", None
        cells = [(spinner[i % 4] + " ", "0;36")]
        for j, ch in enumerate(text):
            cells.append((ch, "1;37" if j == lit else "1;36" if abs(j - lit) == 1 else "0;36"))
        cells.append((" " + spinner[i % 4], "0;36"))
        for chars, colour in cells:
            if colour != current:
                frame += sgr(colour)
                current = colour
            frame += chars
        frames.append(frame + sgr("0"))
    return "".join(line(f) for f in frames)


with open("ZELVORAN.ANS", "wb") as f:
    f.write(screen_file().encode("latin-1"))
with open("PROMPT.TXT", "wb") as f:
    f.write(prompt_frames().encode("latin-1"))
