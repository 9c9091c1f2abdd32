#!/usr/bin/env python3
"""Hot reload, measured: a template game under --watch, its floor colour changed
N times (default 20), each edit saved once the last one is on screen. Prints, per
reload, what was reloaded, the time from the save to the first frame drawn by the
new code, and the host's memory after replaced versions were released; then a
summary.

    python3 bench/hot_reload_bench.py [reloads]   (after scripts/build linux and scripts/pack)
    python3 bench/hot_reload_bench.py --memory    the memory report: managed heap, working set
                                                  and versions still loaded after 1, 10 and 50
                                                  reloads, for method-body edits (applied in
                                                  place) and for swaps whose reload hook uses
                                                  System.Text.Json
"""
import os
import re
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
import devloop_tests as e2e  # noqa: E402

SOURCE = os.path.abspath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
e2e.RUNTIME = os.environ.get("QUORVANE_EXE", os.path.join(SOURCE, "build", "linux", "quorvane"))
e2e.SOURCE = SOURCE
e2e.TEMPLATE = os.path.join(SOURCE, "templates", "quorvane-game")
PATTERN = re.compile(r"Hot reload (\d+): (.*?); save to first frame (\d+) ms \((.*?)\); "
                     r"managed heap (\d+) KiB, working set ([\d.]+) MiB; replaced versions still loaded: (\d+)\.")


def memory_series(running, edit, reloads, label):
    """Makes `reloads` edits one after another; prints the memory figures at 1, 10 and 50."""
    for n in range(1, reloads + 1):
        edit(n)
        if not running.wait_for(f"Hot reload {n}: ", 300):
            print(running.output())
            raise SystemExit(f"{label}: reload {n} did not happen")
        if n in (1, 10, 50):
            match = [m for m in PATTERN.finditer(running.output()) if int(m.group(1)) == n][0]
            print(f"{label}, after {n:2} reloads: managed heap {match.group(5)} KiB, working set {match.group(6)} MiB, "
                  f"replaced versions still loaded {match.group(7)} ({match.group(2)})", flush=True)
        time.sleep(0.3)


def memory_report():
    e2e.DevLoop.setUpClass()
    root, game = e2e.DevLoop.root, e2e.DevLoop.game
    try:
        scene, main_game = os.path.join(game, "PlayScene.cs"), os.path.join(game, "MainGame.cs")
        with open(scene) as file:
            code = file.read()
        with open(main_game) as file:
            original = file.read()

        def save(path, text):
            with open(path, "w") as file:
                file.write(text)

        running = e2e.Running(["--headless", "--watch", game], cwd=root)
        assert running.wait_for("the compiler is ready", 180), running.output()
        memory_series(running, lambda n: save(scene, code.replace(e2e.FLOOR, "#%02x3232" % (50 + n))), 50,
                      "method-body edits")
        running.stop()

        save(scene, code)
        save(main_game, e2e.json_hook_version(original, 0))
        built = e2e.run(["dotnet", "build", "-nologo", "-v", "q"], seconds=600, cwd=game, env=e2e.DevLoop.made.env)
        assert built.returncode == 0, built.stdout + built.stderr
        running = e2e.Running(["--headless", "--watch", game], cwd=root)
        assert running.wait_for("the compiler is ready", 180), running.output()
        memory_series(running, lambda n: save(main_game, e2e.json_hook_version(original, n)), 50, "swaps, JSON hook")
        running.stop()
        print(f"load average: {os.getloadavg()[0]:.1f}")
    finally:
        e2e.DevLoop.tearDownClass()


def main():
    if sys.argv[1:] == ["--memory"]:
        memory_report()
        return
    reloads = int(sys.argv[1]) if len(sys.argv) > 1 else 20
    e2e.DevLoop.setUpClass()
    root = e2e.DevLoop.root
    try:
        game = e2e.DevLoop.game
        scene = os.path.join(game, "PlayScene.cs")
        with open(scene) as file:
            code = file.read()
        running = e2e.Running(["--headless", "--watch", game], cwd=root)
        assert running.wait_for("Running project", 60), running.output()
        # Edits are measured once the compiler in the host is warm, as they are while a developer works.
        assert running.wait_for("the compiler is ready", 120), running.output()
        results = []
        for n in range(1, reloads + 1):
            colour = "#%02x3232" % (100 + n)
            with open(scene, "w") as file:
                file.write(code.replace(e2e.FLOOR, colour))
            if not running.wait_for(f"Hot reload {n}: ", 300):
                print(running.output())
                raise SystemExit(f"reload {n} did not happen")
            match = [m for m in PATTERN.finditer(running.output()) if int(m.group(1)) == n][0]
            results.append((int(match.group(3)), int(match.group(5)), float(match.group(6)), int(match.group(7))))
            print(f"reload {n:2} ({match.group(2)}; {match.group(4)}): {results[-1][0]:4} ms, heap {results[-1][1]:6} KiB, working set "
                  f"{results[-1][2]:6.1f} MiB, old versions alive {results[-1][3]}", flush=True)
            time.sleep(0.5)
        running.stop()
        latencies = [r[0] for r in results]
        print(f"save -> first new frame: median {statistics.median(latencies)} ms, max {max(latencies)} ms")
        print(f"managed heap: reload 1 {results[0][1]} KiB, reload {reloads} {results[-1][1]} KiB; "
              f"working set: reload 1 {results[0][2]} MiB, reload {reloads} {results[-1][2]} MiB; "
              f"old versions alive at the end: {results[-1][3]}")
    finally:
        e2e.DevLoop.tearDownClass()


if __name__ == "__main__":
    main()
