"""The controller's protocol constants for the Python tools, read from the
headers of protocol/ that the firmware and the C++ tools include: the console's
command numbers and scalings (console_protocol.hpp) and the CAN frames'
identifiers and layouts (can_protocol.hpp), each as an attribute by its name
without the leading k (`can.IdStates`, `console.UnlockCode`)."""
import pathlib
import re
import types

PROTOCOL_DIR = pathlib.Path(__file__).resolve().parent.parent / "protocol"
_CONSTANT = re.compile(r"^constexpr\s+[\w:]+\s+k(\w+)\s*=\s*(-?(?:0[xX][0-9A-Fa-f]+|\d+))\s*;")


def read(header):
    """The constants of one header as {name: int}; a constexpr line it cannot read is an error."""
    path = PROTOCOL_DIR / header
    constants = {}
    for number, line in enumerate(path.read_text().splitlines(), 1):
        line = line.strip()
        if not line.startswith("constexpr"):
            continue
        found = _CONSTANT.match(line)
        if not found:
            raise ValueError(f"{path}:{number}: not `constexpr TYPE kName = LITERAL;`: {line}")
        constants[found.group(1)] = int(found.group(2), 0)
    return constants


console = types.SimpleNamespace(**read("console_protocol.hpp"))
can = types.SimpleNamespace(**read("can_protocol.hpp"))
