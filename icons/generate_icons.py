#!/usr/bin/python3
"""Draws the application icons: the launcher page's icon drawing in the accent colour on the
dark tile, rendered with signed distances (one sample per pixel, analytic edge coverage).

Writes 32x32.png, 128x128.png, 128x128@2x.png, icon.icns, icon.ico and icon.svg (the same
drawing as vector shapes, for the desktop's scalable icon) into the output folder
(default: the folder holding this script). With --app-icon it writes AppIcon.icns instead, the
macOS app's icon with every size the Finder and a Retina Dock ask for (16 to 512 points at 1x
and 2x, up to 1024 pixels); drawing its largest sizes takes about a minute. Standard library
only; the output is byte-for-byte reproducible, so the committed files can be checked against a
fresh run.

    /usr/bin/python3 icons/generate_icons.py [--out DIR] [--app-icon]
"""

import argparse
import math
import os
import struct
import zlib

ACCENT = (0xE8, 0x7D, 0x2E)
TILE = (0x08, 0x08, 0x09)
TILE_BORDER = (0x3A, 0x3A, 0x41)

# The page draws a 38 px tile (radius 6, 1 px border) holding a 20 px icon on a 24-unit grid.
TILE_PX = 38.0
TILE_RADIUS = 6.0
TILE_BORDER_W = 1.0
ICON_PX = 20.0
GRID = 24.0
STROKE = 1.75

# Icon drawing in grid units: one rounded rectangle and five straight lines (butt caps).
RECT = (2.0, 4.0, 20.0, 16.0, 2.0)  # x, y, width, height, corner radius
LINES = [
    ((12.0, 2.0), (12.0, 22.0)),
    ((2.0, 9.0), (6.0, 9.0)),
    ((2.0, 15.0), (6.0, 15.0)),
    ((18.0, 9.0), (22.0, 9.0)),
    ((18.0, 15.0), (22.0, 15.0)),
]


def sd_round_rect(px, py, cx, cy, hw, hh, r):
    """Signed distance to a rounded rectangle centred at (cx, cy) with half sizes hw, hh."""
    qx = abs(px - cx) - (hw - r)
    qy = abs(py - cy) - (hh - r)
    outside = math.hypot(max(qx, 0.0), max(qy, 0.0))
    return outside + min(max(qx, qy), 0.0) - r


def sd_box(px, py, x0, y0, x1, y1):
    cx, cy = (x0 + x1) / 2, (y0 + y1) / 2
    return sd_round_rect(px, py, cx, cy, (x1 - x0) / 2, (y1 - y0) / 2, 0.0)


def coverage(sd):
    """Share of a pixel covered by a shape whose signed distance at the pixel centre is sd."""
    return min(max(0.5 - sd, 0.0), 1.0)


def render(size):
    """RGBA rows (bytes) of a size x size icon."""
    s = size / TILE_PX  # pixels per page pixel
    radius = TILE_RADIUS * s
    border = max(TILE_BORDER_W * s, 1.0)
    unit = ICON_PX * s / GRID  # pixels per grid unit
    origin = (size - ICON_PX * s) / 2
    half_stroke = STROKE * unit / 2

    rx, ry, rw, rh, rr = RECT
    rect = (origin + (rx + rw / 2) * unit, origin + (ry + rh / 2) * unit,
            rw * unit / 2, rh * unit / 2, rr * unit)
    boxes = []
    for (x0, y0), (x1, y1) in LINES:
        x0, y0, x1, y1 = (origin + v * unit for v in (x0, y0, x1, y1))
        if x0 == x1:
            boxes.append((x0 - half_stroke, y0, x0 + half_stroke, y1))
        else:
            boxes.append((x0, y0 - half_stroke, x1, y0 + half_stroke))

    rows = []
    half = size / 2
    for y in range(size):
        row = bytearray()
        py = y + 0.5
        for x in range(size):
            px = x + 0.5
            d_tile = sd_round_rect(px, py, half, half, half, half, radius)
            a_tile = coverage(d_tile)
            if a_tile <= 0.0:
                row += b"\0\0\0\0"
                continue
            # Border: the band of the tile within `border` of its edge.
            a_border = coverage(max(d_tile, -(d_tile + border)))
            d_icon = abs(sd_round_rect(px, py, *rect)) - half_stroke
            for box in boxes:
                d_icon = min(d_icon, sd_box(px, py, *box))
            a_icon = coverage(d_icon)
            colour = [TILE[i] + (TILE_BORDER[i] - TILE[i]) * a_border for i in range(3)]
            colour = [colour[i] + (ACCENT[i] - colour[i]) * a_icon for i in range(3)]
            row += bytes(int(round(c)) for c in colour) + bytes([int(round(a_tile * 255))])
        rows.append(bytes(row))
    return rows


