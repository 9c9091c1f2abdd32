#!/usr/bin/env python3
"""The runtime started by a game that is its own script host (--host-pipes IN,OUT),
played here by a fake host: the runtime is our child on two pipes we own, and we
answer its lines. The error paths (descriptors not open or the wrong way round, a host
that closes its pipes) and a host under a debugger (a slow frame is waited for, not
warned about, and the next delta is clamped).

Environment: QUORVANE_EXE (the built runtime).
"""
import json
import os
import select
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_support import RUNTIME, read_png_rgb  # noqa: E402


class FakeGame:
    """Starts the runtime headless on two pipes and speaks the host's side of the protocol."""

    def __init__(self, folder, args=(), extensions="frames", pipes=None):
        host_read_end, self._to_runtime = os.pipe()     # the runtime reads what we write
        self._from_runtime, host_write_end = os.pipe()  # we read what the runtime writes
        given = pipes(host_read_end, host_write_end) if pipes else f"{host_read_end},{host_write_end}"
        self.process = subprocess.Popen([RUNTIME, "--headless", *args, "--host-pipes", given, folder],
                                        pass_fds=(host_read_end, host_write_end), stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE, text=True)
        os.close(host_read_end)
        os.close(host_write_end)
        self._pending = b""
        self.received = []
        self.send(f"EXTENSIONS|{extensions}")

    def send(self, *lines):
        try:
            os.write(self._to_runtime, "".join(line + "\n" for line in lines).encode())
        except (BrokenPipeError, OSError):
            pass

    def next_line(self, seconds=10):
        """The runtime's next line, None at the end of its output or after the time."""
        deadline = time.monotonic() + seconds
        while b"\n" not in self._pending:
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([self._from_runtime], [], [], left)[0]:
                return None
            chunk = os.read(self._from_runtime, 65536)
            if not chunk:
                return None
            self._pending += chunk
        line, self._pending = self._pending.split(b"\n", 1)
        self.received.append(line.decode())
        return self.received[-1]

    def close_pipes(self):
        for fd in (self._to_runtime, self._from_runtime):
            try:
                os.close(fd)
            except OSError:
                pass

    def finish(self, seconds=20):
        self.close_pipes()
        out, err = self.process.communicate(timeout=seconds)
        return self.process.returncode, out, err


def answer(game, frame_lines=("RECT|0|0|64|48|200|40|40",), on_frame=None, frames=None):
    """Answers READY, START and FRAME lines until SHUTDOWN (or frames FRAME lines)."""
    game.send("READY")
    count = 0
    while True:
        line = game.next_line()
        if line is None or line == "SHUTDOWN":
            return count
        if line == "START":
            game.send("STARTED")
        elif line.startswith("FRAME|"):
            count += 1
            if on_frame:
                on_frame(count)
            game.send(*frame_lines, f"END_FRAME|{count}")
            if frames and count == frames:
                return count


class HostPipes(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="quorvane-pipes-")
        self.folder = os.path.join(self.root, "Piped")
        os.makedirs(self.folder)
        with open(os.path.join(self.folder, "project.json"), "w") as file:
            json.dump({"name": "Piped", "mainClass": "Piped.Main", "width": 64, "height": 48,
                       "backgroundColor": "#102030", "maxDeltaTime": 0.25}, file)

    def test_frames_go_over_the_pipes_and_the_run_ends_with_shutdown(self):
        shot = os.path.join(self.root, "shot.png")
        game = FakeGame(self.folder, ["--frames", "5", "--screenshot", shot])
        frames = answer(game)
        code, out, err = game.finish()
        self.assertEqual((code, frames), (0, 5), out + err)
        self.assertIn("[Info] Running project: Piped", out)
        self.assertEqual(game.received[-1], "SHUTDOWN")
        self.assertEqual(err, "")
        width, height, pixel = read_png_rgb(shot)
        self.assertEqual(((width, height), pixel(10, 10)), ((64, 48), (200, 40, 40)))

    def test_pipes_that_cannot_be_used_end_the_start_with_one_message(self):
        cases = {
            "not open": (lambda r, w: "97,98", "[Error] --host-pipes: descriptor 97 is not open."),
            "swapped": (lambda r, w: f"{w},{r}", "is not open for reading."),
            "the same twice": (lambda r, w: f"{r},{r}", "the two descriptors must differ"),
            "one number": (lambda r, w: f"{r}", "--host-pipes needs IN,OUT"),
            "not numbers": (lambda r, w: "in,out", "--host-pipes needs IN,OUT"),
        }
        for name, (pipes, message) in cases.items():
            with self.subTest(name):
                game = FakeGame(self.folder, pipes=pipes)
                code, out, err = game.finish()
                self.assertEqual(code, 1, out + err)
                self.assertIn(message, err)
                self.assertNotIn("Running project", out)
        with self.subTest("--watch"):
            game = FakeGame(self.folder, ["--watch"])
            code, _, err = game.finish()
            self.assertEqual(code, 1)
            self.assertIn("--watch cannot be used with --host-pipes: run the game with dotnet watch instead.", err)

    def test_a_host_that_closes_its_pipes_gets_the_error_screen(self):
        shot = os.path.join(self.root, "closed.png")
        game = FakeGame(self.folder, ["--screenshot", shot])
        self.assertEqual(answer(game, frames=3), 3)
        code, out, err = game.finish()
        self.assertEqual(code, 2, out + err)
        self.assertIn("[Error] The game process that started the runtime closed its pipes (it ended or crashed).", err)
        _, _, pixel = read_png_rgb(shot)
        self.assertNotEqual(pixel(10, 10), (200, 40, 40), "the error screen replaces the game's picture")

    def test_a_host_under_a_debugger_is_waited_for_and_no_frame_is_lost(self):
        # Frame 3 takes 1.5 s, as a breakpoint in Update would make it. A host that said
        # a debugger is attached gets no warning and no next FRAME until it answers, and
        # the frame after the pause has the clamped delta. Without the notice the runtime
        # moves on after 500 ms, as it always did.
        for debugged in (True, False):
            with self.subTest(debugged=debugged):
                game = FakeGame(self.folder, ["--frames", "5"], extensions="frames,debug" if debugged else "frames")
                if debugged:
                    game.send("XDEBUGGER|1")
                early = []

                def slow(count):
                    if count == 3:
                        time.sleep(1.5)
                        # Lines the runtime wrote meanwhile are waiting in the pipe.
                        readable = select.select([game._from_runtime], [], [], 0)[0]
                        early.append(bool(readable))

                answer(game, on_frame=slow)
                code, out, err = game.finish()
                self.assertEqual(code, 0, out + err)
                frames = [line for line in game.received if line.startswith("FRAME|")]
                warned = "took longer than 500 ms" in out
                if debugged:
                    self.assertEqual(early, [False], "a FRAME line came before frame 3 was answered")
                    self.assertFalse(warned, out)
                    self.assertEqual(len(frames), 5)
                    self.assertAlmostEqual(float(frames[3].split("|")[1]), 0.25, places=4)
                else:
                    self.assertEqual(early, [True])
                    self.assertTrue(warned, out)


if __name__ == "__main__":
    unittest.main(verbosity=2)
