"""scripts/bench-pairs on fixture programs: each is a small script in a build tree's bench folder
that prints the benchmark JSON of the pass it is in (a counter file beside it), so the table's
statuses, growth and summary are read as the real programs' output is, without a benchmark built."""
import json
import os
import subprocess
import sys
import tempfile
import unittest

SCRIPT = os.environ.get("BENCH_PAIRS") or os.path.join(
    os.path.dirname(__file__), "..", "..", "scripts", "bench-pairs")

# A program printing pass n's benchmarks: CASES[n] is a list of benchmark objects.
PROGRAM = """#!{python}
import json, os
cases = json.loads({cases!r})
state = os.path.join(os.getcwd(), {name!r} + ".pass")
n = int(open(state).read()) if os.path.exists(state) else 0
open(state, "w").write(str(n + 1))
print(json.dumps({{"context": {{}}, "benchmarks": cases[n % len(cases)]}}))
raise SystemExit({status})
"""


def bench(name, **counters):
    return dict({"name": name, "run_type": "iteration"}, **counters)


def pair(name, values, target=None, least=None, size=None):
    """One benchmark's three passes: a ratio with its target (at most) or least target."""
    out = []
    for v in values:
        b = bench(name, ratio=v, engine_us=10.0 * v, baseline_us=10.0)
        if target is not None:
            b["ratio_target"] = target
        if least is not None:
            b["ratio_target_min"] = least
        if size is not None:
            b["work_size"] = size
        out.append(b)
    return out


def run(programs, passes=3, readme=""):
    """programs: name -> (list over passes of benchmark lists, exit status); readme: the text of the
    README whose growth tables give reasons. Returns (status, stdout, rows written by --json)."""
    with tempfile.TemporaryDirectory() as root:
        folder = os.path.join(root, "bench")
        os.makedirs(folder)
        for name, (cases, status) in programs.items():
            path = os.path.join(folder, name)
            with open(path, "w") as f:
                f.write(PROGRAM.format(python=sys.executable, cases=json.dumps(cases), name=name,
                                       status=status))
            os.chmod(path, 0o755)
        table = os.path.join(root, "rows.json")
        notes = os.path.join(root, "README.md")
        with open(notes, "w") as f:
            f.write(readme)
        cpu = str(sorted(os.sched_getaffinity(0))[-1])
        p = subprocess.run([sys.executable, SCRIPT, "--build", root, "--passes", str(passes), "--cpus", cpu,
                            "--json", table, "--readme", notes], capture_output=True, text=True, timeout=120)
        rows = []
        if os.path.exists(table):
            with open(table) as f:
                rows = json.load(f)
        return p.returncode, p.stdout, rows


def by_pass(*cases):
    """cases: lists of three benchmarks each (one a pass) -> three lists of benchmarks (one a pass)."""
    return [[c[n] for c in cases] for n in range(3)]


