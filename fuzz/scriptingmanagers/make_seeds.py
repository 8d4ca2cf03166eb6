#!/usr/bin/env python3
# Writes the seed corpus of the scripting-managers fuzz target (run by hand when formats grow).
import os, struct

here = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")
os.makedirs(here, exist_ok=True)

def s(text, big=False):
    data = text.encode() if isinstance(text, str) else text
    out = struct.pack(">i" if big else "<i", len(data)) + data
    return out + b"\0" * ((4 - len(out) % 4) % 4)

def i32(v, big=False):
    return struct.pack(">i" if big else "<i", v)

def pptr(file_id, path_id):
    return struct.pack("<iq", file_id, path_id)

def script(name, order, cls, ns, asm, big=False):
    return s(name, big) + i32(order, big) + bytes(range(16)) + s(cls, big) + s(ns, big) + s(asm, big) + b"\1"

seeds = {
    # selector: kind | form << 2
    "textasset-binary": bytes([0]) + s("notes") + s(b"a\0b"),
    "textasset-swapped": bytes([0 | 1 << 2]) + s("notes", True) + s(b"hello", True),
    "textasset-typetree": bytes([0 | 2 << 2]) + s("") + s(b"\0\0\0\0\0"),
    "script-binary": bytes([1]) + script("Mover", 0, "Mover", "Tests", "VelmoraGame.dll"),
    "script-swapped": bytes([1 | 1 << 2]) + script("Mover", 7, "Outer/Inner", "", "QuarnEngine.dll", True),
    "script-typetree": bytes([1 | 2 << 2]) + script("", -3, "Object", "QuarnEngine", "QuarnEngine.dll"),
    "script-version1-engine": bytes([3]) + script("Old", 0, "Camera", "", "") + s("Quarn Engine Special"),
    "script-version1-other": bytes([3]) + script("Old", 2, "Thing", "", "") + s("Game"),
    "manager-binary": bytes([2]) + i32(2) + pptr(0, 11) + pptr(0, 12)
        + i32(3) + s("QuarnEngine.dll") + s("") + s("../../etc/passwd") + i32(2) + i32(4) + i32(5),
    "manager-typetree": bytes([2 | 2 << 2]) + i32(0) + i32(1) + s("mscorlib.dll") + i32(0),
    "manager-truncated": bytes([2]) + i32(1000000) + pptr(0, 1),
}
for name, data in seeds.items():
    with open(os.path.join(here, name), "wb") as f:
        f.write(data)
