"""kelvara.dbc against the controller's protocol constants (protocol/can_protocol.hpp,
the ones the firmware includes): every frame's identifier, length and sender,
where each signal stands (byte, size, sign), frame 0's range, the values of the
lever, the mode request, the operating modes and the trip codes, and the
rotation's cycle time.
usage: dbc_protocol_test.py KELVARA_DBC"""
import os
import sys

import dbc

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
from kelvara_protocol import can as wire  # noqa: E402

messages = dbc.load(sys.argv[1])

# Per frame: its identifier, length and sender, and each signal's first byte,
# size in bytes and sign.
FRAMES = {
    "ArmatureReference": ("VCU", {"ArmatureCurrentReference": (0, 4, True)}),
    "Lever": ("VCU", {"LeverPosition": (0, 1, True)}),
    "ModeRequest": ("VCU", {"OperatingModeRequest": (0, 1, False)}),
    "ArmatureCurrent": ("KELVARA", {"ArmatureCurrent": (0, 4, True)}),
    "FieldCurrent": ("KELVARA", {"FieldCurrent": (0, 2, True)}),
    "ReferenceInForce": ("KELVARA", {"ArmatureCurrentReferenceInForce": (0, 4, True)}),
    "States": ("KELVARA", {"OperatingMode": (wire.StatesOperatingModeByte, 1, False),
                           "DriveState": (wire.StatesDriveStateByte, 1, False),
                           "TripCode": (wire.StatesTripCodeByte, 1, False)}),
}
ids = {name: getattr(wire, "Id" + name) for name in FRAMES}
assert sorted(messages) == sorted(ids.values()), (sorted(messages), ids)
for name, (sender, signals) in FRAMES.items():
    message = messages[ids[name]]
    assert message.length == getattr(wire, "Length" + name), (name, message.length)
    assert message.sender == sender, (name, message.sender)
    assert sorted(message.signals) == sorted(signals), (name, sorted(message.signals))
    for signal, (byte, size, signed) in signals.items():
        s = message.signals[signal]
        assert (s.start, s.length, s.signed, s.little_endian) == (8 * byte, 8 * size, signed, True), \
            (name, signal, s.start, s.length, s.signed)

reference = messages[wire.IdArmatureReference].signals["ArmatureCurrentReference"]
assert (reference.minimum, reference.maximum) == (-wire.ArmatureReferenceLimit_mA, wire.ArmatureReferenceLimit_mA)
levers = messages[wire.IdLever].signals["LeverPosition"].values
assert levers == {wire.LeverPark: "P", wire.LeverReverse: "R", wire.LeverNeutral: "N", wire.LeverDrive: "D"}, levers
requests = messages[wire.IdModeRequest].signals["OperatingModeRequest"].values
assert requests == {wire.ModeRequestCanControl: "CAN control"}, requests
# The operating modes by name: "CAN recovery" is OperatingModeCanRecovery.
modes = messages[wire.IdStates].signals["OperatingMode"].values
named = {getattr(wire, "OperatingMode" + text.title().replace(" ", "")): text
         for text in modes.values()}
assert named == modes, (named, modes)
assert len([n for n in vars(wire) if n.startswith("OperatingMode")]) == len(modes)
trips = messages[wire.IdStates].signals["TripCode"].values
assert sorted(trips) == sorted(v for n, v in vars(wire).items() if n.startswith("Trip")), trips
assert trips[wire.TripNone] == "none" and trips[wire.TripWatchdogReset] == "restarted by the watchdog", trips
for name in ("ArmatureCurrent", "FieldCurrent", "ReferenceInForce", "States"):
    cycle = messages[ids[name]].attributes["GenMsgCycleTime"]
    assert cycle == wire.FramesInRotation * wire.TransmitSlot_ms, (name, cycle)
print(f"kelvara.dbc: {len(messages)} frames as protocol/can_protocol.hpp states them")
