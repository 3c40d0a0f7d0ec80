#!/usr/bin/env python3
"""The firmware's folders form layers: the application (app) on top, the shared
state and services (base) at the bottom, the subsystems between them. A folder
includes its own headers, those of folders below it and the platform layer's, and
no two folders include each other, not even through a third: the folders' include
graph has no cycle. base includes no other folder; nothing includes app. The
platform layer (platform/) is the only code that knows register addresses: no
peripheral or core address appears as a literal in the firmware.

usage: firmware_layers.py [FIRMWARE_DIR]

A fixture tree with a loop, an include of app and an address must be refused first,
so that the check is seen to find what it is for.
"""
import re
import sys
import tempfile
from pathlib import Path

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"/]+)/[^"]+"', re.MULTILINE)
# Peripheral space, the core's system space, flash and SRAM as the register map
# places them: literals there are the platform layer's business.
ADDRESS = re.compile(r"\b0[xX](?:4[0-9A-Fa-f]|[Ee]0|08|20)[0-9A-Fa-f]{6}(?![0-9A-Fa-f])")
SOURCE_SUFFIXES = (".hpp", ".cpp", ".h", ".c")
TOP, BOTTOM = "app", "base"


def include_graph(firmware):
    folders = sorted(p.name for p in firmware.iterdir() if p.is_dir())
    graph = {folder: set() for folder in folders}
    found = []
    for folder in folders:
        for path in sorted((firmware / folder).rglob("*")):
            if not path.is_file() or path.suffix not in SOURCE_SUFFIXES:
                continue
            text = path.read_text(errors="replace")
            name = path.relative_to(firmware).as_posix()
            for included in INCLUDE.findall(text):
                if included in graph and included != folder:
                    graph[folder].add(included)
            for number, line in enumerate(text.splitlines(), 1):
                for address in ADDRESS.findall(line):
                    found.append(f"{name}:{number}: address {address} outside the platform layer")
    return graph, found


def cycle_from(graph, start):
    """A shortest include path from start back to itself, or None."""
    paths = [[start]]
    seen = set()
    while paths:
        path = paths.pop(0)
        for nxt in sorted(graph[path[-1]]):
            if nxt == start:
                return path + [start]
            if nxt not in seen:
                seen.add(nxt)
                paths.append(path + [nxt])
    return None


def violations(firmware):
    graph, found = include_graph(Path(firmware))
    for folder, included in sorted(graph.items()):
        if TOP in included:
            found.append(f"{folder} includes {TOP}, the application on top")
    if BOTTOM in graph and graph[BOTTOM]:
        found.append(f"{BOTTOM} includes {', '.join(sorted(graph[BOTTOM]))}: the bottom layer includes no other folder")
    loops = set()
    for folder in graph:
        cycle = cycle_from(graph, folder)
        if cycle:
            body = cycle[:-1]
            first = body.index(min(body))
            rotated = body[first:] + body[:first]
            loops.add(" -> ".join(rotated + [rotated[0]]))
    found += [f"folders include each other: {loop}" for loop in sorted(loops)]
    return found, graph


def fixture_is_refused():
    with tempfile.TemporaryDirectory() as temp:
        root = Path(temp)
        for folder, text in {
            "app": '#include "comm/link.hpp"\n',
            "comm": '#include "diag/trace.hpp"\n',
            "diag": '#include "comm/link.hpp"\n#include "app/main.hpp"\n',
            "base": '#include "stm32f10x.h"\nconstexpr unsigned kTimer = 0x40012C00u;\n',
        }.items():
            (root / folder).mkdir()
            (root / folder / "unit.hpp").write_text(text)
        found, _ = violations(root)
        expected = [
            "base/unit.hpp:2: address 0x40012C00 outside the platform layer",
            "diag includes app, the application on top",
            "folders include each other: app -> comm -> diag -> app",
            "folders include each other: comm -> diag -> comm",
        ]
        if sorted(found) != expected:
            print("firmware_layers.py: the fixture's faults were not found as expected:", found, file=sys.stderr)
            return False
    return True


def main():
    firmware = Path(sys.argv[1] if len(sys.argv) > 1 else Path(__file__).resolve().parents[1] / "firmware")
    if not fixture_is_refused():
        return 1
    found, graph = violations(firmware)
    for line in found:
        print(f"firmware/{line}" if ":" in line.split()[0] else line, file=sys.stderr)
    if found:
        print(f"firmware_layers.py: {len(found)} finding(s) break the layers", file=sys.stderr)
        return 1
    for folder, included in sorted(graph.items()):
        print(f"{folder} -> {', '.join(sorted(included)) or '(nothing)'}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
