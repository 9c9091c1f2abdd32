#!/usr/bin/env python3
"""Asset hot reload, measured: tests/e2e/games/ReloadGame under --watch (headless, 60 fps),
its PNG and its WAV each replaced N times (default 20), each save made once the last
reload is on screen. Prints the time from each save to the first frame drawn with the
new file in place (the runtime's own figure: the file's modification time to the end of
that frame), the decode time, and the medians.

    python3 bench/asset_reload_bench.py [saves]   (after scripts/build linux)
"""
import os
import re
import statistics
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.abspath(os.path.join(HERE, ".."))
os.environ.setdefault("QUORVANE_EXE", os.path.join(SOURCE, "build", "linux", "quorvane"))
os.environ.setdefault("QUORVANE_SOURCE_DIR", SOURCE)
sys.path.insert(0, os.path.join(SOURCE, "tests", "e2e"))
import asset_reload_tests as e2e  # noqa: E402

PATTERN = re.compile(r"Reloaded (assets/\S+): decode (\d+) ms, save to first frame (\d+) ms\.")


def main():
    saves = int(sys.argv[1]) if len(sys.argv) > 1 else 20
    case = e2e.AssetReload()
    case.setUp()
    try:
        running = case.start()
        results = {"assets/sprite.png": [], "assets/beep.wav": []}
        for n in range(1, saves + 1):
            for name, data in (("assets/sprite.png", e2e.png_bytes((n * 10 % 256, 100, 0), size=256)),
                               ("assets/beep.wav", e2e.wav_bytes(0.1 + 0.02 * (n % 20)))):
                seen = len(PATTERN.findall(running.output()))
                case.save(name, data)
                deadline = time.monotonic() + 10
                while len(PATTERN.findall(running.output())) <= seen and time.monotonic() < deadline:
                    time.sleep(0.01)
                found = PATTERN.findall(running.output())
                if len(found) <= seen:
                    raise SystemExit(f"no reload of {name}:\n" + running.output())
                what, decode, latency = found[seen]
                results[what].append((int(latency), int(decode)))
                print(f"save {n:2} {what}: save to first frame {latency:>4} ms, decode {decode:>3} ms", flush=True)
                time.sleep(0.2)
        running.stop()
        for what, figures in results.items():
            latencies = [f[0] for f in figures]
            print(f"{what}: save -> first frame median {statistics.median(latencies)} ms, max {max(latencies)} ms; "
                  f"decode median {statistics.median(f[1] for f in figures)} ms ({len(figures)} saves)")
        print(f"load average: {os.getloadavg()[0]:.1f}")
    finally:
        case.tearDown()


if __name__ == "__main__":
    main()
