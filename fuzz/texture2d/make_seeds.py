#!/usr/bin/env python3
"""Writes the seed corpus of fuzz_texture2d: Texture2D records shaped like the sample textures
(RGBA32 with mips, RGB24, ETC2 RGBA8, one whose pixels lie in a stream file) in the binary,
byte-swapped and type-tree forms, and records whose sizes do not hold together."""
import os
import struct

HERE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")


def pad(b):
    return b + b"\0" * (-len(b) % 4)


def record(name, w, h, image_size, fmt, mips, readable, count, pixels, stream=(0, 0, b""), big=False):
    e = ">" if big else "<"
    i = lambda v: struct.pack(e + "i", v)
    out = pad(i(len(name)) + name)
    out += i(w) + i(h) + i(image_size) + i(fmt) + i(mips)
    out += bytes([1 if readable else 0, 0, 0, 0])
    out += i(count) + i(2)
    out += i(0) + i(1) + struct.pack(e + "f", 0.0) + i(1) + i(0) + i(3)  # settings
    out += i(0) + i(1)  # usage mode, colour space
    out += pad(i(len(pixels)) + pixels)
    offset, size, path = stream
    out += struct.pack(e + "I", offset) + struct.pack(e + "I", size) + pad(i(len(path)) + path)
    return out


def main():
    os.makedirs(HERE, exist_ok=True)
    seeds = {}
    rgba = bytes(range(84))
    seeds["rgba32-mips-binary"] = b"\0" + record(b"SampleRGBA32", 4, 4, 84, 4, 3, True, 1, rgba)
    seeds["rgba32-mips-typetree"] = b"\2" + record(b"SampleRGBA32", 4, 4, 84, 4, 3, True, 1, rgba)
    seeds["rgb24-binary"] = b"\0" + record(b"SampleRGB24", 4, 4, 48, 3, 1, True, 1, bytes(range(48)))
    etc = bytes([200, 0, 0, 0, 0, 0, 0, 0, 0x50, 0x28, 0x50, 0x02, 0, 0, 0, 0] * 4)
    seeds["etc2-binary"] = b"\0" + record(b"SampleETC2", 8, 8, 64, 47, 1, True, 1, etc)
    seeds["streamed-binary"] = b"\4" + record(b"SampleStreamed", 4, 4, 64, 4, 1, False, 1, b"",
                                               (64, 64, b"sampletextures.assets.resS"))
    seeds["rgb565-swapped"] = b"\1" + record(b"Swapped", 4, 2, 16, 7, 1, True, 1, bytes(range(16)), big=True)
    seeds["bad-byte-count"] = b"\0" + record(b"Bad", 4, 4, 64, 4, 1, True, 1, bytes(80))
    seeds["bad-overflow"] = b"\0" + record(b"Big", 16384, 16384, 0x40000000, 4, 1, True, 8, b"")
    seeds["bad-chain"] = b"\0" + record(b"Chain", 4, 4, 8, 4, 3, True, 1, bytes(8))
    for name, data in seeds.items():
        with open(os.path.join(HERE, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
