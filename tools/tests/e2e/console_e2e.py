"""kelvara-console against the virtual board: unlock manual mode, set a gain
and find it in the firmware variable; the armature reference's byte and value."""
import re

from board_session import Board, Paths, check, run_console, wait_for_path, watched_values
import sys

paths = Paths(sys.argv)
sock = paths.file("console.sock")
board = Board(paths, "--console", "socket", "--console-socket", sock, "--time", "6",
              "--watch", "Kp_kotva,UART_ref_kotva,UART_code_en")
wait_for_path(sock, board)
# An out-of-range value anywhere refuses the whole script before anything is sent.
code, output = run_console(paths, sock, "unlock", "Kp_kotva 77", "Kp_kotva 256", options=("--timeout", "10"))
check(code == 2 and "Data mam" not in output, f"the out-of-range gain must refuse the script (exit {code}):\n{output}", board)
check(re.search(r"--exec 'Kp_kotva 256':10: .*out of range 0 to 255", output), f"no range error:\n{output}", board)
code, output = run_console(paths, sock, "unlock", "Kp_kotva 77", "ref 5000", options=("--timeout", "10"))
check(code == 0, f"the script must succeed (exit {code}):\n{output}", board)
check("Manualni rezim povolen Gryfiku!!" in output, f"no unlock message:\n{output}", board)
check("Kp regulatoru proudu kotvy nastavena na  77%" in output, f"no gain confirmation:\n{output}", board)
check("data byte 134, the controller stores 5098 mA" in output, f"no reference summary:\n{output}", board)
check("Zadany proud kotvy nastaven na 5098mA" in output, f"no reference confirmation:\n{output}", board)
check(output.count("\nok\n") == 3, f"three commands done:\n{output}", board)
board.finish()
values = watched_values(board)
check(values.get("Kp_kotva", [None])[-1] == 77, f"Kp_kotva in the firmware: {values.get('Kp_kotva')}", board)
check(values.get("UART_ref_kotva", [None])[-1] == 5098, f"UART_ref_kotva: {values.get('UART_ref_kotva')}", board)
check(values.get("UART_code_en", [None])[-1] == 1, "UART_code_en not set", board)
print("console: unlock, gain 77 and reference 5098 mA reached the firmware")
