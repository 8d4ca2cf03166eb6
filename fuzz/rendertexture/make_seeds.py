#!/usr/bin/env python3
"""Writes the seed corpus of fuzz_rendertexture: RenderTexture records in the binary,
byte-swapped and type-tree forms (a plain 64 x 64 target, a multisampled one with mips, a cube,
a volume, a depth texture), each also with creation on the null device, and records whose
values do not hold together (negative and huge sizes, unknown formats and dimensions)."""
import os
import struct

HERE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")


def pad(b):
    return b + b"\0" * (-len(b) % 4)


def record(name, w, h, aa, depth, color, mip, gen, srgb, dim, volume, big=False):
    e = ">" if big else "<"
    i = lambda v: struct.pack(e + "i", v)
    out = pad(i(len(name)) + name)
    out += i(w) + i(h) + i(aa) + i(depth) + i(color)
    out += bytes([mip, gen, srgb, 0])
    out += i(1) + i(1) + struct.pack(e + "f", 0.0) + i(1) + i(1) + i(1)  # sampler settings
    out += i(dim) + i(volume)
    return out


def main():
    os.makedirs(HERE, exist_ok=True)
    seeds = {
        "plain": record(b"Target", 64, 64, 1, 2, 0, 0, 1, 0, 2, 1),
        "msaa-mips": record(b"Msaa", 128, 64, 4, 1, 2, 1, 1, 1, 2, 1),
        "cube": record(b"Cube", 32, 32, 1, 0, 0, 1, 1, 0, 4, 1),
        "volume": record(b"Volume", 16, 16, 1, 0, 0, 0, 0, 0, 3, 8),
        "depth": record(b"Shadow", 256, 256, 1, 2, 3, 1, 0, 0, 2, 1),
        "bad-negative": record(b"Neg", -5, -70000, -3, 9, -2, 1, 1, 1, 2, -4),
        "bad-huge": record(b"Huge", 0x7FFFFFFF, 0x7FFFFFFF, 64, 2, 0, 1, 1, 0, 5, 0x7FFFFFFF),
        "bad-format": record(b"Format", 64, 64, 1, 2, 77, 0, 0, 0, 9, 1),
        "bad-cube": record(b"OddCube", 48, 20, 1, 2, 0, 0, 0, 0, 4, 1),
    }
    for name, body in seeds.items():
        for selector, suffix in ((0, "binary"), (2, "typetree"), (4, "binary-create"), (6, "typetree-create")):
            with open(os.path.join(HERE, name + "-" + suffix), "wb") as f:
                f.write(bytes([selector]) + body)
    swapped = record(b"Swapped", 64, 32, 2, 2, 0, 1, 1, 0, 2, 1, big=True)
    for selector, suffix in ((1, "swapped"), (5, "swapped-create")):
        with open(os.path.join(HERE, "plain-" + suffix), "wb") as f:
            f.write(bytes([selector]) + swapped)


if __name__ == "__main__":
    main()
