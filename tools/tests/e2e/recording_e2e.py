"""A recorder table captured by kelvara-console into CSV: 1000 rows."""
import csv
import sys

from board_session import Board, Paths, check, run_console, wait_for_path

paths = Paths(sys.argv)
sock = paths.file("console.sock")
table = paths.file("weakening.csv")
board = Board(paths, "--console", "socket", "--console-socket", sock)
wait_for_path(sock, board)
code, output = run_console(paths, sock, "unlock", f"record weakening 50 {table}", timeout=120)
board.stop()
check(code == 0, f"kelvara-console failed (exit {code}):\n{output}", board)
check("Zahajen zaznam proudu kotvy pri pribuzeni motoru o 50%" in output, output, board)
check(f"captured weakening table: 1000 rows -> {table}" in output, output, board)
with open(table) as f:
    rows = list(csv.reader(f))
check(rows[0] == ["time_ms", "armature_current_mA"], f"header {rows[0]}")
check(len(rows) == 1001, f"{len(rows) - 1} rows")
check([int(r[0]) for r in rows[1:]] == list(range(1000)), "indices 0 to 999")
values = {int(r[1]) for r in rows[1:]}
# The armature current is measured in whole 193-mA sensor steps.
check(all(v % 193 == 0 for v in values), f"values not in sensor steps: {sorted(values)[:5]}")
print(f"recording: 1000 rows, {len(values)} distinct values")
