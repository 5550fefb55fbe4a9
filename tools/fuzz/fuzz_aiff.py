#!/usr/bin/env python3
"""Mutation fuzzer for the AIFF decoder.

Takes seed AIFF files (by default the decoder tests' AIFF fixtures), adds
variants of each (written as to a pipe: FORM size, frame count and sound chunk
size 0; a sound chunk size past the end; long text and odd application chunks
around the sound; audio whose bytes spell such chunk headers), mutates copies
the ways files get damaged (bit flips, overwritten words and runs, chunk sizes
set to 0, to past the end or to odd values, inserted chunk headers, removed
and duplicated stretches, a cut end) and runs the decoder (the aiff_decode
program) on each. It keeps, in the output folder with a `FINDING.txt`, every
file on which the decoder:

- crashes, or a sanitizer reports;
- hangs (more than --timeout seconds);
- gives a result code it does not define;
- leaves a WAV file after a failure, or none, or a damaged one, after success;
- decodes a copy that differs from its seed only in the sizes a pipe leaves
  at 0 (or a sound chunk size past the end) to other audio than the seed's.

Run it against a sanitizer build:

    cmake -S . -B build/sanitize -G Ninja -DNOTEWRIGHTER_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
    cmake --build build/sanitize --target aiff_decode
    tools/fuzz/fuzz_aiff.py --build build/sanitize --runs 2500 --jobs 4 --out /tmp/aiff-findings
"""
import argparse
import concurrent.futures
import os
import random
import struct
import subprocess
import sys
import tempfile
import time

SANITIZER_REPORTS = ("ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:",
                     "ERROR: UndefinedBehaviorSanitizer")
SANITIZER_ENV = {"ASAN_OPTIONS": "exitcode=86:detect_leaks=1",
                 "UBSAN_OPTIONS": "halt_on_error=1:exitcode=87:print_stacktrace=1"}
# The decoder's result codes (decoders/aiff_decoder.h).
RESULT_CODES = {0: "done", -93: "cannot create the WAV", -92: "unsupported bits",
                -91: "unsupported channels", -89: "floating-point samples", -99: "not a valid AIFF",
                -39: "cannot read", -16: "read failed"}
INTERESTING_WORDS = [0, 1, 3, 0x7F, 0x80, 0xFF, 0x1000, 0x1001, 0x7FFF, 0x8000, 0xFFFF, 0x7FFFFFFF,
                     0x80000000, 0xFFFFFFF0, 0xFFFFFFFF]
SKIPPED_IDS = [b"ANNO", b"NAME", b"AUTH", b"(c) ", b"COMT", b"APPL"]


def chunks(data):
    """(offset, id, size) of the chunk headers of an IFF form, as far as they lie in the file."""
    found = []
    at = 12
    while at + 8 <= len(data) and len(found) < 64:
        size = struct.unpack(">I", data[at + 4:at + 8])[0]
        found.append((at, data[at:at + 4], size))
        at += 8 + size + (size & 1)
    return found


def sound_chunk(data):
    for at, ident, size in chunks(data):
        if ident == b"SSND":
            return at, size
    return None, None


def comm_chunk(data):
    for at, ident, size in chunks(data):
        if ident == b"COMM":
            return at
    return None


def sound_is_last(data):
    """True when the sound chunk ends the file: streamed, the file holds the same audio."""
    sound, size = sound_chunk(data)
    return sound is not None and sound + 8 + size + (size & 1) >= len(data)


def streamed(data, kind):
    """The file as a writer that cannot go back leaves it (kind "pipe": FORM
    size, frame count and SSND size 0, as ffmpeg writes to a pipe; "zero":
    FORM and SSND sizes 0; "past": an SSND size past the end)."""
    data = bytearray(data)
    sound, size = sound_chunk(data)
    if sound is None:
        return bytes(data)
    if kind == "past":
        data[sound + 4:sound + 8] = struct.pack(">I", min(size + 100000, 0xFFFFFFFF))
        data[4:8] = struct.pack(">I", min(len(data) - 8 + 100000, 0xFFFFFFFF))
        return bytes(data)
    data[4:8] = bytes(4)
    data[sound + 4:sound + 8] = bytes(4)
    comm = comm_chunk(data)
    if kind == "pipe" and comm is not None:
        data[comm + 10:comm + 14] = bytes(4)
    return bytes(data)


def iff_chunk(ident, body):
    return ident + struct.pack(">I", len(body)) + body + (b"\0" if len(body) % 2 else b"")


def with_chunks(data, rng):
    """The file with long text or odd application chunks before and after its sound chunk."""
    sound, _ = sound_chunk(data)
    if sound is None:
        return data
    extra = []
    for _ in range(rng.randint(1, 3)):
        ident = rng.choice(SKIPPED_IDS)
        text = b"t" * rng.choice([5, 4095, 4096, 9000, 60001])
        if ident == b"COMT":  # one comment: time stamp, marker, length, text
            text = struct.pack(">HIHH", 1, 0, 0, len(text)) + text + b"\0" * (len(text) % 2)
        extra.append(iff_chunk(ident, text))
    before = b"".join(extra[:1])
    after = b"".join(extra[1:])
    body = data[12:sound] + before + data[sound:] + after
    return data[:4] + struct.pack(">I", len(body) + 4) + data[8:12] + body


