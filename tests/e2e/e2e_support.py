"""What the Python end-to-end tests share: PNG reading, a runtime (or game) running as a
child with its output collected, a private Xvfb display, and a game made from the packed
template in a folder outside the repository.
"""
import os
import shutil
import signal
import struct
import subprocess
import tempfile
import threading
import time
import zlib

RUNTIME = os.environ.get("QUORVANE_EXE", "build/linux/quorvane")
SOURCE = os.environ.get("QUORVANE_SOURCE_DIR", os.getcwd())
FEED = os.path.join(SOURCE, "artifacts", "packages")
# The machine's own package source (the offline folder the repository's nuget.config names).
MACHINE_SOURCE = "/opt/nuget/packages"


def read_png_rgb(path):
    """(width, height, rows of (r, g, b)) of an 8-bit RGB or RGBA PNG, as the runtime writes them."""
    with open(path, "rb") as file:
        data = file.read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", path
    pos, idat, width, height, channels = 8, b"", 0, 0, 3
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour = struct.unpack(">IIBB", body[:10])
            assert depth == 8 and colour in (2, 6)
            channels = 3 if colour == 2 else 4
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    raw = zlib.decompress(idat)
    stride = width * channels
    rows, previous = [], bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - channels] if i >= channels else 0
            b = previous[i]
            c = previous[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + a) & 255
            elif kind == 2:
                line[i] = (line[i] + b) & 255
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(line)
        previous = line
    return width, height, lambda x, y: tuple(rows[y][x * channels:x * channels + 3])


def write_png(path, width, height, rgb):
    """A PNG of one colour."""
    row = b"\0" + bytes(rgb) * width
    body = zlib.compress(row * height)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xffffffff)

    with open(path, "wb") as file:
        file.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
                   chunk(b"IDAT", body) + chunk(b"IEND", b""))


def runtime_env():
    env = dict(os.environ)
    env.pop("DOTNET_ROOT", None)
    return env


