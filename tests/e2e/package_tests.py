#!/usr/bin/env python3
"""Games made from the packages, end to end: scripts/pack's local feed, a game created
from the template outside the repository with a NuGet package of its own
(Newtonsoft.Json), run as a program (dotnet run, its executable) headless against a
golden image and in an Xvfb window; the host stopped (SIGSTOP, a gdb attach) for 3 s
while its window is unmapped and mapped again; the runtime killed under the game and
the game killed over the runtime; dotnet watch applying an edit to the running game;
and what the shipped binaries need from the system.

Environment: QUORVANE_EXE (the built runtime, for the runtime-first start),
QUORVANE_SOURCE_DIR (the checkout, with artifacts/packages), X_GRAB_EXE.
"""
import glob
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_support import (FEED, RUNTIME, SOURCE, Display, Running, TemplateGame, find_window,  # noqa: E402
                         packed_version, read_png_rgb, run, runtime_env, write_png)

GOLDEN = os.path.join(SOURCE, "tests", "e2e", "golden", "template_game.png")
X_GRAB = os.environ.get("X_GRAB_EXE", "build/linux/tests/x_grab")
WM_CLOSE = os.environ.get("WM_CLOSE_EXE", "build/linux/tests/wm_close")
FLOOR, SKY = (0x3c, 0x6e, 0x3c), (0x20, 0x30, 0x40)
# Sparks drift with the real clock and the time is printed: a few pixels differ run to run.
TOLERANCE = "1%"

# What the shipped Linux runtime may still take from the system: the C and C++ runtimes,
# zlib, and the X11, Wayland and sound libraries SDL links and loads on a desktop.
LINUX_SYSTEM = {
    "libc.so.6", "libm.so.6", "libdl.so.2", "libpthread.so.0", "librt.so.1", "ld-linux-x86-64.so.2",
    "libstdc++.so.6", "libgcc_s.so.1", "libz.so.1",
    "libX11.so.6", "libXext.so.6", "libXcursor.so.1", "libXi.so.6", "libXfixes.so.3", "libXrandr.so.2",
    "libXss.so.1", "libxkbcommon.so.0", "libwayland-client.so.0", "libwayland-cursor.so.0",
    "libwayland-egl.so.1", "libdecor-0.so.0", "libdrm.so.2", "libgbm.so.1",
    "libasound.so.2", "libpulse.so.0", "libsamplerate.so.0",
}
# The Windows runtime is one static executable: only Windows' own DLLs.
WINDOWS_SYSTEM = {
    "kernel32.dll", "user32.dll", "gdi32.dll", "gdiplus.dll", "winmm.dll", "shlwapi.dll", "msvcrt.dll",
    "advapi32.dll", "shell32.dll", "ole32.dll", "ws2_32.dll", "api-ms-win-crt-runtime-l1-1-0.dll",
}

GAME_JSON = '''using Newtonsoft.Json;
using Quorvane;

namespace Lighthouse;

/// <summary>A scene that uses a NuGet package, so its loading is tested in every way of running.</summary>
public static class Saved
{
    public static string Describe() => JsonConvert.SerializeObject(new { level = 1, lamps = new[] { 2, 3 } });
}
'''


def objdump(path, pattern):
    dump = run(["objdump", "-p", path]).stdout
    return re.findall(pattern, dump)


def child_of(pid, seconds=30):
    """The pid of pid's first child process (the runtime a game started)."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        children = run(["pgrep", "-P", str(pid)]).stdout.split()
        if children:
            return int(children[0])
        time.sleep(0.05)
    return None


def grab(window, path, env):
    """The window's picture on the X server (pixel function), or None."""
    result = run([X_GRAB, window, path], env=env)
    if result.returncode != 0:
        return None
    with open(path, "rb") as file:
        data = file.read()
    header = data.split(b"\n", 3)
    width, height = map(int, header[1].split())
    pixels = header[3]
    return lambda x, y: tuple(pixels[(y * width + x) * 3:(y * width + x) * 3 + 3])


