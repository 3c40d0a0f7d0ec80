"""kelvara-vb with its standard output on a pipe that closes early (as `| head`
does): the run ends on the failed write instead of dying of SIGPIPE, the trace
is complete up to the end of the run and the summary reaches stderr."""
import os
import re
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
