#!/usr/bin/env python3
"""What a player downloads and waits for: samples/BasicGame published as each variant
(Linux self-contained, trimmed and ReadyToRun; Linux NativeAOT; Windows self-contained),
with -p:QuorvaneArchive=true. Prints, per variant, the folder's size, the archive's size,
and for `GAME --headless --frames 1` (median of N runs after one warm-up run) the time
from the start to the runtime's "Running project" line, which it prints right before it
runs the first frame (the game process started, it started the runtime, the game was
made), and to the end of both processes. The Windows build is timed under Wine (a fresh
process each run, Wine's own start included), which says little about Windows itself.

Needs scripts/pack to have run (build/pack holds the runtimes it staged).
Usage: bench/ship_bench.py [runs]   (default 9)
"""
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(HERE)
PROJECT = os.path.join(SOURCE, "samples", "BasicGame", "BasicGame.csproj")
VARIANTS = [
    ("linux-x64 self-contained", ["-r", "linux-x64"], ".tar.gz"),
    ("linux-x64 NativeAOT", ["-r", "linux-x64", "-p:PublishAot=true"], ".tar.gz"),
    ("win-x64 self-contained", ["-r", "win-x64"], ".zip"),
]
TARGETS = {"linux-x64 NativeAOT": (12.0, None, 100), "linux-x64 self-contained": (None, 30.0, 250),
           "win-x64 self-contained": (None, 30.0, 250)}


def size_mb(path):
    if os.path.isfile(path):
        return os.path.getsize(path) / 1e6
    return sum(os.path.getsize(os.path.join(where, name)) for where, _, names in os.walk(path) for name in names) / 1e6


def start_ms(command, env, runs):
    """Medians of: the start to the runtime's "Running project" line (printed right before the
    first frame is run), and the start to both processes' end after that one frame."""
    first, whole = [], []
    for i in range(runs + 1):
        began = time.perf_counter()
        process = subprocess.Popen(command + ["--headless", "--frames", "1"], env=env, stdout=subprocess.PIPE,
                                   stderr=subprocess.STDOUT, text=True)
        seen = None
        for line in process.stdout:
            if seen is None and "Running project" in line:
                seen = (time.perf_counter() - began) * 1000
        code = process.wait(120)
        ended = (time.perf_counter() - began) * 1000
        if code != 0:
            raise SystemExit(f"{command[-1]} failed ({code})")
        if i > 0:
            # A Windows game has no console (GUI subsystem), so Wine shows none of its lines.
            if seen is not None:
                first.append(seen)
            whole.append(ended)
    return (statistics.median(first) if first else float("nan")), statistics.median(whole)


def main():
    runs = int(sys.argv[1]) if len(sys.argv) > 1 else 9
    root = tempfile.mkdtemp(prefix="quorvane-ship-bench-")
    wine_prefix = os.path.join(root, "wine")
    rows = []
    try:
        for name, args, archive_ext in VARIANTS:
            rid = args[1]
            out = os.path.join(root, name.replace(" ", "-"), "BasicGame")
            began = time.perf_counter()
            done = subprocess.run(["dotnet", "publish", PROJECT, "-c", "Release", "-nologo", "-o", out,
                                   "-p:QuorvaneArchive=true"] + args, capture_output=True, text=True)
            took = time.perf_counter() - began
            if done.returncode != 0:
                raise SystemExit(f"publish {name} failed:\n{done.stdout}{done.stderr}")
            archive = os.path.join(os.path.dirname(out), f"BasicGame-1.0.0-{rid}{archive_ext}")
            env = dict(os.environ)
            env.pop("DOTNET_ROOT", None)
            if rid.startswith("win"):
                env.update(WINEPREFIX=wine_prefix, WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=")
                subprocess.run(["wineboot", "-i"], env=env, capture_output=True, timeout=600)
                command = ["wine", os.path.join(out, "BasicGame.exe")]
            else:
                command = [os.path.join(out, "BasicGame")]
            rows.append((name, size_mb(out), size_mb(archive)) + start_ms(command, env, runs) + (took,))
    finally:
        subprocess.run(["wineserver", "-k"], env=dict(os.environ, WINEPREFIX=wine_prefix), capture_output=True)
        shutil.rmtree(root, ignore_errors=True)

    print(f"BasicGame, published (median of {runs} runs of --headless --frames 1: start to first frame, start to exit)")
    print(f"{'variant':28} {'folder MB':>10} {'archive MB':>11} {'start ms':>9} {'exit ms':>8} {'publish s':>10}   targets")
    for name, folder, archive, start, ended, took in rows:
        folder_target, archive_target, start_target = TARGETS[name]
        target = ", ".join(t for t in (f"folder <= {folder_target:g} MB" if folder_target else "",
                                       f"archive <= {archive_target:g} MB" if archive_target else "",
                                       f"start <= {start_target} ms" + (" (on Windows)" if "win" in name else "")) if t)
        print(f"{name:28} {folder:10.1f} {archive:11.1f} {start:9.0f} {ended:8.0f} {took:10.0f}   {target}")


if __name__ == "__main__":
    main()
