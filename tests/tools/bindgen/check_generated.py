#!/usr/bin/env python3
"""Regenerates the committed wrapper sources into a temporary folder and fails on any
difference (a changed list without its regenerated output, or an edited generated file)."""
import filecmp
import os
import subprocess
import sys
import tempfile

# (lists, committed output, binder name, include prefix)
SETS = [
    ("lua/bind/api", "lua/bind/generated", "LuaBinder", "lua/bind/generated"),
    ("lua/bind/api/native", "lua/bind/native/generated", "LuaNativeBinder", "lua/bind/native/generated"),
    ("tests/lua/bind/api", "tests/lua/bind/generated", "LuaTestBinder", "tests/lua/bind/generated"),
    ("lua/bind/api/gameworld", "game/world/generated", "LuaGameWorldBinder", "game/world/generated"),
    ("lua/bind/api/scene", "framework/scene/generated", "LuaSceneBinder", "framework/scene/generated"),
]


def main(root):
    generator = os.path.join(root, "tools", "bindgen", "bindgen.py")
    failed = False
    for api, committed, binder, prefix in SETS:
        with tempfile.TemporaryDirectory() as tmp:
            run = subprocess.run([sys.executable, generator, "--api", api, "--out", tmp, "--binder", binder,
                                  "--include-prefix", prefix], cwd=root, capture_output=True, text=True)
            if run.returncode != 0:
                print("%s: the generator failed:\n%s" % (api, run.stderr))
                failed = True
                continue
            fresh = sorted(os.listdir(tmp))
            kept = sorted(os.listdir(os.path.join(root, committed)))
            if fresh != kept:
                print("%s: files differ: generated %s, committed %s" % (committed, fresh, kept))
                failed = True
            for name in sorted(set(fresh) & set(kept)):
                if not filecmp.cmp(os.path.join(tmp, name), os.path.join(root, committed, name), shallow=False):
                    print("%s/%s differs from a fresh run: regenerate with tools/bindgen/bindgen.py" % (committed, name))
                    failed = True
    if failed:
        print("regenerate: python3 tools/bindgen/bindgen.py --api <lists> --out <folder> (see tools/bindgen/README.md)")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1] if len(sys.argv) > 1 else os.getcwd()))
