#!/usr/bin/env python3
"""Writes the shipped icons of the maker's other apps, resources/AmbrelApps/AmbrelApp-<slug>.png:
128x128 rounded squares in a colour taken from the slug, with a light ring. Byte-for-byte
reproducible (zlib level 9, no timestamps)."""
import hashlib
import os
import struct
import zlib

SLUGS = ["tolvane", "chordwell", "metrika", "scaleboard", "spectra", "loudness-meter", "tuner", "compressor",
         "limiter", "gate", "de-esser", "multiband", "equalizer", "tape", "reverb"]
SIZE = 128


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def icon(slug):
    h = hashlib.sha256(slug.encode()).digest()
    base = (60 + h[0] % 140, 60 + h[1] % 140, 60 + h[2] % 140)
    rows = []
    radius, c = 26, (SIZE - 1) / 2
    for y in range(SIZE):
        row = bytearray([0])
        for x in range(SIZE):
            dx = max(radius - x, x - (SIZE - 1 - radius), 0)
            dy = max(radius - y, y - (SIZE - 1 - radius), 0)
            inside = dx * dx + dy * dy <= radius * radius
            d = ((x - c) ** 2 + (y - c) ** 2) ** 0.5
            ring = 30 <= d <= 38
            shade = 1.0 - 0.35 * y / SIZE
            r, g, b = (int(v * shade) for v in base)
            if ring:
                r, g, b = (min(255, v + 90) for v in (r, g, b))
            row += bytes((r, g, b, 255 if inside else 0))
        rows.append(bytes(row))
    raw = zlib.compress(b"".join(rows), 9)
    header = struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", raw) + chunk(b"IEND", b"")


def main():
    out = os.path.join(os.path.dirname(__file__), "..", "AmbrelApps")
    os.makedirs(out, exist_ok=True)
    for slug in SLUGS:
        with open(os.path.join(out, "AmbrelApp-%s.png" % slug), "wb") as f:
            f.write(icon(slug))


if __name__ == "__main__":
    main()
