#!/usr/bin/env python3
"""Runs the engine over a fixed set of conversions and prints a digest of each
MIDI output and final status line, to check that a change of the engine's
speed leaves its output byte for byte the same.

    golden_runs.py ENGINE PROGRAM_DIR BENCH_WAV WORK_DIR > digests.txt

BENCH_WAV is the recording nw_recognition_bench writes (run it with a folder
to keep it).  Compare the digests of two engines with diff.
"""
import hashlib
import os
import shutil
import struct
import subprocess
import sys
import wave

engine, program_dir, bench_wav, work = sys.argv[1:5]
os.makedirs(work, exist_ok=True)


def read_mono(path):
    with wave.open(path, "rb") as w:
        return w.getframerate(), list(struct.unpack("<%dh" % w.getnframes(), w.readframes(w.getnframes())))


def write_wav(path, rate, channels, bits):
    frames = len(channels[0])
    out = bytearray()
    for i in range(frames):
        for ch in channels:
            v = ch[i]
            if bits == 8:
                out += bytes([(v >> 8) + 128])
            elif bits == 16:
                out += struct.pack("<h", v)
            elif bits == 24:
                out += struct.pack("<i", v << 8)[:3]
            else:
                out += struct.pack("<i", v << 16)
    with wave.open(path, "wb") as w:
        w.setnchannels(len(channels))
        w.setsampwidth(bits // 8)
        w.setframerate(rate)
        w.writeframes(bytes(out))


rate, mono = read_mono(bench_wav)
short = mono[: rate * 40]
inputs = {
    "mono16": os.path.join(work, "mono16.wav"),
    "short16": os.path.join(work, "short16.wav"),
    "stereo24": os.path.join(work, "stereo24.wav"),
    "stereo8": os.path.join(work, "stereo8.wav"),
    "mono32": os.path.join(work, "mono32.wav"),
}
if not os.path.exists(inputs["stereo8"]):
    shutil.copy(bench_wav, inputs["mono16"])
    write_wav(inputs["short16"], rate, [short], 16)
    right = [0] * 3000 + [v // 2 for v in short[:-3000]]
    write_wav(inputs["stereo24"], rate, [short, right], 24)
    write_wav(inputs["stereo8"], rate, [short, right], 8)
    write_wav(inputs["mono32"], rate, [short], 32)
    with open(os.path.join(work, "taps.tt"), "wb") as f:
        for i in range(60):
            f.write(struct.pack("<H", 500 + (i % 7) * 10))

BASE = {
    "EntireAudio": 1, "StereoMode": 0, "StartPoint": 0, "EndPoint": 3600, "StereoPan": 50,
    "ReferencePitch": 440, "PitchMode": 30, "BeatDetect": 0, "KeyMin": 28, "KeyMax": 85,
    "AutoDetectKey": 1, "KeySignature": 8, "MajorMinor": 0, "Transpose": 0, "Constrain": 0,
    "PitchBend": 1, "TempoDetect": 1, "TempoTrack": 1, "Tempo": 120, "Speed": 100,
    "Resolution": -1, "ChordRes": 0, "TimeSignatureNumerator": 0, "TimeSignatureDenominator": 2,
    "AutoTiming": 0, "InputThreshold": 384, "OutputThreshold": 5, "VelocityOn": 1, "VelocityOff": 1,
    "Controller": 11, "Gain": 100, "Compress": 1, "Filter": -1, "MidiDevice": 0, "MidiChan": 1,
    "MidiPat": 0, "Brightness": 74, "NprFormat": 3, "Active0": 1, "ExePath": program_dir + "/",
}

ENSEMBLE = {"Filter": 0, "Active0": 1, "Channel": 1, "Patch": 0, "Poly0": 4, "KeyMin0": 36, "KeyMax0": 84,
            "Active1": 1, "Channel1": 10, "Patch1": 0, "Poly1": 3, "KeyMin1": 35, "KeyMax1": 57,
            "Active2": 0, "DrumKit": "35,38,42,47,57,", "KitName": "Basic Kit"}

CASES = [
    ("default", "mono16", {}),
    ("fixed-grid", "short16", {"TempoDetect": 0, "Resolution": 4, "Sensitivity": 0, "Compress": 0}),
    ("fine-hop", "short16", {"TempoDetect": 0, "Resolution": 4, "Sensitivity": 2, "TimeSignatureNumerator": 4,
                             "ChordRes": 2}),
    ("triplets", "short16", {"Resolution": 3.5, "PitchMode": 1, "Controller": 0}),
    ("taps", "short16", {"TempoDetect": 0, "TempoFile": os.path.join(work, "taps.tt"), "Resolution": 4,
                         "TimeSignatureNumerator": 4, "ChordRes": 2}),
    ("split", "stereo24", {"StereoMode": 1, "Active1": 1, "Track1": 1}),
    ("difference", "stereo24", {"StereoMode": 2}),
    ("remove8", "stereo8", {"StereoMode": 3, "StereoPan": 30}),
    ("mix8", "stereo8", {"StereoMode": 0, "StereoPan": 70, "Compress": 0, "TempoDetect": 0, "Resolution": 5}),
    ("mono32", "mono32", {"PitchMode": 4, "AutoTiming": 1}),
    ("ensemble-drums", "short16", ENSEMBLE),
    ("drums", "short16", {"PitchMode": 0, "Filter": 0, "Active0": 1, "Channel": 10, "DrumKit": "35,38,42,",
                          "KitName": "Kit"}),
    ("range", "mono16", {"EntireAudio": 0, "StartPoint": 12.5, "EndPoint": 47.25}),
]

for name, audio, changes in CASES:
    folder = os.path.join(work, "run-" + name)
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    values = dict(BASE)
    values.update(changes)
    values["AudioFile"] = inputs[audio]
    values["MidiFile"] = os.path.join(folder, "out.mid")
    with open(os.path.join(folder, "req.npr"), "w") as f:
        f.write("[audio]\n")
        for key, value in values.items():
            f.write("%s=%s\n" % (key, value))
    subprocess.run([engine, os.path.join(folder, "req.npr"), os.path.join(folder, "status.txt"),
                    os.path.join(folder, "command.txt")], stdout=subprocess.DEVNULL, check=True)
    with open(os.path.join(folder, "status.txt")) as f:
        status = f.read()
    digest = "none"
    if os.path.exists(values["MidiFile"]):
        with open(values["MidiFile"], "rb") as f:
            digest = hashlib.sha256(f.read()).hexdigest()[:16]
    print("%-15s %s %s" % (name, digest, status))
