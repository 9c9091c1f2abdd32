#!/usr/bin/env python3
"""Shipping a game, end to end: samples/BasicGame and a game made from the packed template
are published once per variant (Linux self-contained, Linux NativeAOT, Windows
self-contained) and the folders are checked as a player gets them: what they hold, the
Linux ones run in a minimal Debian with no .NET, SDK or -dev package (scripts/cleanroot)
from another working directory, the Windows one under Wine in a fresh prefix with no .NET,
headless and in a window, each drawing the development run's pixels for the same replay;
a verified publish failing on a changed frame; and a published game with a broken
project.json or a missing asset still writing its log file and showing the error screen.

Environment: QUORVANE_EXE (the built runtime, for BasicGame's development run),
QUORVANE_SOURCE_DIR (the checkout, with artifacts/packages and build/pack from scripts/pack).
"""
import glob
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_support import RUNTIME, SOURCE, Display, Running, TemplateGame, read_png_rgb, run, runtime_env, write_png  # noqa: E402

CLEANROOT = os.path.join(SOURCE, "scripts", "cleanroot")
BASIC = os.path.join(SOURCE, "samples", "BasicGame")
VARIANTS = {
    "linux": ["-r", "linux-x64"],
    "linux-aot": ["-r", "linux-x64", "-p:PublishAot=true"],
    "win": ["-r", "win-x64"],
}
FRAMES = "60"
WINDOW_TOLERANCE = 0.01


def publish(project, out, variant, env, extra=()):
    args = ["dotnet", "publish", project, "-c", "Release", "-nologo", "-o", out] + VARIANTS[variant] + list(extra)
    return run(args, seconds=1200, env=env)


def pixels(path):
    width, height, pixel = read_png_rgb(path)
    return width, height, [pixel(x, y) for y in range(height) for x in range(width)]


def differing_share(path, other, steps=3):
    """The share of pixels whose colour differs by more than steps in a channel."""
    (width, height, mine), (_, _, theirs) = pixels(path), pixels(other)
    far = sum(1 for a, b in zip(mine, theirs) if max(abs(x - y) for x, y in zip(a, b)) > steps)
    return far / (width * height)


def files_under(folder):
    return sorted(os.path.relpath(os.path.join(where, name), folder)
                  for where, _, names in os.walk(folder) for name in names)


def player_copy(folder, replay, root, name):
    """The published folder as a player unpacked it (a folder named after the game, as the
    archive holds it), with the replay to run beside it."""
    player = os.path.join(tempfile.mkdtemp(dir=root, prefix="player-"), name)
    shutil.copytree(folder, player, symlinks=True)
    shutil.copy(replay, os.path.join(player, "run.replay"))
    return player


class Shipped:
    """One game: its development run's replay and last frame, and its published folders."""

    def __init__(self, name, project, folder, env, root):
        self.name, self.project, self.folder, self.env, self.root = name, project, folder, env, root
        self.replay = os.path.join(root, name + ".replay")
        self.dev_shot = os.path.join(root, name + "-dev.png")
        self.out = {}
        self.results = {}

    def record(self, command, cwd):
        """Records FRAMES frames with the development build, then replays them for its picture."""
        made = run(command + ["--headless", "--frames", FRAMES, "--seed", "7", "--record", self.replay],
                   cwd=cwd, env=self.env, seconds=300)
        assert made.returncode == 0, made.stdout + made.stderr
        shot = run(command + ["--headless", "--replay", self.replay, "--screenshot", self.dev_shot],
                   cwd=cwd, env=self.env, seconds=300)
        assert shot.returncode == 0, shot.stdout + shot.stderr

    def publish_all(self, extra_for=None):
        for variant in VARIANTS:
            out = os.path.join(self.root, f"{self.name}-{variant}", self.name)
            extra = (extra_for or {}).get(variant, ())
            self.results[variant] = publish(self.project, out, variant, self.env, extra)
            self.out[variant] = out


