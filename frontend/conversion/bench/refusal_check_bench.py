#!/usr/bin/env python3
"""The check that refuses MIDI files before an unattended run writes anything,
over projects of N audio files: writes N short WAV files and a project that
gives each two neighbouring files one MIDI name (so every file is refused by
the last rule, after every comparison of the check has been made, and no
engine runs), runs the front end unattended on it and prints per N the run's
wall seconds and the seconds per file.  A check that grows in line with N
keeps the seconds per file flat.

    refusal_check_bench.py PROGRAM WORK_DIR [N ...]

PROGRAM is the front end (<build>/bin/nWtmrs or nWcmrs); N defaults to
200 800 1600.  The run's private folders (temporary, data, settings) are made
in WORK_DIR, so nothing of the user's is touched.
"""
import os
import shutil
import struct
import subprocess
import sys
import time

args = sys.argv[1:]
if len(args) < 2:
    sys.exit(__doc__)
program, work = os.path.abspath(args[0]), os.path.abspath(args[1])
sizes = [int(n) for n in args[2:]] or [200, 800, 1600]


def write_wav(path, frames=2205, rate=22050):
    data = b"".join(struct.pack("<h", 0) for _ in range(frames))
    header = b"RIFF" + struct.pack("<I", 36 + len(data)) + b"WAVE"
    header += b"fmt " + struct.pack("<IHHIIHH", 16, 1, 1, rate, rate * 2, 2, 16)
    header += b"data" + struct.pack("<I", len(data))
    with open(path, "wb") as out:
        out.write(header + data)


def run(n):
    case = os.path.join(work, "n%d" % n)
    shutil.rmtree(case, ignore_errors=True)
    songs = os.path.join(case, "songs")
    os.makedirs(songs)
    runtime = os.path.join(case, "runtime")
    os.makedirs(runtime, mode=0o700)
    audio = ["take%d.wav" % i for i in range(n)]
    write_wav(os.path.join(songs, audio[0]))
    for name in audio[1:]:
        shutil.copyfile(os.path.join(songs, audio[0]), os.path.join(songs, name))
    midi = ["out%d.mid" % (i // 2) for i in range(n)]
    project = os.path.join(songs, "bench.npr")
    with open(project, "w") as out:
        out.write("[audio]\nAudioFile=%s\n[midi]\nMidiFile=%s\n[other]\nNprFormat=3\n"
                  % ("|".join(audio), "|".join(midi)))
    log = os.path.join(case, "log.txt")
    env = dict(os.environ)
    for name in ("QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"):
        env.pop(name, None)
    env.update(XDG_RUNTIME_DIR=runtime, HOME=case, XDG_DATA_HOME=os.path.join(case, "data"),
               XDG_CONFIG_HOME=os.path.join(case, "config"), LC_ALL="C")
    start = time.monotonic()
    done = subprocess.run([program, "/prf=" + project, "/log=" + log], env=env,
                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    seconds = time.monotonic() - start
    with open(log) as lines:
        logged = sum(1 for _ in lines)
    if done.returncode != 1 or logged != n:
        sys.exit("N=%d: exit status %d and %d log lines, expected 1 and %d" % (n, done.returncode, logged, n))
    return seconds


for n in sizes:
    seconds = run(n)
    print("N=%5d  %8.2f s  %8.3f ms per file" % (n, seconds, 1000 * seconds / n), flush=True)
