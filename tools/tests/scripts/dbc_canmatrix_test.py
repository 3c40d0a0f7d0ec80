"""kelvara.dbc as a CAN adapter's tools read it: Debian's canmatrix, a parser of
its own, finds the bus's bit rate, the nodes, each sent frame's cycle time and
the firmware's byte examples."""
import sys
import warnings

warnings.filterwarnings("ignore")
import canmatrix  # noqa: E402
import canmatrix.formats  # noqa: E402

databases = canmatrix.formats.loadp(sys.argv[1])
assert len(databases) == 1, databases
db = next(iter(databases.values()))
assert db.attributes["BusType"] == "CAN", db.attributes
assert int(db.attributes["Baudrate"]) == 666667, db.attributes
assert sorted(e.name for e in db.ecus) == ["KELVARA", "VCU"]


def frame(frame_id):
    return db.frame_by_id(canmatrix.ArbitrationId(frame_id))


for frame_id in (4, 5, 6, 7):
    f = frame(frame_id)
    assert f.transmitters == ["KELVARA"], (frame_id, f.transmitters)
    assert int(f.attributes["GenMsgCycleTime"]) == 200, (frame_id, f.attributes)
for frame_id in (0, 1, 2):
    assert frame(frame_id).transmitters == ["VCU"], frame_id

cases = [(0, "6079FEFF", "ArmatureCurrentReference", -100000), (5, "18FC", "FieldCurrent", -1000),
         (7, "050400", "DriveState", 4), (7, "050409", "TripCode", 9)]
for frame_id, data, signal, expected in cases:
    value = frame(frame_id).decode(bytes.fromhex(data))[signal].raw_value
    assert value == expected, (frame_id, signal, value)
assert "saturated" in frame(5).signal_by_name("FieldCurrent").comment
for frame_id in (4, 5, 6, 7):  # an integrator's timeout must allow for a recording
    assert "12 to 16 s" in frame(frame_id).comment, (frame_id, frame(frame_id).comment)
print(f"kelvara.dbc read by canmatrix: bit rate {db.attributes['Baudrate']}, {len(db.frames)} frames")
