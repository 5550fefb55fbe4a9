#!/usr/bin/env python3
"""The merge of a master MIDI file into a conversion, over masters of one to
2,000 tracks: writes a short recording, the masters and their requests, runs
an engine over each and prints per case a digest of the merged MIDI file, the
final status line, the run's wall seconds and the peak size of the temporary
folder (the status file's folder, sampled every millisecond while the engine
runs, so a short peak may be missed).  Digests and status lines go to the
standard output, the times and sizes to the standard error.

    master_merge_bench.py ENGINE PROGRAM_DIR WORK_DIR > results.txt
    master_merge_bench.py --commands ENGINE PROGRAM_DIR WORK_DIR

Compare the results of two engines with diff: the digests must be the same.
--commands only writes the files and prints each case's engine command line,
for timing the whole process with a benchmark tool (one folder per engine).
"""
import hashlib
import math
import os
import shutil
import struct
import subprocess
import sys
import threading
import time
import wave

args = sys.argv[1:]
commands_only = bool(args) and args[0] == "--commands"
if commands_only:
    args = args[1:]
if len(args) != 3:
    sys.exit(__doc__)
engine, program_dir, work = args
work = os.path.abspath(work)
os.makedirs(work, exist_ok=True)


def vlq(value):
    out = [value & 0x7F]
    value >>= 7
    while value:
        out.insert(0, 0x80 | (value & 0x7F))
        value >>= 7
    return bytes(out)


def chunk(tag, body):
    return tag + struct.pack(">I", len(body)) + body


class Lcg:
    def __init__(self, seed):
        self.seed = seed

    def next(self, n):
        self.seed = (self.seed * 1664525 + 1013904223) & 0xFFFFFFFF
        return (self.seed >> 8) % n


def track_events(rng, count, tie_percent):
    """Channel events with and without running status, meta events of short
    and long lengths and system-exclusive events; tie_percent of the delta
    times are 0."""
    out = bytearray()
    running = 0
    for _ in range(count):
        delta = 0 if rng.next(100) < tie_percent else 1 + rng.next(120)
        out += vlq(delta)
        kind = rng.next(20)
        if kind < 2:
            length = 128 + rng.next(100) if rng.next(4) == 0 else rng.next(12)
            out += bytes([0xFF, (0x01, 0x06, 0x51, 0x58, 0x7F)[rng.next(5)]]) + vlq(length) + b"A" * length
        elif kind == 2:
            length = 1 + rng.next(6)
            out += bytes([0xF0]) + vlq(length) + b"\x10" * (length - 1) + b"\xF7"
        else:
            status = 0x80 + rng.next(7) * 0x10 + rng.next(4)
            if running and rng.next(2) == 0:
                status = running
            if status != running:
                out.append(status)
            out.append(rng.next(128))
            if status & 0xF0 not in (0xC0, 0xD0):
                out.append(rng.next(128))
            running = status
    return bytes(out) + b"\x00\xFF\x2F\x00"


def master(tracks, events, seed, tie_percent=30, only_first=False):
    rng = Lcg(seed)
    body = chunk(b"MThd", struct.pack(">HHH", 1, tracks, 96))
    for t in range(tracks):
        count = events if (t == 0 or not only_first) else 0
        body += chunk(b"MTrk", track_events(rng, count, tie_percent))
    return body


CASES = [
    ("one-track", lambda: master(1, 3000, 1)),
    ("two-tracks", lambda: master(2, 3000, 2)),
    ("three-tracks-ties", lambda: master(3, 3000, 3, 70)),
    ("seventeen-tracks", lambda: master(17, 800, 17)),
    ("spread-200", lambda: master(200, 500, 200)),
    ("first-of-2000", lambda: master(2000, 125000, 2000, only_first=True)),
]


