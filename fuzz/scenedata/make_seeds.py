#!/usr/bin/env python3
# Writes the seed corpus of the scene-data fuzz target (run by hand when formats grow).
import os, struct

here = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")
os.makedirs(here, exist_ok=True)

def s(text, big=False):
    data = text.encode() if isinstance(text, str) else text
    out = struct.pack(">i" if big else "<i", len(data)) + data
    return out + b"\0" * ((4 - len(out) % 4) % 4)

def i32(v, big=False):
    return struct.pack(">i" if big else "<i", v)

def pptr(file_id, path_id, big=False):
    return struct.pack(">iq" if big else "<iq", file_id, path_id)

def strings(items, big=False):
    return i32(len(items), big) + b"".join(s(x, big) for x in items)

def ints(items, big=False):
    return i32(len(items), big) + b"".join(i32(x, big) for x in items)

def class_info(asm, ns, name, count, first, quarn, big=False):
    return i32(asm, big) + i32(ns, big) + s(name, big) + i32(count, big) + i32(first, big) + bytes([quarn]) + b"\0\0\0"

def method_info(cls, name, order, big=False):
    return i32(cls, big) + s(name, big) + i32(order, big)

def manager(big=False, before=(0, 1), after=(1,)):
    return (strings(["QuarnEngine.dll", "VelmoraGame.dll"], big) + strings(["", "Game"], big)
            + i32(2, big) + class_info(0, 0, "NoSuchEngineClass", 1, 0, 1, big) + class_info(1, 1, "Boot", 1, 1, 0, big)
            + i32(3, big) + method_info(0, "Init", 0, big) + method_info(1, "Start", 1, big)
            + method_info(7, "Bad", 2, big)
            + ints(list(before), big) + ints(list(after), big) + ints([2, -5, 1000], big) + ints([], big))

def preload(big=False):
    return s("preload", big) + i32(3, big) + pptr(0, 2, big) + pptr(1, 7, big) + pptr(0, 0, big) \
        + strings(["scenes/level", "shared"], big)

seeds = {
    # selector: class | form << 1
    "preload-binary": bytes([0]) + preload(),
    "preload-swapped": bytes([0 | 1 << 1]) + preload(True),
    "preload-typetree": bytes([0 | 2 << 1]) + preload(),
    "preload-truncated": bytes([0]) + s("p") + i32(100000) + pptr(0, 1),
    "manager-binary": bytes([1]) + manager(),
    "manager-swapped": bytes([1 | 1 << 1]) + manager(True),
    "manager-typetree": bytes([1 | 2 << 1]) + manager(),
    "manager-bad-indices": bytes([1]) + strings([]) + strings([]) + i32(1) + class_info(5, -1, "X", 1, 9, 0)
        + i32(1) + method_info(3, "M", 0) + ints([0, 1, -1]) + ints([7]) + ints([0]) + ints([2147483647]),
}
for name, data in seeds.items():
    with open(os.path.join(here, name), "wb") as f:
        f.write(data)
