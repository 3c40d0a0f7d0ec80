"""scripts/debug.sh without a probe: the exact commands that make debug, make flash
and make debug-board run, OpenOCD reading the configuration they name (as far as it
goes with no adapter present), and a clear failure when no probe answers."""
import glob
import os
import re
import subprocess
import sys

root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
script = os.path.join(root, "scripts", "debug.sh")
failures = []


def printed(command, **env):
    """The commands debug.sh prints for `command` (DEBUG_PRINT=1: nothing runs)."""
    result = subprocess.run([script, command], env=dict(os.environ, DEBUG_PRINT="1", **env),
                            capture_output=True, text=True, timeout=30)
    if result.returncode != 0:
        failures.append(f"debug.sh {command} failed: {result.stderr}")
    return [line[2:] for line in result.stderr.splitlines() if line.startswith("+ ")]


elf, hex_image, binary = "build/target/kelvara.elf", "build/target/kelvara.hex", "build/target/kelvara.bin"
openocd = "openocd -f interface/stlink.cfg -f target/stm32f1x.cfg"
cases = [
    ("vb", {}, [f"build/host/kelvara-vb {elf} --gdb 3333 --gdb-wait --console pty --plant "
                "--script vboard/plant/scenarios/drive.vbs",
                f'gdb-multiarch {elf} -ex "target remote 127.0.0.1:3333" -ex "break main" -ex continue']),
    ("flash", {}, [f'{openocd} -c "program {hex_image} verify reset exit"']),
    # The -Og image of build/target-debug.
    ("vb", {"DEBUG_IMAGE": "1"}, ["build/host/kelvara-vb build/target-debug/kelvara.elf --gdb 3333 --gdb-wait "
                                  "--console pty --plant --script vboard/plant/scenarios/drive.vbs",
                                  'gdb-multiarch build/target-debug/kelvara.elf -ex "target remote 127.0.0.1:3333" '
                                  '-ex "break main" -ex continue']),
    ("flash", {"DEBUG_IMAGE": "1"}, [f'{openocd} -c "program build/target-debug/kelvara.hex verify reset exit"']),
    ("flash", {"FLASH_TOOL": "st-flash"}, [f"st-flash --reset write {binary} 0x08000000"]),
    ("board", {"GDB_PORT": "4242"}, [f'{openocd} -c "gdb_port 4242"',
                                     f'gdb-multiarch {elf} -ex "target extended-remote 127.0.0.1:4242" '
                                     '-ex "monitor reset halt" -ex "break main" -ex continue']),
]
for command, env, expected in cases:
    got = printed(command, **env)
    if got != expected:
        failures.append(f"debug.sh {command} {env}: printed\n    {got}\n  expected\n    {expected}")

# OpenOCD reads the configuration the flash command names: the ST-LINK adapter,
# its SWD transport, the STM32F1 target and its flash bank at 0x08000000.
config = re.findall(r"-f (\S+)", printed("flash")[0])
parse = subprocess.run(["openocd"] + sum((["-f", c] for c in config), []) +
                       ["-c", 'echo "adapter [adapter name] transport [transport select] targets [target names]"',
                        "-c", 'echo "banks [flash list]"', "-c", "shutdown"],
                       capture_output=True, text=True, timeout=30)
text = parse.stdout + parse.stderr
if parse.returncode != 0 or "adapter hla transport hla_swd targets stm32f1x.cpu" not in text:
    failures.append("OpenOCD did not read the configuration:\n" + text)
if "driver stm32f1x base 134217728" not in text:
    failures.append("OpenOCD's flash bank is not the STM32F1's at 0x08000000:\n" + text)

# With no probe attached, flashing fails with a message that says what to check.
# (Skipped where an ST-LINK is plugged in: the test must not flash a real board.)
st_link = any(open(v).read().strip() == "0483" for v in glob.glob("/sys/bus/usb/devices/*/idVendor"))
if not st_link and os.path.exists(os.path.join(root, hex_image)):
    run = subprocess.run([script, "flash"], capture_output=True, text=True, timeout=60, cwd=root)
    if run.returncode == 0 or "no ST-LINK probe answered" not in run.stderr:
        failures.append(f"flash without a probe: status {run.returncode}, {run.stderr[-500:]}")

if failures:
    print("FAILED:\n" + "\n".join(failures))
    sys.exit(1)
print(f"debug.sh: {len(cases)} command lines as expected; OpenOCD reads {' '.join(config)}")
