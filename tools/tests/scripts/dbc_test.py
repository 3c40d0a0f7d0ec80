"""kelvara.dbc describes the controller's frames: layouts, signs, units and
value tables, checked by decoding the byte examples of the CAN link."""
import sys

import dbc

messages = dbc.load(sys.argv[1])
assert sorted(messages) == [0, 1, 2, 4, 5, 6, 7], sorted(messages)
lengths = {i: m.length for i, m in messages.items()}
assert lengths == {0: 4, 1: 1, 2: 1, 4: 4, 5: 2, 6: 4, 7: 3}, lengths
for frame_id in (0, 1, 2):
    assert messages[frame_id].sender == "VCU"
for frame_id in (4, 5, 6, 7):
    assert messages[frame_id].sender == "KELVARA"

cases = [
    (0, "A0860100", "ArmatureCurrentReference", 100000),
    (0, "6079FEFF", "ArmatureCurrentReference", -100000),
    (4, "6079FEFF", "ArmatureCurrent", -100000),
    (5, "18FC", "FieldCurrent", -1000),
    (5, "0080", "FieldCurrent", -32768),
    (5, "FF7F", "FieldCurrent", 32767),
    (6, "88130000", "ArmatureCurrentReferenceInForce", 5000),
    (1, "FF", "LeverPosition", -1),
    (1, "03", "LeverPosition", 3),
    (2, "03", "OperatingModeRequest", 3),
    (7, "050400", "OperatingMode", 5),
    (7, "050400", "DriveState", 4),
    (7, "05040B", "TripCode", 11),
    (7, "FF0600", "OperatingMode", 255),
]
for frame_id, data, signal, expected in cases:
    value = messages[frame_id].decode(bytes.fromhex(data))[signal]
    assert value == expected, (frame_id, data, signal, value, expected)

for frame_id, signal in ((0, "ArmatureCurrentReference"), (4, "ArmatureCurrent"),
                         (5, "FieldCurrent"), (6, "ArmatureCurrentReferenceInForce")):
    assert messages[frame_id].signals[signal].unit == "mA", (frame_id, signal)
    assert messages[frame_id].signals[signal].signed

reference = messages[0].signals["ArmatureCurrentReference"]
assert (reference.minimum, reference.maximum) == (-100000, 100000), "the range the controller stores"
assert messages[1].signals["LeverPosition"].values == {0: "P", 1: "R", 2: "N", 3: "D"}
modes = messages[7].signals["OperatingMode"].values
assert modes[0] == "idle" and modes[1] == "CAN" and modes[5] == "manual" and modes[6] == "local"
states = messages[7].signals["DriveState"].values
assert len(states) == 7 and states[4] == "running forward" and states[6] == "run-down from forward"
# What a CAN adapter's tools take from the database: the bus and each sent frame's cycle.
assert messages.attributes["BusType"] == "CAN", messages.attributes
assert messages.attributes["Baudrate"] == 666667, messages.attributes  # 32 MHz / (3 x 16 quanta)
for frame_id in (4, 5, 6, 7):  # one frame per 50 ms in a rotation of four
    assert messages[frame_id].attributes["GenMsgCycleTime"] == 200, (frame_id, messages[frame_id].attributes)
# The vehicle unit's frames 0 and 1 every 10 ms: the controller's receive time-out
# (200 ms) counts on that cycle; frame 2 is sent when the unit wants control.
for frame_id in (0, 1):
    assert messages[frame_id].attributes["GenMsgCycleTime"] == 10, (frame_id, messages[frame_id].attributes)
assert "GenMsgCycleTime" not in messages[2].attributes
for frame_id in (0, 1, 2):
    assert all(s.receivers == ["KELVARA"] for s in messages[frame_id].signals.values()), frame_id
for frame_id in (4, 5, 6, 7):
    assert all(s.receivers == ["VCU"] for s in messages[frame_id].signals.values()), frame_id
print(f"kelvara.dbc: {len(messages)} frames, {len(cases)} decodes as expected")
