#!/usr/bin/python3
"""Holds the figures README.md and docs/ quote from a run against that run.

    docs_figures.py KELVARA_VB KELVARA_ELF [--full]

Checked on every call (a few seconds): the drive summary of `make run` wherever it is
quoted, the status line README shows (it must be one the default drive prints), and the
table of VCD sizes in docs/virtual-board.md. With --full also the drive-cycle report of
ECE-15 in docs/motor-model.md (a 195-s cycle: about half a minute).

A quoted block is compared line by line with what the run prints; only the path of the
trace line may differ, since the run writes into a scratch directory. A size is
compared at the precision it is quoted with. On a mismatch the script prints what the
documents say and what the run gives, so the documents can be brought up to date.
"""
import concurrent.futures
import pathlib
import re
import subprocess
import sys
import tempfile

REPO = pathlib.Path(__file__).resolve().parent.parent
DRIVE_SCRIPT = REPO / "vboard/plant/scenarios/drive.vbs"
DRIVE_SUMMARY_HEAD = "--- drive summary after 20.000 s ---"
ECE15_HEAD = "--- drive cycle ece15:"
VCD_PAGE = REPO / "docs/virtual-board.md"
CYCLE_PAGE = REPO / "docs/motor-model.md"


def documents():
    return [REPO / "README.md"] + sorted((REPO / "docs").glob("*.md"))


def quoted_blocks(head):
    """Every indented block (4 spaces) whose first line starts with head, per file."""
    found = []
    for path in documents():
        lines = path.read_text().splitlines()
        for i, line in enumerate(lines):
            if line.startswith("    " + head):
                block = []
                for following in lines[i:]:
                    if not following.startswith("    "):
                        break
                    block.append(following[4:])
                found.append((path, i + 1, block))
    return found


def printed_block(output, head):
    """The block of the run's output that starts with head, up to its trace line."""
    lines = output.replace("\r", "").splitlines()
    starts = [i for i, line in enumerate(lines) if line.startswith(head)]
    if not starts:
        return None
    block = []
    for line in lines[starts[-1]:]:
        block.append(line)
        if line.startswith("trace "):
            break
    return block


def without_trace_path(block):
    return [re.sub(r"^trace\s.*", "trace (path)", line) for line in block]


def run(args, timeout=600):
    return subprocess.run(args, capture_output=True, text=True, timeout=timeout)


class Check:
    def __init__(self):
        self.failures = []
        self.checked = 0

    def block(self, where, quoted, printed):
        self.checked += 1
        if printed is None:
            self.failures.append(f"{where}: the run printed no such block")
        elif without_trace_path(quoted) != without_trace_path(printed):
            self.failures.append(f"{where}: the quoted block differs from the run's.\n"
                                 "  quoted:\n    " + "\n    ".join(quoted) +
                                 "\n  the run:\n    " + "\n    ".join(printed))

    def figure(self, where, quoted, measured):
        self.checked += 1
        if quoted != measured:
            self.failures.append(f"{where}: quoted {quoted}, the run gives {measured}")


def drive_checks(check, vb, elf, scratch):
    result = run([vb, elf, "--plant", "--script", str(DRIVE_SCRIPT), "--console", "stdio",
                  "--no-progress", "--trace", str(scratch / "drive-trace.csv")])
    if result.returncode != 0:
        check.failures.append(f"the default drive failed ({result.returncode}): {result.stderr}")
        return
    printed = printed_block(result.stdout, DRIVE_SUMMARY_HEAD)
    blocks = quoted_blocks(DRIVE_SUMMARY_HEAD)
    if not blocks:
        check.failures.append("no document quotes the drive summary")
    for path, line, block in blocks:
        check.block(f"{path.relative_to(REPO)}:{line}", block, printed)
    console = set(result.stdout.replace("\r", "").splitlines())
    readme = REPO / "README.md"
    status_lines = [(i + 1, line[4:]) for i, line in enumerate(readme.read_text().splitlines())
                    if re.match(r"    If\s+-?\d+mA\s+Iq", line)]
    if not status_lines:
        check.failures.append("README.md shows no status line")
    for line, text in status_lines:
        check.checked += 1
        if text not in console:
            check.failures.append(f"README.md:{line}: the default drive prints no status line '{text}'")


def vcd_rows():
    """(line, signals, window arguments, quoted size text) of the VCD size table."""
    rows = []
    for i, line in enumerate(VCD_PAGE.read_text().splitlines()):
        m = re.match(r"\| (.+?) \| (.+?) \| ([\d.]+) MB \|$", line)
        if not m:
            continue
        signals, window, size = m.groups()
        signals_args = [] if signals == "(default)" else ["--vcd-signals", signals.strip("`")]
        if window == "0 to 4 s":
            window_args = []
        else:
            window_args = window.strip("`").split()
        rows.append((i + 1, signals_args + window_args, size))
    return rows


def vcd_size(vb, elf, scratch, number, args):
    vcd = scratch / f"size-{number}.vcd"
    result = run([vb, elf, "--plant", "--script", str(DRIVE_SCRIPT), "--time", "4", "--console", "none",
                  "--no-progress", "--vcd", str(vcd)] + args)
    if result.returncode != 0:
        return None
    return vcd.stat().st_size


def vcd_checks(check, vb, elf, scratch, pool):
    rows = vcd_rows()
    if not rows:
        check.failures.append(f"{VCD_PAGE.relative_to(REPO)}: no table of VCD sizes")
    sizes = [pool.submit(vcd_size, vb, elf, scratch, n, args) for n, (_, args, _) in enumerate(rows)]
    for (line, args, quoted), size in zip(rows, sizes):
        size = size.result()
        where = f"{VCD_PAGE.relative_to(REPO)}:{line} ({' '.join(args) or 'default signals'})"
        if size is None:
            check.failures.append(f"{where}: the run failed")
            continue
        decimals = len(quoted.split(".")[1]) if "." in quoted else 0
        check.figure(where, f"{quoted} MB", f"{size / 1e6:.{decimals}f} MB")


def cycle_checks(check, vb, elf, scratch):
    blocks = [b for b in quoted_blocks(ECE15_HEAD)]
    if not blocks:
        check.failures.append("no document quotes the ECE-15 report")
        return
    result = run([vb, elf, "--param", str(REPO / "vboard/plant/vehicles/urban-50.txt"),
                  "--cycle", str(REPO / "vboard/plant/cycles/ece15.csv"),
                  "--cycle-trace", str(scratch / "cycle-ece15.csv"), "--console", "none", "--no-progress"])
    printed = printed_block(result.stdout, ECE15_HEAD)
    for path, line, block in blocks:
        check.block(f"{path.relative_to(REPO)}:{line}", block, printed)


def main(argv):
    if len(argv) < 3 or not set(argv[3:]) <= {"--full"}:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    vb, elf, full = argv[1], argv[2], "--full" in argv[3:]
    check = Check()
    with tempfile.TemporaryDirectory(prefix="kelvara-docs-") as scratch_name, \
            concurrent.futures.ThreadPoolExecutor(max_workers=6) as pool:
        scratch = pathlib.Path(scratch_name)
        jobs = [pool.submit(drive_checks, check, vb, elf, scratch)]
        if full:
            jobs.append(pool.submit(cycle_checks, check, vb, elf, scratch))
        vcd_checks(check, vb, elf, scratch, pool)
        for job in jobs:
            job.result()
    for failure in check.failures:
        print(failure)
    print(f"{check.checked} quoted figures and blocks checked against the runs, "
          f"{len(check.failures)} differ")
    return 1 if check.failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
