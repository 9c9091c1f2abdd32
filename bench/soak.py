#!/usr/bin/env python3
"""Soak run: a sample game headless (or in a window) for some minutes, sampling the
runtime and its script host: resident memory, open descriptors, threads and CPU.
Not a test: it prints figures to compare between versions.

  bench/soak.py [--game BasicGame|BunnyMark] [--minutes 3] [--interval 5] [--fps N] [--window]

--fps N runs the game at N frames per second (a copy of its project.json with that
targetFps); the CPU columns then show what an idle game costs at that rate.
--window needs DISPLAY (an X server, e.g. Xvfb). The runtime is build/linux/quorvane
unless QUORVANE_EXE names another. Ends the run with SIGINT, as Ctrl+C would.
"""
import argparse
import json
import os
import signal
import subprocess
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
TICKS = os.sysconf("SC_CLK_TCK")


def status_field(pid, name):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith(name + ":"):
                return int(line.split()[1])
    return 0


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICKS  # utime + stime


def children(pid):
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as stat:
                if int(stat.read().rsplit(")", 1)[1].split()[1]) == pid:
                    found.append(int(entry))
        except OSError:
            pass
    return found


def sample(pid):
    return {
        "rss_mib": status_field(pid, "VmRSS") / 1024,
        "fds": len(os.listdir(f"/proc/{pid}/fd")),
        "threads": status_field(pid, "Threads"),
        "cpu_s": cpu_seconds(pid),
    }


def project_at_fps(game_folder, fps, scratch):
    """A project folder whose project.json is the game's own with another targetFps."""
    config = json.loads((game_folder / "project.json").read_text())
    config["targetFps"] = fps
    config["mainAssembly"] = str(game_folder / "bin/Debug/net8.0" / (game_folder.name + ".dll"))
    folder = Path(scratch) / game_folder.name
    folder.mkdir()
    (folder / "project.json").write_text(json.dumps(config))
    (folder / "assets").symlink_to(game_folder / "assets")
    return folder


def summarise(name, rows, wall):
    first, last = rows[0], rows[-1]
    peak = max(row["rss_mib"] for row in rows)
    span = last["t"] - first["t"]
    cpu = 100 * (last["cpu_s"] - first["cpu_s"]) / span if span > 0 else 0
    growth = (last["rss_mib"] - first["rss_mib"]) / span * 60 if span > 0 else 0
    print(f"{name:8} rss {first['rss_mib']:.1f} -> {last['rss_mib']:.1f} MiB (peak {peak:.1f}, {growth:+.2f} MiB/min), "
          f"fds {first['fds']} -> {last['fds']} (max {max(r['fds'] for r in rows)}), "
          f"threads {first['threads']} -> {last['threads']} (max {max(r['threads'] for r in rows)}), "
          f"cpu {cpu:.1f}% of a core")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--game", default="BasicGame", choices=["BasicGame", "BunnyMark"])
    parser.add_argument("--minutes", type=float, default=3)
    parser.add_argument("--interval", type=float, default=5)
    parser.add_argument("--fps", type=int)
    parser.add_argument("--window", action="store_true")
    parser.add_argument("--warmup", type=float, default=10, help="seconds before the first sample that counts")
    args = parser.parse_args()

    exe = os.environ.get("QUORVANE_EXE", str(ROOT / "build/linux/quorvane"))
    with tempfile.TemporaryDirectory(prefix="quorvane-soak-") as scratch:
        game = ROOT / "samples" / args.game
        folder = project_at_fps(game, args.fps, scratch) if args.fps else game
        command = [exe] + ([] if args.window else ["--headless"]) + [str(folder)]
        log = open(Path(scratch) / "run.log", "w+")
        runtime = subprocess.Popen(command, cwd=ROOT, stdout=log, stderr=subprocess.STDOUT)
        start = time.monotonic()
        rows = {"runtime": [], "host": []}
        host = None
        try:
            time.sleep(args.warmup)
            print(f"{'t (s)':>6} {'runtime rss':>11} {'fds':>4} {'thr':>4} {'host rss':>9} {'fds':>4} {'thr':>4}")
            while time.monotonic() - start < args.warmup + args.minutes * 60 and runtime.poll() is None:
                host = host or next(iter(children(runtime.pid)), None)
                now = time.monotonic() - start
                line = f"{now:6.0f}"
                for name, pid in (("runtime", runtime.pid), ("host", host)):
                    if pid is None:
                        continue
                    row = sample(pid)
                    row["t"] = now
                    rows[name].append(row)
                    line += f" {row['rss_mib']:9.1f}Mi {row['fds']:4} {row['threads']:4}"
                print(line, flush=True)
                time.sleep(args.interval)
        finally:
            if runtime.poll() is None:
                runtime.send_signal(signal.SIGINT)
            try:
                code = runtime.wait(timeout=20)
            except subprocess.TimeoutExpired:
                runtime.kill()
                code = runtime.wait()
        wall = time.monotonic() - start
        print(f"\n{args.game}{' at %d fps' % args.fps if args.fps else ''}, "
              f"{'windowed' if args.window else 'headless'}, {wall:.0f} s, exit code {code}")
        for name, samples in rows.items():
            if len(samples) >= 2:
                summarise(name, samples, wall)
        if code != 0:
            log.seek(0)
            sys.stdout.write(log.read()[-2000:])
        return 0 if code == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
