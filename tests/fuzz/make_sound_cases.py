#!/usr/bin/env python3
"""Writes the sound harness's seeds (tests/fuzz/corpus/sound/) and its crafted
regression cases (tests/fuzz/regressions/sound/). The WAV seeds are synthesised
here; the Ogg ones come from the test beep and from oggenc (vorbis-tools, which
scripts/bootstrap installs). The regressions are the beep with its comment header
made to claim more than it holds: stb_vorbis allocated what they claimed and
crashed in its error path (a comment count of 0x20000000, a comment length of
0xFFFFFFFE) or allocated 2 GiB (the vendor string).

Usage: tests/fuzz/make_sound_cases.py   (rewrites the files; commit what changed)
"""
import math
import os
import shutil
import struct
import subprocess
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
SEEDS = os.path.join(HERE, "corpus", "sound")
REGRESSIONS = os.path.join(HERE, "regressions", "sound")
BEEP = os.path.join(ROOT, "tests", "e2e", "AudioGame", "assets", "beep.ogg")


def wav(tag, channels, rate, bits, frames, extensible=False, extra=False):
    samples = []
    for i in range(frames):
        for c in range(channels):
            samples.append(0.8 * math.sin(2 * math.pi * 440 * (i + c * 7) / rate))
    if tag == 3:
        data = b"".join(struct.pack("<f" if bits == 32 else "<d", s) for s in samples)
    elif bits == 8:
        data = bytes(int(round(s * 127)) + 128 for s in samples)
    else:
        scale = (1 << (bits - 1)) - 1
        data = b"".join(int(round(s * scale)).to_bytes(bits // 8, "little", signed=True) for s in samples)
    block = channels * bits // 8
    fmt = struct.pack("<HHIIHH", 0xFFFE if extensible else tag, channels, rate, rate * block, block, bits)
    if extensible:
        fmt += struct.pack("<HHI", 22, bits, 3 if channels == 2 else 4) + struct.pack("<H", tag) + bytes(14)
    body = b"WAVE" + b"fmt " + struct.pack("<I", len(fmt)) + fmt
    if extra:
        body += b"LIST" + struct.pack("<I", 3) + b"abc\0"
    body += b"data" + struct.pack("<I", len(data)) + data
    return b"RIFF" + struct.pack("<I", len(body)) + body


def write(folder, name, data):
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def comment_fields(data):
    at = data.index(b"\x03vorbis")
    vendor = struct.unpack_from("<I", data, at + 7)[0]
    return at + 7, at + 11 + vendor


def with_one_comment(data):
    """The beep's encoder wrote no comments: one ("A=b") is added to the comment
    header, the first packet of the second page (which starts at byte 58)."""
    _, count = comment_fields(data)
    comment = struct.pack("<I", 3) + b"A=b"
    data = bytearray(data[:count] + struct.pack("<I", 1) + comment + data[count + 4:])
    data[58 + 27] += len(comment)
    return bytes(data)


def patched(data, at, value):
    data = bytearray(data)
    struct.pack_into("<I", data, at, value)
    return bytes(data)


def main():
    os.makedirs(SEEDS, exist_ok=True)
    os.makedirs(REGRESSIONS, exist_ok=True)
    write(SEEDS, "mono16.wav", wav(1, 1, 22050, 16, 64))
    write(SEEDS, "stereo-float.wav", wav(3, 2, 48000, 32, 48))
    write(SEEDS, "u8-chunk.wav", wav(1, 1, 8000, 8, 40, extra=True))
    write(SEEDS, "extensible24.wav", wav(1, 2, 44100, 24, 32, extensible=True))
    write(SEEDS, "double.wav", wav(3, 1, 32000, 64, 24))
    with open(BEEP, "rb") as f:
        beep = f.read()
    shutil.copy2(BEEP, os.path.join(SEEDS, "beep.ogg"))
    if shutil.which("oggenc"):
        with tempfile.TemporaryDirectory() as work:
            source = os.path.join(work, "stereo.wav")
            write(work, "stereo.wav", wav(1, 2, 44100, 16, 2000))
            subprocess.run(["oggenc", "-Q", "-q", "-1", "-o", os.path.join(SEEDS, "stereo.ogg"), source], check=True)

    commented = with_one_comment(beep)
    vendor, count = comment_fields(commented)
    write(REGRESSIONS, "comment-count-0x20000000.ogg", patched(commented, count, 0x20000000))
    write(REGRESSIONS, "comment-length-0xfffffffe.ogg", patched(commented, count + 4, 0xFFFFFFFE))
    write(REGRESSIONS, "vendor-length-2gib.ogg", patched(commented, vendor, 0x80000000))


if __name__ == "__main__":
    main()
