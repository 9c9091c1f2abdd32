#!/usr/bin/env python3
"""The developer loop end to end: a game made from the packed dotnet new template in
a folder outside the repository, built with dotnet build and run by the built
runtime with the real script host (the runtime-first start); hot reload under --watch; a run recorded in
an X window (Xvfb, xdotool input) and replayed headless with --compare.

Environment: QUORVANE_EXE (the built runtime), QUORVANE_SOURCE_DIR (the checkout, with
artifacts/packages written by scripts/pack).
"""
import os
import re
import shutil
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_support import RUNTIME, Display, Running, TemplateGame, find_window, read_png_rgb, run, runtime_env  # noqa: E402

FLOOR = "#3c6e3c"

# A scene that counts its frames and says so: what an edit must keep.
STATEFUL_SCENE = """using Quorvane;

namespace Skyline;

public sealed class PlayScene : Scene
{
    private int _frames;

    public override void Update(float deltaTime)
    {
        _frames++;
        if (_frames % 10 == 0) Log.Info($"tick A {_frames}");
    }

    public override void Draw(Graphics graphics)
    {
        graphics.FillRect(new RectF(0, 420, 960, 120), Color.FromHex("#3c6e3c"));
    }
}
"""


def json_hook_version(original, n):
    """The template's MainGame with n extra fields and a reload hook that uses System.Text.Json:
    each version adds a field, so each is a new assembly swapped in through the hook."""
    fields = "".join(f"    public int Extra{i};\n" for i in range(n))
    return original.replace("public sealed class MainGame : Game\n{", "public sealed class MainGame : Game\n{\n" + fields + """
    public sealed record Progress(int Level, string Name);
    private Progress _progress = new(1, "start");
    public override string? SaveReloadState() => System.Text.Json.JsonSerializer.Serialize(_progress);
    public override void RestoreReloadState(string state) =>
        _progress = System.Text.Json.JsonSerializer.Deserialize<Progress>(state)!;
""")


