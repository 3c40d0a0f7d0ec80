"""Random inputs for a robustness campaign: one board script per seed with
console byte pairs (the access code, lever positions and references
more often than other commands, so that manual mode drives), CAN frames (the vehicle unit's frames 0, 1 and 2 and stray ones),
lever and pedal moves, break pulses and battery-voltage changes at random
times. The same seed gives the same script; the board's judge and exit status
are the oracle."""
import os
import random
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
from kelvara_protocol import can, console  # noqa: E402

INPUTS = ("console", "can", "lever", "pedal", "break", "battery")
DEFAULT_RATE = 10.0  # random inputs per simulated second
# From the first moments after reset on: the firmware's start-up is an input's target too.
FIRST_INPUT = 0.05
BATTERY_VOLTS = (36.0, 56.0)  # a flat to a full pack, below the bus rating


def _pair(data, command):
    return [f"console-bytes {data}", f"+0.02 console-bytes {command}"]


def _console(rng):
    kind = rng.random()
    if kind < 0.25:
        return _pair(console.UnlockCode, console.UnlockCode)  # manual mode from the next idle pass
    if kind < 0.5:  # the lever: mostly a position, now and then any byte
        return _pair(rng.randrange(can.LeverDrive + 1) if rng.random() < 0.9 else rng.randrange(256),
                     console.CommandLever)
    if kind < 0.75:
        return _pair(rng.randrange(256), console.CommandArmatureReference)
    # Mostly a command, now and then any byte (the help).
    return _pair(rng.randrange(256), rng.randrange(console.CommandHelp) if rng.random() < 0.8 else rng.randrange(256))


def _can(rng):
    kind = rng.random()
    beyond = can.ArmatureReferenceLimit_mA * 3 // 2  # half again the range the controller stores
    if kind < 0.4:
        return [f"can {can.IdArmatureReference} i32:{rng.randrange(-beyond, beyond + 1)}"]
    if kind < 0.6:
        levers = [can.LeverPark, can.LeverReverse, can.LeverNeutral, can.LeverDrive]
        return [f"can {can.IdLever} {rng.choice(levers + [rng.randrange(-128, 128)])}"]
    if kind < 0.8:  # requests other than CAN control's
        return [f"can {can.IdModeRequest} {rng.randrange(0, can.ModeRequestCanControl)}"]
    data = " ".join(str(rng.randrange(256)) for _ in range(rng.randrange(9)))
    return [f"can {rng.randrange(0x800)} {data}".rstrip()]


def _lever(rng):
    if rng.random() < 0.8:
        return [f"lever {rng.choice('PPRND')}"]
    return [f"lever {rng.uniform(0.0, 3.3):.3f}V"]


def _pedal(rng):
    # A third of the moves into the centre band, where local mode may begin.
    low, high = (44.5, 53.5) if rng.random() < 0.33 else (0.0, 100.0)
    return [f"pedal {rng.uniform(low, high):.1f}%"]


def _break(rng):
    return ["break on", f"+{rng.uniform(0.0005, 0.2):.4f} break off"]


def _battery(rng):
    return [f"battery {rng.uniform(*BATTERY_VOLTS):.2f}V"]


GENERATORS = {"console": _console, "can": _can, "lever": _lever, "pedal": _pedal, "break": _break,
              "battery": _battery}


def script(seed, seconds, inputs=INPUTS, rate=DEFAULT_RATE):
    """The board script of one seed: a comment line, then one event (some of
    them two lines, the second relative to the first) per line in time order."""
    rng = random.Random(seed)
    count = max(1, int(round(rate * seconds)))
    times = sorted(rng.uniform(FIRST_INPUT, seconds) for _ in range(count))
    lines = [f"# Random inputs of seed {seed}: {', '.join(inputs)}, {rate:g} a second over {seconds:g} s."]
    for at in times:
        event = GENERATORS[rng.choice(inputs)](rng)
        lines.append(f"{at:.4f} {event[0]}")
        lines.extend(event[1:])
    return "\n".join(lines) + "\n"
