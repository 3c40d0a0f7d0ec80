"""kelvara-vb with its standard output on a pipe that closes early (as `| head`
does): the run ends on the failed write instead of dying of SIGPIPE, the trace
is complete up to the end of the run and the summary reaches stderr. Ended by
Ctrl-C (SIGINT) instead, the trace is complete as well and the summary follows
on standard output."""
import os
import re
import signal
import subprocess
import sys
import tempfile

vb, elf = sys.argv[1:3]
with tempfile.TemporaryDirectory() as work:
    trace = os.path.join(work, "trace.csv")
    board = subprocess.Popen([vb, elf, "--plant", "--time", "3", "--trace", trace, "--no-progress"],
                             stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    board.stdout.read(20)
    board.stdout.close()
    stderr = board.stderr.read().decode()
    code = board.wait(60)

    def check(condition, what):
        if not condition:
            sys.exit(f"FAIL: {what}\nexit status {code}\n{stderr}")

    check(code == 0, "the run did not end cleanly")
    stopped = re.search(r"standard output closed at (\d+\.\d+) s", stderr)
    check(stopped, "no stop on the closed output")
    check("--- drive summary after" in stderr and "hazards" in stderr, "no summary on stderr")
    with open(trace) as f:
        rows = f.read().splitlines()
    header, last = rows[0], rows[-1]
    check(last.count(",") == header.count(","), f"last row incomplete: {last}")
    check(abs(float(last.split(",")[0]) - float(stopped.group(1))) < 1e-4, f"last row {last} is not the end")
    print(f"closed pipe: stopped at {stopped.group(1)} s, {len(rows) - 1} trace rows, summary on stderr")

    board = subprocess.Popen([vb, elf, "--plant", "--trace", trace, "--no-progress"],
                             stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    board.stdout.read(20)  # the banner: the image runs
    board.send_signal(signal.SIGINT)
    stdout, stderr = (stream.decode() for stream in board.communicate(timeout=60))
    code = board.returncode
    stopped = re.search(r"interrupted at (\d+\.\d+) s", stderr)
    check(code == 0 and stopped, "Ctrl-C did not end the run cleanly")
    check("--- drive summary after" in stdout, "no summary on stdout after Ctrl-C")
    with open(trace) as f:
        rows = f.read().splitlines()
    last = rows[-1]
    check(last.count(",") == rows[0].count(","), f"last row incomplete after Ctrl-C: {last}")
    check(abs(float(last.split(",")[0]) - float(stopped.group(1))) < 1e-4, f"last row {last} is not the end")
    print(f"Ctrl-C: stopped at {stopped.group(1)} s, {len(rows) - 1} trace rows, summary on stdout")
