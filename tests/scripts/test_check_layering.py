"""scripts/check-layering on fixture trees: each case is a tree of two or three library folders,
their READMEs and a CMake file-API reply, and the lines the check must (or must not) print."""
import json
import os
import subprocess
import sys
import tempfile
import unittest

SCRIPT = os.environ.get("CHECK_LAYERING") or os.path.join(
    os.path.dirname(__file__), "..", "..", "scripts", "check-layering")


def make_tree(root, files, libs):
    """files: path -> text; libs: name -> (folder, [names it depends on, all of its link closure])."""
    for path, text in files.items():
        full = os.path.join(root, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "w") as f:
            f.write(text)
    reply = os.path.join(root, "build", ".cmake", "api", "v1", "reply")
    os.makedirs(reply)
    targets = []
    for name, (folder, deps) in libs.items():
        data = {"id": name + "::@1", "name": name, "type": "STATIC_LIBRARY",
                "paths": {"source": folder},
                "dependencies": [{"id": d + "::@1"} for d in deps]}
        jf = "target-%s.json" % name
        with open(os.path.join(reply, jf), "w") as f:
            json.dump(data, f)
        targets.append({"name": name, "jsonFile": jf})
    with open(os.path.join(reply, "codemodel-v2-0.json"), "w") as f:
        json.dump({"configurations": [{"targets": targets}]}, f)
    # What cmake/LayeringLinks.cmake writes at configure time: the targets' own link lines (none
    # here beyond the closure above).
    with open(os.path.join(root, "build", "layering-links.txt"), "w") as f:
        f.write("".join("%s\t\n" % name for name in libs))


def run(files, libs):
    with tempfile.TemporaryDirectory() as root:
        make_tree(root, files, libs)
        env = dict(os.environ, LAYERING_ROOT=root)
        p = subprocess.run([sys.executable, SCRIPT, os.path.join(root, "build")],
                           env=env, capture_output=True, text=True)
        return p.returncode, p.stdout


CORE = {"engine/core/README.md": "# core\n\nMay depend on: nothing.\n\nThe C++ library only.\n",
        "engine/core/Log.h": "#pragma once\n"}
CORE_LIB = {"quarn_core": ("engine/core", [])}