class Running:
    """The runtime (or a command given whole) as a child whose output lines are collected while it runs."""

    def __init__(self, args, env=None, cwd=None, command=None, own_group=False):
        # own_group: a tool that starts processes of its own (dotnet watch: the game, the
        # runtime) runs in a process group of its own, interrupted as a terminal's Ctrl+C
        # would, and whatever of that group is left when it ends is killed with it.
        self.lines = []
        self.own_group = own_group
        self.process = subprocess.Popen((command or [RUNTIME]) + args, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                        env=env or runtime_env(), cwd=cwd, text=True, start_new_session=own_group)
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        for line in self.process.stdout:
            self.lines.append(line.rstrip("\n"))

    def output(self):
        return "\n".join(self.lines)

    def wait_for(self, text, seconds):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            if text in self.output():
                return True
            if self.process.poll() is not None:
                self.reader.join(5)
                return text in self.output()
            time.sleep(0.1)
        return False

    def interrupt(self):
        """Ctrl+C: SIGINT to the process, or to its whole group when it has one of its own."""
        if self.own_group:
            try:
                os.killpg(self.process.pid, signal.SIGINT)
            except ProcessLookupError:
                pass
        else:
            self.process.send_signal(signal.SIGINT)

    def stop_after(self, seconds):
        """Waits for the process to end by itself (killed after the time); its exit code."""
        try:
            code = self.process.wait(seconds)
        except subprocess.TimeoutExpired:
            self.process.kill()
            code = self.process.wait()
        if self.own_group:
            try:
                os.killpg(self.process.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        self.reader.join(5)
        return code

    def stop(self, seconds=60):
        """Asks the process to end (SIGTERM), as stop_after waits for it."""
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
        code = self.stop_after(seconds)
        self.process.stdout.close()
        return code


def run(args, seconds=120, **kw):
    return subprocess.run(args, capture_output=True, text=True, timeout=seconds, **kw)



class Display:
    """$DISPLAY when set, else a private Xvfb on a free display number (stopped by close())."""

    def __init__(self):
        self.name, self.server = os.environ.get("DISPLAY"), None
        if self.name:
            return
        for n in range(150, 250):
            if not os.path.exists(f"/tmp/.X11-unix/X{n}") and not os.path.exists(f"/tmp/.X{n}-lock"):
                self.name = f":{n}"
                break
        self.server = subprocess.Popen(["Xvfb", self.name, "-screen", "0", "1280x800x24", "-nolisten", "tcp"],
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        for _ in range(100):
            if os.path.exists(f"/tmp/.X11-unix/X{self.name[1:]}"):
                break
            time.sleep(0.05)

    def close(self):
        if self.server:
            self.server.terminate()
            self.server.wait()

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self.close()


def find_window(pid, env, seconds=30):
    """The X window of the process pid ("" when none appeared in time)."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        found = run(["xdotool", "search", "--pid", str(pid)], env=env)
        window = found.stdout.split("\n")[0].strip()
        if window:
            return window
        time.sleep(0.1)
    return ""


def packed_version():
    """The version scripts/pack wrote to the local feed (it must have run first)."""
    path = os.path.join(FEED, "version.txt")
    assert os.path.exists(path), f"no packages in {FEED}: run scripts/pack first (scripts/test does)"
    with open(path) as file:
        return file.read().strip()


class TemplateGame:
    """A game made from the packed template outside the repository: a nuget.config naming
    only the local feed and the machine's source, a private .NET CLI home (templates
    installed), the template installed from the feed, the game created and built. The
    package cache is the user's: it holds the .NET 8 reference packs the repository's
    own build restored (scripts/pack drops cached copies of our packages it replaces)."""

    def __init__(self, name, prefix):
        self.version = packed_version()
        self.root = tempfile.mkdtemp(prefix=prefix)
        assert not os.path.realpath(self.root).startswith(os.path.realpath(SOURCE))
        with open(os.path.join(self.root, "nuget.config"), "w") as file:
            file.write(f"""<?xml version="1.0" encoding="utf-8"?>
<configuration>
  <packageSources>
    <clear />
    <add key="quorvane-local" value="{FEED}" />
    <add key="machine" value="{MACHINE_SOURCE}" />
  </packageSources>
</configuration>
""")
        # A private CLI home would move the package cache with it: name the user's.
        cache = os.environ.get("NUGET_PACKAGES") or os.path.expanduser("~/.nuget/packages")
        self.env = dict(os.environ, DOTNET_CLI_HOME=os.path.join(self.root, "cli-home"), NUGET_PACKAGES=cache,
                        DOTNET_NOLOGO="1", DOTNET_CLI_TELEMETRY_OPTOUT="1", DOTNET_SKIP_FIRST_TIME_EXPERIENCE="1")
        self.env.pop("DOTNET_ROOT", None)
        self.env.pop("QUORVANE_RUNTIME", None)
        installed = run(["dotnet", "new", "install", "Quorvane.Templates::" + self.version, "--add-source", FEED],
                        env=self.env, cwd=self.root, seconds=300)
        assert installed.returncode == 0, installed.stdout + installed.stderr
        self.folder = os.path.join(self.root, "games", name)
        created = run(["dotnet", "new", "quorvane-game", "-n", name, "-o", self.folder], env=self.env, cwd=self.root)
        assert created.returncode == 0, created.stdout + created.stderr
        self.name = name

    def build(self):
        built = run(["dotnet", "build", "-nologo", "-v", "q"], seconds=600, cwd=self.folder, env=self.env)
        assert built.returncode == 0, built.stdout + built.stderr

    def path(self, name):
        return os.path.join(self.root, name)

    @property
    def executable(self):
        return os.path.join(self.folder, "bin", "Debug", "net8.0", self.name)

    def close(self):
        shutil.rmtree(self.root, ignore_errors=True)