class DevLoop(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        # The template is installed from the packed feed for this test only.
        cls.made = TemplateGame("Skyline", "quorvane-devloop-")
        cls.made.build()
        cls.root, cls.game = cls.made.root, cls.made.folder

    @classmethod
    def tearDownClass(cls):
        cls.made.close()

    def path(self, name):
        return os.path.join(self.root, name)

    def test_1_template_game_has_the_parts_and_runs_headless(self):
        for part in ("project.json", "Skyline.csproj", "MainGame.cs", "PlayScene.cs", "assets/player.png"):
            self.assertTrue(os.path.exists(os.path.join(self.game, part)), part)
        shot = self.path("template.png")
        result = run([RUNTIME, "--headless", "--frames", "30", "--screenshot", shot, self.game], env=runtime_env(),
                     cwd=self.root)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertIn("[Info] Running project: Skyline", result.stdout)
        width, height, pixel = read_png_rgb(shot)
        self.assertEqual((width, height), (960, 540))
        self.assertEqual(pixel(480, 500), (0x3c, 0x6e, 0x3c))  # the floor
        self.assertEqual(pixel(480, 200), (0x20, 0x30, 0x40))  # the sky, project.json's background

    def test_2_watch_reloads_new_code_and_keeps_it_when_a_build_fails(self):
        work = self.path("watched")
        shutil.copytree(self.game, work)
        scene = os.path.join(work, "PlayScene.cs")
        shot = self.path("watch.png")
        running = Running(["--headless", "--watch", work, "--screenshot", shot], cwd=self.root)
        try:
            self.assertTrue(running.wait_for("Running project: Skyline", 60), running.output())
            self.assertIn("Watching " + work, running.output())
            with open(scene) as file:
                code = file.read()
            with open(scene, "w") as file:
                file.write(code.replace(FLOOR, "#c83232"))
            self.assertTrue(running.wait_for("Hot reload 1: ", 300), running.output())
            with open(scene, "w") as file:
                file.write(code.replace(FLOOR, "#c83232").replace("public override void Draw", "public override void Drwa("))
            self.assertTrue(running.wait_for("the old code keeps running", 300), running.output())
            self.assertRegex(running.output(), r"PlayScene\.cs\(\d+,\d+\): error CS\d+")
            time.sleep(1)
            self.assertIsNone(running.process.poll(), "the runtime ended after the failed build")
        finally:
            code = running.stop()
        self.assertEqual(code, 0, running.output())
        self.assertNotIn("Hot reload 2", running.output())
        _, _, pixel = read_png_rgb(shot)
        self.assertEqual(pixel(480, 500), (0xc8, 0x32, 0x32), "the frame after the failed build still shows the new floor")

    def test_3_edits_keep_the_state_and_shape_changes_fall_back_with_a_reason(self):
        work = self.path("stateful")
        shutil.copytree(self.game, work)
        scene = os.path.join(work, "PlayScene.cs")
        shot = self.path("stateful.png")

        def ticks(label):
            return [int(n) for n in re.findall(r"tick " + label + r" (\d+)", running.output())]

        def save(text):
            with open(scene, "w") as file:
                file.write(text)

        running = Running(["--headless", "--watch", work, "--screenshot", shot], cwd=self.root)
        try:
            self.assertTrue(running.wait_for("the compiler is ready", 180), running.output())
            # A new field: the running objects cannot take it, so the scene is made anew.
            save(STATEFUL_SCENE)
            self.assertTrue(running.wait_for("Hot reload 1: ", 120), running.output())
            self.assertRegex(running.output(), r"Hot reload 1: a new version of the game, scene recreated, because it adds or changes field")
            self.assertTrue(running.wait_for("tick A 40", 60), running.output())
            # A method body: the same objects run the new code, the count goes on.
            save(STATEFUL_SCENE.replace("tick A", "tick B"))
            self.assertTrue(running.wait_for("Hot reload 2: an edit of PlayScene.Update, state kept", 120), running.output())
            self.assertTrue(running.wait_for("tick B", 30), running.output())
            self.assertGreater(ticks("B")[0], max(ticks("A")), "the counter started again")
            # An edit that does not compile leaves the running code alone.
            save(STATEFUL_SCENE.replace("tick A", "tick B").replace("_frames++;", "_frames++"))
            self.assertTrue(running.wait_for("The edit does not compile", 120), running.output())
            self.assertRegex(running.output(), r"PlayScene\.cs\(\d+,\d+\): error CS1002")
            seen = len(ticks("B"))
            self.assertTrue(running.wait_for(f"tick B {max(ticks('B')) + 20}", 30), "the old code stopped: " + running.output())
            self.assertGreater(len(ticks("B")), seen)
            # Mended, with a new colour: the count still goes on.
            save(STATEFUL_SCENE.replace("tick A", "tick C").replace("#3c6e3c", "#c83232"))
            self.assertTrue(running.wait_for("Hot reload 3: an edit of", 120), running.output())
            self.assertTrue(running.wait_for("tick C", 30), running.output())
            self.assertGreater(ticks("C")[0], max(ticks("B")))
            self.assertNotIn("Hot reload 4", running.output())
        finally:
            code = running.stop()
        self.assertEqual(code, 0, running.output())
        _, _, pixel = read_png_rgb(shot)
        self.assertEqual(pixel(480, 500), (0xc8, 0x32, 0x32), "the mended code draws the new floor")

    def test_4_swapped_versions_are_released_when_the_hook_uses_the_json_serializer(self):
        work = self.path("json")
        shutil.copytree(self.game, work)
        main = os.path.join(work, "MainGame.cs")
        with open(main) as file:
            original = file.read()

        def version(n):
            return json_hook_version(original, n)

        with open(main, "w") as file:
            file.write(version(0))
        built = run(["dotnet", "build", "-nologo", "-v", "q"], seconds=600, cwd=work)
        self.assertEqual(built.returncode, 0, built.stdout + built.stderr)
        running = Running(["--headless", "--watch", work], cwd=self.root)
        try:
            self.assertTrue(running.wait_for("the compiler is ready", 180), running.output())
            for n in range(1, 5):
                with open(main, "w") as file:
                    file.write(version(n))
                self.assertTrue(running.wait_for(f"Hot reload {n}: a new version", 120), running.output())
            self.assertRegex(running.output(), r"Hot reload 4: .*replaced versions still loaded: 0\.")
        finally:
            code = running.stop()
        self.assertEqual(code, 0, running.output())

    def test_5_recorded_window_run_replays_headless_to_the_same_pixels(self):
        display = Display()
        env = dict(runtime_env(), DISPLAY=display.name)
        record, shot = self.path("run.replay"), self.path("recorded.png")
        try:
            running = Running(["--record", record, "--screenshot", shot, self.game], env=env, cwd=self.root)
            window = find_window(running.process.pid, env)
            self.assertTrue(window, "the window did not appear: " + running.output())
            self.assertTrue(running.wait_for("Running project: Skyline", 60), running.output())
            # Without a window manager the keyboard follows the pointer.
            run(["xdotool", "mousemove", "--window", window, "300", "200"], env=env)
            time.sleep(0.3)
            run(["xdotool", "key", "Return"], env=env)   # "Play" on the title panel
            time.sleep(0.3)
            run(["xdotool", "keydown", "Right"], env=env)
            time.sleep(0.8)
            run(["xdotool", "keyup", "Right"], env=env)
            run(["xdotool", "keydown", "Up"], env=env)
            time.sleep(0.4)
            run(["xdotool", "keyup", "Up"], env=env)
            time.sleep(0.3)
            self.assertEqual(running.stop(), 0, running.output())
        finally:
            display.close()
        with open(record) as file:
            lines = file.read().split("\n")
        self.assertEqual(lines[0], "QUORVANE-REPLAY|1")
        self.assertEqual(lines[1], "GAME|Skyline|Skyline.MainGame")
        self.assertRegex(lines[2], r"^SEED\|\d+$")
        frames = [line for line in lines if line.startswith("FRAME|")]
        self.assertTrue(any(line.split("|")[2] == "39" for line in frames), "Right was not recorded")
        self.assertEqual(lines[-2], f"END|{len(frames)}")

        replayed = run([RUNTIME, "--headless", "--replay", record, "--compare", shot, self.game],
                       env=runtime_env(), cwd=self.root)
        self.assertEqual(replayed.returncode, 0, replayed.stdout + replayed.stderr)
        self.assertIn(" 0 of 518400 pixels differ", replayed.stdout)
        self.assertFalse(os.path.exists(self.path("recorded.diff.png")))

        # The player walked right: a plain run's last frame is not the recorded one.
        other = run([RUNTIME, "--headless", "--frames", str(len(frames)), "--compare", shot, self.game],
                    env=runtime_env(), cwd=self.root)
        self.assertEqual(other.returncode, 3, other.stdout + other.stderr)
        self.assertIn("[Error] The last frame does not match ", other.stderr)
        self.assertTrue(os.path.exists(self.path("recorded.diff.png")))

        # Files that do not fit are refused before a window opens.
        body = "\n".join(lines)
        cases = {
            "other-game": (body.replace("GAME|Skyline|Skyline.MainGame", "GAME|BasicGame|BasicGame.MainGame"),
                           "was recorded with another game (BasicGame, BasicGame.MainGame), not with Skyline (Skyline.MainGame)."),
            "truncated": ("\n".join(lines[:len(lines) // 2]) + "\n",
                          "is truncated: it ends after "),
            "version": (body.replace("QUORVANE-REPLAY|1", "QUORVANE-REPLAY|7", 1),
                        "has format version 7; this runtime reads version 1."),
            "not-a-replay": ("hello\n", "is not a Quorvane replay file"),
        }
        for name, (text, message) in cases.items():
            with self.subTest(name):
                bad = self.path(name + ".replay")
                with open(bad, "w") as file:
                    file.write(text)
                result = run([RUNTIME, "--headless", "--replay", bad, self.game], env=runtime_env(), cwd=self.root)
                self.assertEqual(result.returncode, 1, result.stdout + result.stderr)
                self.assertIn("[Error] The replay file " + bad if name != "not-a-replay" else "[Error] " + bad, result.stderr)
                self.assertIn(message, result.stderr)
                self.assertNotIn("Running project", result.stdout)


if __name__ == "__main__":
    unittest.main(verbosity=2)
