"""scripts/check-fences on fixture trees (one source file each, beside the sanctioned header), and on
the tree itself, which must stay fence-free outside that header."""
import os
import subprocess
import sys
import tempfile
import unittest

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
SCRIPT = os.environ.get("CHECK_FENCES", os.path.join(ROOT, "scripts", "check-fences"))
SANCTIONED = "platform/managed/ThreadingInterlocked.h"
FENCE_LINE = "    __atomic_thread_fence(__ATOMIC_SEQ_CST);\n"


def run(root):
    p = subprocess.run([sys.executable, SCRIPT, root], capture_output=True, text=True)
    return p.returncode, p.stdout + p.stderr


def tree(files):
    """A temporary tree holding `files` ({relative path: text}) and the sanctioned header with its fence."""
    tmp = tempfile.TemporaryDirectory()
    everything = {SANCTIONED: "static void MemoryBarrier() {\n" + FENCE_LINE + "}\n"}
    everything.update(files)
    for rel, text in everything.items():
        path = os.path.join(tmp.name, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as f:
            f.write(text)
    return tmp


class CheckFences(unittest.TestCase):
    def test_fixture_trees(self):
        # (what, path, text, the place reported or None when the tree passes)
        cases = [
            ("the standard fence", "engine/a/A.cpp",
             "void f()\n{\n    std::atomic_thread_fence(std::memory_order_seq_cst);\n}\n", "engine/a/A.cpp:3:"),
            ("the builtin, in a header", "engine/a/A.h", "inline void f() {\n" + FENCE_LINE + "}\n",
             "engine/a/A.h:2:"),
            ("an acquire fence with a space before the parenthesis", "platform/b/B.mm",
             "void f() { std::atomic_thread_fence (std::memory_order_acquire); }\n", "platform/b/B.mm:1:"),
            ("the C library's form, unqualified", "lua/c/C.c",
             "#include <stdatomic.h>\nvoid f(void) { atomic_thread_fence(memory_order_seq_cst); }\n", "lua/c/C.c:2:"),
            ("the legacy full barrier", "tests/d/D.cpp", "void f() { __sync_synchronize(); }\n", "tests/d/D.cpp:1:"),
            ("the SSE fence", "engine/e/E.cpp", "void f() { _mm_mfence(); }\n", "engine/e/E.cpp:1:"),
            ("a fence after a block comment on a later line", "engine/f/F.cpp",
             "/* one\n   two */\nvoid f() { std::atomic_thread_fence(std::memory_order_release); }\n",
             "engine/f/F.cpp:3:"),
            ("the sanctioned header's name elsewhere is no licence", "engine/g/ThreadingInterlocked.h",
             "inline void f() {\n" + FENCE_LINE + "}\n", "engine/g/ThreadingInterlocked.h:2:"),
            # Passing trees.
            ("a fence named in a line comment", "engine/h/H.cpp",
             "// no std::atomic_thread_fence(std::memory_order_seq_cst) here\nint x;\n", None),
            ("a fence named in a block comment", "engine/h/H.cpp",
             "/* __atomic_thread_fence(__ATOMIC_SEQ_CST) was here\n   __sync_synchronize() too */\nint x;\n", None),
            ("a fence named in a string", "engine/h/H.cpp", 'const char* s = "atomic_thread_fence(";\n', None),
            ("a compiler-only barrier", "engine/h/H.cpp",
             "void f() { std::atomic_signal_fence(std::memory_order_seq_cst); }\n", None),
            ("a longer name holding the word", "engine/h/H.cpp", "void my_atomic_thread_fence_count();\n", None),
            ("a text file", "docs/notes.md", "std::atomic_thread_fence(std::memory_order_seq_cst);\n", None),
            ("a build folder", "build-tsan/gen/G.cpp", "void f() {\n" + FENCE_LINE + "}\n", None),
        ]
        for what, rel, text, reported in cases:
            with self.subTest(what):
                with tree({rel: text}) as root:
                    code, out = run(root)
                if reported is None:
                    self.assertEqual((code, out), (0, ""))
                else:
                    self.assertEqual(code, 1, out)
                    self.assertEqual(len(out.splitlines()), 1, out)
                    self.assertTrue(out.startswith(reported), out)

    def test_sanctioned_header_alone_passes(self):
        with tree({}) as root:
            self.assertEqual(run(root), (0, ""))

    def test_this_tree_is_fence_free(self):
        code, out = run(ROOT)
        self.assertEqual((code, out), (0, ""))


if __name__ == "__main__":
    unittest.main()
