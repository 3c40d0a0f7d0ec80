"""python-can over the board's socketcand server drives the controller in CAN
mode on the motor model: frame 2 requests CAN mode, frame 1 the lever, frame 0
the reference; the controller's frames 4 to 7 come back in their rotation, and
the bus log holds both sides."""
import os
import sys
import time

import can

from board_session import Board, Paths, check, watched_values

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
from kelvara_protocol import can as wire  # noqa: E402

paths = Paths(sys.argv)
log = paths.file("bus.log")
reference_mA = 5000
board = Board(paths, "--can", "socketcand:0", "--can-log", log, *paths.extra,
              "--watch", "stav_FSM0,stav,In_ref_kotva,proud_kotva,proud_buzeni", "--watch-interval", "0.1")
port = int(board.wait_for(r"socketcand on 127\.0\.0\.1:(\d+) ").group(1))
bus = can.Bus(interface="socketcand", host="127.0.0.1", port=port, channel="can0")


def send(frame_id, data):
    bus.send(can.Message(arbitration_id=frame_id, is_extended_id=False, data=data))


received = []
send(wire.IdModeRequest, [wire.ModeRequestCanControl])
deadline = time.time() + 8.0
state_seen = None
while time.time() < deadline:
    send(wire.IdLever, [wire.LeverDrive])
    send(wire.IdArmatureReference, reference_mA.to_bytes(wire.LengthArmatureReference, "little", signed=True))
    message = bus.recv(timeout=0.1)
    while message is not None:
        received.append(message)
        if message.arbitration_id == wire.IdStates and \
                message.data[wire.StatesOperatingModeByte] == wire.OperatingModeCan:
            state_seen = message.data[wire.StatesDriveStateByte]
        message = bus.recv(timeout=0)
    if state_seen == 4 and len(received) >= 12:  # running, and three rounds of the rotation seen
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

# The bus log holds the peer's frames and the controller's, in candump format.
logged = [(m.arbitration_id, bytes(m.data)) for m in can.LogReader(log)]
check((0, reference_mA.to_bytes(4, "little", signed=True)) in logged, "frame 0 in the bus log")
check((2, bytes([3])) in logged and (1, bytes([3])) in logged, "frames 1 and 2 in the bus log")
controller_logged = [(i, d) for i, d in logged if i >= 4]
check(controller_logged[:len(received)] == [(m.arbitration_id, bytes(m.data)) for m in received],
      "the controller's frames in the log as the peer received them")
watched = watched_values(board)
check(watched["stav_FSM0"][-1] == 1 and watched["stav"][-1] == 4,
      f"firmware states {watched['stav_FSM0'][-3:]} {watched['stav'][-3:]}")
print(f"CAN mode: {len(received)} frames from the controller, {len(logged)} in the bus log")

# The recorded session played back onto a fresh board, with no client: the
# controller's frames 4 (armature current) and 5 (field current) come again at
# the same times with the same currents, within the sensors' steps and the
# regulators' ripple.
import subprocess  # noqa: E402

recorded = list(can.LogReader(log))
end = max(m.timestamp for m in recorded) + 0.06
replay_log = paths.file("replay.log")
replayed_run = subprocess.run([paths.vb, paths.elf, "--console", "none", *paths.extra, "--can-replay", log,
                               "--can-log", replay_log, "--time", f"{end:.3f}"],
                              capture_output=True, text=True, timeout=120)
check(replayed_run.returncode == 0, f"replay run failed: {replayed_run.stderr}")
check("replaying" in replayed_run.stderr, replayed_run.stderr)
replayed = list(can.LogReader(replay_log))
peers = lambda ms: [(m.arbitration_id, bytes(m.data)) for m in ms if m.arbitration_id < 4]  # noqa: E731
check(peers(replayed) == peers(recorded), "the peer's frames are not all replayed")


def currents(messages, frame_id):
    return [(m.timestamp, int.from_bytes(m.data, "little", signed=True)) for m in messages
            if m.arbitration_id == frame_id]


for frame_id, unit, tolerance in ((4, "armature", 1500), (5, "field", 400)):
    before, after = currents(recorded, frame_id), currents(replayed, frame_id)
    running = [(t, v) for t, v in before if abs(v) > 1000]
    check(len(running) >= 2, f"frame {frame_id}: the recorded session never carries current: {before}")
    for t, v in running:
        near = min(after, key=lambda p: abs(p[0] - t))
        check(abs(near[0] - t) < 0.002 and abs(near[1] - v) <= tolerance,
              f"frame {frame_id} at {t:.3f} s: recorded {v}, replayed {near}")
    print(f"replay: {len(running)} frames {frame_id} reproduced ({unit} current, last {running[-1][1]} mA)")
