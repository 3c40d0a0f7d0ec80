"""Runs kelvara-dash for the dashboard's tests: starts it on a free port,
reads the URL it prints, and stops it (and so its board) at the end."""
import re
import subprocess
import sys
import threading
import time
import urllib.parse


class DashSession:
    def __init__(self, dash, *arguments):
        self.process = subprocess.Popen([dash, "--port", "0", *arguments], stdin=subprocess.DEVNULL,
                                        stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        self.lines = []
        self.url = None
        ready = threading.Event()

        def collect():
            for line in self.process.stdout:
                self.lines.append(line.rstrip("\n"))
                match = re.search(r"(http://127\.0\.0\.1:\d+/\?token=\S+)", line)
                if match and not self.url:
                    self.url = match.group(1)
                    ready.set()
            ready.set()

        threading.Thread(target=collect, daemon=True).start()
        if not ready.wait(30) or not self.url:
            self.stop()
            sys.exit("kelvara-dash printed no URL:\n" + "\n".join(self.lines))
        parts = urllib.parse.urlsplit(self.url)
        self.port = parts.port
        self.token = urllib.parse.parse_qs(parts.query)["token"][0]

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.process.stdout.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()


def wait_until(condition, timeout, what):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = condition()
        if value:
            return value
        time.sleep(0.05)
    raise AssertionError(f"timed out after {timeout} s waiting for {what}")