def spelling_audio(data, rng):
    """The file with 8 bytes of its audio spelling a chunk header the decoder leaves out."""
    sound, size = sound_chunk(data)
    if sound is None or size < 40:
        return data
    data = bytearray(data)
    at = sound + 16 + rng.choice([0, 2 * rng.randrange(max(1, (size - 24) // 2))])
    header = rng.choice(SKIPPED_IDS) + struct.pack(">I", rng.choice([3, 4096, 4097, 5000, 8193]))
    data[at:at + 8] = header[:max(0, len(data) - at)]
    return bytes(data)


def mutate(data, rng):
    """One to four damages of the AIFF bytes `data`."""
    data = bytearray(data)
    for _ in range(rng.randint(1, 4)):
        if len(data) < 16:
            data += rng.randbytes(rng.randint(1, 64))
            continue
        # Mostly in the chunk headers, where the walk reads.
        headers = chunks(data)
        if headers and rng.random() < 0.6:
            at = rng.choice(headers)[0] + rng.choice([0, 4, 8, 10, 16])
        else:
            at = rng.randrange(min(len(data), 128)) if rng.random() < 0.5 else rng.randrange(len(data))
        at = min(at, len(data) - 1)
        choice = rng.randrange(9)
        if choice == 0:  # bit flips
            for _ in range(rng.randint(1, 8)):
                i = rng.randrange(len(data))
                data[i] ^= 1 << rng.randrange(8)
        elif choice == 1:  # an overwritten 32-bit word
            data[at:at + 4] = rng.choice(INTERESTING_WORDS).to_bytes(4, "big")
        elif choice == 2:  # an overwritten run
            length = rng.choice([1, 4, 17, 600])
            data[at:at + length] = rng.randbytes(min(length, len(data) - at))
        elif choice == 3:  # a chunk header inserted
            header = rng.choice(SKIPPED_IDS + [b"SSND", b"COMM", b"FVER", b"MARK"])
            data[at:at] = header + rng.choice(INTERESTING_WORDS).to_bytes(4, "big")
        elif choice == 4:  # a removed stretch
            del data[at:at + rng.choice([1, 4, 8, 500])]
        elif choice == 5:  # a duplicated stretch
            data[at:at] = data[at:at + rng.choice([8, 26, 300])]
        elif choice == 6:  # a cut end
            del data[at:]
        elif choice == 7:  # the sizes a pipe leaves at 0, or a sound chunk past the end
            data = bytearray(streamed(bytes(data), rng.choice(["pipe", "zero", "past"])))
        else:  # a chunk's size made odd or 0
            if headers:
                where = rng.choice(headers)[0]
                size = struct.unpack(">I", data[where + 4:where + 8])[0]
                data[where + 4:where + 8] = struct.pack(">I", rng.choice([0, size | 1, size + 2]))
    return bytes(data)


def check_wav(path):
    """("", bytes) for a whole 16-bit PCM WAV file, else (what is wrong with it, bytes)."""
    with open(path, "rb") as f:
        wav = f.read()
    if len(wav) < 44:
        return "a WAV file of %d bytes" % len(wav), wav
    riff, size, wave, fmt, _, encoding, channels, rate, _, _, bits, data, data_size = struct.unpack(
        "<4sI4s4sIHHIIHH4sI", wav[:44])
    if riff != b"RIFF" or wave != b"WAVE" or fmt != b"fmt " or data != b"data":
        return "not a RIFF WAVE file", wav
    if size != len(wav) - 8 or data_size != len(wav) - 44:
        return "sizes %d and %d in the header, %d bytes in the file" % (size, data_size, len(wav)), wav
    if encoding != 1 or bits != 16 or channels not in (1, 2) or rate <= 0:
        return "format %d, %d bits, %d channels, %d Hz" % (encoding, bits, channels, rate), wav
    return "", wav


def run_one(program, data, timeout, expected=None):
    """Runs the decoder on `data`; returns (kind, detail, code, wav bytes). With
    `expected` (the WAV of the file the data stands for), other audio is a finding."""
    with tempfile.TemporaryDirectory(prefix="nw-aifffuzz-") as work:
        source = os.path.join(work, "in.aiff")
        target = os.path.join(work, "out.wav")
        with open(source, "wb") as f:
            f.write(data)
        env = dict(os.environ)
        for key, value in SANITIZER_ENV.items():
            env[key] = (env[key] + ":" if env.get(key) else "") + value
        try:
            result = subprocess.run([program, source, target], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                    timeout=timeout, env=env)
        except subprocess.TimeoutExpired:
            return "hang", "", None, None
        stderr = result.stderr.decode(errors="replace")
        reports = [line for line in stderr.splitlines() if any(r in line for r in SANITIZER_REPORTS)]
        if reports:
            return "sanitizer", reports[0] + "\n" + stderr[-4000:], None, None
        if result.returncode != 0:
            return "crash", "exit status %d\n%s" % (result.returncode, stderr[-4000:]), None, None
        try:
            code = int(result.stdout.decode().strip())
        except ValueError:
            return "bad-output", repr(result.stdout[:200]), None, None
        if code not in RESULT_CODES:
            return "bad-code", "result %d" % code, code, None
        left = os.path.exists(target)
        if code != 0:
            return ("wav-left", "a WAV file after result %d" % code, code, None) if left else (None, "", code, None)
        if not left:
            return "no-wav", "result 0 without a WAV file", code, None
        problem, wav = check_wav(target)
        if problem:
            return "bad-wav", problem, code, wav
        if expected is not None and wav != expected:
            return "other-audio", "%d bytes of WAV, %d from the file with true sizes" % (
                len(wav), len(expected)), code, wav
        return None, "", code, wav


def default_seeds(root):
    folder = os.path.join(root, "platform", "decoders", "tests", "data")
    return sorted(os.path.join(folder, n) for n in os.listdir(folder) if n.endswith(".aiff"))


def report(future, case, out, counts):
    run, name, data = case
    kind, detail, code, _ = future.result()
    label = kind or RESULT_CODES.get(code, str(code))
    counts[label] = counts.get(label, 0) + 1
    if not kind:
        return 0
    folder = os.path.join(out, "%05d-%s" % (run, kind))
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "in.aiff"), "wb") as f:
        f.write(data)
    with open(os.path.join(folder, "FINDING.txt"), "w") as f:
        f.write("seed %s\n%s: %s\n" % (name, kind, detail))
    print("run %d (%s): %s %s" % (run, name, kind, detail.splitlines()[0] if detail else ""))
    return 1


def main():
    root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default=os.path.join(root, "build", "sanitize"), help="build folder")
    parser.add_argument("--seeds", nargs="*", default=None, help="seed AIFF files (the test fixtures by default)")
    parser.add_argument("--out", default=os.path.join(tempfile.gettempdir(), "nw-aiff-findings"))
    parser.add_argument("--runs", type=int, default=1000)
    parser.add_argument("--jobs", type=int, default=1)
    parser.add_argument("--timeout", type=int, default=30)
    parser.add_argument("--seed", type=int, default=None)
    args = parser.parse_args()

    program = os.path.join(args.build, "bin", "aiff_decode")
    if not os.access(program, os.X_OK):
        sys.exit("no %s: build the aiff_decode target first" % program)
    seed = args.seed if args.seed is not None else int(time.time())
    rng = random.Random(seed)
    seeds = []
    for path in args.seeds or default_seeds(root):
        with open(path, "rb") as f:
            original = f.read()
        name = os.path.basename(path)
        seeds.append((name, original))
        seeds.append((name + " with chunks", with_chunks(original, rng)))
        seeds.append((name + " spelling chunks", spelling_audio(original, rng)))
    # Each seed's own decode, the oracle of its streamed copies.
    decoded = {}
    for name, data in seeds:
        kind, detail, code, wav = run_one(program, data, args.timeout)
        if kind or code != 0:
            sys.exit("the seed %s does not decode: %s %s %s" % (name, kind, code, detail))
        decoded[name] = wav
    print("%s, %d seed files, random seed %d" % (program, len(seeds), seed))
    os.makedirs(args.out, exist_ok=True)

    # Drawn here, in order, so that a random seed gives the same files whatever
    # the number of jobs. One run in five is a streamed copy of a seed, its
    # audio spelling a chunk header or not, with nothing else changed; where the
    # sound chunk ends the file, it must decode to the same audio.
    def cases():
        for run in range(args.runs):
            name, data = rng.choice(seeds)
            if rng.random() < 0.2:
                source = spelling_audio(data, rng) if rng.random() < 0.5 else data
                expected = None
                if not sound_is_last(source):
                    pass  # what follows the sound chunk becomes audio
                elif source is data:
                    expected = decoded[name]
                else:
                    kind, _, code, wav = run_one(program, source, args.timeout)
                    expected = wav if not kind and code == 0 else None
                yield run, name + " streamed", streamed(source, rng.choice(["pipe", "zero", "past"])), expected
            else:
                yield run, name, mutate(data, rng), None

    found = 0
    counts = {}
    streamed_runs = 0
    with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, args.jobs)) as pool:
        pending = {}
        for run, name, data, expected in cases():
            streamed_runs += expected is not None
            pending[pool.submit(run_one, program, data, args.timeout, expected)] = (run, name, data)
            if len(pending) >= 4 * max(1, args.jobs):
                done, _ = concurrent.futures.wait(pending, return_when=concurrent.futures.FIRST_COMPLETED)
                for future in done:
                    found += report(future, pending.pop(future), args.out, counts)
        for future in concurrent.futures.as_completed(list(pending)):
            found += report(future, pending.pop(future), args.out, counts)
    for label, count in sorted(counts.items(), key=lambda item: -item[1]):
        print("%6d  %s" % (count, label))
    print("%d runs (%d streamed copies checked against their seed's audio), %d findings in %s" % (
        args.runs, streamed_runs, found, args.out))
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
