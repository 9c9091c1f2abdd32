#!/usr/bin/env python3
"""The benchmark scripts' own housekeeping: bench/e2e/bunnymark starts an Xvfb of
its own and must leave no X lock file or socket behind when it ends it (it once
killed it with SIGKILL, which leaves both)."""
import importlib.machinery
import importlib.util
import os
import sys
import unittest

ROOT = os.environ.get("QUORVANE_SOURCE_DIR") or os.path.normpath(os.path.join(os.path.dirname(__file__), "..", ".."))


def load_bunnymark():
    path = os.path.join(ROOT, "bench", "e2e", "bunnymark")
    loader = importlib.machinery.SourceFileLoader("bunnymark", path)
    module = importlib.util.module_from_spec(importlib.util.spec_from_loader("bunnymark", loader))
    loader.exec_module(module)
    return module


class BunnyMarkXvfb(unittest.TestCase):
    def test_its_xvfb_ends_without_leaving_lock_files(self):
        bunnymark = load_bunnymark()
        proc, display = bunnymark.start_xvfb()
        number = display[1:]
        lock, socket = "/tmp/.X%s-lock" % number, "/tmp/.X11-unix/X" + number
        self.assertTrue(os.path.exists(socket))
        bunnymark.stop_xvfb(proc, display)
        self.assertIsNotNone(proc.returncode)
        self.assertFalse(os.path.exists(lock), lock)
        self.assertFalse(os.path.exists(socket), socket)


if __name__ == "__main__":
    sys.exit(0 if unittest.main(exit=False).result.wasSuccessful() else 1)
