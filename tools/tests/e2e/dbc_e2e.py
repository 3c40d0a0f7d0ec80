"""A logged run decoded with kelvara.dbc by an independent reader (python-can's
log reader and the test-side DBC parser), checked against the firmware's
variables. The analogue inputs are held constant, so every measured current is
known exactly: frames 4 and 5 must carry the firmware's proud_kotva and
proud_buzeni, frames 6 and 7 its reference and states."""
import os
import re
import sys

import can

from board_session import Board, Paths, check

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "scripts"))
import dbc  # noqa: E402

paths = Paths(sys.argv)
log = paths.file("bus.log")
script = paths.file("can-mode.txt")
unit_frames = 180  # 1.2 s to 3 s
with open(script, "w") as f:
    # Frames 0 and 1 act in CAN mode only: they follow once it is entered, every
    # 10 ms as a vehicle unit sends them (200 ms without one is a loss of the link).
    f.write("0.5 can 2 3          # CAN mode requested\n"
            f"1.2 repeat {unit_frames} every 10ms {{\n"
            "+0 can 1 3           # lever D\n"
            "+0 can 0 i32:-7000   # armature reference\n"
            "}\n"
            "2.0 adc 5 500        # field reading far below zero: frame 5 saturates\n")
changes_at = (0.5, 1.2, 2.0)
# Armature reading 3000: 193 * (3110 - 3000) = 21230 mA; field 3300: 13 * (3300 - 3107) = 2509 mA.
board = Board(paths, "--adc", "6=3000", "--adc", "5=3300", "--script", script, "--time", "3",
              "--can-log", log, "--watch", "proud_kotva,proud_buzeni,In_ref_kotva,stav_FSM0,stav",
              "--watch-interval", "0.05")
check(board.finish() == 0, "the board run failed", board)

watch = []  # (time, {name: value})
for line in board.stderr:
    m = re.match(r"\[\s*([\d.]+) s\](.*)", line)
    if m:
        watch.append((float(m.group(1)), {k: int(v) for k, v in re.findall(r"(\w+)=(-?\d+)", m.group(2))}))
check(len(watch) > 50, f"{len(watch)} watch lines", board)


def firmware_at(t):
    """The firmware's variables at the last watch line before t."""
    before = [v for wt, v in watch if wt <= t]
    return before[-1] if before else None


messages = dbc.load(os.path.join(paths.tools_dir, "..", "kelvara.dbc"))
frames = list(can.LogReader(log))
decoded = [(m.timestamp, m.arbitration_id, messages[m.arbitration_id].decode(m.data)) for m in frames]
ids = [i for _, i, _ in decoded]
check(ids.count(0) == ids.count(1) == unit_frames and ids.count(2) == 1,
      f"frames 0 and 1 logged {ids.count(0)} and {ids.count(1)} times, frame 2 {ids.count(2)}")
check([d for _, i, d in decoded if i == 0][0]["ArmatureCurrentReference"] == -7000, "frame 0 decoded")
ours = [(t, i, d) for t, i, d in decoded if i >= 4]
check(len(ours) >= 36, f"{len(ours)} frames from the controller")
checked = 0
for t, frame_id, d in ours:
    fw = firmware_at(t)
    if fw is None:
        continue
    # Frames go out every 50 ms and the watch samples every 50 ms: the values
    # stand still between two samples except just after a line of the script
    # (and the main loop only starts a second after reset).
    if any(c <= t < c + 0.2 for c in changes_at) or t < 1.05:
        continue
    if frame_id == 4:
        check(d["ArmatureCurrent"] == fw["proud_kotva"] == 21230, f"{t}: {d} vs {fw}")
    elif frame_id == 5:
        expected = max(-32768, min(32767, fw["proud_buzeni"]))
        check(d["FieldCurrent"] == expected, f"{t}: {d} vs {fw}")
    elif frame_id == 6:
        check(d["ArmatureCurrentReferenceInForce"] == fw["In_ref_kotva"], f"{t}: {d} vs {fw}")
    elif frame_id == 7:
        check((d["OperatingMode"], d["DriveState"]) == (fw["stav_FSM0"], fw["stav"]), f"{t}: {d} vs {fw}")
    checked += 1
last = {i: d for _, i, d in ours}
# The armature reading held at 21.2 A from reset on is, to the start-up's zero
# calibration, an offset beyond a healthy sensor's: trip 7, latched until a reset.
check(last[7] == {"OperatingMode": 1, "DriveState": 4, "TripCode": 7}, f"final states {last[7]}")
check(messages[7].signals["OperatingMode"].values[last[7]["OperatingMode"]] == "CAN", "state names")
check(last[6]["ArmatureCurrentReferenceInForce"] == -7000, f"final reference {last[6]}")
check(last[5]["FieldCurrent"] == -32768 and firmware_at(3.0)["proud_buzeni"] == 13 * (500 - 3107),
      f"saturated field current {last[5]} vs {firmware_at(3.0)}")
print(f"dbc: {len(frames)} logged frames decoded, {checked} checked against the firmware's variables")
