"""A short board run with the control socket, the telemetry and the console
socket: lines take effect at the next simulated millisecond and are answered
with its time, refused ones name the column and change nothing, a pause holds
simulated time, the reset pin restarts the chip while the vehicle keeps its
state, the telemetry's rows come at their rate with the current extremes
around each row, and the console's first client gets the banner.
usage: control_and_telemetry.py KELVARA_VB ELF"""
import os
import random
import re
import socket
import subprocess
import sys
import tempfile
import time
import unittest

VB, ELF = sys.argv[1:3]
RATE = 100


def connect(path, timeout=20.0):
    deadline = time.monotonic() + timeout
    while True:
        try:
            s = socket.socket(socket.AF_UNIX)
            s.connect(path)
            s.settimeout(5)
            return s
        except (FileNotFoundError, ConnectionRefusedError):
            s.close()
            if time.monotonic() > deadline:
                raise
            time.sleep(0.02)


class ControlAndTelemetry(unittest.TestCase):
    def test_a_run_driven_through_its_sockets(self):
        folder = tempfile.mkdtemp(prefix="kelvara-control-")
        control_path, telemetry_path, console_path = (os.path.join(folder, n) for n in ("control", "telemetry", "console"))
        board = subprocess.Popen([VB, ELF, "--plant", "--realtime", "--time", "4", "--no-progress",
                                  "--console", "socket", "--console-socket", console_path,
                                  "--control-socket", control_path, "--telemetry", f"{telemetry_path}:{RATE}",
                                  "--telemetry-watch", "UART_ref_kotva,stav_FSM0"],
                                 stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        try:
            control_socket, telemetry_socket = connect(control_path), connect(telemetry_path)
            control = control_socket.makefile("rw", encoding="latin-1", newline="\n")
            telemetry = telemetry_socket.makefile("r")

            def ask(line):
                control.write(line + "\n")
                control.flush()
                return control.readline().rstrip("\n")

            heading = telemetry.readline().strip().split(",")
            self.assertEqual(heading[:3], ["time_s", "armature_A", "field_A"])
            self.assertEqual(heading[-6:], ["armature_min_A", "armature_max_A", "field_min_A", "field_max_A",
                                            "UART_ref_kotva", "stav_FSM0"])
            column = {name: i for i, name in enumerate(heading)}

            def row():
                values = telemetry.readline().strip().split(",")
                self.assertEqual(len(values), len(heading))
                return values

            # Refused lines name the column and the rule, and change nothing.
            for line, pattern in (("pedal 30 %", r"^error column 10: pedal: expected one argument$"),
                                  ("set UART_ref_kotva 1e9", r"^error column 20: bad value '1e9'"),
                                  ("fly 3", r"^error column 1: unknown command 'fly'$"),
                                  ("speed 500", r"^error column 7: speed: expected a factor from 0.01 to 100"),
                                  ("pause now", r"^error column 7: pause takes no arguments$")):
                self.assertRegex(ask(line), pattern)
            # Random bytes: one reply each, a refusal (or, by chance, an ok), and the run goes on.
            generator = random.Random(30)
            for _ in range(200):
                line = "".join(chr(generator.choice([c for c in range(1, 256) if c != 10]))
                               for _ in range(generator.randint(1, 60)))
                self.assertRegex(ask(line), r"^(error column \d+: |ok )")
            # A line takes effect at the next simulated millisecond; the reply says when.
            reply = ask("set UART_ref_kotva 4321")
            applied = float(re.fullmatch(r"ok ([0-9.]+)", reply).group(1))
            self.assertAlmostEqual(applied * 1000, round(applied * 1000), delta=0.01)
            while float((values := row())[0]) <= applied:
                pass
            self.assertEqual(values[column["UART_ref_kotva"]], "4321")

            # Rows at their rate, each with its interval's extremes around it.
            times = []
            for _ in range(20):
                values = row()
                times.append(float(values[0]))
                for name in ("armature", "field"):
                    low, value, high = (float(values[column[c]]) for c in (f"{name}_min_A", f"{name}_A", f"{name}_max_A"))
                    self.assertLessEqual(low, value + 1e-9)
                    self.assertLessEqual(value, high + 1e-9)
            steps = {round((b - a) * RATE, 6) for a, b in zip(times, times[1:])}
            self.assertEqual(steps, {1.0})

            # A pause holds simulated time: no rows, and the status says so.
            paused_at = float(ask("pause").split()[1])
            time.sleep(0.4)
            self.assertRegex(ask("status"), rf"^ok {paused_at:.6f} paused$")
            self.assertRegex(ask("set UART_ref_kotva 99"), rf"^ok {paused_at:.6f}$")
            ask("resume")
            while float(row()[0]) <= paused_at:
                pass

            # The console's first client gets what came before it: the banner.
            console = connect(console_path)
            self.assertIn(b"DRAGONS EAT SKUNK CABBAGES", console.recv(65536))

            # The reset pin: RAM as at power-up, so the console's value is gone.
            self.assertRegex(ask("reset"), r"^ok [0-9.]+$")
            time.sleep(0.3)
            self.assertRegex(ask("expect UART_ref_kotva == 0"), r"^ok ")
            self.assertRegex(ask("expect UART_ref_kotva == 99"), r"^error column 1: expectation failed")
            for link in (control, telemetry, control_socket, telemetry_socket, console):
                link.close()
            _, stderr = board.communicate(timeout=30)
            self.assertEqual(board.returncode, 0, stderr)
            self.assertIn("the reset pin (NRST) was pulled low", stderr)
        finally:
            if board.poll() is None:
                board.kill()
                board.communicate()


    def test_a_drive_cycle_adds_its_reference_and_band(self):
        folder = tempfile.mkdtemp(prefix="kelvara-cycle-")
        cycle, telemetry_path = os.path.join(folder, "short.csv"), os.path.join(folder, "telemetry")
        with open(cycle, "w") as f:
            f.write("time_s,speed_km_h\n0,0\n2,0\n5,8\n8,8\n10,0\n")
        board = subprocess.Popen([VB, ELF, "--cycle", cycle, "--cycle-trace", os.path.join(folder, "trace.csv"),
                                  "--telemetry", f"{telemetry_path}:{RATE}", "--console", "none", "--no-progress",
                                  "--realtime", "--speed", "4"],
                                 stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        try:
            link = connect(telemetry_path)
            telemetry = link.makefile("r")
            heading = telemetry.readline().strip().split(",")
            self.assertEqual(heading[-3:], ["cycle_reference_km_h", "cycle_low_km_h", "cycle_high_km_h"])
            reference, low, high, speed = (heading.index(c) for c in
                                           ("cycle_reference_km_h", "cycle_low_km_h", "cycle_high_km_h", "speed_km_h"))
            started = cruising = 0
            for line in telemetry:
                values = line.strip().split(",")
                if values[reference] == "":
                    self.assertEqual(started, 0, "the reference stays once the cycle has started")
                    continue
                started += 1
                self.assertAlmostEqual(float(values[low]), float(values[reference]) - 2, places=6)
                self.assertAlmostEqual(float(values[high]), float(values[reference]) + 2, places=6)
                if float(values[reference]) == 8:
                    cruising += 1
                    self.assertLess(abs(float(values[speed]) - 8), 2.0)
            self.assertGreater(started, 5 * RATE)
            self.assertGreater(cruising, RATE)
            telemetry.close()
            link.close()
            self.assertEqual(board.wait(60), 0)
        finally:
            if board.poll() is None:
                board.kill()
            board.stderr.close()


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
