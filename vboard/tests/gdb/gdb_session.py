"""A debugging session on the virtual board with Debian's gdb-multiarch in batch
mode: kelvara-vb --gdb-wait runs the firmware image with the drive model and the
default drive's inputs; GDB attaches at the reset vector and works through the
things an embedded developer does first. Every check reads GDB's own output.

usage: gdb_session.py KELVARA_VB ELF DRIVE_SCRIPT GDB"""
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

vb, elf, drive, gdb = sys.argv[1:5]
failures = []
workdirs = []  # removed when every check held, kept for a look otherwise


def check(condition, what):
    if not condition:
        failures.append(what)


def run_session(board_args, commands, interrupt_marker=None):
    """Board and GDB; returns (gdb output, board stderr, board exit status).
    With `interrupt_marker`, GDB gets SIGINT (the user's Ctrl-C) once the marker
    file appears and the board's --watch lines show its core running again (two
    more of them: half a simulated second), however loaded the machine is."""
    workdir = tempfile.mkdtemp(prefix="kelvara-gdb-")
    workdirs.append(workdir)
    board_err = open(os.path.join(workdir, "board.err"), "w+")
    # --gdb 0: the board binds a free port and names it, so no other program can take it in between.
    board = subprocess.Popen([vb, elf, "--gdb", "0", "--console", "none"] + board_args,
                             stdout=subprocess.DEVNULL, stderr=board_err)
    port = None
    deadline = time.time() + 10
    while port is None and time.time() < deadline and board.poll() is None:
        board_err.seek(0)
        listening = re.search(r"GDB server on 127\.0\.0\.1:(\d+)", board_err.read())
        if listening:
            port = int(listening.group(1))
        else:
            time.sleep(0.05)
    if port is None:
        board.kill()
        board.wait()
        board_err.seek(0)
        check(False, "the board named no GDB port:\n" + board_err.read())
        board_err.seek(0)
        return "", board_err.read(), None
    script = os.path.join(workdir, "session.gdb")
    marker = os.path.join(workdir, "running")
    with open(script, "w") as f:
        f.write(f"set pagination off\ntarget remote 127.0.0.1:{port}\n")
        f.write(commands.replace("@MARKER@", marker))
    gdb_out = open(os.path.join(workdir, "gdb.out"), "w+")
    client = subprocess.Popen([gdb, "-batch", "-nx", elf, "-x", script], stdout=gdb_out, stderr=subprocess.STDOUT)
    if interrupt_marker:
        def watch_lines():
            board_err.seek(0)
            return board_err.read().count("] stav=")
        while client.poll() is None and not os.path.exists(marker):
            time.sleep(0.02)
        seen = watch_lines()
        deadline = time.time() + 60
        while client.poll() is None and watch_lines() < seen + 2 and time.time() < deadline:
            time.sleep(0.02)
        client.send_signal(signal.SIGINT)
    try:
        client.wait(timeout=90)
        status = board.wait(timeout=90)
    except subprocess.TimeoutExpired:
        client.kill()
        board.kill()
        status = None
    gdb_out.seek(0)
    board_err.seek(0)
    return gdb_out.read(), board_err.read(), status


def monitor_times(text):
    return [int(c) for c in re.findall(r"simulated time [\d.]+ s \(cycle (\d+) at 64 MHz\)", text)]


