#!/usr/bin/env python3
"""Worst-case stack depth of the firmware image, from GCC's call-graph files.

The target build compiles with -fstack-usage -fcallgraph-info=su, which writes one
.ci file per object: every function with its frame size and the calls it makes.
This adds up the deepest call chain of the main loop and of every interrupt
handler, then the worst nesting the priorities allow: the main loop, pre-empted by
SysTick (priority 15), pre-empted by one device handler (priority 0; device
handlers never pre-empt one another). Each exception entry stacks 8 words plus up
to 4 bytes of realignment. That worst nesting may use at most 75 % of the stack,
the rest a margin for what the call graph cannot see.

usage: stack_depth.py BUILD_DIR [STACK_BYTES]
"""
import re
import sys
from pathlib import Path

EXCEPTION_FRAME = 32 + 4
# The fault path runs on whatever stack the fault left: no frame at all.
FAULT_PATH = ["Default_Handler", "Fault_OutputsInactive"]
DEVICE_HANDLERS = ["ADC1_2_IRQHandler", "TIM1_UP_IRQHandler", "TIM1_BRK_IRQHandler",
                   "USB_LP_CAN1_RX0_IRQHandler"]

NODE = re.compile(r'node: \{ title: "([^"]+)" label: "((?:[^"\\]|\\.)*)"')
EDGE = re.compile(r'edge: \{ sourcename: "([^"]+)" targetname: "([^"]+)"')
BYTES = re.compile(r"\\n(\d+) bytes \((static|dynamic[^)]*)\)")


def load(build_dir):
    frames, calls, names = {}, {}, {}
    for ci in Path(build_dir).rglob("*.ci"):
        text = ci.read_text()
        for title, label in NODE.findall(text):
            found = BYTES.search(label)
            if found:
                frames[title] = int(found.group(1))
                if found.group(2) != "static":
                    print(f"warning: {title} has a {found.group(2)} frame", file=sys.stderr)
            names.setdefault(title, label.split("\\n")[0])
        for source, target in EDGE.findall(text):
            calls.setdefault(source, set()).add(target)
    return frames, calls, names


def readable(label, title):
    name = label.split("(")[0].strip()
    return name.split(" ")[-1] if name and name != ")" else title.split(":")[-1]


def deepest(root, frames, calls, seen=()):
    if root in seen:
        raise SystemExit(f"recursion through {root}")
    best, path = 0, []
    for callee in calls.get(root, ()):
        depth, sub = deepest(callee, frames, calls, seen + (root,))
        if depth > best:
            best, path = depth, sub
    return frames.get(root, 0) + best, [root] + path


def main():
    build_dir = sys.argv[1] if len(sys.argv) > 1 else "build/target"
    stack = int(sys.argv[2]) if len(sys.argv) > 2 else 1024
    frames, calls, names = load(build_dir)

    def report(root):
        depth, path = deepest(root, frames, calls)
        chain = " > ".join(readable(names.get(p, p), p) for p in path)
        print(f"{root:28} {depth:5} B  {chain}")
        return depth

    main_depth = report("main")
    systick = report("SysTick_Handler")
    device = max(report(h) for h in DEVICE_HANDLERS)
    worst = main_depth + EXCEPTION_FRAME + systick + EXCEPTION_FRAME + device
    allowed = stack * 3 // 4
    print(f"worst nesting: main {main_depth} + SysTick {EXCEPTION_FRAME}+{systick}"
          f" + device {EXCEPTION_FRAME}+{device} = {worst} B of {allowed} B (75 % of the {stack}-B stack)")
    # The start-up code's calls through the constructor table run before main.
    unknown = sorted({t for s, ts in calls.items() if s != "Reset_Handler" for t in ts if t not in frames})
    if unknown:
        print("calls without a frame size (library or indirect):", ", ".join(unknown))
    fault_frames = {f: next((b for t, b in frames.items() if readable(names.get(t, t), t) == f), None)
                    for f in FAULT_PATH}
    print("fault path frames:", ", ".join(f"{f} {b} B" for f, b in fault_frames.items()))
    stackless = all(b == 0 for b in fault_frames.values())
    if not stackless:
        print("the fault path must use no stack")
    return 0 if worst <= allowed and stackless else 1


if __name__ == "__main__":
    sys.exit(main())
