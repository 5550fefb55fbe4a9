#!/usr/bin/env python3
"""Checks of the fuzz driver's mutations (run by ctest, no engine needed)."""
import os
import random
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import fuzz_engine  # noqa: E402


class MutateBytes(unittest.TestCase):
    def test_survives_a_truncation_that_empties_the_data(self):
        # Short inputs are cut to nothing often; the next mutation of the same
        # round must not pick a position in no data.
        for seed in range(2000):
            rng = random.Random(seed)
            for data in (b"", b"x", b"ab", b"MThd"):
                out = fuzz_engine.mutate_bytes(data, rng)
                self.assertIsInstance(out, bytes)

    def test_a_seed_that_truncated_to_nothing(self):
        # Seed 5 on one byte: a truncation at 0 followed by another mutation.
        rng = random.Random(5)
        fuzz_engine.mutate_bytes(b"x", rng)


if __name__ == "__main__":
    unittest.main()
