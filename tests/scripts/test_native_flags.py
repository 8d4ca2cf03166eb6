"""Configure refuses -march/-mcpu other than x86-64 and -mtune=native wherever a flag reaches a compile: a small
project that includes cmake/Quarn.cmake, configured for real with each way of setting one."""
import os
import shutil
import subprocess
import tempfile
import unittest

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
CMAKE = shutil.which("cmake")


def configure(sub_lines, top_lines="", args=(), env=None):
    """Exit code and output of configuring a project whose sub-folder holds a library, Lib.cpp
    (env: variables set for the configure, CXX among them)."""
    with tempfile.TemporaryDirectory() as tmp:
        src = os.path.join(tmp, "src")
        os.makedirs(os.path.join(src, "sub"))
        with open(os.path.join(src, "CMakeLists.txt"), "w") as f:
            f.write("cmake_minimum_required(VERSION 3.25)\nproject(fixture CXX)\n"
                    "include(%s/cmake/Quarn.cmake)\n%s\nadd_subdirectory(sub)\nquarn_refuse_native_flags()\n"
                    % (ROOT, top_lines))
        with open(os.path.join(src, "sub", "CMakeLists.txt"), "w") as f:
            f.write("%s\nadd_library(lib STATIC Lib.cpp)\n%s\n" % tuple(sub_lines))
        with open(os.path.join(src, "sub", "Lib.cpp"), "w") as f:
            f.write("int lib() { return 1; }\n")
        p = subprocess.run([CMAKE, "-S", src, "-B", os.path.join(tmp, "build")] + list(args),
                           capture_output=True, text=True, env=dict(os.environ, **(env or {})))
        return p.returncode, p.stdout + p.stderr


@unittest.skipIf(CMAKE is None, "cmake")
class NativeFlags(unittest.TestCase):
    def test_refused_wherever_set(self):
        # (what, lines before the library, lines after it, top lines, arguments, the place named)
        cases = [
            ("the cache's flags of one configuration", "", "", "", ["-DCMAKE_CXX_FLAGS_MINSIZEREL=-mtune=native"],
             "CMAKE_CXX_FLAGS_MINSIZEREL"),
            ("the top folder's compile options", "", "", "add_compile_options(-march=native)", [],
             "the compile options of ./"),
            ("a target's compile options", "", "target_compile_options(lib PRIVATE -mcpu=native)", "", [],
             "the compile options of target lib"),
            ("a folder's own C++ flags", 'set(CMAKE_CXX_FLAGS "${CMAKE_CXX_FLAGS} -march=native")', "", "", [],
             "CMAKE_CXX_FLAGS of ./sub"),
            ("a folder's own flags of one configuration",
             'string(APPEND CMAKE_CXX_FLAGS_RELWITHDEBINFO " -march=native")', "", "", [],
             "CMAKE_CXX_FLAGS_RELWITHDEBINFO of ./sub"),
            ("a target's COMPILE_FLAGS", "",
             'set_property(TARGET lib APPEND_STRING PROPERTY COMPILE_FLAGS " -march=native")', "", [],
             "the COMPILE_FLAGS of target lib"),
            ("a source's compile options", "", "set_property(SOURCE Lib.cpp APPEND PROPERTY COMPILE_OPTIONS -march=native)",
             "", [], "the compile options of ./sub/Lib.cpp in target lib"),
            ("a source's COMPILE_FLAGS", "", 'set_source_files_properties(Lib.cpp PROPERTIES COMPILE_FLAGS "-O2 -mtune=native")',
             "", [], "the compile options of ./sub/Lib.cpp in target lib"),
            # Not only native: any processor above the baseline.
            ("a level above the baseline in the top folder's options", "", "", "add_compile_options(-march=x86-64-v3)", [],
             "the compile options of ./"),
            ("a named processor in a target's options", "", "target_compile_options(lib PRIVATE -O2 -march=haswell)", "", [],
             "the compile options of target lib"),
            ("a level in the cache's flags", "", "", "", ["-DCMAKE_CXX_FLAGS=-mcx16 -march=x86-64-v2"], "CMAKE_CXX_FLAGS"),
            # An extension beyond the baseline, wherever it is set, and a flag given with the compiler.
            ("an extension in a target's options", "", "target_compile_options(lib PRIVATE -O2 -mavx2)", "", [],
             "the compile options of target lib"),
            ("an extension in the cache's flags", "", "", "", ["-DCMAKE_CXX_FLAGS=-mcx16 -msse4.2"], "CMAKE_CXX_FLAGS"),
            ("an extension in a generator expression", "", "", "add_compile_options($<$<CXX_COMPILER_ID:GNU>:-mfma>)", [],
             "the compile options of ./"),
            ("a processor given with the compiler", "", "", "", [], "CMAKE_CXX_COMPILER_ARG1",
             {"CXX": "c++ -march=native"}),
        ]
        for what, before, after, top, args, place, *env in cases:
            with self.subTest(what):
                code, out = configure((before, after), top, args, *env)
                self.assertNotEqual(code, 0, out[-1500:])
                self.assertIn(place, out[-1500:])
                self.assertIn("CMPXCHG16B", out)

    def test_other_flags_pass(self):
        code, out = configure(('set(CMAKE_CXX_FLAGS "${CMAKE_CXX_FLAGS} -mcx16 -march=x86-64")',
                               "target_compile_options(lib PRIVATE -mtune=generic -mtune=haswell -mno-avx)\n"
                               'set_property(SOURCE Lib.cpp APPEND PROPERTY COMPILE_OPTIONS -O2)'),
                              "add_compile_options(-mcx16)")
        self.assertEqual(code, 0, out[-1500:])


if __name__ == "__main__":
    unittest.main()
