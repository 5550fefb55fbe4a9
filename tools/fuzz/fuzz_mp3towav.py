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

With --valid N it first makes N valid files from pieces that real encoders
write (lame, twolame, ffmpeg with its LAME, TwoLAME, shine and MP2 encoders,
shineenc: those installed): pieces joined one after the other with tags,
zero bytes or nothing between them, in one layout or in several, streams
that switch between mono and stereo, frames padded with zero bytes. Each is
run as the others are, and then compared with the --reference program
(mp3towav as it was before frames had to prove themselves) on its plain
bytes: the same file with no byte 255 in its tags and no table of contents
in its Info frames. Those bytes read as frame
headers to the decoder, which decodes what it finds there as noise and
skips the real frames it covers: the reference writes that noise as audio,
mp3towav passes it over, and on the plain bytes both decode the same
frames. A valid file whose plain bytes mp3towav decodes shorter than the
reference, or fails where the reference gives DONE, is kept as "shorter";
how many valid files mp3towav decodes shorter than the reference on their
own bytes is counted too. The valid files then join the seeds of the
mutations.

Run it against a sanitizer build for the best results:

    cmake -S . -B build/sanitize -G Ninja -DNOTEWRIGHTER_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
    cmake --build build/sanitize --target mp3towav
    tools/fuzz/fuzz_mp3towav.py --build build/sanitize --runs 10000 --jobs 4 --out /tmp/mp3-findings
    tools/fuzz/fuzz_mp3towav.py --build build/sanitize --valid 400 --reference /tmp/old/mp3towav --runs 3000