# Session 1: the drive (manual mode, lever D at 1.4 s), from the reset vector.
commands = """
echo <reset>\\n
info registers pc
break main
continue
delete
watch stav
continue
echo <watched>\\n
print stav
disassemble
delete
break Reg_kotva
continue
echo <at-regulator>\\n
print In_ref_kotva
x/wx 0x40021004
x/wx 0x40012c2c
x/wx 0xe0042004
monitor time
shell sleep 1
monitor time
info registers pc
stepi
info registers pc
monitor time
delete
set var UART_ref_kotva = 20000
break Reg_kotva if In_ref_kotva == 20000
continue
echo <changed>\\n
print In_ref_kotva
delete
break TIM1_UP_IRQHandler if (*(unsigned short *)0x40012c00 & 0x10) == 0
continue
delete
echo <freeze>\\n
x/hx 0x40012c24
x/hx 0x40012c34
x/wx 0x40010808
set *(unsigned *)0xe0042004 = 0
x/wx 0x40010808
set *(unsigned *)0xe0042004 = 0x400
x/wx 0x40010808
echo <end-freeze>\\n
monitor time
shell touch @MARKER@
continue
echo <interrupted>\\n
monitor time
detach
"""
# Paced to the wall clock, so that the run cannot reach its end before the Ctrl-C
# that is sent once it runs again.
out, err, status = run_session(["--gdb-wait", "--plant", "--floating", "low", "--script", drive, "--time", "4",
                                 "--realtime", "--watch", "stav", "--watch-interval", "0.25"], commands,
                               interrupt_marker=True)
sections = dict(re.findall(r"<(\w[\w-]*)>\n(.*?)(?=\n<|\Z)", out, re.S))
check(re.search(r"pc\s+0x[0-9a-f]+\s+0x[0-9a-f]+ <Reset_Handler", sections.get("reset", "")),
      "halted at the reset vector (Reset_Handler)")
watched = sections.get("watched", "")
check("Old value = 0" in out and "New value = 2" in out, "the watchpoint on stav sees the state machine's 0 -> 2")
check("$1 = 2" in watched, "stav is 2 (field build-up forward) at the watchpoint")
# As the chip's data watchpoint: the halt comes right after the writing instruction,
# in the function that wrote, with PC at the next instruction.
listing = watched.splitlines()
current = [i for i, line in enumerate(listing) if line.startswith("=>")]
check(re.search(r"Dump of assembler code for function (_Z4FSM1v|FSM1\(\)):", watched) and current and
      re.search(r"\bstrb\b", listing[current[0] - 1]),
      "the watchpoint stops in FSM1 just after the store to stav: " +
      (" | ".join(listing[current[0] - 1:current[0] + 1]) if current else watched[-300:]))
at_regulator = sections.get("at-regulator", "")
check(re.search(r"Breakpoint \d+, Reg_kotva \(\)", out), "the breakpoint at Reg_kotva is hit")
check(re.search(r"\$2 = -?\d+", at_regulator), "In_ref_kotva is read at the breakpoint")
check("0x40021004:\t0x003b840a" in at_regulator, "RCC_CFGR reads the 64-MHz clock tree (0x003b840a)")
check("0x40012c2c:\t0x00000640" in at_regulator, "TIM1_ARR reads the period 1600")
check(re.search(r"0xe0042004:\t0x[0-9a-f]*[4-7c-f][0-9a-f]{2}\b", at_regulator),
      "DBGMCU_CR shows the firmware's DBG_TIM1_STOP (bit 10), in force during the halt")
times = monitor_times(at_regulator)
check(len(times) == 3 and times[0] == times[1], f"no simulated time passes while halted: {times}")
check(len(times) == 3 and 0 < times[2] - times[1] <= 64, f"a step takes its instruction's cycles: {times}")
pcs = [int(p, 16) for p in re.findall(r"^pc\s+(0x[0-9a-f]+)", at_regulator, re.M)]
check(len(pcs) == 2 and pcs[1] - pcs[0] in (2, 4), f"stepi moves to the next instruction: {[hex(p) for p in pcs]}")
check(re.search(r"\$3 = 20000", sections.get("changed", "")),
      "a changed console reference reaches In_ref_kotva through the state machines")
