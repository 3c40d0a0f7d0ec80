#!/usr/bin/env python3
"""The board's source folders form layers: a folder includes only itself, the
folders below it (VBOARD_LAYERS in vboard/core_sources.cmake, bottom first) and
the extension interface (vboard/*.hpp), which includes nothing of theirs. Every
quoted include names one header of theirs (the folders share one include path, so a
name in two folders would be taken from whichever comes first). The CPU engine's
library (Unicorn: its header, its uc_ and UC_ names) appears only in the engine's
folder (engine/...): the rest of the board and its extensions (plant/, links/) ask
the engine's interface. The board's tests may reach the library (they check what the
engine relies on).

usage: layers_test.py [VBOARD_DIR]

A fixture tree with a lower folder including an upper one must be refused first,
so that the check is seen to find what it is for.
"""
import os
import re
import sys
import tempfile
from pathlib import Path

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)
ENGINE_LIBRARY = re.compile(r"\b(?:uc|UC)_\w+|<unicorn/")
SOURCE_SUFFIXES = (".hpp", ".cpp", ".h", ".c")


def layers_of(vboard):
    text = (vboard / "core_sources.cmake").read_text()
    match = re.search(r"set\(VBOARD_LAYERS\s+([^)]*)\)", text)
    if not match:
        raise SystemExit(f"{vboard}/core_sources.cmake: no set(VBOARD_LAYERS ...)")
    return match.group(1).split()


def violations(vboard):
    vboard = Path(vboard)
    layers = layers_of(vboard)
    rank = {layer: index for index, layer in enumerate(layers)}
    found = []
    # Where each header name lives: the interface (rank -1) or a layer.
    headers = {}
    for path in vboard.glob("*.hpp"):
        headers.setdefault(path.name, []).append((-1, "vboard", path))
    src = vboard / "src"
    for path in sorted(src.rglob("*")):
        if not path.is_file() or path.suffix not in SOURCE_SUFFIXES:
            continue
        folder = path.parent.relative_to(src).as_posix()
        if folder not in rank:
            found.append(f"{path.relative_to(vboard)}: folder {folder} is in no layer (VBOARD_LAYERS)")
            continue
        headers.setdefault(path.name, []).append((rank[folder], folder, path))
    for name, places in sorted(headers.items()):
        if len(places) > 1:
            found.append(f"{name}: in more than one folder ({', '.join(p[1] for p in places)})")

    def check(path, own_rank, own_folder):
        for included in INCLUDE.findall(path.read_text(errors="replace")):
            places = headers.get(os.path.basename(included))
            if not places:
                found.append(f"{path.relative_to(vboard)}: includes \"{included}\", which no layer holds")
                continue
            target_rank, target_folder, _ = places[0]
            if target_rank > own_rank:
                found.append(f"{path.relative_to(vboard)}: {own_folder} includes \"{included}\" of {target_folder}, "
                             f"a layer above it")

    def library_names(path):
        for number, line in enumerate(path.read_text(errors="replace").splitlines(), 1):
            for name in ENGINE_LIBRARY.findall(line):
                found.append(f"{path.relative_to(vboard)}:{number}: {name.strip('<')} outside the engine's folder")

    for path in sorted(vboard.glob("*.hpp")):
        check(path, -1, "the interface")
    for path in sorted(src.rglob("*")):
        if path.is_file() and path.suffix in SOURCE_SUFFIXES:
            folder = path.parent.relative_to(src).as_posix()
            if folder in rank:
                check(path, rank[folder], folder)
            if folder in rank and not folder.startswith("engine/"):
                library_names(path)
    for extension in ("plant", "links"):
        for path in sorted((vboard / extension).rglob("*")):
            if path.is_file() and path.suffix in SOURCE_SUFFIXES:
                library_names(path)
    return found


def fixture_is_refused():
    with tempfile.TemporaryDirectory() as temp:
        root = Path(temp)
        (root / "core_sources.cmake").write_text("set(VBOARD_LAYERS low high)\n")
        (root / "board_signals.hpp").write_text("#pragma once\n")
        (root / "src" / "low").mkdir(parents=True)
        (root / "src" / "high").mkdir(parents=True)
        (root / "src" / "low" / "model.hpp").write_text('#include "board_signals.hpp"\n#include "wiring.hpp"\n')
        (root / "src" / "high" / "wiring.hpp").write_text('#include "model.hpp"\n')
        (root / "src" / "engine" / "lib").mkdir(parents=True)
        (root / "src" / "engine" / "lib" / "engine.cpp").write_text("uc_reg_read(uc, UC_ARM_REG_PC, &pc);\n")
        (root / "src" / "high" / "core.cpp").write_text("int pc() {\n  return uc_reg_read(uc, 0);\n}\n")
        (root / "core_sources.cmake").write_text("set(VBOARD_LAYERS low engine/lib high)\n")
        (root / "plant").mkdir()
        (root / "plant" / "probe.hpp").write_text("#include <unicorn/unicorn.h>\n")
        found = violations(root)
        expected = ['plant/probe.hpp:1: unicorn/ outside the engine\'s folder',
                    'src/high/core.cpp:2: uc_reg_read outside the engine\'s folder',
                    'src/low/model.hpp: low includes "wiring.hpp" of high, a layer above it']
        if sorted(found) != expected:
            print("layers_test.py: the fixture's faults were not found as expected:", found, file=sys.stderr)
            return False
    return True


def main():
    vboard = Path(sys.argv[1] if len(sys.argv) > 1 else Path(__file__).resolve().parents[1])
    if not fixture_is_refused():
        return 1
    found = violations(vboard)
    for line in found:
        print(f"vboard/{line}", file=sys.stderr)
    if found:
        print(f"layers_test.py: {len(found)} include(s) break the layers (bottom first: "
              f"{' '.join(layers_of(vboard))})", file=sys.stderr)
        return 1
    print(f"layers hold: {' < '.join(['interface'] + layers_of(vboard))}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
