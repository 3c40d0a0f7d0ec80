"""The programs' command lines: help and version answer with exit 0, and bad
input is refused before anything runs (exit 2) with a message that names the
option or the script's file, line and column and gives the accepted range.
Usage: command_line_refusals.py BUILD_DIR ELF"""
import os
import subprocess
import sys
import tempfile

build, elf = sys.argv[1:3]
work = tempfile.mkdtemp(prefix="kelvara-refusals-")


def program(name):
    return os.path.join(build, name)


def script(name, text):
    path = os.path.join(work, name)
    with open(path, "w") as f:
        f.write(text)
    return path


# A script whose only mistake is on its last line: nothing may run before the
# refusal (its first line would print on stderr).
last_line_bad = script("last.vbs", "0.1 print vysilej\n0.2 expect vysilej == 20\n1.5 can 0 0x1FF\n")
pedal_without_model = script("pedal.vbs", "0.5 pedal 20%\n")
trace_csv = script("trace.csv", "time_s,armature_A\n0,1\n0.001,2\n")
bad_log = script("bad.log", "(0.100000) can0 002#03\n(0.200000) can0 001#3\n")
settings_script = script("settings.txt", f"settings load {os.path.join(work, 'missing.csv')}\nunlock\n")
console_script = script("commands.txt", "unlock\nref 5000\nKp_kotva 300\n")

VB = [program("kelvara-vb"), elf, "--console", "none", "--time", "0.01"]
CONSOLE = [program("kelvara-console"), "/nonexistent.socket"]

# (command line, exit status, text that must be in the output)
CASES = [
    ([program("kelvara-vb"), "-h"], 0, "--time SECONDS"),
    ([program("kelvara-vb"), "--help"], 0, "--can socketcand[:PORT]|IFACE"),
    ([program("kelvara-vb"), "--version"], 0, "kelvara-vb "),
    ([program("kelvara-console"), "-h"], 0, "--timeout SECONDS"),
    ([program("kelvara-console"), "--version"], 0, "kelvara-console "),
    ([program("kelvara-plot"), "--help"], 0, "-o PNG"),
    ([program("kelvara-plot"), "--version"], 0, "kelvara-plot "),
    ([program("kelvara-plant-bench"), "--help"], 0, "usage: kelvara-plant-bench"),
    ([program("kelvara-plant-bench"), "--version"], 0, "kelvara-plant-bench "),
    ([program("kelvara-phase-timing"), "--help"], 0, "usage: kelvara-phase-timing"),
    ([program("kelvara-phase-timing"), "--version"], 0, "kelvara-phase-timing "),
    ([program("kelvara-phase-timing"), "-x"], 2, "unknown option -x"),
    (VB + ["--data-dependent-cycles", "fast"], 2, "expects worst or mean, got 'fast'"),
    (VB + ["--can", "socketcand:99999"], 2, "--can socketcand:99999: port 99999 is outside 0 to 65535 (0 picks a free one)"),
    (VB + ["--param", "battery_voltage=9.8e19"], 2, "--param: parameter battery_voltage: 9.8e19 is outside 0 to 1000 V"),
    (VB + ["--allow", "overcurrent,non-finite"], 2,
     "--allow: non-finite cannot be allowed: a state that is no number leaves nothing to judge after it"),
    (VB + ["--plant", "--script", script("allow.vbs", "0.1 allow non-finite\n")], 2,
     "allow.vbs:1:11: allow: non-finite cannot be allowed"),
    (VB + ["--gdb", "65536"], 2, "--gdb 65536: expects a TCP port from 0 to 65535 (0 picks a free one)"),
    (VB + ["--gdb", "-1"], 2, "--gdb -1: expects a TCP port from 0 to 65535 (0 picks a free one)"),
    (VB + ["--adc", "PA4=5V"], 2, "--adc PA4=5V: voltage 5V is outside 0 to 3.3 V"),
    (VB + ["--adc", "PA4=5000"], 2, "outside 0..4095"),
    (VB + ["--time", "abc"], 2, "--time abc: expects seconds"),
    (VB + ["--watch-interval", "0"], 2, "--watch-interval 0"),
    (VB + ["-x"], 2, "unknown option -x"),
    (VB + ["--script", last_line_bad], 2, f"{last_line_bad}:3:11: CAN data 0x1FF is outside -128 to 255"),
    (VB + ["--script", pedal_without_model], 2, f"{pedal_without_model}:1:5: pedal needs the drive model"),
    (VB + ["--plant", "--script", script("volts.vbs", "1 adc PA4 9V\n2 pedal 120%\n")], 2,
     "volts.vbs:1:11: voltage 9V is outside 0 to 3.3 V"),
    (VB + ["--fine-trace", "2:1:x.csv"], 2, "--fine-trace: the window ends before it begins in '2:1:x.csv'"),
    (VB + ["--fine-trace", "1:2"], 2, "--fine-trace: expects FROM:TO:FILE.csv in seconds, got '1:2'"),
    # Found by fuzzing: strtod reads nan and inf, which were scheduled as times.
    (VB + ["--script", script("times.vbs", "1 print vysilej\n+inf stop\n")], 2, "times.vbs:2:1: bad time '+inf'"),
    (VB + ["--script", script("nan.vbs", "nan stop\n")], 2, "nan.vbs:1:1: bad time 'nan'"),
    (VB + ["--speed", "0"], 2, "--speed 0: expects a factor from 0.01 to 100"),
    (VB + ["--vcd", os.path.join(work, "x.vcd"), "--vcd-signals", "PA8,nosuch"], 2,
     "--vcd-signals: 'nosuch' is neither a pin"),
    (VB + ["--can-replay", bad_log], 2, f"{bad_log}:2:17: bad data '3'"),
    (VB + ["--can-replay-skip", "800"], 2, "not a standard identifier"),
    (CONSOLE + ["--timeout", "abc"], 2, "--timeout abc"),
    (CONSOLE + ["--script", settings_script], 2, f"{settings_script}:1:15: cannot read settings file"),
    (CONSOLE + ["--timeout", "-1"], 2, "--timeout -1"),
    (CONSOLE + ["--script", console_script], 2, f"{console_script}:3:10: "),
    ([program("kelvara-plot"), trace_csv, "-o", "/missing/x.png"], 1, "cannot write /missing/x.png"),
]

failures = []
for command, status, text in CASES:
    done = subprocess.run(command, capture_output=True, text=True, timeout=60)
    output = done.stdout + done.stderr
    if done.returncode != status or text not in output:
        failures.append(f"{' '.join(command)}: exit {done.returncode} (want {status}), output:\n{output}")
    if "/missing/x.png" in command and done.stdout:
        failures.append(f"kelvara-plot wrote {len(done.stdout)} characters to the terminal")
    if command[-1] == last_line_bad and "vysilej=" in output:
        failures.append(f"the script ran before its last line was refused:\n{output}")
for failure in failures:
    print("FAIL:", failure)
print(f"{len(CASES) - len(failures)} of {len(CASES)} command lines answered as expected")
sys.exit(1 if failures else 0)
