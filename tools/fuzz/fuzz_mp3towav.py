#!/usr/bin/env python3
"""Mutation fuzzer for the MP3 decoder program mp3towav.

Takes seed MP3 files (by default the decoder tests' MP3 fixtures), mutates
each copy the ways files get damaged (bit flips, overwritten runs, inserted,
removed and duplicated stretches, zero runs, a cut end, a second file joined
on) and the ways tags lie (appended ID3v1, APEv2, Lyrics3v2 and ID3v2 tags,
a leading ID3v2 tag, with true sizes and false ones), runs mp3towav on it as
the front end does and keeps every file on which it:

- crashes, or a sanitizer reports (exit status other than 0 and 1, or a
  report on standard error);
- hangs (more than --timeout seconds);
- ends with a status line that is neither "DONE" nor "ERROR: <reason>", or
  one that does not match its exit status;
- leaves a WAV file after an error, or none, or a damaged one, after DONE.

Run it against a sanitizer build for the best results:

    cmake -S . -B build/sanitize -G Ninja -DNOTEWRIGHTER_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
    cmake --build build/sanitize --target mp3towav
    tools/fuzz/fuzz_mp3towav.py --build build/sanitize --runs 10000 --jobs 4 --out /tmp/mp3-findings
"""
import argparse
import concurrent.futures
import os
import random
import re
import struct
import subprocess
import sys
import tempfile
import time

SANITIZER_REPORTS = ("ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:",
                     "ERROR: UndefinedBehaviorSanitizer")
# Exit statuses the sanitizers are told to use, apart from mp3towav's own 0 and 1.
SANITIZER_ENV = {"ASAN_OPTIONS": "exitcode=86:detect_leaks=1",
                 "UBSAN_OPTIONS": "halt_on_error=1:exitcode=87:print_stacktrace=1"}
INTERESTING_WORDS = [0, 1, 0x7F, 0x80, 0xFF, 0x7F7F7F7F, 0x0FFFFFFF, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF]


def syncsafe(value):
    return bytes((value >> shift) & 0x7F for shift in (21, 14, 7, 0))


def id3v1_tag(rng):
    return b"TAG" + bytes(rng.choice([0, 0x20, 0x41]) for _ in range(124)) + bytes([rng.randrange(256)])


def ape_tag(rng, lie):
    items = b""
    for _ in range(rng.randint(0, 3)):
        value = rng.randbytes(rng.choice([4, 100, 3000]))
        items += struct.pack("<II", len(value), rng.choice([0, 2])) + b"Key%d\0" % rng.randrange(10) + value
    size = len(items) + 32
    if lie:
        size = rng.choice(INTERESTING_WORDS)
    flags = rng.choice([0, 0x80000000])

    def part(extra):
        return b"APETAGEX" + struct.pack("<IIII", 2000, size, 1, flags | extra) + bytes(8)
    return (part(0x20000000) if flags else b"") + items + part(0)


def lyrics3v2_block(rng, lie):
    body = b"LYRICSBEGIN" + b"LYR%05d" % 40 + b"la " * 13 + b"l"
    size = len(body) if not lie else rng.choice([0, 999999, len(body) * 50])
    return body + b"%06d" % size + b"LYRICS200"


def id3v2_tag(rng, lie, footer):
    frames = b"TIT2" + syncsafe(9) + b"\0\0\x03A tune\0\0" + bytes(rng.choice([0, 10, 2000]))
    size = len(frames) if not lie else rng.choice([0x0FFFFFFF, 0, len(frames) * 3, 0x7F7F7F7F])
    size_bytes = syncsafe(size) if size <= 0x0FFFFFFF else struct.pack(">I", size)
    flags = 0x10 if footer else 0
    tag = b"ID3\x04\x00" + bytes([flags]) + size_bytes + frames
    if footer:
        tag += b"3DI\x04\x00" + bytes([flags]) + size_bytes
    return tag


