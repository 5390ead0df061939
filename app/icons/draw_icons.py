#!/usr/bin/env python3
"""Draws the application's icon, a stylised vault door, into the five icon files and into
hicolor/<size>/apps/com.zavo.vault.png in every application size of the hicolor icon theme
(installed on Linux under share/icons/hicolor).

Plain Python (zlib and struct only), so it runs anywhere: python3 app/icons/draw_icons.py
"""
import math
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))

# The application icon sizes that the hicolor theme's index lists.
HICOLOR_SIZES = (16, 22, 24, 32, 36, 48, 64, 72, 96, 128, 192, 256, 512)
ICON_NAME = "com.zavo.vault"

BACKGROUND = (31, 42, 55)
STEEL = (176, 186, 197)
STEEL_DARK = (96, 108, 122)
ACCENT = (245, 165, 36)


def coverage(size, x, y):
    """Colour of the icon at (x, y) in a unit square, or None where it is transparent."""
    # Rounded-square plate.
    r = 0.18
    cx, cy = min(max(x, r), 1 - r), min(max(y, r), 1 - r)
    if (x - cx) ** 2 + (y - cy) ** 2 > r * r:
        return None
    dx, dy = x - 0.5, y - 0.5
    d = math.hypot(dx, dy)
    angle = math.atan2(dy, dx)
    if d > 0.40:
        # Bolts around the door.
        for k in range(8):
            a = k * math.pi / 4
            bx, by = 0.5 + 0.44 * math.cos(a), 0.5 + 0.44 * math.sin(a)
            if (x - bx) ** 2 + (y - by) ** 2 < 0.022 ** 2:
                return STEEL
        return BACKGROUND
    if d > 0.33:
        return STEEL
    if d < 0.07:
        return ACCENT
    # Three spokes of the handle.
    for k in range(3):
        a = k * 2 * math.pi / 3 - math.pi / 2
        along = dx * math.cos(a) + dy * math.sin(a)
        across = -dx * math.sin(a) + dy * math.cos(a)
        if 0 < along < 0.25 and abs(across) < 0.028:
            return ACCENT
        if abs(along - 0.25) < 0.035 and abs(across) < 0.035:
            return ACCENT
    return STEEL_DARK if d > 0.29 or (angle % 0.6) < 0.3 and d > 0.27 else (64, 76, 90)


def render(size, samples=4):
    rows = []
    for py in range(size):
        row = bytearray()
        for px in range(size):
            acc = [0, 0, 0, 0]
            for sy in range(samples):
                for sx in range(samples):
                    c = coverage(size, (px + (sx + 0.5) / samples) / size,
                                 (py + (sy + 0.5) / samples) / size)
                    if c is not None:
                        acc[0] += c[0]
                        acc[1] += c[1]
                        acc[2] += c[2]
                        acc[3] += 255
            n = samples * samples
            alpha = acc[3] // n
            if alpha:
                covered = acc[3] // 255
                row += bytes((acc[0] // covered, acc[1] // covered, acc[2] // covered, alpha))
            else:
                row += bytes(4)
        rows.append(bytes(row))
    return rows


def png(size):
    rows = render(size)
    raw = b"".join(b"\x00" + r for r in rows)

    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))

    return (b"\x89PNG\r\n\x1a\n" +
            chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def ico(images):
    header = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    entries, blobs = b"", b""
    for size, data in images:
        entries += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(data), offset)
        blobs += data
        offset += len(data)
    return header + entries + blobs


def icns(images):
    body = b"".join(kind + struct.pack(">I", 8 + len(data)) + data for kind, data in images)
    return b"icns" + struct.pack(">I", 8 + len(body)) + body


def main():
    out = os.path.join(HERE)
    p32, p64, p128, p256 = png(32), png(64), png(128), png(256)
    files = {
        "32x32.png": p32,
        "128x128.png": p128,
        "128x128@2x.png": p256,
        "icon.ico": ico([(32, p32), (128, p128), (256, p256)]),
        "icon.icns": icns([(b"ic11", p32), (b"ic12", p64), (b"ic07", p128), (b"ic13", p256),
                           (b"ic08", p256)]),
    }
    known = {32: p32, 64: p64, 128: p128, 256: p256}
    for size in HICOLOR_SIZES:
        files[os.path.join("hicolor", f"{size}x{size}", "apps", ICON_NAME + ".png")] = (
            known.get(size) or png(size))
    for name, data in files.items():
        path = os.path.join(out, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
