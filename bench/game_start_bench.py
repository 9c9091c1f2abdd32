#!/usr/bin/env python3
"""How fast a game made from the packages starts, and what a debugger stop costs.

  1. From an empty folder and the local feed: dotnet new install + dotnet new
     quorvane-game + dotnet run -- --headless --frames 1, until the first frame
     (the run's "Running project" line, which comes right before it) and until exit.
  2. The built executable's start to its first frame (median of N runs, headless).
  3. The game process stopped for 5 s (SIGSTOP, then a gdb attach) in an Xvfb window:
     stall warnings logged, the window's picture while held (unmapped and mapped
     again), the run's exit code.

Needs scripts/pack to have run (artifacts/packages) and build/linux (the runtime,
tests/x_grab). Usage: bench/game_start_bench.py [runs]
"""
import os
import signal
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(HERE)
os.environ.setdefault("QUORVANE_SOURCE_DIR", SOURCE)
os.environ.setdefault("X_GRAB_EXE", os.path.join(SOURCE, "build", "linux", "tests", "x_grab"))
sys.path.insert(0, os.path.join(SOURCE, "tests", "e2e"))
from e2e_support import Display, Running, TemplateGame, find_window, run  # noqa: E402
from package_tests import FLOOR, child_of, grab  # noqa: E402


def timed_until(command, text, cwd, env, seconds=600):
    """Seconds until a line holding text was printed, and until the command ended."""
    started = time.monotonic()
    running = Running([], env=env, cwd=cwd, command=command)
    seen = None
    deadline = started + seconds
    while time.monotonic() < deadline:
        if seen is None and text in running.output():
            seen = time.monotonic() - started
        if running.process.poll() is not None:
            break
        time.sleep(0.002)
    code = running.stop_after(30)
    if seen is None and text in running.output():
        seen = time.monotonic() - started
    assert code == 0, running.output()
    return seen, time.monotonic() - started


def main():
    runs = int(sys.argv[1]) if len(sys.argv) > 1 else 10
    started = time.monotonic()
    game = TemplateGame("Benchmark", "quorvane-bench-")
    try:
        made = time.monotonic() - started
        first, ended = timed_until(["dotnet", "run", "--", "--headless", "--frames", "1"], "Running project", game.folder, game.env)
        print(f"empty folder to first frame: {made + first:.1f} s (template installed and game created {made:.1f} s, "
              f"dotnet run to first frame {first:.1f} s, to exit {ended:.1f} s)")

        firsts, totals = [], []
        for _ in range(runs):
            first, ended = timed_until([game.executable, "--headless", "--frames", "1"], "Running project", game.folder, game.env)
            firsts.append(first * 1000)
            totals.append(ended * 1000)
        print(f"executable start to first frame: median {statistics.median(firsts):.0f} ms "
              f"(min {min(firsts):.0f}, max {max(firsts):.0f}; start to exit median {statistics.median(totals):.0f} ms; {runs} runs)")

        display = Display()
        env = dict(game.env, DISPLAY=display.name)
        try:
            for how in ("SIGSTOP", "gdb"):
                running = Running(["--frames", "300"], env=env, cwd=game.folder, command=[game.executable])
                window = find_window(child_of(running.process.pid), env)
                running.wait_for("Running project", 60)
                time.sleep(0.5)
                if how == "SIGSTOP":
                    os.kill(running.process.pid, signal.SIGSTOP)
                else:
                    gdb = subprocess.Popen(["gdb", "-p", str(running.process.pid), "-batch", "-ex", "shell sleep 5", "-ex", "detach"],
                                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                stopped = time.monotonic()
                time.sleep(1.5)
                run(["xdotool", "windowunmap", "--sync", window], env=env)
                run(["xdotool", "windowmap", "--sync", window], env=env)
                run(["xdotool", "windowmove", "--sync", window, "0", "0"], env=env)
                time.sleep(0.5)
                pixel = grab(window, os.path.join(game.root, "held.ppm"), env)
                shown = pixel is not None and pixel(480, 500) == FLOOR
                time.sleep(max(0.0, 5.0 - (time.monotonic() - stopped)))
                if how == "SIGSTOP":
                    os.kill(running.process.pid, signal.SIGCONT)
                else:
                    gdb.wait(30)
                code = running.stop_after(120)
                warnings = running.output().count("took longer than")
                print(f"5 s stop ({how}): {warnings} stall warnings, picture kept while held: {'yes' if shown else 'NO'}, exit code {code}")
        finally:
            display.close()
    finally:
        game.close()


if __name__ == "__main__":
    main()
