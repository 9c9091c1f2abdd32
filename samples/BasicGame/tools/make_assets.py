#!/usr/bin/env python3
"""Draws BasicGame's images as pixel art and writes them as PNG files (the level
tileset among them), the player as an Aseprite file (two layers, tagged
animations), and synthesises its sounds (jump, coin, crate, win and a looping
music track) as WAV files, with Ogg Vorbis copies made by oggenc (Debian's
vorbis-tools) when present. make_levels.py writes the levels that use the tileset.

Run from anywhere: python3 samples/BasicGame/tools/make_assets.py
The folders are numbered because sprites are drawn in the order of their texture
paths: background first, actors last.
"""
import math
import os
import random
import shutil
import struct
import subprocess
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
ASSETS = os.path.join(HERE, "..", "assets")


def write_png(path, width, height, pixels):
    """pixels: list of rows, each a list of (r, g, b, a)."""
    raw = b"".join(b"\x00" + bytes(c for px in row for c in px) for row in pixels)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(raw, 9))
    png += chunk(b"IEND", b"")
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(png)


def from_art(art, palette):
    return [[palette[ch] for ch in line] for line in art]


CLEAR = (0, 0, 0, 0)

PLAYER = [
    "....KKKKKK......",
    "...KRRRRRRK.....",
    "..KRRRRRRRRK....",
    "..KKKKSSSSKK....",
    "..KSSSSWKSWK....",
    "..KSSSSWKSWK....",
    "..KSSSSSSSSK....",
    "...KSSSSSSK.....",
    "....KKKKKK......",
    "...KBBBBBBK.....",
    "..KBBBYBBBBK....",
    ".KSKBBBBBBKSK...",
    ".KSKBBBBBBKSK...",
    "..K.BBBBBB.K....",
    "....KKKKKK......",
    "....KBBKBBK.....",
    "....KBBKBBK.....",
    "...KDDK.KDDK....",
    "...KKKK.KKKK....",
]
# The sprite sheet: idle, two running frames and a jump, side by side. Only the
# legs change, so the frames share the body rows above.
PLAYER_LEGS = {
    "idle": PLAYER[15:],
    "run1": ["....KBBKBBK.....", "...KBBK.KBBK....", "..KDDK...KDDK...", "..KKK.....KKK..."],
    "run2": ["....KBBBBK......", "....KBBBBK......", "....KDDDDK......", "....KKKKKK......"],
    "jump": ["....KBBKBBK.....", "...KDDK.KDDK....", "...KKKK.KKKK....", "................"],
}


def aseprite_string(text):
    data = text.encode("utf-8")
    return struct.pack("<H", len(data)) + data


def aseprite_chunk(kind, data):
    return struct.pack("<IH", len(data) + 6, kind) + data


def aseprite_frame(duration_ms, chunks):
    body = b"".join(chunks)
    return struct.pack("<IHHH2xI", 16 + len(body), 0xF1FA, len(chunks), duration_ms, len(chunks)) + body


def aseprite_cel(layer, x, y, rows):
    """A zlib-compressed image cel of RGBA rows."""
    pixels = bytes(c for row in rows for px in row for c in px)
    header = struct.pack("<HhhBHh5xHH", layer, x, y, 255, 2, 0, len(rows[0]), len(rows))
    return aseprite_chunk(0x2005, header + zlib.compress(pixels, 9))


def aseprite_linked_cel(layer, frame):
    return aseprite_chunk(0x2005, struct.pack("<HhhBHh5xH", layer, 0, 0, 255, 1, 0, frame))


