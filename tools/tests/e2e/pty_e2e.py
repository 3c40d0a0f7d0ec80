"""The board's console on a pseudo-terminal, opened by kelvara-console as a
serial device (termios, 115200 8N1 raw), with commands from a script file: the
status-line period is set outside manual mode, in 50-ms steps, and the status
lines then come by field."""
import csv
import fcntl
import os
import re
import sys

from board_session import Board, Paths, check, run_console, watched_values

paths = Paths(sys.argv)
board = Board(paths, "--console", "pty", "--time", "8", "--watch", "vysilej")
pts = board.wait_for(r"console on (/dev/pts/\d+)").group(1)
script = paths.file("commands.txt")
with open(script, "w") as f:
    f.write("# status lines every 300 ms, outside manual mode\nperiod 300ms\n\nwait 3s\nstatus\n"
            "lever D   # refused: manual mode is not in force\n")
status_csv = paths.file("status.csv")
code, output = run_console(paths, pts, options=("--script", script, "--timeout", "10", "--status-csv", status_csv))
check(code == 1, f"lever outside manual mode must fail (exit {code}):\n{output}", board)
check("data byte 6 (steps of 50 ms outside manual mode), a status line every 300 ms" in output, output, board)
check("Zmena nastaveni vysilani na    6" in output, f"no confirmation:\n{output}", board)
check(output.count("status: If=") >= 3, f"status lines every 300 ms:\n{output}", board)
check("error: manual mode is not in force" in output, f"no refusal:\n{output}", board)
board.finish()
with open(status_csv) as f:
    rows = list(csv.DictReader(f))
check(len(rows) >= 3, f"{len(rows)} status rows in {status_csv}")
# Seconds since the client started, then the wall clock in ISO 8601.
check(all(0 <= float(r["time_s"]) < 60 for r in rows), f"time_s {[r['time_s'] for r in rows]}")
check(all(re.fullmatch(r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z", r["wall_clock"]) for r in rows), f"wall_clock {rows[0]}")
check(all(r["stav_FSM0"] == "0" and r["stav"] == "0" for r in rows), f"idle states: {rows[:2]}")
check(all(int(r["field_current_mA"]) % 13 == 0 and int(r["armature_current_mA"]) % 193 == 0 for r in rows),
      f"currents in sensor steps: {rows[:2]}")
check(watched_values(board)["vysilej"][-1] == 6, f"vysilej {watched_values(board)['vysilej']}", board)

# A terminal program holding the pty (picocom takes an flock): the client refuses it,
# naming the holder, since the two would take each other's bytes.
board = Board(paths, "--console", "pty", "--time", "30")
pts = board.wait_for(r"console on (/dev/pts/\d+)").group(1)
holder = os.open(pts, os.O_RDWR | os.O_NOCTTY)
fcntl.flock(holder, fcntl.LOCK_EX | fcntl.LOCK_NB)
code, output = run_console(paths, pts, "status", options=("--timeout", "5"))
check(code == 3 and f"{pts} is in use by python3 (pid {os.getpid()})" in output,
      f"a locked pty must be refused, naming its holder (exit {code}):\n{output}", board)
os.close(holder)
board.stop()

# While the GDB server holds the core halted, the client says so.
board = Board(paths, "--console", "pty", "--time", "30", "--gdb", "0", "--gdb-wait")
pts = board.wait_for(r"console on (/dev/pts/\d+)").group(1)
board.wait_for(r"GDB server on 127\.0\.0\.1:[1-9]\d*")
code, output = run_console(paths, pts, "period 1s", options=("--timeout", "2"))
check(code == 1 and "the virtual board's core is halted by the debugger at 0.000000 s" in output,
      f"a halted core must be named as the reason (exit {code}):\n{output}", board)
board.stop()
print("pty: period set to 6 slots through the serial path; status lines parsed; a locked pty refused; "
      "a halted core named")