def mutate(data, rng, others=()):
    """One to four damages and tag changes of the MP3 bytes `data`."""
    data = bytearray(data)
    for _ in range(rng.randint(1, 4)):
        if not data:
            data += rng.randbytes(rng.randint(1, 64))
            continue
        at = rng.randrange(len(data))
        length = rng.choice([1, 4, 17, 418, 1500, 5000])
        choice = rng.randrange(14)
        if choice == 0:  # bit flips
            for _ in range(rng.randint(1, 8)):
                i = rng.randrange(len(data))
                data[i] ^= 1 << rng.randrange(8)
        elif choice == 1:  # an overwritten run
            data[at:at + length] = rng.randbytes(min(length, len(data) - at))
        elif choice == 2:  # a run of one byte (a frame sync byte, or zeros)
            data[at:at + length] = bytes([rng.choice([0, 0xFF, 0x55])]) * min(length, len(data) - at)
        elif choice == 3:  # inserted random bytes, up to 256 kB
            data[at:at] = rng.randbytes(rng.choice([1, 100, 3000, 65536, 262144]))
        elif choice == 4:  # a removed stretch
            del data[at:at + length]
        elif choice == 5:  # a duplicated stretch
            data[at:at] = data[at:at + length]
        elif choice == 6:  # zero bytes inserted or appended
            zeros = bytes(rng.choice([1, 2048, 6144, 65536]))
            if rng.random() < 0.5:
                data += zeros
            else:
                data[at:at] = zeros
        elif choice == 7:  # a cut end
            del data[at:]
        elif choice == 8:
            data += id3v1_tag(rng)
        elif choice == 9:
            data += ape_tag(rng, rng.random() < 0.3)
        elif choice == 10:
            data += lyrics3v2_block(rng, rng.random() < 0.3) + id3v1_tag(rng)
        elif choice == 11:  # an ID3v2 tag appended (with its footer) or put first
            tag = id3v2_tag(rng, rng.random() < 0.3, footer=rng.random() < 0.7)
            if rng.random() < 0.6:
                data += tag
            else:
                data[0:0] = tag
        elif choice == 12:  # a 32-bit word at the start or in a tag's size
            word = rng.choice(INTERESTING_WORDS).to_bytes(4, rng.choice(["big", "little"]))
            at = rng.choice([6, rng.randrange(len(data))]) if rng.random() < 0.5 else at
            data[at:at + 4] = word
        else:  # another file joined on, as a careless joiner makes one
            data += rng.choice(others) if others else data
    return bytes(data)


def check_wav(path):
    """"" for a whole 16-bit PCM WAV file, else what is wrong with it."""
    with open(path, "rb") as f:
        wav = f.read()
    if len(wav) < 44:
        return "a WAV file of %d bytes" % len(wav)
    riff, size, wave, fmt, _, encoding, channels, rate, _, _, bits, data, data_size = struct.unpack(
        "<4sI4s4sIHHIIHH4sI", wav[:44])
    if riff != b"RIFF" or wave != b"WAVE" or fmt != b"fmt " or data != b"data":
        return "not a RIFF WAVE file"
    if size != len(wav) - 8 or data_size != len(wav) - 44:
        return "sizes %d and %d in the header, %d bytes in the file" % (size, data_size, len(wav))
    if encoding != 1 or bits != 16 or channels not in (1, 2) or rate <= 0:
        return "format %d, %d bits, %d channels, %d Hz" % (encoding, bits, channels, rate)
    return ""


def verdict(returncode, stderr, status, wav_problem):
    """(kind, detail) of a run, kind None for a good one.

    returncode: the exit status (negative for a signal), None for a hang;
    status: the status file's first line, None when there is none;
    wav_problem: None when no WAV file was left, "" for a whole one, else
    what is wrong with it."""
    if returncode is None:
        return "hang", ""
    reports = [line for line in stderr.splitlines() if any(r in line for r in SANITIZER_REPORTS)]
    if reports:
        return "sanitizer", reports[0]
    if returncode not in (0, 1):
        return "crash", "exit status %d" % returncode
    if status is None:
        return "no-status", "exit status %d" % returncode
    if status == "DONE" and returncode == 0:
        if wav_problem is None:
            return "no-wav", "DONE without a WAV file"
        if wav_problem:
            return "bad-wav", wav_problem
        return None, ""
    if status.startswith("ERROR: ") and len(status) > 7 and returncode == 1:
        if wav_problem is not None:
            return "wav-left", "a WAV file after " + status
        return None, ""
    return "bad-status", "exit status %d, status %r" % (returncode, status)


