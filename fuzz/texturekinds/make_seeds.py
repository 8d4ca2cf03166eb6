#!/usr/bin/env python3
"""Writes the seed corpus of fuzz_texturekinds: a cube map, a 2D array, a volume and a cube-map
array record in the binary, byte-swapped and type-tree forms, a streamed array without pixels,
and records whose sizes do not hold together."""
import os
import struct

HERE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")
CUBEMAP, ARRAY, VOLUME, CUBEARRAY = 0, 8, 16, 24


def pad(b):
    return b + b"\0" * (-len(b) % 4)


def packer(big):
    e = ">" if big else "<"
    return (lambda v: struct.pack(e + "i", v)), (lambda v: struct.pack(e + "I", v)), e


def array_record(name, w, h, d, fmt, mips, data_size, pixels, readable=True, stream=(0, 0, b""), big=False):
    i, u, e = packer(big)
    out = pad(i(len(name)) + name) + i(w) + i(h) + i(d) + i(fmt) + i(mips) + u(data_size)
    out += i(0) + i(1) + struct.pack(e + "f", 0.0) + i(1) + i(1) + i(1)
    out += i(1) + bytes([1 if readable else 0, 0, 0, 0])
    out += pad(i(len(pixels)) + pixels)
    off, size, path = stream
    return out + u(off) + u(size) + pad(i(len(path)) + path)


def volume_record(name, w, h, d, fmt, mips, pixels, readable=True, big=False):
    i, u, e = packer(big)
    out = pad(i(len(name)) + name) + i(w) + i(h) + i(d) + i(fmt) + i(mips) + u(len(pixels))
    out += i(0) + i(1) + struct.pack(e + "f", 0.0) + i(1) + i(1) + i(1)
    out += bytes([1 if readable else 0, 0, 0, 0])
    out += pad(i(len(pixels)) + pixels)
    return out + u(0) + u(0) + i(0)


def cubearray_record(name, edge, count, fmt, mips, data_size, pixels, big=False):
    i, u, e = packer(big)
    out = pad(i(len(name)) + name) + i(edge) + i(count) + i(fmt) + i(mips) + u(data_size)
    out += i(0) + i(1) + struct.pack(e + "f", 0.0) + i(1) + i(1) + i(1)
    out += i(1) + bytes([1, 0, 0, 0])
    out += pad(i(len(pixels)) + pixels)
    return out + u(0) + u(0) + i(0)


def cubemap_record(name, edge, mips, pixels, sources=()):
    i, u, e = packer(False)
    image_size = len(pixels) // 6
    out = pad(i(len(name)) + name)
    out += i(edge) + i(edge) + i(image_size) + i(4) + i(mips)
    out += bytes([1, 0, 0, 0]) + i(6) + i(4)
    out += i(0) + i(1) + struct.pack(e + "f", 0.0) + i(1) + i(1) + i(1)
    out += i(0) + i(1)
    out += pad(i(len(pixels)) + pixels)
    out += u(0) + u(0) + i(0)
    out += i(len(sources))
    for file_id, path_id in sources:
        out += i(file_id) + struct.pack("<q", path_id)
    return out


def main():
    os.makedirs(HERE, exist_ok=True)
    seeds = {}
    seeds["cubemap-binary"] = bytes([CUBEMAP]) + cubemap_record(b"Sky", 2, 1, bytes(range(96)), [(0, 5)])
    seeds["cubemap-mips-typetree"] = bytes([CUBEMAP | 2]) + cubemap_record(b"SkyMips", 2, 2, bytes(range(120)))
    seeds["array-binary"] = bytes([ARRAY]) + array_record(b"Array", 2, 2, 3, 4, 1, 48, bytes(range(48)))
    seeds["array-mips-swapped"] = bytes([ARRAY | 1]) + array_record(b"Mips", 2, 2, 2, 4, 2, 40, bytes(range(40)), big=True)
    seeds["array-typetree"] = bytes([ARRAY | 2]) + array_record(b"Tree", 2, 2, 1, 4, 1, 16, bytes(range(16)))
    seeds["array-streamed"] = bytes([ARRAY | 4]) + array_record(b"Streamed", 16, 16, 4, 4, 1, 0, b"", False,
                                                                 (0, 4096, b"samplesky.assets.resS"))
    seeds["array-bad-slices"] = bytes([ARRAY]) + array_record(b"Bad", 4, 4, 2, 4, 1, 0x7FFFFFF0, bytes(32))
    seeds["volume-binary"] = bytes([VOLUME]) + volume_record(b"Volume", 2, 2, 2, 1, 1, bytes(range(8)))
    seeds["volume-mips-typetree"] = bytes([VOLUME | 2]) + volume_record(b"Mips", 4, 4, 4, 4, 3, bytes(292))
    seeds["volume-bad-sides"] = bytes([VOLUME]) + volume_record(b"Huge", 4096, 2048, 2048, 6, 13, bytes(16))
    seeds["cubearray-binary"] = bytes([CUBEARRAY]) + cubearray_record(b"Cubes", 1, 2, 4, 1, 48, bytes(range(48)))
    seeds["cubearray-bad-faces"] = bytes([CUBEARRAY]) + cubearray_record(b"Bad", 8, 1, 4, 1, 6 * 256, bytes(24))
    for name, data in seeds.items():
        with open(os.path.join(HERE, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
