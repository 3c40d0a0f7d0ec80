"""The CAN side of the dashboard: frames decoded with kelvara.dbc, and the
vehicle control unit's frames 0, 1 and 2 sent from the page's sliders with a
dead-man: when the page has not answered for DEAD_MAN_S the unit stops sending,
and the controller's own receive time-out stops the drive."""
import logging
import os
import sys
import threading
import time

# canmatrix warns at import about formats this tool never reads (ldf, xls).
logging.getLogger("canmatrix").setLevel(logging.ERROR)
import can  # noqa: E402
import canmatrix  # noqa: E402
import canmatrix.formats  # noqa: E402

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from kelvara_protocol import can as wire  # noqa: E402

DEAD_MAN_S = 0.3
SEND_PERIOD_S = 0.01      # frames 0 and 1, as a vehicle control unit sends them (simulated time)
MIN_PERIOD_S = 0.001      # above ten times real time, the simulated period grows
MODE_REQUEST_EVERY = 10   # frame 2 every tenth period until frame 7 reports CAN mode
LEVERS = {"P": wire.LeverPark, "R": wire.LeverReverse, "N": wire.LeverNeutral, "D": wire.LeverDrive}
REFERENCE_LIMIT_A = wire.ArmatureReferenceLimit_mA / 1000


class Decoder:
    def __init__(self, dbc_path):
        self.db = canmatrix.formats.loadp_flat(dbc_path)

    def decode(self, frame_id, data):
        frame = self.db.frame_by_id(canmatrix.ArbitrationId(frame_id))
        if frame is None:
            return None, {}
        signals = {}
        for name, value in frame.decode(bytes(data)).items():
            named = value.named_value
            raw = int(value.raw_value)
            signals[name] = {"value": raw, "name": named if isinstance(named, str) else None,
                             "unit": value.signal.unit}
        return frame.name, signals


class VehicleUnit:
    """What the page asked the unit to send; read by the sending thread."""

    def __init__(self, clock=time.monotonic):
        self.clock = clock
        self.lock = threading.Lock()
        self.sending = False
        self.request_can_mode = True
        self.reference_ma = 0
        self.lever = "N"
        self.last_alive = -1e9
        self.operating_mode = None
        # The board's pace: no frames while it is paused (they would pile up and
        # arrive at once), and as often in simulated time as at real time.
        self.paused = False
        self.speed = 1.0

    def update(self, message):
        """Takes the page's {"sending", "reference_A", "lever", "request_can_mode"}; raises ValueError."""
        with self.lock:
            if "sending" in message:
                self.sending = bool(message["sending"])
            if "request_can_mode" in message:
                self.request_can_mode = bool(message["request_can_mode"])
            if "reference_A" in message:
                reference = message["reference_A"]
                if not isinstance(reference, (int, float)) or not -REFERENCE_LIMIT_A <= reference <= REFERENCE_LIMIT_A:
                    raise ValueError(f"reference_A: a number from {-REFERENCE_LIMIT_A:g} to {REFERENCE_LIMIT_A:g}")
                self.reference_ma = int(round(reference * 1000))
            if "lever" in message:
                if message["lever"] not in LEVERS:
                    raise ValueError("lever: one of P, R, N, D")
                self.lever = message["lever"]

    def alive(self):
        with self.lock:
            self.last_alive = self.clock()

    def frames(self, period_index):
        """The frames of one sending period (id, data), none when the dead-man holds."""
        with self.lock:
            if not self.sending or self.paused or self.clock() - self.last_alive > DEAD_MAN_S:
                return []
            frames = []
            if self.request_can_mode and self.operating_mode != wire.OperatingModeCan and \
                    period_index % MODE_REQUEST_EVERY == 0:
                frames.append((wire.IdModeRequest, bytes([wire.ModeRequestCanControl])))
            frames.append((wire.IdLever, bytes([LEVERS[self.lever]])))
            frames.append((wire.IdArmatureReference,
                           self.reference_ma.to_bytes(wire.LengthArmatureReference, "little", signed=True)))
            return frames

    def period(self):
        """Wall seconds between two sending periods (at least 1 ms)."""
        with self.lock:
            return max(MIN_PERIOD_S, SEND_PERIOD_S / self.speed)

    def state(self):
        with self.lock:
            return {"sending": self.sending, "reference_A": self.reference_ma / 1000, "lever": self.lever,
                    "request_can_mode": self.request_can_mode,
                    "dead_man": self.sending and self.clock() - self.last_alive > DEAD_MAN_S}


class CanLink:
    """A python-can bus (socketcand for the virtual board, SocketCAN for a real
    one): a thread receives and decodes, another sends the unit's frames."""

    def __init__(self, bus, decoder, unit, on_frame):
        self.bus, self.decoder, self.unit, self.on_frame = bus, decoder, unit, on_frame
        self.stopping = threading.Event()
        self.threads = [threading.Thread(target=self._receive, daemon=True),
                        threading.Thread(target=self._send, daemon=True)]
        for thread in self.threads:
            thread.start()

    def _receive(self):
        while not self.stopping.is_set():
            try:
                message = self.bus.recv(0.1)
            except (can.CanError, OSError):
                return
            if message is None or message.is_error_frame:
                continue
            name, signals = self.decoder.decode(message.arbitration_id, message.data)
            if message.arbitration_id == wire.IdStates and "OperatingMode" in signals:
                with self.unit.lock:
                    self.unit.operating_mode = signals["OperatingMode"]["value"]
            self.on_frame({"t": message.timestamp, "id": message.arbitration_id, "name": name,
                           "data": bytes(message.data).hex(), "signals": signals})

    def _send(self):
        index = 0
        next_time = time.monotonic()
        while not self.stopping.is_set():
            for frame_id, data in self.unit.frames(index):
                try:
                    self.bus.send(can.Message(arbitration_id=frame_id, data=data, is_extended_id=False))
                except (can.CanError, OSError):
                    return
                name, signals = self.decoder.decode(frame_id, data)
                self.on_frame({"t": time.time(), "id": frame_id, "name": name, "data": data.hex(),
                               "signals": signals, "sent": True})
            index += 1
            next_time += self.unit.period()
            time.sleep(max(0.0, next_time - time.monotonic()))

    def close(self):
        self.stopping.set()
        for thread in self.threads:
            thread.join(1.0)
        try:
            self.bus.shutdown()
        except Exception:  # noqa: BLE001 - a bus already gone
            pass