# Halted just after the bottom of TIM1's count with CNT below CCR1, CH1 (PA8) is
# high when driven. The firmware's DBG_TIM1_STOP disables TIM1's outputs while the
# core is halted (PA8 undriven, read low); cleared through the debugger, CH1 drives
# PA8 again; set again, it is off again.
freeze = sections.get("freeze", "")
counts = [int(v, 16) for v in re.findall(r"0x40012c(?:24|34):\t(0x[0-9a-f]+)", freeze)]
idr = [int(v, 16) >> 8 & 1 for v in re.findall(r"0x40010808:\t(0x[0-9a-f]+)", freeze)]
check(len(counts) == 2 and counts[0] < counts[1], f"halted with TIM1 CNT below CCR1: {counts}")
check(idr == [0, 1, 0], f"PA8 while halted: frozen, released, frozen again: {idr}")
interrupted = sections.get("interrupted", "")
check("SIGINT" in out, "Ctrl-C halts the running core")
before, after = monitor_times(sections.get("end-freeze", "")), monitor_times(interrupted)
check(before and after and after[0] > before[-1], f"the core ran until Ctrl-C: {before} {after}")
check("detached" in interrupted, "GDB detaches")
check(status == 0, f"the board finishes its run after the detach (status {status}): {err[-600:]}")
watch_times = [float(t) for t in re.findall(r"\[\s*([\d.]+) s\] stav=", err)]
check(watch_times and watch_times[-1] >= 3.99, f"the run went on to its end after the detach: {watch_times[-1:]}")

# Session 2: a held break input, a system reset, loading the image, and kill.
commands = """
monitor break on
break TIM1_BRK_IRQHandler
continue
delete
awatch *(unsigned short *)0x40012c34
continue
echo <register-watch>\\n
print $pc
delete
python
try:
    gdb.execute("rwatch Kp_kotva")
    gdb.execute("continue")
except gdb.error as error:
    print("refused:", error)
end
delete
echo <break>\\n
monitor time
monitor reset
maintenance flush register-cache
info registers pc
monitor time
load
delete
break main
continue
echo <loaded>\\n
monitor adc PA3 1.5V
print stav
python
try:
    gdb.execute("monitor bogus")
except gdb.error as error:
    print("refused:", error)
end
kill
"""
out, err, status = run_session(["--gdb-wait", "--time", "5"], commands)
sections = dict(re.findall(r"<(\w[\w-]*)>\n(.*?)(?=\n<|\Z)", out, re.S))
register_watch = sections.get("register-watch", "")
check(re.search(r"Hardware access \(read/write\) watchpoint \d+: \*\(unsigned short \*\)0x40012c34", out),
      "an access watchpoint on TIM1_CCR1 sees the firmware's access")
check(re.search(r"\$1 = .* <\w+", register_watch), "the register watchpoint halts in the firmware")
check("refused:" in out.split("<break>")[0], "a read watchpoint on RAM is refused")
brk = sections.get("break", "")
check(re.search(r"Breakpoint \d+, TIM1_BRK_IRQHandler", out), "monitor break on reaches the break handler")
times = monitor_times(brk)
check(len(times) == 2 and times[1] >= times[0] > 60_000_000, f"the reset keeps simulated time: {times}")
check(re.search(r"pc\s+0x[0-9a-f]+\s+0x[0-9a-f]+ <Reset_Handler", brk), "monitor reset halts at the reset vector")
check(re.search(r"Transfer rate|Loading section \.text", brk), "load writes the image into flash")
check(re.search(r"Breakpoint \d+, main \(\)", brk), "the loaded image runs to main")
check("ADC channel 3 = 1861" in out, "monitor adc sets an analogue input")
check("unknown monitor command" in out and "refused: Protocol error with Rcmd" in out, "an unknown monitor command is refused")
check(status == 0 and "killed by the debugger" in err, f"kill ends the run (status {status})")

if failures:
    print("FAILED (sessions kept in " + ", ".join(workdirs) + "):\n  " + "\n  ".join(failures))
    print("--- last GDB output ---\n" + out[-3000:] + "\n--- board ---\n" + err[-2000:])
    sys.exit(1)
for workdir in workdirs:
    shutil.rmtree(workdir, ignore_errors=True)
print("gdb session: every check held")