def run_one(program, data, timeout):
    """Runs mp3towav on `data`; returns (kind, detail, status line)."""
    with tempfile.TemporaryDirectory(prefix="nw-mp3fuzz-") as work:
        source = os.path.join(work, "in.mp3")
        target = os.path.join(work, "out.wav")
        status_path = os.path.join(work, "stat.txt")
        with open(source, "wb") as f:
            f.write(data)
        env = dict(os.environ)
        for key, value in SANITIZER_ENV.items():
            env[key] = (env[key] + ":" if env.get(key) else "") + value
        try:
            result = subprocess.run([program, source, target, status_path], stdout=subprocess.DEVNULL,
                                    stderr=subprocess.PIPE, timeout=timeout, env=env)
            returncode, stderr = result.returncode, result.stderr.decode(errors="replace")
        except subprocess.TimeoutExpired:
            returncode, stderr = None, ""
        status = None
        if os.path.exists(status_path):
            with open(status_path, errors="replace") as f:
                status = f.readline().rstrip("\n")
        wav_problem = check_wav(target) if os.path.exists(target) else None
        kind, detail = verdict(returncode, stderr, status, wav_problem)
        if kind in ("crash", "sanitizer"):
            detail += "\n" + stderr[-4000:]
        return kind, detail, status


def default_seeds(root):
    folder = os.path.join(root, "platform", "decoders", "tests", "data")
    return sorted(os.path.join(folder, n) for n in os.listdir(folder) if n.endswith(".mp3"))


def main():
    root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default=os.path.join(root, "build", "sanitize"), help="build folder")
    parser.add_argument("--seeds", nargs="*", default=None, help="seed MP3 files (the test fixtures by default)")
    parser.add_argument("--out", default=os.path.join(tempfile.gettempdir(), "nw-mp3towav-findings"))
    parser.add_argument("--runs", type=int, default=1000)
    parser.add_argument("--jobs", type=int, default=1)
    parser.add_argument("--timeout", type=int, default=30)
    parser.add_argument("--seed", type=int, default=None)
    args = parser.parse_args()

    program = os.path.join(args.build, "bin", "mp3towav")
    if not os.access(program, os.X_OK):
        sys.exit("no %s: build the mp3towav target first" % program)
    seed_paths = args.seeds or default_seeds(root)
    seeds = []
    for path in seed_paths:
        with open(path, "rb") as f:
            seeds.append((os.path.basename(path), f.read()))
    seed = args.seed if args.seed is not None else int(time.time())
    rng = random.Random(seed)
    print("%s, %d seed files, random seed %d" % (program, len(seeds), seed))
    os.makedirs(args.out, exist_ok=True)

    # The mutations are drawn here, in order, so that a random seed gives the
    # same files whatever the number of jobs.
    def cases():
        for run in range(args.runs):
            name, data = rng.choice(seeds)
            yield run, name, mutate(data, rng, [d for _, d in seeds])

    found = 0
    statuses = {}
    with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, args.jobs)) as pool:
        pending = {}
        for run, name, data in cases():
            pending[pool.submit(run_one, program, data, args.timeout)] = (run, name, data)
            if len(pending) >= 4 * max(1, args.jobs):
                done, _ = concurrent.futures.wait(pending, return_when=concurrent.futures.FIRST_COMPLETED)
                for future in done:
                    found += report(future, pending.pop(future), args.out, statuses)
        for future in concurrent.futures.as_completed(list(pending)):
            found += report(future, pending.pop(future), args.out, statuses)
    for status, count in sorted(statuses.items(), key=lambda item: -item[1]):
        print("%6d  %s" % (count, status))
    print("%d runs, %d findings in %s" % (args.runs, found, args.out))
    return 1 if found else 0


def report(future, case, out, statuses):
    run, name, data = case
    kind, detail, status = future.result()
    if sum(statuses.values()) % 1000 == 999:
        print("%d runs done" % (sum(statuses.values()) + 1), flush=True)
    # Statuses are counted with the time in them left out.
    key = "(no status)" if status is None else re.sub(r"\d+:\d\d", "M:SS", status)
    statuses[key] = statuses.get(key, 0) + 1
    if not kind:
        return 0
    kept = os.path.join(out, "%s-%s-%d" % (kind, os.path.splitext(name)[0], run))
    os.makedirs(kept, exist_ok=True)
    with open(os.path.join(kept, "in.mp3"), "wb") as f:
        f.write(data)
    with open(os.path.join(kept, "FINDING.txt"), "w") as f:
        f.write("%s: %s (a mutation of %s)\n" % (kind, detail, name))
    print("%5d  %-11s %s  -> %s" % (run, kind, name, kept))
    return 1


if __name__ == "__main__":
    sys.exit(main())
