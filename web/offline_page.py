#!/usr/bin/env python3
"""Makes the built page installable and able to start offline: draws its home-screen icons from
the page's own code page 437 font (a yellow B on the drill's blue, the letter well inside the
circle a launcher may cut), and writes its service worker with the build's files and a cache
name taken from their content, so that a new build replaces the cache a browser keeps.

    offline_page.py PAGE_DIR

PAGE_DIR holds the built page (index.html, the scripts, font.js, brindlefax.js and .wasm, and
manifest.webmanifest); the icons and service-worker.js are written beside them."""

import base64
import hashlib
import json
import math
import os
import re
import struct
import sys
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
# What the page loads, and what the worker keeps: "./" is the page's address itself.
PAGE_FILES = ["index.html", "page.js", "screen_text.js", "touch.js", "scorm.js", "web_console.js",
              "font.js", "brindlefax.js", "brindlefax.wasm", "manifest.webmanifest"]
ICON_SIZES = [180, 192, 512]  # 180: the size iOS asks for; 192 and 512: the manifest's
BLUE = (0x00, 0x00, 0xAA)
YELLOW = (0xFF, 0xFF, 0x55)
SAFE_RADIUS = 0.4  # of the icon's size: what a launcher keeps of a maskable icon


def font_glyph(page_dir, code):
    """The 16 rows of one glyph of the page's font.js."""
    with open(os.path.join(page_dir, "font.js"), encoding="ascii") as f:
        bits = base64.b64decode(re.search(r'"([A-Za-z0-9+/=]+)"', f.read()).group(1))
    return bits[code * 16:(code + 1) * 16]


def png(size, pixel):
    """An RGB PNG of size x size, pixel(x, y) giving each (r, g, b)."""
    rows = b"".join(b"\x00" + bytes(c for x in range(size) for c in pixel(x, y))
                    for y in range(size))
    chunk = lambda kind, body: (struct.pack(">I", len(body)) + kind + body +
                                struct.pack(">I", zlib.crc32(kind + body)))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b""))


def icon(size, glyph):
    """The glyph's ink as large as the safe circle allows, centred."""
    rows = [y for y in range(16) if glyph[y]]
    columns = [x for x in range(8) if any(row & (0x80 >> x) for row in glyph)]
    ink_width = columns[-1] - columns[0] + 1
    ink_height = rows[-1] - rows[0] + 1
    # The corners of the ink inside the circle of SAFE_RADIUS of the icon's size.
    scale = max(1, int(SAFE_RADIUS * size / math.hypot(ink_width / 2, ink_height / 2)))
    left = (size - ink_width * scale) // 2 - columns[0] * scale
    top = (size - ink_height * scale) // 2 - rows[0] * scale

    def pixel(x, y):
        fx, fy = (x - left) // scale, (y - top) // scale
        inked = 0 <= fx < 8 and 0 <= fy < 16 and glyph[fy] & (0x80 >> fx)
        return YELLOW if inked else BLUE
    return png(size, pixel)


def content_name(page_dir, files):
    digest = hashlib.sha256()
    for name in files:
        with open(os.path.join(page_dir, name), "rb") as f:
            data = f.read()
        digest.update(name.encode() + b"\0" + struct.pack(">Q", len(data)) + data)
    return digest.hexdigest()[:16]


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    page_dir = sys.argv[1]
    glyph = font_glyph(page_dir, ord("B"))
    icons = []
    for size in ICON_SIZES:
        name = f"icon-{size}.png"
        with open(os.path.join(page_dir, name), "wb") as f:
            f.write(icon(size, glyph))
        icons.append(name)
    files = PAGE_FILES + icons
    with open(os.path.join(HERE, "service_worker.js"), encoding="utf-8") as f:
        worker = f.read()
    unbuilt_name = 'const cacheName = "brindlefax-page-unbuilt";'
    unbuilt_files = "const pageFiles = [];"
    if unbuilt_name not in worker or unbuilt_files not in worker:
        sys.exit("offline_page.py: service_worker.js has no place for the cache name and files")
    worker = worker.replace(unbuilt_name,
                            f'const cacheName = "brindlefax-page-{content_name(page_dir, files)}";')
    worker = worker.replace(unbuilt_files, "const pageFiles = " + json.dumps(["./"] + files) + ";")
    with open(os.path.join(page_dir, "service-worker.js.new"), "w", encoding="utf-8") as f:
        f.write(worker)
    os.replace(os.path.join(page_dir, "service-worker.js.new"),
               os.path.join(page_dir, "service-worker.js"))


if __name__ == "__main__":
    main()