class BenchPairs(unittest.TestCase):
    maxDiff = None

    def test_statuses_and_summary(self):
        cases = by_pass(
            pair("BM_Met", [1.10, 1.20, 1.15], target=1.5),
            pair("BM_MetOnTheTarget", [1.40, 1.50, 1.45], target=1.5),
            pair("BM_NotMet", [1.80, 1.90, 1.70], target=1.5),
            pair("BM_EdgeMedianMet", [1.45, 1.48, 1.55], target=1.5),
            pair("BM_EdgeMedianNotMet", [1.45, 1.52, 1.55], target=1.5),
            pair("BM_AtLeastMet", [25.0, 30.0, 20.0], least=20.0),
            pair("BM_AtLeastNotMet", [14.0, 15.0, 13.0], least=20.0),
            pair("BM_AtLeastEdgeMedianMet", [19.0, 21.0, 22.0], least=20.0),
            pair("BM_AtLeastEdgeMedianNotMet", [19.0, 19.5, 22.0], least=20.0),
            pair("BM_NoTarget", [1.0, 1.1, 0.9]),
        )
        skipped = bench("BM_NeedsFourProcessors", error_occurred=True, label="skipped",
                        error_message="skipped: needs 4 processors, the process has 1")
        for p in cases:
            p.append(skipped)
        status, out, rows = run({"bench_fixture": (cases, 0)})
        self.assertEqual(status, 0, out)
        statuses = {r["case"]: r["status"] for r in rows if r["counter"] in ("ratio", "")}
        expected = {
            "BM_Met": "met",
            "BM_MetOnTheTarget": "met",
            "BM_NotMet": "not met",
            "BM_EdgeMedianMet": "at the edge (1.45-1.55 across 1.50; median met)",
            "BM_EdgeMedianNotMet": "at the edge (1.45-1.55 across 1.50; median not met)",
            "BM_AtLeastMet": "met",
            "BM_AtLeastNotMet": "not met",
            "BM_AtLeastEdgeMedianMet": "at the edge (19.00-22.00 across 20.00; median met)",
            "BM_AtLeastEdgeMedianNotMet": "at the edge (19.00-22.00 across 20.00; median not met)",
            "BM_NoTarget": "no target",
            "BM_NeedsFourProcessors": "skipped: needs 4 processors, the process has 1",
        }
        self.assertEqual(statuses, expected, out)
        self.assertIn("| bench_fixture | BM_EdgeMedianNotMet | ratio | 1.50 | 1.52 | 1.45-1.55 | "
                      "at the edge (1.45-1.55 across 1.50; median not met) |", out)
        self.assertIn("| bench_fixture | BM_AtLeastEdgeMedianMet | ratio | at least 20.00 | 21.00 | 19.00-22.00 | ", out)
        self.assertIn("\n3 met, 2 not met, 4 at the edge (2 with the median met), 1 without a target, 1 skipped, "
                      "0 failed;", out)

    def test_growth_of_sized_pairs(self):
        # Cases differing only in their size segment are one pair; a speed-up reads the other way.
        cases = by_pass(
            pair("BM_Linear/100/manual_time", [1.00, 1.00, 1.00], target=1.5, size=100),
            pair("BM_Linear/1600/manual_time", [1.10, 1.10, 1.10], target=1.5, size=1600),
            pair("BM_Grows/100", [1.00, 1.00, 1.00], size=100),
            pair("BM_Grows/400", [1.20, 1.20, 1.20], size=400),
            pair("BM_Grows/1600", [1.40, 1.40, 1.40], size=1600),
            pair("BM_SpeedUp/100", [40.0, 40.0, 40.0], least=20.0, size=100),
            pair("BM_SpeedUp/1600", [30.0, 30.0, 30.0], least=20.0, size=1600),
        )
        # The README's growth tables name pairs without the run's segments, with notes in brackets;
        # a row of another table, or of another program, gives no reason.
        readme = ("# bench\n\n| program | pair | sizes | ratios | growth | status |\n|---|---|---|---|---|---|\n"
                  "| bench_sized | BM_Grows/<size> (the small case) | 100, 1600 | 1.00, 1.40 | 1.40 at 16x | "
                  "grows: both sides past the caches |\n"
                  "| bench_other | BM_SpeedUp/<size> | 100, 1600 | 40, 30 | 0.75 at 16x | speed-up falls: elsewhere |\n"
                  "\n| program | case | counter | target | median | spread | status |\n|---|---|---|---|---|---|---|\n"
                  "| bench_sized | BM_SpeedUp/<size> | ratio | | | | a table of another kind |\n")
        status, out, rows = run({"bench_sized": (cases, 0)}, readme=readme)
        self.assertEqual(status, 0, out)
        self.assertIn("| bench_sized | BM_Linear/<size>/manual_time | ratio | 100, 1600 | 1.00, 1.10 | 1.10 at 16x | "
                      "linear |  |", out)
        self.assertIn("| bench_sized | BM_Grows/<size> | ratio | 100, 400, 1600 | 1.00, 1.20, 1.40 | 1.40 at 16x | "
                      "grows | grows: both sides past the caches |", out)
        self.assertIn("| bench_sized | BM_SpeedUp/<size> | ratio | 100, 1600 | 40.00, 30.00 | 0.75 at 16x | "
                      "speed-up falls | none |", out)
        self.assertIn("3 sized pairs, 2 growing past 1.25", out)

    def test_a_failure_fails_the_run(self):
        # A failed check (no "skipped" label) and a program that ends badly are failures: status 1.
        failed = bench("BM_Checked", error_occurred=True, error_message="the sides' outputs differ")
        status, out, rows = run({"bench_checks": ([[failed]], 0), "bench_crashes": ([[]], 3)}, passes=1)
        self.assertEqual(status, 1, out)
        failures = {(r["program"], r["case"]): r["status"] for r in rows if r["status"].startswith("FAILED")}
        self.assertEqual(failures, {("bench_checks", "BM_Checked"): "FAILED: the sides' outputs differ",
                                    ("bench_crashes", "(program)"): "FAILED: ended with status 3"}, out)


if __name__ == "__main__":
    unittest.main()