"""
import argparse
import concurrent.futures
import math
import os
import random
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import wave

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
    return decode(program, data, timeout)[:3]


def wav_frames(path):
    """The sample frames of a whole WAV file (check_wav says it is one)."""
    with open(path, "rb") as f:
        header = f.read(44)
    channels, = struct.unpack("<H", header[22:24])
    data_size, = struct.unpack("<I", header[40:44])
    return data_size // (2 * channels)


def decode(program, data, timeout):
    """Runs mp3towav on `data`; returns (kind, detail, status line, sample
    frames of the WAV after DONE or None)."""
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
        frames = wav_frames(target) if kind is None and status == "DONE" else None
        return kind, detail, status, frames


def shorter_verdict(status, frames, reference_status, reference_frames):
    """("shorter", detail) when a valid file decodes shorter than the
    reference decodes it, or fails where the reference gives DONE; else
    (None, "")."""
    if reference_status != "DONE":
        return None, ""
    if status != "DONE":
        return "shorter", "%r where the reference gives DONE with %d sample frames" % (status, reference_frames)
    if frames < reference_frames:
        return "shorter", "%d sample frames, the reference %d (%d fewer)" % (
            frames, reference_frames, reference_frames - frames)
    return None, ""


def run_valid(program, reference, data, plain, timeout):
    """Runs mp3towav on a valid file, then mp3towav and the reference on its
    plain bytes (see valid_file), and compares the two: (kind, detail,
    status line, whether mp3towav decodes the file's own bytes shorter than
    the reference does)."""
    kind, detail, status, frames = decode(program, data, timeout)
    if kind:
        return kind, detail, status, False
    _, _, reference_status, reference_frames = decode(reference, data, timeout)
    own_bytes_shorter = shorter_verdict(status, frames, reference_status, reference_frames)[0] is not None
    kind, detail, plain_status, plain_frames = decode(program, plain, timeout)
    if kind:
        return kind, detail + " (its plain bytes)", status, own_bytes_shorter
    _, _, reference_status, reference_frames = decode(reference, plain, timeout)
    kind, detail = shorter_verdict(plain_status, plain_frames, reference_status, reference_frames)
    return kind, detail, status, own_bytes_shorter


# ---- Valid files from real encoders ----------------------------------------

MPEG1_BIT_RATES = {1: [0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448],
                   2: [0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384],
                   3: [0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320]}
MPEG2_BIT_RATES = {1: [0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256],
                   2: [0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160],
                   3: [0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160]}


def frame_size(header):
    """The size of the MPEG audio frame whose first four bytes are `header`,
    or 0 when they are no frame header (free format included)."""
    if len(header) < 4 or header[0] != 0xFF or header[1] & 0xE0 != 0xE0:
        return 0
    version, layer = (header[1] >> 3) & 3, 4 - ((header[1] >> 1) & 3)
    bit_rate_index, rate_index, padding = header[2] >> 4, (header[2] >> 2) & 3, (header[2] >> 1) & 1
    if version == 1 or layer == 4 or bit_rate_index in (0, 15) or rate_index == 3:
        return 0
    rates = (44100, 48000, 32000)
    rate = rates[rate_index] >> {3: 0, 2: 1, 0: 2}[version]
    bit_rate = 1000 * (MPEG1_BIT_RATES if version == 3 else MPEG2_BIT_RATES)[layer][bit_rate_index]
    if layer == 1:
        return (12 * bit_rate // rate + padding) * 4
    return (72 if layer == 3 and version != 3 else 144) * bit_rate // rate + padding


def split_stream(data):
    """(head, frames, tail) of an MP3 file: what stands before the first
    frame (its ID3v2 tag), the frames one after the other (an Info frame
    among them), and what follows them (end tags)."""
    at = 0
    if data[:3] == b"ID3" and len(data) >= 10:
        at = 10 + sum((b & 0x7F) << (7 * (3 - i)) for i, b in enumerate(data[6:10]))
        at += 10 if data[5] & 0x10 else 0
    start = at
    frames = []
    while at + 4 <= len(data):
        size = frame_size(data[at:at + 4])
        if size == 0 or at + size > len(data):
            break
        frames.append(data[at:at + size])
        at += size
    return data[:start], frames, data[at:]


def tone_wav(path, rng, rate, channels, seconds):
    """A WAV file of a plucked note: harmonics that decay, the higher faster."""
    f0 = 110.0 * 2 ** (rng.randrange(36) / 12.0)
    count = max(1, int(seconds * rate))
    out = bytearray()
    for i in range(count):
        t = i / rate
        value = sum(math.sin(2 * math.pi * f0 * h * t) * math.exp(-t * (2 + h)) / h for h in range(1, 6))
        value *= 0.35 * min(1.0, t / 0.005)
        for c in range(channels):
            out += struct.pack("<h", int(max(-1.0, min(1.0, value * (1.0 - 0.2 * c))) * 32767))
    with wave.open(path, "wb") as w:
        w.setnchannels(channels)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(bytes(out))


def encoders():
    """The encoder programs installed, by name."""
    return [name for name in ("lame", "twolame", "ffmpeg", "shineenc") if shutil.which(name)]


def encode_piece(rng, work, available):
    """A piece encoded by a random installed encoder with random options:
    (bytes, description), or None when the encoder refused."""
    encoder = rng.choice(available)
    rate = rng.choice([22050, 32000, 44100, 44100, 44100, 48000])
    channels = rng.choice([1, 2, 2])
    seconds = rng.choice([0.03, 0.05, 0.1, 0.3, 0.7, 1.2])
    source = os.path.join(work, "piece.wav")
    target = os.path.join(work, "piece.mp3")
    tone_wav(source, rng, rate, channels, seconds)
    if encoder == "lame":
        args = ["lame", "--quiet"]
        args += rng.choice([[], ["--tt", "Piece"], ["--nores", "-t"], ["-t"], ["--tt", "Piece", "--add-id3v2"]])
        args += rng.choice([[], ["-b", "64"], ["-V", "4"], ["-m", "m"], ["-m", "s"]])
        args += [source, target]
    elif encoder == "twolame":
        args = ["twolame", "--quiet", "-b", rng.choice(["128", "192", "64"]), source, target]
        if channels == 1:
            args[1:1] = ["-m", "m"]
    elif encoder == "shineenc":
        if rate not in (32000, 44100, 48000):
            rate = 44100
            tone_wav(source, rng, rate, channels, seconds)
        args = ["shineenc", "-q", "-b", rng.choice(["64", "128"]), source, target]
    else:
        codec = rng.choice(["libmp3lame", "libmp3lame", "mp2", "libtwolame", "libshine"])
        if codec == "libshine" and rate not in (32000, 44100, 48000):
            codec = "libmp3lame"
        muxer = ["-f", "mp2"] if codec in ("mp2", "libtwolame") else [
            "-f", "mp3", "-id3v2_version", rng.choice(["0", "3", "4"]), "-write_xing", rng.choice(["0", "1"]),
            "-write_id3v1", rng.choice(["0", "1"])]
        args = ["ffmpeg", "-v", "error", "-y", "-i", source, "-c:a", codec, "-metadata", "title=Piece"]
        args += muxer + [target]
    try:
        subprocess.run(args, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True, timeout=120)
        with open(target, "rb") as f:
            data = f.read()
    except (subprocess.SubprocessError, OSError):
        return None
    head, frames, tail = split_stream(data)
    if not frames:
        return None
    # shineenc writes its last frame a few bytes short of the size its header
    # gives: a file that ends so is cut short, no valid piece. Its cut frame
    # is left out.
    if tail and tail[:3] != b"TAG" and tail[:8] != b"APETAGEX" and frame_size(tail[:4]) > len(tail):
        data = head + b"".join(frames)
    return data, "%s %d Hz %d ch %.2f s" % (" ".join(args[:1] + [a for a in args[1:] if a not in (source, target)]),
                                           rate, channels, seconds)


def switching_pair(rng, work):
    """The frames of a stereo and a mono encoding of one source, each frame
    holding all its own audio (lame --nores -t), or None without lame."""
    if not shutil.which("lame"):
        return None
    source = os.path.join(work, "switch.wav")
    tone_wav(source, rng, 44100, 2, 1.5)
    frames = []
    for mode in ("s", "m"):
        target = os.path.join(work, "switch-%s.mp3" % mode)
        subprocess.run(["lame", "--quiet", "--nores", "-t", "-m", mode, source, target], check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        with open(target, "rb") as f:
            frames.append(split_stream(f.read())[1])
    return frames


def text_ape_tag(rng):
    """An APEv2 tag of text items, with a header or without."""
    items = b""
    for key, value in (("Title", b"A piece"), ("Artist", b"Somebody"), ("Comment", b"la " * rng.randrange(1, 300))):
        items += struct.pack("<II", len(value), 0) + key.encode() + b"\0" + value
    size = len(items) + 32
    flags = rng.choice([0, 0x80000000])

    def part(extra):
        return b"APETAGEX" + struct.pack("<IIII", 2000, size, 3, flags | extra) + bytes(8)
    return (part(0x20000000) if flags else b"") + items + part(0)


def text_id3v2_tag(rng, footer):
    """An ID3v2 tag with a title in UTF-16 (its byte order mark reads as a
    frame header) and padding, with a footer or without."""
    title = b"\x01\xff\xfe" + "A piece".encode("utf-16-le")
    frames = b"TIT2" + syncsafe(len(title)) + b"\0\0" + title + bytes(rng.choice([0, 10, 1000]))
    flags = 0x10 if footer else 0
    tag = b"ID3\x04\x00" + bytes([flags]) + syncsafe(len(frames)) + frames
    return tag + (b"3DI\x04\x00" + bytes([flags]) + syncsafe(len(frames)) if footer else b"")


def separator(rng):
    """What stands between two joined pieces: nothing, tags as taggers write
    them (text, no binary items) or zero bytes."""
    choice = rng.randrange(9)
    if choice == 0:
        return b""
    if choice == 1:
        return id3v1_tag(rng)
    if choice == 2:
        return text_ape_tag(rng)
    if choice == 3:
        return lyrics3v2_block(rng, False) + id3v1_tag(rng)
    if choice == 4:
        return text_id3v2_tag(rng, footer=rng.random() < 0.5)
    if choice == 5:
        return id3v1_tag(rng) + bytes(rng.choice([1, 3, 100]))
    return bytes(rng.choice([1, 2, 3, 4, 5, 64, 418, 4096, 65536]))


def without_toc(frame):
    """A frame with the table of contents of its Xing/LAME header, if it has
    one, set to zero bytes: a table that climbs to 255 reads as a frame
    header. The decoder tells the frame by the rest."""
    at = max(frame.find(b"Xing", 0, 64), frame.find(b"Info", 0, 64))
    if at < 0 or at + 8 > len(frame):
        return frame
    flags, = struct.unpack(">I", frame[at + 4:at + 8])
    toc = at + 8 + (4 if flags & 1 else 0) + (4 if flags & 2 else 0)
    if not flags & 4 or toc + 100 > len(frame):
        return frame
    return frame[:toc] + bytes(100) + frame[toc + 100:]


def valid_file(rng, pieces, pair):
    """A valid MP3 file made of encoded pieces: (bytes, plain bytes,
    description). The plain bytes are the file's with no byte 255 in its tags
    (zero bytes instead) and zero bytes for the table of contents of every
    Info frame: the decoder finds frame headers inside tags and
    those tables (a frame header starts with 255), and decodes them as noise
    where it takes them for audio. The tags and frames stay where they are
    and read as they did."""
    kind = rng.randrange(6 if pair else 4)
    parts = []  # (bytes, plain bytes)

    def tag(data):
        parts.append((data, data.replace(b"\xff", b"\x00")))

    def frame(data):
        parts.append((data, without_toc(data)))

    if kind <= 1:  # pieces joined, tags or zeros between
        chosen = [rng.choice(pieces) for _ in range(rng.choice([2, 2, 3, 5, 10, 20]))]
        for i, (piece, _) in enumerate(chosen):
            if i:
                tag(separator(rng))
            head, frames, tail = split_stream(piece)
            tag(head)
            for data in frames:
                frame(data)
            tag(tail)
        description = "%d pieces joined: %s" % (len(chosen), "; ".join(d for _, d in chosen[:3]))
    elif kind <= 3:
        piece, description = rng.choice(pieces)
        head, frames, tail = split_stream(piece)
        tag(head)
        block = 0
        for data in frames:
            if kind == 3 and block + len(data) > 4096 and block:  # frames in 4,096-byte blocks
                tag(bytes(max(0, 4096 - block)))
                block = 0
            frame(data)
            block += len(data)
            if kind == 2 and rng.random() < 0.1:  # zero runs between frames
                tag(bytes(rng.choice([1, 2, 3, 5, 418, 4096])))
        if kind == 3:
            tag(bytes(max(0, 4096 - block)))
        tag(tail)
        description = ("zero runs between frames of " if kind == 2 else "frames in 4096-byte blocks of ") + description
    else:
        stereo, mono = pair
        run = rng.choice([3, 4, 5, 10, 50])
        count = min(len(stereo), len(mono))
        for i in range(count):
            if kind == 5 and i == count - 2:  # and zero bytes before the last 2 frames
                tag(bytes(3))
            frame((stereo if (i // run) % 2 == 0 else mono)[i])
        description = "mono and stereo switching every %d frames" % run
    return b"".join(d for d, _ in parts), b"".join(p for _, p in parts), description


def valid_corpus(rng, count, work):
    """`count` valid files: [(bytes, plain bytes, description)]."""
    available = encoders()
    if not available:
        sys.exit("no encoder installed (lame, twolame, ffmpeg, shineenc)")
    pieces = []
    attempts = 0
    while len(pieces) < 40 and attempts < 200:
        attempts += 1
        piece = encode_piece(rng, work, available)
        if piece:
            pieces.append(piece)
    pair = switching_pair(rng, work)
    return [valid_file(rng, pieces, pair) for _ in range(count)], available


def default_seeds(root):
    folder = os.path.join(root, "platform", "decoders", "tests", "data")
    return sorted(os.path.join(folder, n) for n in os.listdir(folder) if n.endswith(".mp3"))


def main():
    root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default=os.path.join(root, "build", "sanitize"), help="build folder")
    parser.add_argument("--program", default=None, help="the mp3towav to run (BUILD/bin/mp3towav by default)")
    parser.add_argument("--seeds", nargs="*", default=None, help="seed MP3 files (the test fixtures by default)")
    parser.add_argument("--out", default=os.path.join(tempfile.gettempdir(), "nw-mp3towav-findings"))
    parser.add_argument("--runs", type=int, default=1000, help="mutations")
    parser.add_argument("--valid", type=int, default=0, help="valid files made with the encoders installed")
    parser.add_argument("--reference", default=None, help="the mp3towav the valid files are compared with")
    parser.add_argument("--jobs", type=int, default=1)
    parser.add_argument("--timeout", type=int, default=30)
    parser.add_argument("--seed", type=int, default=None)
    args = parser.parse_args()

    program = args.program or os.path.join(args.build, "bin", "mp3towav")
    if not os.access(program, os.X_OK):
        sys.exit("no %s: build the mp3towav target first" % program)
    if args.valid and not (args.reference and os.access(args.reference, os.X_OK)):
        sys.exit("--valid needs --reference, an mp3towav program to compare with")
    seed_paths = args.seeds or default_seeds(root)
    seeds = []
    for path in seed_paths:
        with open(path, "rb") as f:
            seeds.append((os.path.basename(path), f.read()))
    seed = args.seed if args.seed is not None else int(time.time())
    rng = random.Random(seed)
    os.makedirs(args.out, exist_ok=True)

    valid = []
    if args.valid:
        with tempfile.TemporaryDirectory(prefix="nw-mp3fuzz-encode-") as work:
            valid, available = valid_corpus(rng, args.valid, work)
        print("%d valid files from %s" % (len(valid), ", ".join(available)))
    print("%s, %d seed files, random seed %d" % (program, len(seeds), seed))

    # The files are drawn here, in order, so that a random seed gives the
    # same files whatever the number of jobs. The valid files come first,
    # then mutations of the seeds and the valid files.
    mutation_seeds = seeds + [("valid-%d.mp3" % i, data) for i, (data, _, _) in enumerate(valid)]

    def cases():
        for run, (data, plain, description) in enumerate(valid):
            yield run, "valid-%d.mp3" % run, data, plain, description
        for run in range(len(valid), len(valid) + args.runs):
            name, data = rng.choice(mutation_seeds)
            yield run, name, mutate(data, rng, [d for _, d in mutation_seeds]), None, None

    found = 0
    statuses = {}
    kinds = {}
    with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, args.jobs)) as pool:
        pending = {}
        for run, name, data, plain, description in cases():
            if description is None:
                future = pool.submit(run_one, program, data, args.timeout)
            else:
                future = pool.submit(run_valid, program, args.reference, data, plain, args.timeout)
            pending[future] = (run, name, data, plain, description)
            if len(pending) >= 4 * max(1, args.jobs):
                done, _ = concurrent.futures.wait(pending, return_when=concurrent.futures.FIRST_COMPLETED)
                for future in done:
                    found += report(future, pending.pop(future), args.out, statuses, kinds)
        for future in concurrent.futures.as_completed(list(pending)):
            found += report(future, pending.pop(future), args.out, statuses, kinds)
    for status, count in sorted(statuses.items(), key=lambda item: -item[1]):
        print("%6d  %s" % (count, status))
    for kind, count in sorted(kinds.items()):
        print("%6d  %s" % (count, kind if kind.startswith("(") else "findings: " + kind))
    print("%d valid files, %d mutations, %d findings in %s" % (len(valid), args.runs, found, args.out))
    return 1 if found else 0


def report(future, case, out, statuses, kinds):
    run, name, data, plain, description = case
    result = future.result()
    kind, detail, status = result[:3]
    if len(result) > 3 and result[3]:
        kinds["(valid, own bytes shorter than the reference's decode)"] = kinds.get(
            "(valid, own bytes shorter than the reference's decode)", 0) + 1
    if sum(statuses.values()) % 1000 == 999:
        print("%d runs done" % (sum(statuses.values()) + 1), flush=True)
    # Statuses are counted with the time in them left out, the valid files'
    # apart.
    key = "(no status)" if status is None else re.sub(r"\d+:\d\d", "M:SS", status)
    key = ("valid: " if description else "") + key
    statuses[key] = statuses.get(key, 0) + 1
    if not kind:
        return 0
    kinds[kind] = kinds.get(kind, 0) + 1
    kept = os.path.join(out, "%s-%s-%d" % (kind, os.path.splitext(name)[0], run))
    os.makedirs(kept, exist_ok=True)
    with open(os.path.join(kept, "in.mp3"), "wb") as f:
        f.write(data)
    if plain is not None:
        with open(os.path.join(kept, "plain.mp3"), "wb") as f:
            f.write(plain)
    with open(os.path.join(kept, "FINDING.txt"), "w") as f:
        made = "a valid file: " + description if description else "a mutation of " + name
        f.write("%s: %s (%s)\n" % (kind, detail, made))
    print("%5d  %-11s %s  -> %s" % (run, kind, name, kept))
    return 1


if __name__ == "__main__":
    sys.exit(main())