def png(size, rows):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    raw = b"".join(b"\0" + r for r in rows)
    ihdr = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)  # 8-bit RGBA
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def icns(pngs):
    # PNG-payload icon types by pixel size.
    types = {16: b"icp4", 32: b"icp5", 64: b"icp6", 128: b"ic07", 256: b"ic08", 512: b"ic09"}
    return icns_entries([(types[n], data) for n, data in sorted(pngs.items())])


def icns_entries(entries):
    body = b"".join(kind + struct.pack(">I", len(data) + 8) + data for kind, data in entries)
    return b"icns" + struct.pack(">I", len(body) + 8) + body


# The macOS app icon's entries: (type, point size, scale). Each point size at 1x and 2x, as an
# .iconset holds them (icon_16x16.png, icon_16x16@2x.png, ... icon_512x512@2x.png).
APP_ICON_TYPES = [
    (b"icp4", 16, 1), (b"ic11", 16, 2), (b"icp5", 32, 1), (b"ic12", 32, 2),
    (b"ic07", 128, 1), (b"ic13", 128, 2), (b"ic08", 256, 1), (b"ic14", 256, 2),
    (b"ic09", 512, 1), (b"ic10", 512, 2),
]


def app_icns():
    pngs = {}
    for _kind, points, scale in APP_ICON_TYPES:
        n = points * scale
        if n not in pngs:
            pngs[n] = png(n, render(n))
    return icns_entries([(kind, pngs[points * scale]) for kind, points, scale in APP_ICON_TYPES])


def ico(pngs):
    sizes = sorted(pngs)
    header = struct.pack("<HHH", 0, 1, len(sizes))
    offset = len(header) + 16 * len(sizes)
    entries, images = b"", b""
    for n in sizes:
        data = pngs[n]
        dim = 0 if n >= 256 else n  # 0 means 256
        entries += struct.pack("<BBBBHHII", dim, dim, 0, 0, 1, 32, len(data), offset)
        images += data
        offset += len(data)
    return header + entries + images


def svg():
    """The same tile and drawing as vector shapes, in page pixels."""
    hex_colour = lambda c: "#%02x%02x%02x" % c
    inset = TILE_BORDER_W / 2
    offset = (TILE_PX - ICON_PX) / 2
    scale = ICON_PX / GRID
    rx, ry, rw, rh, rr = RECT
    shapes = ['<rect x="%g" y="%g" width="%g" height="%g" rx="%g"/>' % (rx, ry, rw, rh, rr)]
    shapes += ['<line x1="%g" y1="%g" x2="%g" y2="%g"/>' % (x0, y0, x1, y1)
               for (x0, y0), (x1, y1) in LINES]
    lines = [
        '<svg xmlns="http://www.w3.org/2000/svg" width="%g" height="%g" viewBox="0 0 %g %g">'
        % (TILE_PX, TILE_PX, TILE_PX, TILE_PX),
        '  <rect x="%g" y="%g" width="%g" height="%g" rx="%g" fill="%s" stroke="%s" '
        'stroke-width="%g"/>' % (inset, inset, TILE_PX - 2 * inset, TILE_PX - 2 * inset,
                                 TILE_RADIUS - inset, hex_colour(TILE), hex_colour(TILE_BORDER),
                                 TILE_BORDER_W),
        '  <g transform="translate(%g %g) scale(%g)" fill="none" stroke="%s" stroke-width="%g" '
        'stroke-linecap="butt">' % (offset, offset, scale, hex_colour(ACCENT), STROKE),
    ]
    lines += ["    " + shape for shape in shapes]
    lines += ["  </g>", "</svg>", ""]
    return "\n".join(lines).encode()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--out", default=os.path.dirname(os.path.abspath(__file__)))
    parser.add_argument("--app-icon", action="store_true",
                        help="write only AppIcon.icns, the macOS app's icon")
    args = parser.parse_args()
    out = args.out
    os.makedirs(out, exist_ok=True)
    if args.app_icon:
        with open(os.path.join(out, "AppIcon.icns"), "wb") as f:
            f.write(app_icns())
        return

    pngs = {n: png(n, render(n)) for n in (16, 32, 48, 64, 128, 256)}
    files = {
        "32x32.png": pngs[32],
        "128x128.png": pngs[128],
        "128x128@2x.png": pngs[256],
        "icon.icns": icns({n: pngs[n] for n in (16, 32, 64, 128, 256)}),
        "icon.ico": ico({n: pngs[n] for n in (16, 32, 48, 256)}),
        "icon.svg": svg(),
    }
    for name, data in files.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
