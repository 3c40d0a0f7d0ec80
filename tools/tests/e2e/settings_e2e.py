"""kelvara-console's settings and warnings against the virtual board: a script
starts with `settings load FILE`, which unlocks manual mode and applies the
saved limits, gains and period; a weakening recording made while the field is
not weakened draws the controller's warning, so the command fails (exit 1), the
CSV carries the warning and that the table shows no response, and the status line comes back at its period; the
table read back shows what was set and confirmed."""
import csv
import re
import sys

from board_session import Board, Paths, check, wait_for_path, watched_values
import subprocess

paths = Paths(sys.argv)
sock = paths.file("console.sock")
saved = paths.file("saved.csv")
with open(saved, "w") as f:
    f.write("name,variable,unit,power_up,set,confirmed\n"
            "ref,UART_ref_kotva,mA,0,5098,5098\n"          # not restored: an operating command
            "field-max,buzeni_max_ref,mA,10000,9000,9000\n"
            "Kp_kotva,Kp_kotva,,90,77,\n"
            "period,vysilej,ms,1000,2000,\n")
table = paths.file("weakening.csv")
readback = paths.file("readback.csv")
script = paths.file("commands.txt")
with open(script, "w") as f:
    f.write(f"settings load {saved}\nrecord weakening 50 {table}\nsettings\nsettings --csv {readback}\n")
board = Board(paths, "--console", "socket", "--console-socket", sock,
              "--watch", "Kp_kotva,buzeni_max_ref,UART_ref_kotva,vysilej")
wait_for_path(sock, board)
done = subprocess.run([paths.console, sock, "--script", script, "--keep-going", "--timeout", "10", "--linger", "0.5"],
                      capture_output=True, text=True, timeout=170)
output = done.stdout + done.stderr
board.stop()
check(done.returncode == 1, f"the controller's warning must fail the script (exit {done.returncode}):\n{output}", board)
check("| Data mam, zadej prikaz" in output and "(data byte received, send the command)" in output,
      f"no English beside the controller's text:\n{output}", board)
check("error: the controller warned: Neplatna data, motor nebyl odbuzen na minimum regulatoru" in output,
      f"the warning is not an error:\n{output}", board)
check("restoring its period of 2000 ms" in output, f"the status line is not restored:\n{output}", board)
check(re.search(r"Kp_kotva\s+Kp_kotva\s+90\s+77\s+77\s+77", output), f"settings table:\n{output}", board)
with open(table) as f:
    lines = f.read().splitlines()
check(lines[0].startswith("# warning: Neplatna data"), f"the CSV does not carry the warning: {lines[:2]}")
# At a standstill a field boost moves no armature current: the table shows no response.
check(lines[1].startswith("# warning: the recording shows no response: all 1000 samples are 0 mA"),
      f"the CSV does not say it shows no response: {lines[:3]}")
check("error: the recording shows no response" in output, f"no response is not an error:\n{output}", board)
check(lines[2] == "time_ms,armature_current_mA" and len(lines) == 1003, f"table {lines[2]}, {len(lines)} lines")
with open(readback) as f:
    rows = {r["name"]: r for r in csv.DictReader(f)}
check(rows["field-max"]["confirmed"] == "9000" and rows["Kp_kotva"]["set"] == "77", f"read back {rows}")
check(rows["ref"]["set"] == "" and rows["Ki_kotva"]["power_up"] == "1", f"read back {rows}")
values = watched_values(board)
check(values["Kp_kotva"][-1] == 77 and values["buzeni_max_ref"][-1] == 9000, f"firmware {values}", board)
check(values["UART_ref_kotva"][-1] == 0, "the saved reference was applied", board)
check(values["vysilej"][-1] == 40, f"vysilej {values['vysilej']}", board)

print("settings: loaded, warning failed the recording, status line restored, table read back")
