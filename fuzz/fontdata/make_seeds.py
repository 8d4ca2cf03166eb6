#!/usr/bin/env python3
"""Writes the fontdata seeds: serialized dynamic Font records (binary form, selector byte 0)
whose font data is a small TrueType font made here (block glyphs of our own for a few
characters), and truncated copies of them. Run from this folder: python3 make_seeds.py"""
import struct

UNITS = 1000


def table_checksum(data):
    data += b"\0" * (-len(data) % 4)
    return sum(struct.unpack(">%dI" % (len(data) // 4), data)) & 0xFFFFFFFF


def glyph(contours):
    """A simple glyph: contours of on-curve points (x, y)."""
    points = [p for c in contours for p in c]
    xs = [p[0] for p in points]
    ys = [p[1] for p in points]
    out = struct.pack(">hhhhh", len(contours), min(xs), min(ys), max(xs), max(ys))
    end = -1
    for c in contours:
        end += len(c)
        out += struct.pack(">H", end)
    out += struct.pack(">H", 0)  # no instructions
    out += bytes([0x01] * len(points))  # on curve, 16-bit deltas
    prev = 0
    for x, _ in points:
        out += struct.pack(">h", x - prev)
        prev = x
    prev = 0
    for _, y in points:
        out += struct.pack(">h", y - prev)
        prev = y
    return out


def box(x0, y0, x1, y1):
    return [(x0, y0), (x0, y1), (x1, y1), (x1, y0)]


def make_font(family):
    # glyph 0 .notdef, then the mapped characters
    shapes = {
        ord("A"): [[(50, 0), (300, 700), (550, 0)], box(200, 200, 400, 280)],
        ord("g"): [box(80, -200, 420, 500)],
        ord("W"): [box(20, 0, 880, 700)],
        ord("i"): [box(80, 0, 180, 500), box(80, 600, 180, 700)],
        ord("-"): [box(50, 250, 550, 330)],
        ord("a"): [box(60, 0, 440, 480)],
        0xE9: [box(60, 0, 440, 480), box(200, 550, 300, 650)],
        ord(" "): [],
    }
    codes = sorted(shapes)
    glyphs = [b""] + [glyph(shapes[c]) if shapes[c] else b"" for c in codes]
    advances = [500] + [600 if c != ord("W") else 900 for c in codes]
    glyf = b""
    loca = []
    for g in glyphs:
        loca.append(len(glyf) // 2)
        glyf += g + b"\0" * (len(g) % 2)
    loca.append(len(glyf) // 2)
    n = len(glyphs)

    head = struct.pack(">IIIIHHqqhhhhHHhhh", 0x00010000, 0x00010000, 0, 0x5F0F3CF5, 0x000B, UNITS, 0, 0,
                       0, -200, 900, 800, 0, 8, 2, 0, 0)
    hhea = struct.pack(">IhhhHhhhhhhhhhhhH", 0x00010000, 800, -200, 100, 900, 0, 0, 900, 1, 0, 0, 0, 0, 0, 0, 0, n)
    maxp = struct.pack(">IHHHHHHHHHHHHHH", 0x00010000, n, 16, 4, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0)
    hmtx = b"".join(struct.pack(">Hh", a, 0) for a in advances)
    loca_table = b"".join(struct.pack(">H", o) for o in loca)
    # cmap format 4: one segment per code, then the end segment
    segments = [(c, c, (i + 1 - c) & 0xFFFF) for i, c in enumerate(codes)] + [(0xFFFF, 0xFFFF, 1)]
    seg_x2 = len(segments) * 2
    search = 2
    while search * 2 <= seg_x2:
        search *= 2
    import math
    sub = struct.pack(">HHHH", seg_x2, search, int(math.log2(search // 2)), seg_x2 - search)
    sub += b"".join(struct.pack(">H", s[1]) for s in segments) + b"\0\0"
    sub += b"".join(struct.pack(">H", s[0]) for s in segments)
    sub += b"".join(struct.pack(">H", s[2]) for s in segments)
    sub += b"\0\0" * len(segments)
    sub = struct.pack(">HHH", 4, 6 + len(sub), 0) + sub
    cmap = struct.pack(">HHHHI", 0, 1, 3, 1, 12) + sub
    # name: family (1), subfamily (2), full name (4), in Windows Unicode
    names = [(1, family), (2, "Regular"), (4, family + " Regular")]
    strings = b""
    records = b""
    for name_id, text in names:
        encoded = text.encode("utf-16-be")
        records += struct.pack(">HHHHHH", 3, 1, 0x0409, name_id, len(encoded), len(strings))
        strings += encoded
    name = struct.pack(">HHH", 0, len(names), 6 + len(records)) + records + strings
    post = struct.pack(">IIhhIIIII", 0x00030000, 0, -100, 50, 0, 0, 0, 0, 0)
    tables = {b"cmap": cmap, b"glyf": glyf, b"head": head, b"hhea": hhea, b"hmtx": hmtx, b"loca": loca_table,
              b"maxp": maxp, b"name": name, b"post": post}
    tags = sorted(tables)
    count = len(tags)
    search = 1
    while search * 2 <= count:
        search *= 2
    out = struct.pack(">IHHHH", 0x00010000, count, search * 16, int(math.log2(search)), count * 16 - search * 16)
    offset = 12 + 16 * count
    directory = b""
    body = b""
    for tag in tags:
        data = tables[tag]
        directory += struct.pack(">4sIII", tag, table_checksum(data), offset + len(body), len(data))
        body += data + b"\0" * (-len(data) % 4)
    return out + directory + body


def align(b):
    return b + b"\0" * (-len(b) % 4)


def string(s):
    raw = s.encode("utf-8")
    return align(struct.pack("<I", len(raw)) + raw)


def font_record(name, data, names, size=16, padding=1, rendering=0, kerning=()):
    out = string(name)
    out += struct.pack("<f", 1.0)                   # m_LineSpacing
    out += struct.pack("<iq", 0, 0)                 # m_DefaultMaterial
    out += struct.pack("<f", float(size))           # m_FontSize
    out = align(out + struct.pack("<iq", 0, 0))     # m_Texture
    out += struct.pack("<ifiii", 0, 1.0, 0, padding, -2)  # offset, tracking, spacing, padding, dynamic
    out = align(out + struct.pack("<I", 0))         # m_CharacterRects
    out += struct.pack("<I", len(kerning)) + b"".join(struct.pack("<HHf", *k) for k in kerning)
    out = align(out + struct.pack("<f", 0.1))       # m_PixelScale
    out = align(out + struct.pack("<I", len(data)) + data)
    out += struct.pack("<ffI", 0.0, 0.0, 0)         # ascent, descent, default style
    out += struct.pack("<I", len(names)) + b"".join(string(n) for n in names)
    out = align(out + struct.pack("<I", 0))         # m_FallbackFonts
    out += struct.pack("<i", rendering) + b"\0"     # rendering mode, legacy bounds
    return out


def main():
    ttf = make_font("Seed Sans")
    full = b"\0" + font_record("Seed Sans", ttf, ["Seed Sans", "Missing Family Bold"], kerning=[(65, 86, -1.5)])
    seeds = {
        "font-full": full,
        "font-mono": b"\0" + font_record("Mono", ttf, ["Seed Sans"], size=20, padding=0, rendering=2),
        "font-nonames": b"\0" + font_record("NoNames", ttf, [], size=0),
        "font-junkdata": b"\0" + font_record("Junk", ttf[:200] + b"\xff" * 64, ["Junk"]),
        "font-half": full[: len(full) // 2],
        "font-quarter": full[: len(full) // 4],
        "font-header": full[:60],
        "font-tree": b"\x01" + full[1:],
    }
    for name, data in seeds.items():
        with open("corpus/" + name, "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
