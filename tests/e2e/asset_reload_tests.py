#!/usr/bin/env python3
"""Asset hot reload end to end: the built runtime under --watch with the real script host
and tests/e2e/games/ReloadGame, whose texture, sound and project.json are replaced while it
runs (headless; the screenshot and the audio capture show what was in use at the end).

Environment: QUORVANE_EXE (the built runtime), QUORVANE_SOURCE_DIR (the checkout, with the
C# projects built).
"""
import json
import math
import os
import struct
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_support import SOURCE, Running, read_png_rgb, write_png  # noqa: E402

GAME_DLL = os.path.join(SOURCE, "tests", "e2e", "games", "ReloadGame", "bin", "Debug", "net8.0", "ReloadGame.dll")


def wav_bytes(amplitude, seconds=0.1, rate=48000):
    """A mono 16-bit PCM WAV of a 440 Hz sine at the given amplitude (0..1)."""
    count = int(seconds * rate)
    samples = b"".join(struct.pack("<h", int(amplitude * 32767 * math.sin(2 * math.pi * 440 * i / rate)))
                       for i in range(count))
    header = struct.pack("<4sI4s4sIHHIIHH4sI", b"RIFF", 36 + len(samples), b"WAVE", b"fmt ", 16, 1, 1, rate,
                         rate * 2, 2, 16, b"data", len(samples))
    return header + samples


def capture_peaks(path, parts):
    """The peak of the captured mix (48 kHz stereo float WAV) in each of `parts` equal stretches."""
    with open(path, "rb") as file:
        data = file.read()
    pos = 12
    while pos < len(data):
        kind, size = struct.unpack("<4sI", data[pos:pos + 8])
        if kind == b"data":
            body = data[pos + 8:pos + 8 + size]
            break
        pos += 8 + size
    values = struct.unpack(f"<{len(body) // 4}f", body[:len(body) // 4 * 4])
    step = len(values) // parts
    return [max((abs(v) for v in values[i * step:(i + 1) * step]), default=0.0) for i in range(parts)]


def png_bytes(rgb, size=16):
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "x.png")
        write_png(path, size, size, rgb)
        with open(path, "rb") as file:
            return file.read()


class AssetReload(unittest.TestCase):
    def setUp(self):
        self.assertTrue(os.path.exists(GAME_DLL), "build the C# projects first: " + GAME_DLL)
        self.folder_holder = tempfile.TemporaryDirectory(prefix="quorvane-assets-")
        self.root = self.folder_holder.name
        self.game = os.path.join(self.root, "game")
        os.makedirs(os.path.join(self.game, "assets"))
        self.project = {"name": "ReloadGame", "mainClass": "ReloadGame.AssetGame", "mainAssembly": GAME_DLL,
                        "width": 64, "height": 64, "title": "first title", "backgroundColor": "#102030",
                        "targetFps": 60}
        self.write_project(self.project)
        self.save("assets/sprite.png", png_bytes((200, 0, 0)))
        self.save("assets/beep.wav", wav_bytes(0.2))

    def tearDown(self):
        self.folder_holder.cleanup()

    def write_project(self, values):
        self.save("project.json", json.dumps(values, indent=2).encode())

    def save(self, name, data):
        with open(os.path.join(self.game, name), "wb") as file:
            file.write(data)

    def start(self, *options):
        running = Running(["--headless", "--watch", *options, self.game], cwd=self.root)
        self.assertTrue(running.wait_for("window title: first title", 60), running.output())
        return running

    def test_replaced_png_and_wav_are_used_and_broken_or_half_written_ones_are_not(self):
        shot, capture = os.path.join(self.root, "shot.png"), os.path.join(self.root, "mix.wav")
        running = self.start("--screenshot", shot, "--audio-capture", capture)
        try:
            time.sleep(1.5)  # the old beep is heard a few times
            self.save("assets/sprite.png", png_bytes((0, 200, 0)))
            self.assertTrue(running.wait_for("Reloaded assets/sprite.png: decode ", 10), running.output())
            self.assertRegex(running.output(), r"Reloaded assets/sprite\.png: decode \d+ ms, save to first frame \d+ ms\.")
            self.save("assets/beep.wav", wav_bytes(0.8))
            self.assertTrue(running.wait_for("Reloaded assets/beep.wav: decode ", 10), running.output())

            # A PNG written in two steps: the half file is never taken.
            whole = png_bytes((0, 0, 200))
            with open(os.path.join(self.game, "assets/sprite.png"), "wb") as file:
                file.write(whole[:len(whole) // 2])
                file.flush()
                time.sleep(0.3)
                self.assertEqual(running.output().count("Reloaded assets/sprite.png"), 1, running.output())
                file.write(whole[len(whole) // 2:])
            self.assertTrue(running.wait_for("Reloaded assets/sprite.png", 10), running.output())
            deadline = time.monotonic() + 10
            while running.output().count("Reloaded assets/sprite.png") < 2 and time.monotonic() < deadline:
                time.sleep(0.1)
            self.assertEqual(running.output().count("Reloaded assets/sprite.png"), 2, running.output())

            # A broken replacement: one warning each, and the old ones stay in use.
            self.save("assets/sprite.png", b"\x89PNG\r\n\x1a\n not really")
            self.save("assets/beep.wav", b"RIFF....WAVEjunk")
            self.assertTrue(running.wait_for("Could not reload assets/beep.wav", 10), running.output())
            self.assertTrue(running.wait_for("Could not reload assets/sprite.png", 10), running.output())
            time.sleep(2)  # no retry storm meanwhile
        finally:
            code = running.stop()
        output = running.output()
        self.assertEqual(code, 0, output)
        self.assertEqual(output.count("Could not reload assets/sprite.png"), 1, output)
        self.assertEqual(output.count("Could not reload assets/beep.wav"), 1, output)
        # The preloaded missing texture: the usual warning, once.
        self.assertEqual(output.count("Texture not found: " + os.path.join(self.game, "assets", "missing.png")), 1, output)
        self.assertNotIn("half", output)
        _, _, pixel = read_png_rgb(shot)
        self.assertEqual(pixel(16, 32), (0, 0, 200), "the whole new image, kept over the broken one")
        peaks = capture_peaks(capture, 10)
        early, late = peaks[0], max(peaks[-3:])
        self.assertGreater(early, 0.05, peaks)
        self.assertGreater(late, 2.5 * early, f"the louder beep is heard after the reload: {peaks}")

    def test_project_json_title_and_background_change_live(self):
        shot = os.path.join(self.root, "shot.png")
        running = self.start("--screenshot", shot)
        try:
            edited = dict(self.project, title="second title", backgroundColor="#c08040", width=128)
            self.write_project(edited)
            self.assertTrue(running.wait_for("window title: second title", 10), running.output())
            self.assertTrue(running.wait_for("Reloaded project.json (title, backgroundColor)", 10), running.output())
            self.assertIn("project.json: width changes when the game is started again.", running.output())
            # A broken edit: one warning, the settings stay.
            self.save("project.json", b'{ "title": "third title", ')
            self.assertTrue(running.wait_for("Could not reload project.json", 10), running.output())
            time.sleep(1.5)
        finally:
            code = running.stop()
        output = running.output()
        self.assertEqual(code, 0, output)
        self.assertEqual(output.count("Could not reload project.json"), 1, output)
        self.assertNotIn("window title: third title", output)
        _, _, pixel = read_png_rgb(shot)
        self.assertEqual(pixel(48, 32), (0xc0, 0x80, 0x40), "the new background, kept over the broken edit")


if __name__ == "__main__":
    unittest.main(verbosity=2)
