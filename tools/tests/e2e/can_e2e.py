"""python-can over the board's socketcand server drives the controller in CAN
mode: frame 2 requests CAN mode, frame 1 the lever, frame 0 the reference; the
controller's frames 4 to 7 come back in their rotation. The bus log of the run
is then decoded with kelvara.dbc (an independent reader) and checked against
the firmware's variables."""
import os
import sys
import time

import can

from board_session import Board, Paths, check, free_port, watched_values

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "scripts"))
import dbc  # noqa: E402

paths = Paths(sys.argv)
port = free_port()
log = paths.file("bus.log")
reference_mA = 5000
board = Board(paths, "--can", f"socketcand:{port}", "--can-log", log, *paths.extra,
              "--watch", "stav_FSM0,stav,In_ref_kotva,proud_kotva,proud_buzeni")
board.wait_for(r"socketcand on 127\.0\.0\.1:%d" % port)
bus = can.Bus(interface="socketcand", host="127.0.0.1", port=port, channel="can0")


def send(frame_id, data):
    bus.send(can.Message(arbitration_id=frame_id, is_extended_id=False, data=data))


received = []
send(2, [3])
deadline = time.time() + 8.0
state_seen = None
while time.time() < deadline:
    send(1, [3])
    send(0, reference_mA.to_bytes(4, "little", signed=True))
    message = bus.recv(timeout=0.1)
    while message is not None:
        received.append(message)
        if message.arbitration_id == 7 and message.data[0] == 1:
            state_seen = message.data[1]
        message = bus.recv(timeout=0)
    if state_seen == 4:
        break
bus.shutdown()
board.stop()
board.finish()

ids = [m.arbitration_id for m in received]
check(set(ids) >= {4, 5, 6, 7}, f"frames received: {sorted(set(ids))}", board)
first = ids.index(4)
rotation = ids[first:first + 8]
check(rotation == [4, 5, 6, 7, 4, 5, 6, 7], f"rotation {rotation}", board)
check(state_seen == 4, f"CAN mode reached drive state {state_seen}, not 4 (running forward)", board)
last6 = [m for m in received if m.arbitration_id == 6][-1]
check(int.from_bytes(last6.data[:4], "little", signed=True) == reference_mA,
      f"frame 6 carries {last6.data.hex()}", board)

# The bus log, decoded with the DBC, against the firmware's variables.
messages = dbc.load(os.path.join(paths.tools_dir, "..", "kelvara.dbc"))
logged = list(can.LogReader(log))
check(len(logged) >= len(received), f"{len(logged)} frames logged, {len(received)} received")
decoded = {}
for m in logged:
    check(m.arbitration_id in messages, f"frame {m.arbitration_id} not in the DBC")
    decoded.setdefault(m.arbitration_id, []).append(messages[m.arbitration_id].decode(m.data))
check(any(d["OperatingModeRequest"] == 3 for d in decoded[2]), "frame 2 logged")
check(any(d["LeverPosition"] == 3 for d in decoded[1]), "frame 1 logged")
check(all(d["ArmatureCurrentReference"] == reference_mA for d in decoded[0]), "frame 0 logged")
watched = watched_values(board)
final_states = decoded[7][-1]
check(final_states["OperatingMode"] == 1 and final_states["DriveState"] == 4, f"{final_states}")
check(watched["stav_FSM0"][-1] == 1 and watched["stav"][-1] == 4,
      f"firmware states {watched['stav_FSM0'][-3:]} {watched['stav'][-3:]}")
check(decoded[6][-1]["ArmatureCurrentReferenceInForce"] == watched["In_ref_kotva"][-1] == reference_mA,
      f"reference {decoded[6][-1]} vs {watched['In_ref_kotva'][-3:]}")
# Currents are sent as measured: each is a value the firmware's scaling can give.
for d in decoded[4]:
    check(d["ArmatureCurrent"] % 193 == 0, f"armature current {d}")
for d in decoded[5]:
    check(d["FieldCurrent"] % 13 == 0, f"field current {d}")
print(f"CAN mode: {len(received)} frames from the controller, {len(logged)} on the bus log")
