"""Checks of thresholdsim-plot: capacity limits against their known values, the uncoded curve,
the coding gain, reading JSON and CSV results files alike, and the text table."""

import io
import os
import sys
import unittest
from contextlib import redirect_stdout
from importlib.machinery import SourceFileLoader
from importlib.util import module_from_spec, spec_from_loader

HERE = os.path.dirname(os.path.abspath(__file__))
TOOL = os.path.join(HERE, "..", "..", "tools", "thresholdsim-plot")
FIXTURES = os.path.join(HERE, "fixtures")


def load_tool():
    loader = SourceFileLoader("thresholdsim_plot", TOOL)
    module = module_from_spec(spec_from_loader("thresholdsim_plot", loader))
    loader.exec_module(module)
    return module


plot = load_tool()


class CapacityLimits(unittest.TestCase):
    def test_hard_decision_limits(self):
        for rate, limit in ((1 / 2, 1.773), (2 / 3, 2.514), (3 / 4, 3.007)):
            with self.subTest(rate=rate):
                self.assertAlmostEqual(plot.hard_limit_db(rate), limit, delta=0.005)

    def test_soft_decision_limit(self):
        self.assertAlmostEqual(plot.soft_limit_db(1 / 2), 0.187, delta=0.005)
        # Soft decisions always need less than hard ones, by about 2 dB at low rates.
        for rate in (1 / 3, 1 / 2, 2 / 3, 3 / 4, 7 / 8):
            with self.subTest(rate=rate):
                gap = plot.hard_limit_db(rate) - plot.soft_limit_db(rate)
                self.assertGreater(gap, 1.0)
                self.assertLess(gap, 2.2)

    def test_capacities_at_the_limits(self):
        self.assertAlmostEqual(plot.bsc_capacity(plot.hard_limit_db(0.5), 0.5), 0.5, places=9)
        self.assertAlmostEqual(plot.biawgn_capacity(plot.soft_limit_db(0.5), 0.5), 0.5, places=9)


class UncodedCurveAndGain(unittest.TestCase):
    def test_uncoded_bpsk(self):
        self.assertAlmostEqual(plot.uncoded_bpsk_ber(0.0), 0.0786496, places=6)
        self.assertAlmostEqual(plot.uncoded_eb_n0_for(1e-5), 9.5879, delta=0.001)

    def test_crossing_is_interpolated_in_log_ber(self):
        points = [{"eb_n0_db": 3.0, "decoder_ber": 1e-3}, {"eb_n0_db": 4.0, "decoder_ber": 1e-7},
                  {"eb_n0_db": 5.0, "decoder_ber": 0.0}]
        self.assertAlmostEqual(plot.eb_n0_at(points, 1e-5), 3.5)
        self.assertIsNone(plot.eb_n0_at(points[:1], 1e-5))
        # A clean point after the crossing: its Eb/N0 is the (safe) answer.
        self.assertEqual(plot.eb_n0_at([points[0], points[2]], 1e-5), 5.0)


class ResultsFiles(unittest.TestCase):
    def test_json_and_csv_read_alike(self):
        from_json = plot.read_results(os.path.join(FIXTURES, "sweep_r12_hard.json"))
        from_csv = plot.read_results(os.path.join(FIXTURES, "sweep_r12_hard.csv"))
        # Two runs of one seed: all but the times and the file name agree.
        for data in (from_json, from_csv):
            del data["run"]["start_time"]
            del data["run"]["settings"]["results"]
            for point in data["points"]:
                del point["elapsed_s"]
        self.assertEqual(from_json["run"], from_csv["run"])
        self.assertEqual(from_json["points"], from_csv["points"])
        self.assertGreaterEqual(len(from_json["points"]), 3)

    def test_table_and_labels(self):
        runs = [plot.read_results(os.path.join(FIXTURES, name))
                for name in ("sweep_r12_hard.json", "sweep_r12_soft.json")]
        labels = plot.run_labels(runs)
        self.assertTrue(labels[0].startswith("R=1/2 d="), labels[0])
        self.assertIn("MQ=2", labels[0])
        self.assertIn("MQ=16", labels[1])
        out = io.StringIO()
        with redirect_stdout(out):
            self.assertEqual(plot.main([os.path.join(FIXTURES, "sweep_r12_hard.json"),
                                        os.path.join(FIXTURES, "sweep_r12_soft.json"),
                                        "--table", "--gain-at", "1e-3"]), 0)
        text = out.getvalue()
        self.assertIn("Eb/N0 dB", text)
        self.assertIn("gain@1e-03", text)
        self.assertEqual(text.count("\n"), len({p["eb_n0_db"] for r in runs for p in r["points"]}) + 4)

    def test_a_file_of_another_kind_is_refused(self):
        path = os.path.join(FIXTURES, "not_results.json")
        with self.assertRaises(ValueError):
            plot.read_results(path)


if __name__ == "__main__":
    unittest.main()