class Ship(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.root = tempfile.mkdtemp(prefix="quorvane-ship-")
        made = cls.made = TemplateGame("Skiff", "quorvane-ship-template-")
        # The published .NET runtime packs come from the repository's sources, as any game's.
        config = os.path.join(made.root, "nuget.config")
        with open(config) as file:
            text = file.read()
        with open(os.path.join(SOURCE, "nuget.config")) as file:
            extra = [line for line in file if "<add " in line and "nuget.org" in line]
        with open(config, "w") as file:
            file.write(text.replace("  </packageSources>", "".join(extra) + "  </packageSources>"))
        game = made.folder
        # Files a player must not get: an excluded folder, the game's tests, editor settings.
        os.makedirs(os.path.join(game, "raw"))
        with open(os.path.join(game, "raw", "sketch.txt"), "w") as file:
            file.write("not for players\n")
        project = os.path.join(game, "Skiff.csproj")
        with open(project) as file:
            text = file.read()
        with open(project, "w") as file:
            file.write(text.replace("  <ItemGroup>", '  <ItemGroup>\n    <QuorvaneExclude Include="raw/**" />', 1))
        # The Windows executable's icon.
        settings = os.path.join(game, "project.json")
        with open(settings) as file:
            text = file.read()
        with open(settings, "w") as file:
            file.write(text.replace('"title":', '"icon": "assets/player.png",\n  "title":', 1))
        made.build()
        cls.skiff = Shipped("Skiff", project, game, made.env, cls.root)
        cls.skiff.record(["dotnet", "run", "--no-build", "--"], game)
        # The game's own replay test, which the verified publish runs.
        os.makedirs(os.path.join(game, "tests"))
        shutil.copy(cls.skiff.replay, os.path.join(game, "tests", "walk.replay"))
        shutil.copy(cls.skiff.dev_shot, os.path.join(game, "tests", "walk.png"))
        cls.skiff.publish_all({"linux": ["-p:QuorvaneVerify=true", "-p:QuorvaneArchive=true"],
                               "win": ["-p:QuorvaneArchive=true"]})

        env = runtime_env()
        cls.basic = Shipped("BasicGame", os.path.join(BASIC, "BasicGame.csproj"), BASIC, env, cls.root)
        cls.basic.record([os.path.abspath(RUNTIME), BASIC], cls.root)
        cls.basic.publish_all()
        cls.games = (cls.skiff, cls.basic)

    @classmethod
    def tearDownClass(cls):
        cls.made.close()
        shutil.rmtree(cls.root, ignore_errors=True)

    def published(self, game, variant):
        result = game.results[variant]
        self.assertEqual(result.returncode, 0, f"{game.name} {variant}:\n{result.stdout}{result.stderr}")
        return game.out[variant]

    def test_each_folder_holds_the_game_the_runtime_and_the_licences_and_nothing_else(self):
        for game in self.games:
            for variant in VARIANTS:
                with self.subTest(game=game.name, variant=variant):
                    folder = self.published(game, variant)
                    files = files_under(folder)
                    windows = variant == "win"
                    exe = game.name + (".exe" if windows else "")
                    runtime = "quorvane.exe" if windows else "quorvane"
                    for needed in (exe, runtime, "project.json", "licenses/dotnet-LICENSE.txt",
                                   "licenses/dotnet-THIRD-PARTY-NOTICES.txt", "licenses/DejaVuSans-LICENSE.txt",
                                   "licenses/stb.txt"):
                        self.assertIn(needed, files)
                    if not windows:
                        for library in ("lib/libSDL2-2.0.so.0", "licenses/SDL2.txt", "licenses/libpng.txt"):
                            self.assertIn(library, files)
                        self.assertTrue(os.access(os.path.join(folder, exe), os.X_OK))
                    self.assertIn("assets/player.png" if game is self.skiff else "assets/3_actors/player.png", files)
                    unwanted = [f for f in files if f.endswith((".pdb", ".xml", ".cs", ".csproj", ".replay"))
                                or f.startswith(("obj/", "bin/", "raw/", "tests/", "tools/", ".vscode/", "Properties/"))
                                or "CodeAnalysis" in f or f.startswith("Quorvane.ScriptHost.runtimeconfig")]
                    self.assertEqual(unwanted, [])
                    if windows and game is self.skiff:
                        # The .ico made at publish time holds the PNG as it is.
                        with open(os.path.join(game.folder, "assets", "player.png"), "rb") as file:
                            icon = file.read()
                        with open(os.path.join(folder, exe), "rb") as file:
                            self.assertIn(icon, file.read(), "the executable does not carry the icon")
                    if variant == "linux-aot":
                        # Host and game in one native executable: no assemblies beside it.
                        self.assertEqual([f for f in files if f.endswith(".dll")], [])

    def test_archives_hold_one_folder_named_after_the_game(self):
        import tarfile
        import zipfile
        version = "1.0.0"
        tar = os.path.join(os.path.dirname(self.published(self.skiff, "linux")), f"Skiff-{version}-linux-x64.tar.gz")
        with tarfile.open(tar) as archive:
            names = archive.getnames()
            self.assertTrue(all(n == "Skiff" or n.startswith("Skiff/") for n in names), names[:5])
            self.assertTrue(archive.getmember("Skiff/Skiff").mode & 0o111, "the executable lost its execute bit")
        zip_path = os.path.join(os.path.dirname(self.published(self.skiff, "win")), f"Skiff-{version}-win-x64.zip")
        with zipfile.ZipFile(zip_path) as archive:
            self.assertIn("Skiff/Skiff.exe", [n.replace("\\", "/") for n in archive.namelist()])

    def test_linux_folders_run_in_a_clean_root_and_draw_the_development_run_pixels(self):
        for game in self.games:
            for variant in ("linux", "linux-aot"):
                with self.subTest(game=game.name, variant=variant):
                    player = player_copy(self.published(game, variant), game.replay, self.root, game.name)
                    ran = run([CLEANROOT, "run", player, "--", "/game/" + game.name, "--headless",
                               "--replay", "/game/run.replay", "--screenshot", "/game/shot.png"], seconds=300)
                    self.assertEqual(ran.returncode, 0, ran.stdout + ran.stderr)
                    self.assertEqual(pixels(os.path.join(player, "shot.png")), pixels(game.dev_shot))

    def test_clean_root_has_no_dotnet_and_no_development_packages(self):
        ran = run([CLEANROOT, "run", self.root, "--", "sh", "-c",
                   "command -v dotnet; ls /usr/share/dotnet /usr/lib/dotnet 2>/dev/null; dpkg -l | grep -c -- '-dev '"])
        self.assertEqual(ran.stdout.split(), ["0"], ran.stdout + ran.stderr)

    def test_windows_folder_runs_under_wine_in_a_fresh_prefix_headless_and_in_a_window(self):
        prefix = tempfile.mkdtemp(prefix="quorvane-ship-wine-")
        env = dict(os.environ, WINEPREFIX=prefix, WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=")
        env.pop("DOTNET_ROOT", None)
        display = Display()
        env["DISPLAY"] = display.name
        try:
            booted = run(["wineboot", "-i"], env=env, seconds=600)
            self.assertEqual(booted.returncode, 0, booted.stdout + booted.stderr)
            self.assertFalse(glob.glob(os.path.join(prefix, "drive_c", "Program Files*", "dotnet")))
            for game in self.games:
                player = player_copy(self.published(game, "win"), game.replay, self.root, game.name)
                exe = os.path.join(player, game.name + ".exe")
                for mode in (["--headless"], []):
                    with self.subTest(game=game.name, mode=mode or "window"):
                        shot = os.path.join(player, "shot-%s.png" % ("headless" if mode else "window"))
                        ran = run(["wine", exe] + mode + ["--replay", "Z:" + os.path.join(player, "run.replay"),
                                                          "--screenshot", "Z:" + shot],
                                  env=env, cwd=self.root, seconds=600)
                        self.assertEqual(ran.returncode, 0, ran.stdout + ran.stderr)
                        if mode:
                            self.assertEqual(pixels(shot), pixels(game.dev_shot))
                        else:
                            # In a window Wine's GDI+ rounds blends a step differently and places
                            # 3:1 sprites a column aside (docs/windows.md): a few pixels, no more.
                            self.assertLess(differing_share(shot, game.dev_shot), WINDOW_TOLERANCE)
        finally:
            run(["wineserver", "-k"], env=env)
            display.close()
            shutil.rmtree(prefix, ignore_errors=True)

    def test_verified_publish_passes_on_the_golden_frame_and_fails_with_the_diff_on_a_changed_one(self):
        passed = self.skiff.results["linux"]
        self.assertEqual(passed.returncode, 0, passed.stdout + passed.stderr)
        self.assertIn("QuorvaneVerify: 1 replay(s) drew their golden images", passed.stdout)
        golden = os.path.join(self.skiff.folder, "tests", "walk.png")
        kept = golden + ".kept"
        shutil.copy(golden, kept)
        try:
            width, height, _ = read_png_rgb(golden)
            write_png(golden, width, height, (255, 0, 255))
            out = os.path.join(self.root, "verify-fails", "Skiff")
            failed = publish(self.skiff.project, out, "linux", self.skiff.env, ["-p:QuorvaneVerify=true"])
            self.assertNotEqual(failed.returncode, 0, failed.stdout)
            diff = os.path.join(self.skiff.folder, "tests", "walk.diff.png")
            self.assertIn("differs from its golden image; the differences are in " + diff, failed.stdout)
            self.assertTrue(os.path.exists(diff))
        finally:
            shutil.move(kept, golden)

    def test_a_broken_project_json_or_a_missing_asset_still_writes_the_log_file_and_shows_the_error_screen(self):
        def broken_json(folder):
            with open(os.path.join(folder, "project.json"), "w") as file:
                file.write("{ not json")

        # BasicGame loads its player sheet in Load, which fails without it.
        breakages = {
            "broken project.json": (self.skiff, broken_json),
            "missing asset": (self.basic, lambda folder: os.remove(os.path.join(folder, "assets", "3_actors", "player.aseprite"))),
        }
        display = Display()
        try:
            for what, (shipped, breaking) in breakages.items():
                with self.subTest(what):
                    player = player_copy(self.published(shipped, "linux"), shipped.replay, self.root, shipped.name)
                    breaking(player)
                    state = tempfile.mkdtemp(dir=self.root, prefix="state-")
                    env = dict(runtime_env(), XDG_STATE_HOME=state, DISPLAY=display.name)
                    game = Running([], env=env, cwd=self.root, command=[os.path.join(player, shipped.name)])
                    try:
                        # The error screen stays up until the player closes it.
                        time.sleep(3)
                        self.assertIsNone(game.process.poll(), "the game ended instead of showing its error screen:\n" + game.output())
                    finally:
                        game.stop()
                    logs = glob.glob(os.path.join(state, shipped.name, "**", "*.log"), recursive=True)
                    self.assertTrue(logs, f"no log file under {state}/{shipped.name}:\n" + game.output())
                    with open(logs[0], errors="replace") as file:
                        self.assertIn("[Error]", file.read())
        finally:
            display.close()


if __name__ == "__main__":
    unittest.main(verbosity=2)
