#!/usr/bin/env python3
"""Checks of the mp3towav fuzz driver: its mutations, and what it keeps
(run by ctest; stand-in programs take mp3towav's place)."""
import os
import random
import stat
import struct
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import fuzz_mp3towav  # noqa: E402

FRAME = b"\xff\xfb\x90\x64" + bytes(413)


def wav_bytes(frames=10, size_fix=0):
    data = bytes(4 * frames)
    return (b"RIFF" + struct.pack("<I", 36 + len(data) + size_fix) + b"WAVEfmt " +
            struct.pack("<IHHIIHH", 16, 1, 2, 44100, 44100 * 4, 4, 16) + b"data" + struct.pack("<I", len(data)) +
            data)


class Mutate(unittest.TestCase):
    def test_any_input_gives_bytes(self):
        # Short inputs are cut to nothing often; the next mutation of the same
        # round must not pick a position in no data.
        for seed in range(3000):
            rng = random.Random(seed)
            for data in (b"", b"\xff", FRAME, FRAME * 5):
                out = fuzz_mp3towav.mutate(data, rng, [FRAME])
                self.assertIsInstance(out, bytes)

    def test_a_random_seed_gives_the_same_mutations(self):
        first = [fuzz_mp3towav.mutate(FRAME * 20, random.Random(7)) for _ in range(3)]
        again = [fuzz_mp3towav.mutate(FRAME * 20, random.Random(7)) for _ in range(3)]
        self.assertEqual(first, again)


class Verdict(unittest.TestCase):
    def test_table(self):
        cases = [
            # returncode, stderr, status, wav problem, kind
            (0, "", "DONE", "", None),
            (1, "", "ERROR: Not a valid MP3 file.", None, None),
            (0, "Truncating stereo boundary to sideband limit.\n", "DONE", "", None),
            (None, "", None, None, "hang"),
            (-11, "", None, None, "crash"),
            (86, "", "Decoding 5%", None, "crash"),
            (1, "==1==ERROR: AddressSanitizer: heap-buffer-overflow\n", "ERROR: x", None, "sanitizer"),
            (0, "mp3towav.cpp:10:5: runtime error: signed integer overflow\n", "DONE", "", "sanitizer"),
            (1, "", None, None, "no-status"),
            (0, "", "Decoding 40%", "", "bad-status"),
            (1, "", "DONE", None, "bad-status"),
            (0, "", "ERROR: The MP3 file holds no audio.", None, "bad-status"),
            (1, "", "ERROR: ", None, "bad-status"),
            (0, "", "DONE", None, "no-wav"),
            (0, "", "DONE", "a WAV file of 3 bytes", "bad-wav"),
            (1, "", "ERROR: Cannot write the WAV file.", "", "wav-left"),
        ]
        for returncode, stderr, status, wav_problem, kind in cases:
            with self.subTest(returncode=returncode, status=status, stderr=stderr):
                self.assertEqual(fuzz_mp3towav.verdict(returncode, stderr, status, wav_problem)[0], kind)

    def test_wav_check(self):
        with tempfile.TemporaryDirectory() as work:
            path = os.path.join(work, "x.wav")
            for data, whole in ((wav_bytes(), True), (wav_bytes(size_fix=4), False), (wav_bytes()[:30], False),
                                (wav_bytes()[:-2], False)):
                with open(path, "wb") as f:
                    f.write(data)
                self.assertEqual(fuzz_mp3towav.check_wav(path) == "", whole, fuzz_mp3towav.check_wav(path))


class RunOne(unittest.TestCase):
    """A stand-in for mp3towav, a shell script, is run as the driver runs it."""

    def run_script(self, body):
        with tempfile.TemporaryDirectory() as work:
            # The script finds a whole WAV file to copy as "$WHOLE_WAV".
            with open(os.path.join(work, "whole.wav"), "wb") as f:
                f.write(wav_bytes())
            body = body.replace("$WHOLE_WAV", os.path.join(work, "whole.wav"))
            program = os.path.join(work, "mp3towav")
            with open(program, "w") as f:
                f.write("#!/bin/sh\n" + body + "\n")
            os.chmod(program, stat.S_IRWXU)
            return fuzz_mp3towav.run_one(program, FRAME, timeout=60)

    def test_a_decode_that_writes_its_wav_and_done(self):
        kind, _, status = self.run_script("cp '$WHOLE_WAV' \"$2\"; echo DONE > \"$3\"")
        self.assertEqual((kind, status), (None, "DONE"))

    def test_a_signal_is_a_crash(self):
        kind, _, _ = self.run_script("echo 'Decoding 0%' > \"$3\"; kill -SEGV $$")
        self.assertEqual(kind, "crash")

    def test_a_sanitizer_report_is_kept_though_the_status_is_an_error(self):
        kind, detail, _ = self.run_script(
            "echo 'ERROR: Not a valid MP3 file.' > \"$3\"; "
            "echo '==7==ERROR: AddressSanitizer: SEGV on unknown address' >&2; exit 1")
        self.assertEqual(kind, "sanitizer")
        self.assertIn("AddressSanitizer", detail)

    def test_an_error_that_leaves_its_wav(self):
        kind, _, _ = self.run_script(": > \"$2\"; echo 'ERROR: Cannot write the WAV file.' > \"$3\"; exit 1")
        self.assertEqual(kind, "wav-left")


if __name__ == "__main__":
    unittest.main()
