"""Runs the virtual board for the tools' end-to-end tests: starts kelvara-vb
with the given options, collects what it prints, and waits for its links."""
import atexit
import os
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time


class Paths:
    """Command line of every end-to-end test: VB ELF CONSOLE TOOLS_DIR [extra]."""

    def __init__(self, argv):
        self.vb, self.elf, self.console, self.tools_dir = argv[1:5]
        self.extra = argv[5:]
        if not os.path.exists(self.elf):
            sys.exit(f"the firmware image {self.elf} is missing: build the target tree first")
        self.workdir = tempfile.mkdtemp(prefix="kelvara-e2e-")
        # Kept for a look after a failure when KELVARA_KEEP_E2E is set.
        if not os.environ.get("KELVARA_KEEP_E2E"):
            atexit.register(shutil.rmtree, self.workdir, True)

    def file(self, name):
        return os.path.join(self.workdir, name)


class Board:
    def __init__(self, paths, *options):
        self.command = [paths.vb, paths.elf, "--console", "none", *options]
        if "--console" in options:
            self.command = [paths.vb, paths.elf, *options]
        self.process = subprocess.Popen(self.command, stdin=subprocess.DEVNULL,
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        self.stdout, self.stderr = [], []
        self._threads = [threading.Thread(target=self._collect, args=(self.process.stdout, self.stdout)),
                         threading.Thread(target=self._collect, args=(self.process.stderr, self.stderr))]
        for t in self._threads:
            t.daemon = True
            t.start()

    @staticmethod
    def _collect(stream, lines):
        for line in stream:
            lines.append(line.rstrip("\n"))

    def wait_for(self, pattern, timeout=20.0, stream="stderr"):
        """Waits until a line of the board's output matches; returns the match."""
        lines = self.stderr if stream == "stderr" else self.stdout
        regex = re.compile(pattern)
        deadline = time.time() + timeout
        while time.time() < deadline:
            for line in list(lines):
                m = regex.search(line)
                if m:
                    return m
            if self.process.poll() is not None and not any(t.is_alive() for t in self._threads):
                break
            time.sleep(0.02)
        self.fail(f"no line matching {pattern!r}")

    def finish(self, timeout=120.0):
        try:
            code = self.process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.fail("the board did not end in time")
        for t in self._threads:
            t.join(5)
        return code

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()

    def fail(self, message):
        self.stop()
        print("board:", " ".join(self.command), file=sys.stderr)
        print("--- stdout\n" + "\n".join(self.stdout[-60:]), file=sys.stderr)
        print("--- stderr\n" + "\n".join(self.stderr[-60:]), file=sys.stderr)
        raise SystemExit(f"FAIL: {message}")


def wait_for_path(path, board, timeout=20.0):
    deadline = time.time() + timeout
    while time.time() < deadline:
        if os.path.exists(path):
            return
        if board.process.poll() is not None:
            break
        time.sleep(0.02)
    board.fail(f"{path} did not appear")


def run_console(paths, target, *commands, timeout=120.0, options=()):
    """Runs kelvara-console with the commands; returns (exit status, output)."""
    command = [paths.console, target, *options]
    for c in commands:
        command += ["--exec", c]
    done = subprocess.run(command, capture_output=True, text=True, timeout=timeout)
    return done.returncode, done.stdout + done.stderr


def check(condition, message, board=None):
    if not condition:
        if board is not None:
            board.fail(message)
        raise SystemExit(f"FAIL: {message}")


def watched_values(board):
    """Values the board's --watch printed, by variable name, in order."""
    values = {}
    for line in board.stdout + board.stderr:
        for name, value in re.findall(r"([A-Za-z_][A-Za-z_0-9]*)\s*[=:]\s*(-?\d+)\b", line):
            values.setdefault(name, []).append(int(value))
    return values