def tone_wav(path, rate=44100):
    """Three seconds of decaying tones with harmonics, C4 E4 G4 C5."""
    samples = []
    for note in (60, 64, 67, 72):
        f = 440 * 2 ** ((note - 69) / 12)
        for i in range(int(0.7 * rate)):
            t = i / rate
            v = sum(a * math.sin(2 * math.pi * f * h * t) for h, a in ((1, 1), (2, 0.6), (3, 0.36), (4, 0.22)))
            samples.append(int(9000 * v * math.exp(-1.5 * t)))
    samples += [0] * int(0.2 * rate)
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(struct.pack("<%dh" % len(samples), *samples))


REQUEST = {
    "EntireAudio": 1, "StereoMode": 0, "StartPoint": 0, "EndPoint": 3600, "StereoPan": 50,
    "ReferencePitch": 440, "PitchMode": 30, "BeatDetect": 0, "KeyMin": 28, "KeyMax": 85,
    "AutoDetectKey": 1, "KeySignature": 8, "MajorMinor": 0, "Transpose": 0, "Constrain": 0,
    "PitchBend": 1, "TempoDetect": 0, "TempoTrack": 1, "Tempo": 120, "Speed": 100,
    "Resolution": 4, "ChordRes": 0, "TimeSignatureNumerator": 4, "TimeSignatureDenominator": 2,
    "AutoTiming": 0, "InputThreshold": 384, "OutputThreshold": 5, "VelocityOn": 1, "VelocityOff": 1,
    "Controller": 11, "Gain": 100, "Compress": 1, "Filter": -1, "MidiDevice": 0, "MidiChan": 1,
    "MidiPat": 0, "Brightness": 74, "NprFormat": 3, "Active0": 1, "ExePath": program_dir + "/",
}

audio = os.path.join(work, "tones.wav")
if not os.path.exists(audio):
    tone_wav(audio)


def folder_size(path):
    total = 0
    try:
        with os.scandir(path) as entries:
            for entry in entries:
                try:
                    if entry.is_file(follow_symlinks=False):
                        total += entry.stat(follow_symlinks=False).st_size
                except OSError:
                    pass
    except OSError:
        pass
    return total


for name, make in CASES:
    case = os.path.join(work, name)
    user = os.path.join(case, "user")
    temp = os.path.join(case, "temp")
    shutil.rmtree(case, ignore_errors=True)
    os.makedirs(user)
    os.makedirs(temp)
    master_path = os.path.join(user, "master.mid")
    with open(master_path, "wb") as f:
        f.write(make())
    values = dict(REQUEST)
    values.update({"AudioFile": audio, "MidiFile": os.path.join(user, "out.mid"), "MasterFile": master_path})
    request = os.path.join(temp, "req.npr")
    with open(request, "w") as f:
        f.write("[audio]\n")
        for key, value in values.items():
            f.write("%s=%s\n" % (key, value))
    command = [engine, request, os.path.join(temp, "status.txt"), os.path.join(temp, "command.txt")]
    if commands_only:
        print("%-18s %s" % (name, " ".join(command)))
        continue

    peak = [0]
    done = threading.Event()

    def watch():
        while not done.is_set():
            peak[0] = max(peak[0], folder_size(temp))
            time.sleep(0.001)

    watcher = threading.Thread(target=watch)
    watcher.start()
    start = time.monotonic()
    subprocess.run(command, stdout=subprocess.DEVNULL, check=True)
    seconds = time.monotonic() - start
    done.set()
    watcher.join()
    with open(os.path.join(temp, "status.txt")) as f:
        status = f.read()
    digest = "none"
    if os.path.exists(values["MidiFile"]):
        with open(values["MidiFile"], "rb") as f:
            digest = hashlib.sha256(f.read()).hexdigest()[:16]
    print("%-18s %s %s" % (name, digest, status))
    sys.stdout.flush()
    sys.stderr.write("%-18s master %6.2f MB  %7.2f s  temporary folder peak %8.1f MB\n" % (
        name, os.path.getsize(master_path) / 1e6, seconds, peak[0] / 1e6))
