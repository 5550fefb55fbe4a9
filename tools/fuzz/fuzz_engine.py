#!/usr/bin/env python3
"""Mutation fuzzer for the conversion engine.

Takes the cases of the regression corpus (engine/tests/corpus) as seeds,
mutates one input of a case at a time (the request's values, the bytes of a
WAV, master MIDI or tap file), runs the engine on it and keeps every case
that crashes, hangs (more than --timeout seconds), ends without an end in its
status file, or changes one of its inputs.  Kept cases have the corpus's
layout, so a minimised one can be copied into the corpus as it is.

Run it against a sanitizer build for the best results:

    cmake -S . -B build/sanitize -G Ninja -DNOTEWRIGHTER_SANITIZE=ON \\
          -DNOTEWRIGHTER_BUILD_FRONTEND=OFF -DCMAKE_BUILD_TYPE=Debug
    cmake --build build/sanitize --target nw_engine nw_program_data
    tools/fuzz/fuzz_engine.py --build build/sanitize --runs 2000 --out /tmp/engine-findings
"""
import argparse
import os
import random
import shutil
import subprocess
import sys
import tempfile
import time

INTERESTING_INTEGERS = ["0", "-1", "1", "2", "999", "-999", "127", "128", "255", "65535", "2147483647",
                        "-2147483648", "4294967296", "99999999999", "-99999999999", ""]
INTERESTING_REALS = ["0", "-0", "1e15", "-1e15", "1e308", "-1e308", "nan", "inf", "0,5", "1e-300", "12.5"]
INTERESTING_WORDS = [0, 1, 0x7F, 0x80, 0xFF, 0x7FFF, 0x8000, 0xFFFF, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF]


def mutate_request(text, rng):
    lines = text.split("\n")
    choice = rng.random()
    if choice < 0.7 and lines:
        i = rng.randrange(len(lines))
        if "=" in lines[i]:
            key = lines[i].split("=", 1)[0]
            pool = INTERESTING_REALS if rng.random() < 0.3 else INTERESTING_INTEGERS
            lines[i] = key + "=" + rng.choice(pool)
    elif choice < 0.85 and lines:
        del lines[rng.randrange(len(lines))]
    else:
        key = rng.choice(["KeyMin", "KeyMax", "Resolution", "Tempo", "Sensitivity", "MinimumLength", "StereoMode",
                          "PitchMode", "ChordRes", "Speed", "Channel1", "Active1", "Poly0", "StartPoint", "EndPoint"])
        lines.append(key + "=" + rng.choice(INTERESTING_INTEGERS + INTERESTING_REALS))
    return "\n".join(lines)


def mutate_bytes(data, rng):
    data = bytearray(data)
    for _ in range(rng.randint(1, 4)):
        # An empty file (given, or left by a truncation) can only grow.
        if not data:
            data.append(rng.randrange(256))
            continue
        choice = rng.random()
        at = rng.randrange(len(data))
        if choice < 0.4:
            data[at] = rng.randrange(256)
        elif choice < 0.75 and len(data) >= 4:
            at = rng.randrange(min(len(data) - 3, 64) if rng.random() < 0.7 else len(data) - 3)
            word = rng.choice(INTERESTING_WORDS)
            order = "little" if rng.random() < 0.5 else "big"
            data[at:at + 4] = word.to_bytes(4, order)
        elif choice < 0.9:
            del data[rng.randrange(len(data)):]
        else:
            data[at:at] = data[at:at + rng.randint(1, 64)]
    return bytes(data)


def run_case(engine, case_dir, program_dir, timeout):
    """Runs one case in a copy; returns (verdict, detail) with verdict None for a good run."""
    with tempfile.TemporaryDirectory(prefix="nw-fuzz-") as work:
        inputs = {}
        for name in os.listdir(case_dir):
            with open(os.path.join(case_dir, name), "rb") as f:
                data = f.read()
            if name == "request.npr":
                data = data.replace(b"@DIR@", work.encode()).replace(b"@PROGRAM@", program_dir.encode())
            with open(os.path.join(work, name), "wb") as f:
                f.write(data)
            inputs[name] = data
        status = os.path.join(work, "status.txt")
        start = time.monotonic()
        try:
            result = subprocess.run([engine, os.path.join(work, "request.npr"), status,
                                     os.path.join(work, "command.txt")],
                                    stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, timeout=timeout, cwd=work)
        except subprocess.TimeoutExpired:
            return "hang", "more than %d s" % timeout
        elapsed = time.monotonic() - start
        if result.returncode != 0:
            return "crash", "exit %d after %.1f s\n%s" % (result.returncode, elapsed,
                                                           result.stderr.decode(errors="replace")[-4000:])
        try:
            with open(status) as f:
                progress = float(f.read().split()[0])
        except (OSError, ValueError, IndexError):
            return "no-end", "no readable status line"
        if not (progress == 100000 or progress < 0):
            return "no-end", "status progress %s" % progress
        for name, data in inputs.items():
            with open(os.path.join(work, name), "rb") as f:
                if f.read() != data:
                    return "input-changed", name
    return None, ""


def main():
    root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default=os.path.join(root, "build", "sanitize"), help="build folder")
    parser.add_argument("--corpus", default=os.path.join(root, "engine", "tests", "corpus"))
    parser.add_argument("--out", default=os.path.join(tempfile.gettempdir(), "nw-engine-findings"))
    parser.add_argument("--runs", type=int, default=500)
    parser.add_argument("--timeout", type=int, default=10)
    parser.add_argument("--seed", type=int, default=None)
    args = parser.parse_args()

    bin_dir = os.path.join(args.build, "bin")
    engines = [os.path.join(bin_dir, n) for n in sorted(os.listdir(bin_dir)) if n.startswith("qalnw")] \
        if os.path.isdir(bin_dir) else []
    if not engines:
        sys.exit("no engine program in %s: build the nw_engine target first" % bin_dir)
    engine = engines[0]
    program_dir = os.path.join(args.build, "share", "notewrighter")
    seeds = sorted(d for d in os.listdir(args.corpus) if os.path.isdir(os.path.join(args.corpus, d)))
    seed = args.seed if args.seed is not None else int(time.time())
    rng = random.Random(seed)
    print("engine %s, %d seeds, random seed %d" % (engine, len(seeds), seed))
    os.makedirs(args.out, exist_ok=True)

    found = 0
    for run in range(args.runs):
        name = rng.choice(seeds)
        source = os.path.join(args.corpus, name)
        with tempfile.TemporaryDirectory(prefix="nw-case-") as case:
            for file_name in os.listdir(source):
                shutil.copy(os.path.join(source, file_name), case)
            target = rng.choice(sorted(os.listdir(case)))
            path = os.path.join(case, target)
            with open(path, "rb") as f:
                data = f.read()
            if target == "request.npr":
                data = mutate_request(data.decode("latin-1"), rng).encode("latin-1")
            else:
                data = mutate_bytes(data, rng)
            with open(path, "wb") as f:
                f.write(data)
            verdict, detail = run_case(engine, case, program_dir, args.timeout)
            if verdict:
                found += 1
                kept = os.path.join(args.out, "%s-%s-%d" % (verdict, name, run))
                shutil.copytree(case, kept)
                with open(os.path.join(kept, "FINDING.txt"), "w") as f:
                    f.write("%s: %s (mutated %s of %s)\n" % (verdict, detail, target, name))
                print("%5d  %-13s %s  -> %s" % (run, verdict, name, kept))
    print("%d runs, %d findings in %s" % (args.runs, found, args.out))
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
