#!/usr/bin/env python3
"""Graphics.Preload, measured: a 4096x4096 PNG first drawn at frame 60 of
tests/e2e/games/ReloadGame (headless, 60 fps), with and without a preload in the game's
Load. Prints how long the frame that first drew it took, for each, over a few runs.

    python3 bench/preload_bench.py [runs]   (after scripts/build linux)
"""
import json
import os
import re
import statistics
import struct
import sys
import tempfile
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from asset_reload_bench import e2e  # noqa: E402  (the runtime's and the game's paths)
from e2e_support import Running  # noqa: E402

SIDE = 4096


def big_png(path):
    """A 4096x4096 RGB picture of diagonal bands: compressible as a drawn image is, not flat."""
    pattern = bytes((i * 7 + (i // 3) * 13) & 255 for i in range(SIDE * 3 + SIDE))
    rows = b"".join(b"\0" + pattern[y % SIDE:y % SIDE + SIDE * 3] for y in range(SIDE))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xffffffff)

    with open(path, "wb") as file:
        file.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", SIDE, SIDE, 8, 2, 0, 0, 0)) +
                   chunk(b"IDAT", zlib.compress(rows, 6)) + chunk(b"IEND", b""))


def first_use(game, main_class):
    with open(os.path.join(game, "project.json"), "w") as file:
        json.dump({"mainClass": main_class, "mainAssembly": e2e.GAME_DLL, "width": 64, "height": 64, "targetFps": 60},
                  file)
    running = Running(["--headless", "--frames", "90", game], cwd=game)
    code = running.stop_after(120)
    match = re.search(r"first use of big\.png: frame took (\d+) ms", running.output())
    if code != 0 or not match:
        raise SystemExit(running.output())
    return int(match.group(1))


def main():
    runs = int(sys.argv[1]) if len(sys.argv) > 1 else 5
    with tempfile.TemporaryDirectory(prefix="quorvane-preload-") as game:
        os.makedirs(os.path.join(game, "assets"))
        big_png(os.path.join(game, "assets", "big.png"))
        results = {"without preload": [], "with Graphics.Preload in Load": []}
        for _ in range(runs):
            results["without preload"].append(first_use(game, "ReloadGame.FirstUseGame"))
            results["with Graphics.Preload in Load"].append(first_use(game, "ReloadGame.PreloadingFirstUseGame"))
        for what, times in results.items():
            print(f"{what}: the frame that first draws a {SIDE}x{SIDE} PNG takes median {statistics.median(times)} ms "
                  f"(runs: {times})")
        print(f"load average: {os.getloadavg()[0]:.1f}")


if __name__ == "__main__":
    main()
