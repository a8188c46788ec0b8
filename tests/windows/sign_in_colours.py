#!/usr/bin/env python3
"""sign_in_colours.py SCREENSHOT: exit 0 when the picture shows the sign-in screen.

The screen's colours are compared with the theme's (src/app/qml/Theme.qml): the content
background (#1B1E25, under a faint accent wash) must fill a large part of the screen, and
the accent (#6C8CFF) must cover at least most of the sign-in button (336 x 44 pixels; the
restoring screen's spinner and the icons are far smaller). A blank or black screen, or a
window that draws nothing, has neither."""
import subprocess
import sys

BG_CONTENT = (0x1B, 0x1E, 0x25)
ACCENT = (0x6C, 0x8C, 0xFF)


def near(pixel, colour, tolerance):
    return all(abs(a - b) <= tolerance for a, b in zip(pixel, colour))


def main(path):
    size = subprocess.run(["identify", "-format", "%w %h", path], check=True,
                          capture_output=True, text=True).stdout.split()
    width, height = int(size[0]), int(size[1])
    raw = subprocess.run(["convert", path, "-depth", "8", "rgb:-"], check=True,
                         capture_output=True).stdout
    background = accent = 0
    for i in range(0, len(raw) - 2, 3):
        pixel = (raw[i], raw[i + 1], raw[i + 2])
        if near(pixel, BG_CONTENT, 8):
            background += 1
        elif near(pixel, ACCENT, 6):
            accent += 1
    total = width * height
    print(f"sign_in_colours: background {background}/{total}, accent {accent}")
    return 0 if background >= total // 10 and accent >= 10000 else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