class Packages(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.made = TemplateGame("Lighthouse", "quorvane-packages-")
        cls.game = cls.made.folder
        project = os.path.join(cls.game, "Lighthouse.csproj")
        newtonsoft = sorted(os.listdir("/opt/nuget/packages/newtonsoft.json"))[-1]
        with open(project) as file:
            text = file.read()
        with open(project, "w") as file:
            file.write(text.replace("  </ItemGroup>", f'    <PackageReference Include="Newtonsoft.Json" Version="{newtonsoft}" />\n  </ItemGroup>', 1))
        with open(os.path.join(cls.game, "Saved.cs"), "w") as file:
            file.write(GAME_JSON)
        main = os.path.join(cls.game, "MainGame.cs")
        with open(main) as file:
            text = file.read()
        with open(main, "w") as file:
            file.write(text.replace('AddScene("Play", () => new PlayScene());',
                                    'AddScene("Play", () => new PlayScene());\n        Log.Info("Saved: " + Saved.Describe());'))
        cls.made.build()
        cls.env = cls.made.env

    @classmethod
    def tearDownClass(cls):
        cls.made.close()

    def path(self, name):
        return self.made.path(name)

    def golden(self):
        """The golden image, copied: a comparison writes its diff image beside the file it reads."""
        return shutil.copy(GOLDEN, self.path("golden.png"))

    def dotnet_run(self, args, seconds=300, env=None):
        return run(["dotnet", "run", "--no-build", "--"] + args, cwd=self.game, env=env or self.env, seconds=seconds)

    def test_the_game_is_a_program_with_debugger_settings_and_no_checkout_path(self):
        for part in ("Program.cs", ".vscode/launch.json", ".vscode/tasks.json", "Properties/launchSettings.json",
                     "project.json", "assets/player.png"):
            self.assertTrue(os.path.exists(os.path.join(self.game, part)), part)
        with open(os.path.join(self.game, "Lighthouse.csproj")) as file:
            project = file.read()
        self.assertIn("<OutputType>Exe</OutputType>", project)
        self.assertIn(f'<QuorvaneVersion>{self.made.version}</QuorvaneVersion>', project)
        self.assertNotIn(SOURCE, project)
        runtime = os.path.join(os.path.dirname(self.made.executable), "quorvane")
        self.assertTrue(os.access(runtime, os.X_OK), "the runtime beside the game lost its execute bit")

    def test_dotnet_run_headless_matches_the_golden_image_and_loads_package_dependencies(self):
        shot = self.path("run.png")
        result = self.dotnet_run(["--headless", "--frames", "30", "--seed", "1", "--screenshot", shot,
                                  "--compare", self.golden(), "--tolerance", TOLERANCE])
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertIn("[Info] Running project: Lighthouse", result.stdout)
        self.assertIn('[Info] Saved: {"level":1,"lamps":[2,3]}', result.stdout)
        _, _, pixel = read_png_rgb(shot)
        self.assertEqual((pixel(480, 500), pixel(480, 200)), (FLOOR, SKY))

    def test_runtime_options_and_exit_codes_pass_through(self):
        result = self.dotnet_run(["--help"])
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn("Usage: quorvane", result.stdout)
        result = self.dotnet_run(["--headless", "--frames", "0"])
        self.assertEqual(result.returncode, 1)
        self.assertIn("--frames needs a whole number of frames greater than 0.", result.stderr)
        white = self.path("white.png")
        write_png(white, 960, 540, (255, 255, 255))
        result = self.dotnet_run(["--headless", "--frames", "5", "--compare", white])
        self.assertEqual(result.returncode, 3, result.stdout + result.stderr)
        result = self.dotnet_run(["--watch"])
        self.assertEqual(result.returncode, 1)
        self.assertIn("dotnet watch", result.stderr)
        # From another folder, with the project folder named: the same game.
        result = run([self.made.executable, "--headless", "--frames", "3", self.game], cwd=tempfile.gettempdir(), env=self.env)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)

    def test_the_runtime_first_start_loads_package_dependencies_too(self):
        result = run([RUNTIME, "--headless", "--frames", "3", self.game], env=runtime_env(), cwd=self.made.root)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertIn('[Info] Saved: {"level":1,"lamps":[2,3]}', result.stdout)

    def start_in_window(self, args, env):
        """The game's executable with a window: the game, its runtime's pid and the window."""
        game = Running(args, env=env, cwd=self.game, command=[self.made.executable])
        runtime = child_of(game.process.pid)
        window = find_window(runtime, env) if runtime else ""
        self.assertTrue(window, "no window: " + game.output())
        self.assertTrue(game.wait_for("Running project: Lighthouse", 60), game.output())
        return game, runtime, window

    def test_the_game_in_a_window(self):
        with Display() as display:
            shot = self.path("window.png")
            result = run([self.made.executable, "--frames", "30", "--seed", "1", "--screenshot", shot,
                          "--compare", self.golden(), "--tolerance", TOLERANCE], env=dict(self.env, DISPLAY=display.name), cwd=self.game)
            self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
            _, _, pixel = read_png_rgb(shot)
            self.assertEqual((pixel(480, 500), pixel(480, 200)), (FLOOR, SKY))

    def test_a_stopped_host_keeps_its_window_and_loses_no_frame(self):
        with Display() as display:
            env = dict(self.env, DISPLAY=display.name)
            for how in ("SIGSTOP", "gdb"):
                with self.subTest(how):
                    shot = self.path(f"stopped-{how}.png")
                    game, _, window = self.start_in_window(["--frames", "240", "--screenshot", shot], env)
                    time.sleep(0.5)
                    if how == "SIGSTOP":
                        os.kill(game.process.pid, signal.SIGSTOP)
                        resume = lambda: os.kill(game.process.pid, signal.SIGCONT)  # noqa: E731
                    else:
                        gdb = subprocess.Popen(["gdb", "-p", str(game.process.pid), "-batch", "-ex", "shell sleep 3",
                                                "-ex", "detach"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                        resume = lambda: gdb.wait(30)  # noqa: E731
                    started = time.monotonic()
                    try:
                        time.sleep(1.0)
                        # Unmapped and mapped again, the window has lost its picture: only a
                        # runtime that still answers paints it again.
                        run(["xdotool", "windowunmap", "--sync", window], env=env)
                        run(["xdotool", "windowmap", "--sync", window], env=env)
                        run(["xdotool", "windowmove", "--sync", window, "40", "30"], env=env)
                        time.sleep(0.7)
                        pixel = grab(window, self.path("held.ppm"), env)
                        self.assertIsNotNone(pixel)
                        self.assertEqual((pixel(480, 500), pixel(480, 200)), (FLOOR, SKY), "the held window lost its picture")
                        time.sleep(max(0.0, 3.0 - (time.monotonic() - started)))
                    finally:
                        resume()
                    code = game.stop_after(120)
                    self.assertEqual(code, 0, game.output())
                    self.assertNotIn("took longer than", game.output())
                    _, _, pixel = read_png_rgb(shot)
                    self.assertEqual((pixel(480, 500), pixel(480, 200)), (FLOOR, SKY))

    def test_a_window_closed_while_the_host_is_stopped_ends_both(self):
        with Display() as display:
            env = dict(self.env, DISPLAY=display.name)
            game, runtime, window = self.start_in_window([], env)
            os.kill(game.process.pid, signal.SIGSTOP)
            try:
                time.sleep(1.0)
                run([WM_CLOSE, window], env=env)
                deadline = time.monotonic() + 10
                # Ended, it stays a zombie until its stopped parent reaps it.
                while run(["ps", "-o", "stat=", "-p", str(runtime)]).stdout.strip()[:1] not in ("", "Z"):
                    self.assertLess(time.monotonic(), deadline, "the runtime did not end while its host was stopped")
                    time.sleep(0.1)
            finally:
                os.kill(game.process.pid, signal.SIGCONT)
            self.assertEqual(game.stop_after(30), 0, game.output())

    def test_dotnet_watch_applies_an_edit_to_the_running_game(self):
        work = self.path("watched")
        shutil.copytree(self.game, work, ignore=shutil.ignore_patterns("bin", "obj"))
        # Polling: a machine busy with other watchers may have no inotify instance left.
        env = dict(self.env, DOTNET_WATCH_SUPPRESS_EMOJIS="1", DOTNET_USE_POLLING_FILE_WATCHER="1")
        watch = Running(["watch", "--non-interactive", "--", "--headless"], env=env, cwd=work, command=["dotnet"],
                        own_group=True)
        try:
            self.assertTrue(watch.wait_for("Running project: Lighthouse", 600), watch.output())
            # An edit made before dotnet watch watches goes unseen.
            self.assertTrue(watch.wait_for("Waiting for changes", 60), watch.output())
            time.sleep(1)
            scene = os.path.join(work, "PlayScene.cs")
            with open(scene) as file:
                code = file.read()
            with open(scene, "w") as file:
                file.write(code.replace("#3c6e3c", "#c83232"))
            self.assertTrue(watch.wait_for("[Info] Hot reload applied an edit to PlayScene.", 300), watch.output())
            self.assertIsNone(watch.process.poll())
        finally:
            watch.interrupt()
            watch.stop_after(60)
        self.assertNotIn("[Error]", watch.output())

    def test_a_runtime_killed_under_the_game_ends_it_with_a_message(self):
        game = Running(["--headless"], cwd=self.game, env=self.env, command=[self.made.executable])
        self.assertTrue(game.wait_for("Running project: Lighthouse", 60), game.output())
        runtime = child_of(game.process.pid)
        os.kill(runtime, signal.SIGKILL)
        code = game.stop_after(30)
        self.assertEqual(code, 137, game.output())
        self.assertIn("[Error] The Quorvane runtime ended unexpectedly (signal 9); the game ends with it.", game.output())

    def test_a_game_killed_under_the_runtime_leaves_the_error_screen(self):
        shot = self.path("killed.png")
        game = Running(["--headless", "--screenshot", shot], cwd=self.game, env=self.env, command=[self.made.executable])
        self.assertTrue(game.wait_for("Running project: Lighthouse", 60), game.output())
        runtime = child_of(game.process.pid)
        os.kill(game.process.pid, signal.SIGKILL)
        game.stop_after(30)
        deadline = time.monotonic() + 30
        while os.path.exists(f"/proc/{runtime}") and time.monotonic() < deadline:
            time.sleep(0.1)
        self.assertFalse(os.path.exists(f"/proc/{runtime}"), "the runtime kept running headless after its game died")
        self.assertIn("closed its pipes", game.output())
        _, _, pixel = read_png_rgb(shot)
        self.assertNotEqual(pixel(480, 500), FLOOR, "the error screen replaces the game's picture")


class ShippedBinaries(unittest.TestCase):
    """What the packages carry, and what their binaries still need from the system."""

    def package(self, name):
        found = glob.glob(os.path.join(FEED, f"{name}.*.nupkg"))
        version = packed_version()
        path = os.path.join(FEED, f"{name}.{version}.nupkg")
        self.assertIn(path, found, f"{name} was not packed")
        folder = tempfile.mkdtemp(prefix="quorvane-nupkg-")
        with zipfile.ZipFile(path) as archive:
            for member in archive.infolist():
                archive.extract(member, folder)
                # The owner's execute bit, as NuGet's extraction keeps it.
                mode = (member.external_attr >> 16) & 0o777
                if mode:
                    os.chmod(os.path.join(folder, member.filename), mode)
        return folder

    def test_the_linux_runtime_needs_only_what_every_desktop_has(self):
        folder = os.path.join(self.package("Quorvane.Runtime.linux-x64"), "tools", "linux-x64")
        runtime = os.path.join(folder, "quorvane")
        carried = {os.path.basename(path) for path in glob.glob(os.path.join(folder, "lib", "*"))}
        self.assertEqual(carried, {"libSDL2-2.0.so.0", "libpng16.so.16", "libjpeg.so.62"})
        self.assertIn("$ORIGIN/lib", objdump(runtime, r"RUNPATH\s+(\S+)"))
        for binary in [runtime] + [os.path.join(folder, "lib", name) for name in carried]:
            needed = set(objdump(binary, r"NEEDED\s+(\S+)"))
            self.assertEqual(needed - LINUX_SYSTEM - carried, set(), os.path.basename(binary))
            self.assertEqual(objdump(binary, r"\.debug_info"), [], "not stripped: " + binary)
        # The carried libraries are the ones loaded, not the build machine's.
        resolved = run(["ldd", runtime]).stdout
        self.assertIn(os.path.join(folder, "lib", "libSDL2-2.0.so.0"), resolved)
        for licence in ("SDL2", "libpng", "libjpeg-turbo", "stb", "DejaVuSans-LICENSE"):
            self.assertTrue(glob.glob(os.path.join(folder, "licenses", licence + "*")), licence)

    def test_the_windows_runtime_is_one_executable_on_windows_own_dlls(self):
        folder = os.path.join(self.package("Quorvane.Runtime.win-x64"), "tools", "win-x64")
        imports = {name.lower() for name in objdump(os.path.join(folder, "quorvane.exe"), r"DLL Name: (\S+)")}
        self.assertTrue(imports)
        self.assertEqual(imports - WINDOWS_SYSTEM, set())
        for licence in ("gcc-runtime", "mingw-w64-runtime", "stb", "DejaVuSans-LICENSE"):
            self.assertTrue(glob.glob(os.path.join(folder, "licenses", licence + "*")), licence)

    def test_the_engine_and_template_packages(self):
        engine = self.package("Quorvane.Engine")
        for part in ("lib/net8.0/Quorvane.Engine.dll", "lib/net8.0/Quorvane.Engine.xml", "lib/net8.0/Quorvane.ScriptHost.dll",
                     "lib/net8.0/Quorvane.ScriptHost.xml", "build/Quorvane.Engine.targets", "licenses/DejaVuSans-LICENSE.txt"):
            self.assertTrue(os.path.exists(os.path.join(engine, part)), part)
        templates = self.package("Quorvane.Templates")
        with open(os.path.join(templates, "Quorvane.Templates.nuspec")) as file:
            self.assertIn('<packageType name="Template" />', file.read())
        self.assertTrue(os.path.exists(os.path.join(templates, "content", "quorvane-game", ".template.config", "template.json")))


if __name__ == "__main__":
    unittest.main(verbosity=2)
