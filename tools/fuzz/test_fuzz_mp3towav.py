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


class ShorterVerdict(unittest.TestCase):
    def test_table(self):
        cases = [
            # status, frames, reference status, reference frames, kind
            ("DONE", 1000, "DONE", 1000, None),
            ("DONE", 1001, "DONE", 1000, None),
            ("DONE", 999, "DONE", 1000, "shorter"),
            ("ERROR: The MP3 file is damaged: nothing after 0:02 could be read.", None, "DONE", 1000, "shorter"),
            ("ERROR: Not a valid MP3 file.", None, "ERROR: Not a valid MP3 file.", None, None),
            ("DONE", 5, "ERROR: The MP3 file holds no audio.", None, None),
        ]
        for status, frames, reference_status, reference_frames, kind in cases:
            with self.subTest(status=status, frames=frames, reference=reference_status):
                self.assertEqual(
                    fuzz_mp3towav.shorter_verdict(status, frames, reference_status, reference_frames)[0], kind)


def info_frame():
    """A 417-byte frame holding a Xing header with every field, its table of
    contents climbing to 255."""
    xing = b"Info" + struct.pack(">III", 15, 40, 16680) + bytes(range(0, 256, 3))[:99] + b"\xff" + bytes(4)
    frame = FRAME[:36] + xing
    return frame + bytes(len(FRAME) - len(frame))


class ValidFiles(unittest.TestCase):
    def test_frame_sizes(self):
        cases = [
            (b"\xff\xfb\x90\x64", 417),  # MPEG 1 layer III, 128 kbit/s, 44.1 kHz
            (b"\xff\xfb\x92\x64", 418),  # padded
            (b"\xff\xfd\x88\xc4", 576),  # MPEG 1 layer II, 128 kbit/s, 32 kHz
            (b"\xff\xf3\x80\xc4", 208),  # MPEG 2 layer III, 64 kbit/s, 22.05 kHz
            (b"\xff\xff\x50\x00", 172),  # MPEG 1 layer I, 160 kbit/s, 44.1 kHz (a UTF-16 byte order mark)
            (b"\xff\xfb\x00\x64", 0),  # free format
            (b"\xff\xfb\xf0\x64", 0),  # no bit rate
            (b"\xff\xfb\x9c\x64", 0),  # no sampling rate
            (b"\xff\xe9\x90\x64", 0),  # no layer
            (b"TAG\x00", 0),
        ]
        for header, size in cases:
            with self.subTest(header=header):
                self.assertEqual(fuzz_mp3towav.frame_size(header), size)

    def test_split_stream(self):
        head = fuzz_mp3towav.id3v2_tag(random.Random(1), False, footer=False)
        tail = fuzz_mp3towav.id3v1_tag(random.Random(2))
        frames = [info_frame()] + [FRAME] * 3
        self.assertEqual(fuzz_mp3towav.split_stream(head + b"".join(frames) + tail), (head, frames, tail))
        # A last frame cut short stays in the tail.
        self.assertEqual(fuzz_mp3towav.split_stream(FRAME * 2 + FRAME[:100]), (b"", [FRAME] * 2, FRAME[:100]))

    def test_without_toc(self):
        frame = info_frame()
        plain = fuzz_mp3towav.without_toc(frame)
        self.assertEqual(len(plain), len(frame))
        self.assertNotIn(b"\xff", plain[4:])
        self.assertEqual(plain[:36 + 16], frame[:36 + 16], "the header and the Xing fields stay")
        self.assertEqual(fuzz_mp3towav.without_toc(FRAME), FRAME)

    def test_valid_files_and_their_plain_bytes(self):
        rng = random.Random(5)
        tagged = (fuzz_mp3towav.text_id3v2_tag(rng, footer=False) + info_frame() + FRAME * 6 +
                  fuzz_mp3towav.id3v1_tag(rng))
        pieces = [(tagged, "tagged"), (FRAME * 4, "plain frames")]
        pair = ([FRAME] * 12, [FRAME[:3] + b"\xc4" + FRAME[4:]] * 12)
        for seed in range(300):
            data, plain, description = fuzz_mp3towav.valid_file(random.Random(seed), pieces, pair)
            with self.subTest(seed=seed, description=description):
                self.assertEqual(len(plain), len(data))
                self.assertTrue(fuzz_mp3towav.split_stream(data)[1], "frames")
                # The plain bytes differ only where the file holds a byte 255
                # (in a tag) or a table of contents.
                changed = [i for i in range(len(data)) if data[i] != plain[i]]
                self.assertTrue(all(plain[i] == 0 for i in changed))
                self.assertEqual(plain.count(b"\xff\xfb\x90\x64") + plain.count(b"\xff\xfb\x90\xc4"),
                                 data.count(b"\xff\xfb\x90\x64") + data.count(b"\xff\xfb\x90\xc4"),
                                 "every frame header stays")


class RunValid(unittest.TestCase):
    """Stand-ins for mp3towav and the reference write WAV files whose length
    depends on whether their input holds the bytes 255 254 (a UTF-16 byte
    order mark in a tag, which the plain bytes do not hold)."""

    def stand_in(self, work, name, frames_with_mark, frames_without_mark):
        program = os.path.join(work, name)
        with open(program, "w") as f:
            f.write("#!%s\n" % sys.executable)
            f.write("import struct, sys\n")
            f.write("def wav(frames):\n")
            f.write("    data = bytes(4 * frames)\n")
            f.write("    return (b'RIFF' + struct.pack('<I', 36 + len(data)) + b'WAVEfmt ' + struct.pack(\n")
            f.write("        '<IHHIIHH', 16, 1, 2, 44100, 176400, 4, 16) + b'data' + struct.pack('<I', len(data)) + data)\n")
            f.write("frames = %r if b'\\xff\\xfe' in open(sys.argv[1], 'rb').read() else %r\n"
                    % (frames_with_mark, frames_without_mark))
            f.write("if frames is None:\n")
            f.write("    open(sys.argv[3], 'w').write('ERROR: The MP3 file is damaged: nothing after 0:01 could be read.\\n')\n")
            f.write("    sys.exit(1)\n")
            f.write("open(sys.argv[2], 'wb').write(wav(frames))\n")
            f.write("open(sys.argv[3], 'w').write('DONE\\n')\n")
        os.chmod(program, stat.S_IRWXU)
        return program

    def test_table(self):
        data = FRAME * 3 + b"ID3\x04\x00\x00\x00\x00\x00\x05\xff\xfeAB\x00" + FRAME
        plain = data.replace(b"\xff\xfe", b"\x00\xfe")
        cases = [
            # (ours with the mark, without), (the reference's with, without), kind, own bytes shorter
            ((100, 100), (100, 100), None, False),
            ((90, 100), (100, 100), None, True),  # the reference decodes noise in the tag
            ((100, 99), (100, 100), "shorter", False),
            ((100, None), (100, 100), "shorter", False),
            ((None, 100), (100, 100), None, True),
            ((100, 100), (100, None), None, False),
        ]
        with tempfile.TemporaryDirectory() as work:
            for ours, theirs, kind, own_bytes_shorter in cases:
                with self.subTest(ours=ours, theirs=theirs):
                    program = self.stand_in(work, "mp3towav", *ours)
                    reference = self.stand_in(work, "reference", *theirs)
                    result = fuzz_mp3towav.run_valid(program, reference, data, plain, timeout=60)
                    self.assertEqual((result[0], result[3]), (kind, own_bytes_shorter), result[1])


if __name__ == "__main__":
    unittest.main()