def write_player_aseprite(path):
    """The player as Aseprite saves it (RGBA): a "body" layer drawn once and linked
    into every frame, a "legs" layer per frame, tags idle/run/jump and a "feet"
    slice whose pivot is the bottom centre."""
    width, height = len(PLAYER[0]), len(PLAYER)
    layers = [aseprite_chunk(0x2004, struct.pack("<HHHHHHB3x", 1, 0, 0, 0, 0, 0, 255) + aseprite_string(name))
              for name in ("body", "legs")]
    tags = [("idle", 0, 0), ("run", 1, 2), ("jump", 3, 3)]
    tag_chunk = aseprite_chunk(0x2018, struct.pack("<H8x", len(tags)) + b"".join(
        struct.pack("<HHBH6x3xx", first, last, 0, 0) + aseprite_string(name) for name, first, last in tags))
    slice_chunk = aseprite_chunk(0x2022, struct.pack("<III", 1, 2, 0) + aseprite_string("feet")
                                 + struct.pack("<IiiIIii", 0, 0, 0, width, height, width // 2, height))
    body = from_art(PLAYER[:15], PLAYER_PALETTE)
    frames = []
    for index, legs in enumerate(PLAYER_LEGS.values()):
        chunks = layers + [tag_chunk, slice_chunk] if index == 0 else []
        chunks.append(aseprite_cel(0, 0, 0, body) if index == 0 else aseprite_linked_cel(0, 0))
        chunks.append(aseprite_cel(1, 0, 15, from_art(legs, PLAYER_PALETTE)))
        # Ten running steps a second, as the game always had.
        frames.append(aseprite_frame(100, chunks))
    body_bytes = b"".join(frames)
    header = struct.pack("<IHHHHHIHIIB3xHBBhhHH84x", 128 + len(body_bytes), 0xA5E0, len(frames), width, height, 32,
                         1, 100, 0, 0, 0, 0, 1, 1, 0, 0, 16, 16)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(header + body_bytes)


def grow(rows, factor=2):
    """Nearest-neighbour enlargement: a 16-pixel drawing fills a 32-pixel tile."""
    return [[px for px in row for _ in range(factor)] for row in rows for _ in range(factor)]


DIRT = (0x8a, 0x5a, 0x34, 255)
GRASS = (0x4c, 0xaf, 0x50, 255)
GRASS_DARK = (0x2e, 0x7d, 0x32, 255)


def level_tiles():
    """The level tileset, 32-pixel tiles side by side: dirt, dirt under grass, brick, spikes."""
    dirt = [[DIRT] * 32 for _ in range(32)]
    grass = [[GRASS] * 32 for _ in range(6)] + [[GRASS_DARK] * 32 for _ in range(2)] + [[DIRT] * 32 for _ in range(24)]
    tiles = [dirt, grass, grow(from_art(BRICK, BRICK_PALETTE)), grow(from_art(SPIKE, SPIKE_PALETTE))]
    return [sum((tile[row] for tile in tiles), []) for row in range(32)]


PLAYER_PALETTE = {
    ".": CLEAR, "K": (24, 20, 37, 255), "R": (220, 60, 60, 255), "S": (250, 200, 160, 255),
    "W": (255, 255, 255, 255), "B": (50, 110, 220, 255), "Y": (255, 220, 60, 255), "D": (90, 60, 40, 255),
}

BRICK = [
    "LLLLLLLLLLLLLLLL",
    "LBBBBBBMLBBBBBBM",
    "LBBBBBBMLBBBBBBM",
    "LBBBBBBMLBBBBBBM",
    "MMMMMMMMMMMMMMMM",
    "BBBMLBBBBBBMLBBB",
    "BBBMLBBBBBBMLBBB",
    "BBBMLBBBBBBMLBBB",
    "MMMMMMMMMMMMMMMM",
    "LBBBBBBMLBBBBBBM",
    "LBBBBBBMLBBBBBBM",
    "LBBBBBBMLBBBBBBM",
    "MMMMMMMMMMMMMMMM",
    "BBBMLBBBBBBMLBBB",
    "BBBMLBBBBBBMLBBB",
    "MMMMMMMMMMMMMMMM",
]
BRICK_PALETTE = {"L": (236, 140, 90, 255), "B": (196, 92, 52, 255), "M": (120, 50, 30, 255)}

CRATE = [
    "KKKKKKKKKKKKKKKK",
    "KLLLLLLLLLLLLLLK",
    "KLWWWWWWWWWWWWLK",
    "KLWLWWWWWWWWLWLK",
    "KLWWLWWWWWWLWWLK",
    "KLWWWLWWWWLWWWLK",
    "KLWWWWLWWLWWWWLK",
    "KLWWWWWLLWWWWWLK",
    "KLWWWWWLLWWWWWLK",
    "KLWWWWLWWLWWWWLK",
    "KLWWWLWWWWLWWWLK",
    "KLWWLWWWWWWLWWLK",
    "KLWLWWWWWWWWLWLK",
    "KLWWWWWWWWWWWWLK",
    "KLLLLLLLLLLLLLLK",
    "KKKKKKKKKKKKKKKK",
]
CRATE_PALETTE = {"K": (60, 36, 20, 255), "L": (160, 104, 52, 255), "W": (204, 148, 80, 255)}

SPIKE = [
    "................",
    "................",
    "................",
    "................",
    "...W.......W....",
    "...W.......W....",
    "..WGG.....WGG...",
    "..WGG.....WGG...",
    ".WGGGG...WGGGG..",
    ".WGGGG...WGGGG..",
    "WGGGGGG.WGGGGGG.",
    "WGGGGGG.WGGGGGG.",
    "GGGGGGGGGGGGGGGG",
    "DDDDDDDDDDDDDDDD",
    "DDDDDDDDDDDDDDDD",
    "DDDDDDDDDDDDDDDD",
]
SPIKE_PALETTE = {".": CLEAR, "W": (240, 240, 250, 255), "G": (150, 156, 170, 255), "D": (80, 84, 96, 255)}

FLAG = [
    "KK..............",
    "KKRRRRRRRR......",
    "KKRRRRRRRRRRR...",
    "KKRRWWRRRRRRRRR.",
    "KKRRWWRRRRRRRR..",
    "KKRRRRRRRRRR....",
    "KKRRRRRRR.......",
    "KK..............",
    "KK..............",
    "KK..............",
    "KK..............",
    "KK..............",
    "KK..............",
    "KK..............",
    "KK..............",
    "KKKK............",
]
FLAG_PALETTE = {".": CLEAR, "K": (70, 70, 80, 255), "R": (60, 200, 90, 255), "W": (255, 255, 255, 255)}


def coin(size=16):
    """A gold disc with a soft, anti-aliased rim and a shine."""
    rows = []
    c = (size - 1) / 2
    for y in range(size):
        row = []
        for x in range(size):
            d = math.hypot(x - c, y - c)
            alpha = max(0.0, min(1.0, (size / 2 - d)))
            if alpha <= 0:
                row.append(CLEAR)
                continue
            inner = d < size / 2 - 2.5
            base = (255, 214, 64) if inner else (200, 140, 20)
            if inner and (x - c) + (y - c) < -3 and d > 2:
                base = (255, 248, 190)
            row.append(base + (int(round(alpha * 255)),))
        rows.append(row)
    return rows


def cloud(width=48, height=24):
    rows = []
    blobs = [(14, 14, 10), (26, 10, 11), (36, 14, 9)]
    for y in range(height):
        row = []
        for x in range(width):
            a = 0.0
            for bx, by, r in blobs:
                a = max(a, min(1.0, (r - math.hypot(x - bx, y - by)) / 2.0))
            row.append((255, 255, 255, int(round(max(0.0, a) * 200))))
        rows.append(row)
    return rows


RATE = 22050


def write_wav(path, samples, rate=RATE):
    """samples: floats in [-1, 1], mono; written as 16-bit PCM."""
    data = b"".join(struct.pack("<h", int(round(max(-1.0, min(1.0, v)) * 32767))) for v in samples)
    header = b"RIFF" + struct.pack("<I", 36 + len(data)) + b"WAVE"
    header += b"fmt " + struct.pack("<IHHIIHH", 16, 1, 1, rate, rate * 2, 2, 16)
    header += b"data" + struct.pack("<I", len(data))
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(header + data)


def write_ogg(wav_path):
    """The Ogg copy of a WAV file; skipped with a note when oggenc is missing."""
    if shutil.which("oggenc") is None:
        print("make_assets: oggenc not found (apt-get install vorbis-tools); Ogg files not written")
        return
    ogg_path = os.path.splitext(wav_path)[0] + ".ogg"
    subprocess.run(["oggenc", "-Q", "-q", "3", "--serial", "1", "-o", ogg_path, wav_path], check=True)


def envelope(t, length, attack=0.005, release=0.03):
    """Short attack and release ramps, so a sound never starts or ends with a click."""
    return max(0.0, min(1.0, t / attack, (length - t) / release))


def tone(length, frequency, volume=0.5, wave="square", attack=0.005, release=0.03):
    """frequency: a number or a function of time (a sweep)."""
    out = []
    phase = 0.0
    for i in range(int(length * RATE)):
        t = i / RATE
        f = frequency(t) if callable(frequency) else frequency
        phase += f / RATE
        p = phase % 1.0
        if wave == "square":
            v = 1.0 if p < 0.5 else -1.0
        elif wave == "triangle":
            v = 4.0 * abs(p - 0.5) - 1.0
        else:
            v = math.sin(2.0 * math.pi * p)
        out.append(v * volume * envelope(t, length, attack, release))
    return out


def concat(*parts):
    return [v for part in parts for v in part]


def jump_sound():
    return tone(0.18, lambda t: 320.0 + 900.0 * t / 0.18, 0.35, "square")


def coin_sound():
    return concat(tone(0.07, 988.0, 0.35, "square", release=0.01), tone(0.25, 1319.0, 0.35, "square"))


def crate_sound():
    noise = random.Random(7)
    length = 0.16
    out = []
    low = 0.0
    for i in range(int(length * RATE)):
        t = i / RATE
        low += (noise.uniform(-1.0, 1.0) - low) * 0.2  # a dull thud: low-passed noise
        body = math.sin(2.0 * math.pi * (110.0 - 200.0 * t) * t)
        out.append((low * 0.7 + body * 0.5) * 0.8 * envelope(t, length, 0.002, 0.12))
    return out


def win_sound():
    notes = [523.25, 659.25, 783.99, 1046.5]
    return concat(*[tone(0.12 if i < 3 else 0.5, f, 0.3, "square") for i, f in enumerate(notes)])


def music_track():
    """Eight bars at 120 bpm, 16 s; the last note ends before the loop point, so the
    track loops without a seam."""
    beat = 0.5
    bass = [110.0, 110.0, 146.83, 146.83, 130.81, 130.81, 98.0, 123.47]
    melody = [440.0, 523.25, 587.33, 659.25, 587.33, 523.25, 440.0, 392.0,
              440.0, 523.25, 587.33, 783.99, 659.25, 587.33, 523.25, 440.0]
    length = len(bass) * 4 * beat
    out = [0.0] * int(length * RATE)

    def add(start, part):
        first = int(start * RATE)
        for i, v in enumerate(part):
            if first + i < len(out):
                out[first + i] += v

    for bar, f in enumerate(bass):
        for b in range(4):
            add((bar * 4 + b) * beat, tone(beat * 0.9, f, 0.18, "triangle", release=0.05))
    for n, f in enumerate(melody * 2):
        add(n * beat, tone(beat * 0.8, f, 0.1, "square", release=0.08))
    return out


def sounds():
    folder = os.path.join(ASSETS, "sounds")
    for name, samples in [("jump", jump_sound()), ("coin", coin_sound()), ("crate", crate_sound()),
                          ("win", win_sound()), ("music", music_track())]:
        path = os.path.join(folder, name + ".wav")
        write_wav(path, samples)
        write_ogg(path)


def main():
    write_png(os.path.join(ASSETS, "0_sky", "cloud.png"), 48, 24, cloud())
    write_png(os.path.join(ASSETS, "1_world", "tiles.png"), 128, 32, level_tiles())
    write_png(os.path.join(ASSETS, "1_world", "crate.png"), 16, 16, from_art(CRATE, CRATE_PALETTE))
    write_png(os.path.join(ASSETS, "2_items", "coin.png"), 16, 16, coin())
    write_png(os.path.join(ASSETS, "2_items", "flag.png"), 16, 16, from_art(FLAG, FLAG_PALETTE))
    write_png(os.path.join(ASSETS, "3_actors", "player.png"), 16, 19, from_art(PLAYER, PLAYER_PALETTE))
    write_player_aseprite(os.path.join(ASSETS, "3_actors", "player.aseprite"))
    sounds()


if __name__ == "__main__":
    main()
