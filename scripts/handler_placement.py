#!/usr/bin/python3
"""Checks that the interrupt handlers' code lies where the linker script places it.

    handler_placement.py KELVARA_ELF LINKER_SCRIPT

The linker script places the handlers and the functions they call first in flash,
from _shandler_text to _ehandler_text, each piece named there from an 8-byte flash
line on, so that a change to other code moves none of it against the flash lines.
A piece named by its section (`*(.text.NAME)`) that no longer matches a function,
after a rename, would silently land among the other code: every such name must be
a function of the image, inside the region, and where the script aligns it, on a
flash line. The six handlers must lie inside the region too.
"""
import re
import subprocess
import sys

HANDLERS = ["TIM1_UP_IRQHandler", "ADC1_2_IRQHandler", "PendSV_Handler", "TIM1_BRK_IRQHandler",
            "USB_LP_CAN1_RX0_IRQHandler", "SysTick_Handler"]
FLASH_LINE = 8


def placed_sections(script):
    """(function name, aligned?) of every exact section the handler region names."""
    text = open(script).read()
    region = text[text.index("_shandler_text = .;"):text.index("_ehandler_text = .;")]
    placed = []
    aligned = False
    for line in region.splitlines():
        line = line.strip()
        if line.startswith(". = ALIGN(%d)" % FLASH_LINE):
            aligned = True
            continue
        m = re.fullmatch(r"\*\(\.text\.([A-Za-z0-9_]+)\)", line)
        if m:
            placed.append((m.group(1), aligned))
        aligned = False
    return placed


def symbols(elf):
    out = subprocess.run(["arm-none-eabi-nm", elf], capture_output=True, text=True, check=True).stdout
    found = {}
    for line in out.splitlines():
        parts = line.split()
        if len(parts) == 3:
            found[parts[2]] = int(parts[0], 16)
    return found


def main():
    elf, script = sys.argv[1], sys.argv[2]
    found = symbols(elf)
    start, end = found["_shandler_text"], found["_ehandler_text"]
    failures = []
    placed = placed_sections(script)
    if not placed:
        failures.append(f"{script} names no section in the handler region")
    for name, aligned in placed:
        if name not in found:
            failures.append(f"{script} places .text.{name}, but the image has no function {name}")
            continue
        address = found[name] & ~1
        if not start <= address < end:
            failures.append(f"{name} at {address:#x} lies outside the handler region {start:#x}-{end:#x}")
        elif aligned and address % FLASH_LINE != 0:
            failures.append(f"{name} at {address:#x} does not start a flash line")
    for name in HANDLERS:
        address = found.get(name, 0) & ~1
        if not start <= address < end:
            failures.append(f"handler {name} at {address:#x} lies outside the handler region {start:#x}-{end:#x}")
    for failure in failures:
        print(failure)
    print(f"handler region {start:#x}-{end:#x} ({end - start} B): {len(placed)} placed sections, "
          f"{len(HANDLERS)} handlers, {len(failures)} faults")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
