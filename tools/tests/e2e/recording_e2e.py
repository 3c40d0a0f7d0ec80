"""A recorder table captured by kelvara-console into CSV: the field current's
step response on the motor model, 1000 rows of one millisecond."""
import csv
import os
import subprocess
import sys

from board_session import Board, Paths, check, run_console, wait_for_path

paths = Paths(sys.argv)
sock = paths.file("console.sock")
table = paths.file("field-step.csv")
board = Board(paths, "--console", "socket", "--console-socket", sock, "--plant")
wait_for_path(sock, board)
code, output = run_console(paths, sock, "unlock", f"record field 50 {table}", timeout=170,
                           options=("--timeout", "10"))
board.stop()
check(code == 0, f"kelvara-console failed (exit {code}):\n{output}", board)
check("Zahajen zaznam proudu buzeni pri stride 50%" in output, output, board)
check(f"captured field table: 1000 rows -> {table}" in output, output, board)
with open(table) as f:
    rows = list(csv.reader(f))
check(rows[0] == ["time_ms", "field_current_mA"], f"header {rows[0]}")
check(len(rows) == 1001, f"{len(rows) - 1} rows")
check([int(r[0]) for r in rows[1:]] == list(range(1000)), "indices 0 to 999")
current = [int(r[1]) for r in rows[1:]]
# The field current is measured in whole 13-mA sensor steps; it starts from the
# decayed field and rises towards its steady value; the field's ripple (about
# 10 mA at 20 kHz) may move a settled reading by one step.
sensor_step = 13
check(all((v + 40391) % sensor_step == 0 for v in current), f"values not in sensor steps: {current[:5]}")
check(abs(current[0]) < 500, f"the step starts from {current[0]} mA")
check(current[-1] > 2000 and current[-1] >= max(current[:100]) - sensor_step, f"no rise: {current[::100]}")
check(sorted(current[::50]) == current[::50] or current[-1] + sensor_step >= current[500] > current[0],
      f"not a step response: {current[::100]}")
print(f"recording: 1000 rows, field current {current[0]} mA to {current[-1]} mA")

# The captured table as a step-response plot.
plot = os.path.join(os.path.dirname(paths.console), "kelvara-plot")
png = paths.file("field-step.png")
done = subprocess.run([plot, table, "-o", png], capture_output=True, text=True)
check(done.returncode == 0 and open(png, "rb").read(8) == b"\x89PNG\r\n\x1a\n", f"plot: {done.stderr}")
print(f"recording: plotted into {png}")
