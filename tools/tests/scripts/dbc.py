"""A small DBC reader for the tests: messages, signals (bit layout, sign, scale,
unit) and value tables, and decoding of a frame's data bytes. Independent of
the board and the firmware: it reads only the text of the DBC file."""
import re

_MESSAGE = re.compile(r"^BO_\s+(\d+)\s+(\w+)\s*:\s*(\d+)\s+(\w+)")
_SIGNAL = re.compile(
    r"^\s*SG_\s+(\w+)\s*:\s*(\d+)\|(\d+)@([01])([+-])\s*\(([^,]+),([^)]+)\)\s*"
    r"\[([^|]+)\|([^\]]+)\]\s*\"([^\"]*)\"\s*(.*)$")
_VALUES = re.compile(r"^VAL_\s+(\d+)\s+(\w+)\s+(.*);\s*$")
# Attribute values of the network (`BA_ "Name" V;`) and of a message (`BA_ "Name" BO_ ID V;`).
_NETWORK_ATTRIBUTE = re.compile(r'^BA_\s+"(\w+)"\s+("?[^";]*"?)\s*;')
_MESSAGE_ATTRIBUTE = re.compile(r'^BA_\s+"(\w+)"\s+BO_\s+(\d+)\s+("?[^";]*"?)\s*;')


def _attribute_value(text):
    text = text.strip()
    return text[1:-1] if text.startswith('"') else int(text)


class Signal:
    def __init__(self, name, start, length, little_endian, signed, factor, offset, unit):
        self.name, self.start, self.length = name, start, length
        self.little_endian, self.signed = little_endian, signed
        self.factor, self.offset, self.unit = factor, offset, unit
        self.values = {}
        self.receivers = []

    def decode(self, data):
        if not self.little_endian:
            raise NotImplementedError("big-endian signals")
        raw = int.from_bytes(bytes(data).ljust(8, b"\0"), "little")
        value = (raw >> self.start) & ((1 << self.length) - 1)
        if self.signed and value >> (self.length - 1):
            value -= 1 << self.length
        scaled = value * self.factor + self.offset
        return int(scaled) if float(scaled).is_integer() else scaled


class Message:
    def __init__(self, frame_id, name, length, sender):
        self.frame_id, self.name, self.length, self.sender = frame_id, name, length, sender
        self.signals = {}
        self.attributes = {}

    def decode(self, data):
        return {name: s.decode(data) for name, s in self.signals.items()}


class Database(dict):
    """The messages by identifier, with the network's attributes."""

    def __init__(self):
        super().__init__()
        self.attributes = {}


def load(path):
    messages = Database()
    current = None
    with open(path) as f:
        for line in f:
            m = _MESSAGE.match(line)
            if m:
                current = Message(int(m.group(1)), m.group(2), int(m.group(3)), m.group(4))
                messages[current.frame_id] = current
                continue
            s = _SIGNAL.match(line)
            if s and current is not None:
                signal = Signal(s.group(1), int(s.group(2)), int(s.group(3)), s.group(4) == "1",
                                s.group(5) == "-", float(s.group(6)), float(s.group(7)), s.group(10))
                signal.receivers = [r.strip() for r in s.group(11).split(",") if r.strip()]
                signal.minimum, signal.maximum = float(s.group(8)), float(s.group(9))
                current.signals[signal.name] = signal
                continue
            a = _MESSAGE_ATTRIBUTE.match(line)
            if a:
                messages[int(a.group(2))].attributes[a.group(1)] = _attribute_value(a.group(3))
                continue
            a = _NETWORK_ATTRIBUTE.match(line)
            if a:
                messages.attributes[a.group(1)] = _attribute_value(a.group(2))
                continue
            v = _VALUES.match(line)
            if v:
                pairs = re.findall(r'(-?\d+)\s+"([^"]*)"', v.group(3))
                messages[int(v.group(1))].signals[v.group(2)].values = {int(k): t for k, t in pairs}
            elif not line.strip():
                current = None  # a message's signals end at the first blank line
    return messages
