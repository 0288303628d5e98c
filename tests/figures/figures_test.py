"""The checker of the README's figure blocks finds each fault it is for, and
the writer fills only what it is allowed to, from a run that measured it."""
import sys
import tempfile
import unittest
from pathlib import Path

sys.dont_write_bytecode = True  # nothing written into the checkout
sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "scripts"))
import figures  # noqa: E402

HEADER = ("Measured in one run of `scripts/figures.sh` on 2027-01-03 10:20 UTC, source 0123abc, "
          "on AMD EPYC (15 cores, load average 2.50 at the start). Release builds.")


def readme(header=HEADER, skip=(), extra=""):
    """A README with every block the writer writes, the run block holding
    `header`, the blocks in `skip` left out and `extra` at the end."""
    parts = ["# title", "", "prose"]
    for name in figures.BLOCKS:
        if name in skip:
            continue
        body = header if name == "run" else f"figures of {name}"
        parts += ["", f"<!-- figures:{name} -->", body, "<!-- /figures -->"]
    return "\n".join(parts) + "\n" + extra


class CheckTest(unittest.TestCase):
    def test_a_complete_readme_passes(self):
        self.assertEqual(figures.check(readme()), [])

    def test_each_fault_is_named(self):
        good = readme()
        cases = [
            ("a block the writer writes is left out", readme(skip=("stages",)),
             "block stages is missing"),
            ("a block no run writes", readme(extra="<!-- figures:old-ratios -->\nx\n<!-- /figures -->\n"),
             "block old-ratios is written by no run"),
            ("a block twice", readme(extra="<!-- figures:fft -->\nx\n<!-- /figures -->\n"),
             "block fft is there 2 times"),
            ("the last block never closed", good[:good.rindex("<!-- /figures -->")],
             f"block {list(figures.BLOCKS)[-1]} is never closed"),
            ("a block opened inside another",
             good.replace("figures of heap\n", "figures of heap\n<!-- figures:api -->\n"),
             "block api opens inside block heap"),
            ("a close marker with no block", good + "<!-- /figures -->\n", "closes no block"),
            ("a marker that is not one", good.replace("<!-- figures:api -->", "<!-- figures: api -->"),
             "not a marker line"),
            ("no header line", readme(header="figures of run"), "block run must hold"),
            ("a header without the load", readme(header=HEADER.replace(", load average 2.50", "")),
             "block run must hold"),
            ("a header without the source", readme(header=HEADER.replace("source 0123abc, ", "")),
             "block run must hold"),
            ("two header lines", readme(header=HEADER + "\n" + HEADER), "block run must hold"),
        ]
        for what, text, expected in cases:
            with self.subTest(what):
                faults = figures.check(text)
                self.assertTrue(any(expected in f for f in faults), f"{what}: {faults}")


class WriteTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.run = Path(self.folder.name) / "run"
        self.run.mkdir()
        self.readme = Path(self.folder.name) / "README.md"
        self.readme.write_text(readme())

    def tearDown(self):
        self.folder.cleanup()

    def meta(self, reports):
        (self.run / "meta.txt").write_text(
            f"root={self.folder.name}\ndate=2027-01-03 10:20 UTC\ncpu=AMD EPYC\ncores=15\n"
            f"load=2.50\nrevision=0123abc\ncompiler=c++ 12\nreports={reports}\nminutes=30\n")

    def test_a_run_without_the_reports_leaves_the_readme(self):
        self.meta("committed")
        before = self.readme.read_text()
        with self.assertRaisesRegex(figures.RunError, "does not write the README"):
            figures.write(self.run, self.readme, self.readme)
        self.assertEqual(self.readme.read_text(), before)

    def test_a_run_that_lacks_figures_writes_nothing(self):
        # The meta data alone: no benchmark, soak or report output.
        self.meta("fresh")
        copy = Path(self.folder.name) / "copy.md"
        with self.assertRaisesRegex(figures.RunError, "(?s)no figures written.*executor: benchmark LibraryFrame/40 did not run"):
            figures.write(self.run, self.readme, copy)
        self.assertFalse(copy.exists())

    def test_fill_replaces_block_bodies_only(self):
        texts = {name: f"new {name}\nsecond line\n" for name in figures.BLOCKS}
        filled = figures.fill(readme(), texts)
        self.assertIn("<!-- figures:fft -->\nnew fft\nsecond line\n<!-- /figures -->", filled)
        self.assertNotIn("figures of fft", filled)
        self.assertTrue(filled.startswith("# title\n\nprose\n"))
        self.assertEqual([b[0] for b in figures.parse_blocks(filled)], list(figures.BLOCKS))


if __name__ == "__main__":
    unittest.main()
