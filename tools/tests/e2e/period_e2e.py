"""A status-line period set from another terminal: the second client's settings table
knows nothing of it, but the status lines show it, the table says so, and a recording
restores the period the lines showed."""
import sys

from board_session import Board, Paths, check, run_console, wait_for_path

paths = Paths(sys.argv)
sock = paths.file("console.sock")
board = Board(paths, "--console", "socket", "--console-socket", sock, "--watch", "vysilej")
wait_for_path(sock, board)
code, output = run_console(paths, sock, "period 500ms", options=("--timeout", "10"))
check(code == 0, f"period 500ms from the first terminal (exit {code}):\n{output}", board)
code, output = run_console(paths, sock, "unlock", "wait 4s", "settings", f"record field 10 {paths.file('field.csv')}",
                           options=("--timeout", "30", "--linger", "0.5"))
board.stop()
check("the status lines come every 500 ms" in output, f"the settings table does not show the seen period:\n{output}")
check("the status lines came every 500 ms, not the 1000 ms this client knows of" in output and
      "restoring its period of 500 ms" in output, f"the seen period is not restored:\n{output}")
print("period: a status-line period set from another terminal seen, shown and restored after a recording")
