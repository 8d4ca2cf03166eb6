#!/usr/bin/env python3
"""Writes the seed corpus of the asset bundle fuzz target (run by hand when the formats grow).

Each seed is: a mode byte (bit 0: 0 AssetBundle, 1 AssetBundleManifest; bits 1-2: 0 binary,
1 byte-swapped binary, 2 type tree), a version byte (type-tree form: 0, 1, 2 for versions 1 to
3), then the object's data in the layout the class transfers."""
import os
import struct
import sys


def i32(v, be):
    return struct.pack(">i" if be else "<i", v)


def u32(v, be):
    return struct.pack(">I" if be else "<I", v)


def i64(v, be):
    return struct.pack(">q" if be else "<q", v)


def pad(b):
    return b + b"\0" * ((4 - len(b) % 4) % 4)


def string(s, be):
    raw = s.encode()
    return pad(i32(len(raw), be) + raw)


def pptr(instance_id, be):
    return i32(0, be) + i64(instance_id, be)


def asset_info(index, size, asset, be):
    return i32(index, be) + i32(size, be) + pptr(asset, be)


def bundle(be, version=3, preload=(11, 12, 13), container=(("assets/a.png", 0, 2, 11), ("assets/b.txt", 2, 1, 13)),
           deps=("dep",), scene=False, flags=3):
    out = string("bundle", be)
    if version == 1:
        out += i32(len(container), be)
        for path, _, _, asset in container:
            out += string(path, be) + pptr(asset, be)
        return out + pptr(container[0][3], be)
    out += i32(len(preload), be) + b"".join(pptr(p, be) for p in preload)
    out += i32(len(container), be)
    for path, index, size, asset in container:
        out += string(path, be) + asset_info(index, size, asset, be)
    out += asset_info(0, 0, container[0][3], be)
    if version == 3:
        out += u32(1, be)
    out += string("bundle", be)
    out += i32(len(deps), be) + b"".join(string(d, be) for d in deps)
    out += pad(bytes([1 if scene else 0]))
    return out + i32(flags, be)


def manifest(be, names, variants, infos):
    out = string("manifest", be)
    out += i32(len(names), be)
    for index, name in names:
        out += i32(index, be) + string(name, be)
    out += i32(len(variants), be) + b"".join(i32(v, be) for v in variants)
    out += i32(len(infos), be)
    for index, digest, deps in infos:
        out += i32(index, be) + bytes(digest) + i32(len(deps), be) + b"".join(i32(d, be) for d in deps)
    return out


def main(folder):
    os.makedirs(folder, exist_ok=True)
    seeds = {
        "bundle_binary": bytes([0, 2]) + bundle(False),
        "bundle_swapped": bytes([2, 2]) + bundle(True),
        "bundle_tree_v3": bytes([4, 2]) + bundle(False),
        "bundle_tree_v2": bytes([4, 1]) + bundle(False, version=2),
        "bundle_tree_v1": bytes([4, 0]) + bundle(False, version=1),
        "bundle_bad_range": bytes([0, 2]) + bundle(False, container=(("x", -5, 3, 11), ("y", 1, 0x7FFFFFFF, 12))),
        "bundle_scene": bytes([0, 2]) + bundle(False, scene=True, flags=0),
    }
    cycle = [(0, "a"), (1, "b"), (2, "c")]
    infos = [(0, range(16), [1]), (1, [0] * 16, [2]), (2, [255] * 16, [0, 7])]
    seeds["manifest_binary"] = bytes([1, 0]) + manifest(False, cycle, [1, 5], infos)
    seeds["manifest_swapped"] = bytes([3, 0]) + manifest(True, cycle, [2], infos)
    seeds["manifest_tree"] = bytes([5, 0]) + manifest(False, cycle, [], infos)
    seeds["manifest_unsorted"] = bytes([1, 0]) + manifest(False, list(reversed(cycle)), [2, 0],
                                                          list(reversed(infos)))
    for name, data in seeds.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "corpus"))
