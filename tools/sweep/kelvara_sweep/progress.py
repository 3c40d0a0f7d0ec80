"""The progress bar on a terminal's stderr: points done, running and failed,
the time so far and an estimate of the time left."""
import sys
import time


def _clock(seconds):
    seconds = int(seconds)
    return f"{seconds // 3600}:{seconds // 60 % 60:02d}:{seconds % 60:02d}"


class Progress:
    WIDTH = 30

    def __init__(self, total, already, stream=sys.stderr):
        self.total, self.already, self.stream = total, already, stream
        self.enabled = stream.isatty()
        self.started = time.monotonic()
        self.shown = 0.0

    def line(self, done, running, failed, now=None):
        now = time.monotonic() if now is None else now
        elapsed = now - self.started
        finished = self.already + done
        filled = self.WIDTH * finished // max(self.total, 1)
        left = "?"
        if done:
            left = _clock(elapsed / done * (self.total - finished))
        return (f"[{'#' * filled}{'.' * (self.WIDTH - filled)}] {finished}/{self.total} done, {running} running, "
                f"{failed} failed, {_clock(elapsed)} elapsed, {left} left")

    def show(self, done, running, failed, force=False):
        if not self.enabled:
            return
        now = time.monotonic()
        if not force and now - self.shown < 0.25:
            return
        self.shown = now
        self.stream.write("\r" + self.line(done, running, failed, now) + "\033[K")
        self.stream.flush()

    def close(self):
        if self.enabled:
            self.stream.write("\n")
            self.stream.flush()
