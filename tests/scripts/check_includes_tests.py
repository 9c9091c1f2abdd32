#!/usr/bin/env python3
"""scripts/check-includes on small source trees: an include up the room order
or a circle across rooms fails it; includes down the order, within a room and
of third-party headers pass."""
import os
import subprocess
import sys
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "check-includes")


def run(tree):
    with tempfile.TemporaryDirectory() as root:
        for rel, text in tree.items():
            path = os.path.join(root, rel)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w") as f:
                f.write(text)
        done = subprocess.run([sys.executable, SCRIPT, root], capture_output=True, text=True)
        return done.returncode, done.stderr


class CheckIncludes(unittest.TestCase):
    def test_order_kept(self):
        code, err = run({
            "core/Log.h": "#pragma once\n#include <string>\n#include \"stb_image.h\"\n",
            "platform/sdl/Win.cpp": "#include \"core/Log.h\"\n#include \"Win.h\"\n",
            "platform/sdl/Win.h": "#include \"platform/Window.h\"\n",
            "platform/Window.h": "#include \"platform/sdl/Win.h\"\n",  # a circle inside one room
            "app/main.cpp": "#include \"scripting/X.h\"\n#include \"core/Log.h\"\n",
            "scripting/X.h": "#include \"render/R.h\"\n",
            "render/R.h": "  #  include \"audio/A.h\"\n",
            "audio/A.h": "",
        })
        self.assertEqual(code, 0, err)

    def test_failures(self):
        cases = [
            ("up the order", {"core/Log.h": "#include \"app/App.h\"\n", "app/App.h": ""},
             "core/Log.h:1: includes app/App.h"),
            ("up from a subfolder", {"render/software/C.cpp": "\n#include \"project/P.h\"\n", "project/P.h": ""},
             "render/software/C.cpp:2: includes project/P.h"),
            ("circle across rooms", {"audio/A.h": "#include \"render/R.h\"\n", "render/R.h": "#include \"audio/A.h\"\n"},
             "circle across rooms"),
            ("file outside the rooms", {"misc/M.h": ""}, "misc/M.h: not in a room"),
        ]
        for name, tree, message in cases:
            with self.subTest(name):
                code, err = run(tree)
                self.assertEqual(code, 1, err)
                self.assertIn(message, err)


if __name__ == "__main__":
    unittest.main()