class CheckLayering(unittest.TestCase):
    def test_cases(self):
        cases = [
            # (name, files, libs, expected exit, lines expected in the output)
            ("a listed folder", {
                "engine/a/README.md": "May depend on: `engine/core`.\n",
                "engine/a/A.cpp": '#include "engine/core/Log.h"\n'},
             {"quarn_a": ("engine/a", ["quarn_core"])}, 0, []),
            ("an unlisted include", {
                "engine/a/README.md": "May depend on: `engine/core`.\n",
                "engine/a/A.cpp": '#include "engine/b/B.h"\n',
                "engine/b/README.md": "May depend on: nothing.\n", "engine/b/B.h": ""},
             {"quarn_a": ("engine/a", []), "quarn_b": ("engine/b", [])}, 1,
             ["engine/a/A.cpp: includes engine/b/B.h, but engine/a/README.md does not list engine/b"]),
            # Prose on the line is not read as permission: the line is refused whole, so a sentence
            # that rules a folder out (or names one header) can never grant the folder.
            ("a clause that rules a folder out", {
                "engine/a/README.md": "May depend on: `engine/core`. Nothing under `engine/b/`.\n",
                "engine/a/A.cpp": '#include "engine/b/B.h"\n',
                "engine/b/README.md": "May depend on: nothing.\n", "engine/b/B.h": ""},
             {"quarn_a": ("engine/a", []), "quarn_b": ("engine/b", [])}, 1,
             ["engine/a/README.md: cannot read", "includes engine/b/B.h"]),
            ("a named header in prose", {
                "engine/a/README.md": "May depend on: the header `engine/b/B.h` only.\n",
                "engine/a/A.cpp": '#include "engine/b/B.h"\n',
                "engine/b/README.md": "May depend on: nothing.\n", "engine/b/B.h": ""},
             {"quarn_a": ("engine/a", []), "quarn_b": ("engine/b", [])}, 1, ["engine/a/README.md: cannot read"]),
            ("the prose moved after the line", {
                "engine/a/README.md": "May depend on: `engine/b`.\n\nOnly the header B.h of it.\n",
                "engine/a/A.cpp": '#include "engine/b/B.h"\n',
                "engine/b/README.md": "May depend on: nothing.\n", "engine/b/B.h": ""},
             {"quarn_a": ("engine/a", []), "quarn_b": ("engine/b", [])}, 0, []),
            ("an unlisted link", {
                "engine/a/README.md": "May depend on: `engine/core`.\n",
                "engine/b/README.md": "May depend on: nothing.\n"},
             {"quarn_a": ("engine/a", ["quarn_b"]), "quarn_b": ("engine/b", [])}, 1,
             ["quarn_a (engine/a) links quarn_b (engine/b)"]),
            ("a link that comes through a listed library", {
                "engine/a/README.md": "May depend on: `engine/b`.\n",
                "engine/b/README.md": "May depend on: `engine/core`.\n"},
             {"quarn_a": ("engine/a", ["quarn_b", "quarn_core"]), "quarn_b": ("engine/b", ["quarn_core"])},
             0, []),
            ("a library folder without the line", {
                "engine/a/README.md": "# a\n\nDoes things.\n"},
             {"quarn_a": ("engine/a", [])}, 1,
             ['engine/a/README.md: no "May depend on" line']),
            ("what the listed folders depend on is not granted by words", {
                "lua/n/README.md": "May depend on: lua/b and what they depend on.\n",
                "lua/n/N.cpp": '#include "engine/core/Log.h"\n',
                "lua/b/README.md": "May depend on: `engine/core`.\n"},
             {"n": ("lua/n", []), "b": ("lua/b", [])}, 1, ["lua/n/README.md: cannot read"]),
            ("a sub-folder follows its own line", {
                "engine/a/README.md": "May depend on: `engine/core`.\n",
                "engine/a/sub/README.md": "May depend on: `engine/b`.\n",
                "engine/a/sub/S.cpp": '#include "engine/core/Log.h"\n',
                "engine/b/README.md": "May depend on: nothing.\n"},
             {"quarn_a": ("engine/a", []), "quarn_b": ("engine/b", [])}, 1,
             ["engine/a/sub/S.cpp: includes engine/core/Log.h, but engine/a/sub/README.md"]),
            ("a library that includes test code", {
                "tools/s/README.md": "May depend on: `engine/core`.\n",
                "tools/s/S.cpp": '#include "tests/support/Clips.h"\n'},
             {"s": ("tools/s", [])}, 1,
             ["tools/s/S.cpp: includes tests/support/Clips.h (test, benchmark or fuzz code)"]),
            # GL taken by name skips the device layer's owner check as a GL symbol does.
            ("a GL lookup by name in the client", {
                "Classes/README.md": "May depend on: nothing.\n",
                "Classes/Quarn/Helper.cpp": 'void* f = (void*)eglGetProcAddress("glDiscardFramebufferEXT");\n'},
             {"client": ("Classes", [])}, 1,
             ["Classes/Quarn/Helper.cpp:1: looks up GL by name (eglGetProcAddress of glDiscardFramebufferEXT)"]),
            ("a GL lookup by name in the engine outside the device layer", {
                "engine/a/README.md": "May depend on: nothing.\n",
                "engine/a/A.cpp": '#include <dlfcn.h>\nstatic const char kName[] = "glFlush";\n'
                                  'void* f = dlsym(RTLD_DEFAULT,\n               kName);\n'},
             {"quarn_a": ("engine/a", [])}, 1, ["engine/a/A.cpp:3: looks up GL by name (dlsym of glFlush)"]),
            ("GL lookups by name in the device layer and pal", {
                "engine/graphics/README.md": "May depend on: nothing.\n",
                "engine/graphics/device/opengles/Api.cpp": 'void* f = eglGetProcAddress("glDiscardFramebufferEXT");\n',
                "platform/pal/README.md": "May depend on: nothing.\n",
                "platform/pal/Context.cpp": 'void* f = dlsym(h, "glFlush");\n'
                                            'void* g = eglGetProcAddress("eglGetPlatformDisplayEXT");\n'},
             {"quarn_graphics": ("engine/graphics", []), "pal": ("platform/pal", [])}, 0, []),
        ]
        for name, files, libs, code, lines in cases:
            with self.subTest(name):
                all_files = dict(CORE, **files)
                all_libs = dict(CORE_LIB, **libs)
                got_code, out = run(all_files, all_libs)
                self.assertEqual(got_code, code, out)
                for line in lines:
                    self.assertIn(line, out)


if __name__ == "__main__":
    unittest.main()
