#!/usr/bin/python3
"""kelvara-dash: a live dashboard of the drive in the web browser.

Serves one page on 127.0.0.1 that shows the virtual board's telemetry, console
and CAN frames, and drives the board through its control socket and a vehicle
control unit on CAN. Starts kelvara-vb itself, or attaches to one running."""
import argparse
import asyncio
import collections
import json
import os
import re
import shutil
import signal
import sys
import tempfile

from aiohttp import WSMsgType, web

import board_link
from link_guard import LinkGuard

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from kelvara_protocol import can as wire  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
STATIC = os.path.join(HERE, "static")
DEFAULT_PORT = 8470
HISTORY_ROWS = 5 * 60 * 50          # five minutes at 50 rows per second
HISTORY_CHUNK = 1000                # rows a message, for a page that joins later
CONSOLE_HISTORY = 256 * 1024        # characters of the console's transcript kept for a page that joins later
LOG_HISTORY = 400
MAX_MESSAGE = 16 * 1024             # a page's message, as JSON
MAX_CONTROL_LINE = 1000
MAX_CONSOLE_COMMAND = 200
CAN_TABLE_PERIOD_S = 0.2
STOPPED = re.compile(r"^kelvara-vb: stopped at ([0-9.]+) s: (.*)$")
RECORDED = re.compile(r"^captured (\w+) table: \d+ rows -> (.+\.csv)$")


def number(text):
    if text == "":
        return None
    try:
        return float(text)
    except ValueError:
        return None


def read_table(path):
    """A recorder's table as the console client saved it: its comment lines (a warning,
    no response, a step not settled) first, then the heading and rows of numbers."""
    with open(path) as f:
        lines = [line for line in f.read().split("\n") if not line.startswith("#")]
    rows = [[float(v) for v in line.split(",")] for line in lines[1:] if line]
    return {"columns": lines[0].split(","), "rows": rows}


class FrameRows:
    """Rows from a real board's CAN frames 4 to 7 (each every 200 ms, one of the
    four every 50 ms): a row at each frame, with the latest value of each, timed
    by the wall clock from the first frame."""
    COLUMNS = ["time_s", "armature_A", "field_A", "armature_ref_A", "stav_FSM0", "stav"]
    SIGNALS = {"ArmatureCurrent": ("armature_A", 1e-3), "FieldCurrent": ("field_A", 1e-3),
               "ArmatureCurrentReferenceInForce": ("armature_ref_A", 1e-3),
               "OperatingMode": ("stav_FSM0", 1), "DriveState": ("stav", 1)}

    def __init__(self):
        self.values = dict.fromkeys(self.COLUMNS[1:])
        self.start = None

    def take(self, frame):
        if frame.get("sent") or not wire.IdArmatureCurrent <= frame["id"] <= wire.IdStates:
            return None
        for name, decoded in frame["signals"].items():
            if name in self.SIGNALS:
                column, scale = self.SIGNALS[name]
                self.values[column] = decoded["value"] * scale
        if self.start is None:
            self.start = frame["t"]
        return [round(frame["t"] - self.start, 4)] + [self.values[c] for c in self.COLUMNS[1:]]


class Dashboard:
    def __init__(self, options, guard):
        self.options, self.guard = options, guard
        self.clients = set()
        self.columns = []
        self.rows = collections.deque(maxlen=HISTORY_ROWS)
        self.console_text = ""
        self.log = collections.deque(maxlen=LOG_HISTORY)
        self.can_table = {}
        self.can_dirty = False
        self.board = None
        self.control = None
        self.console = None
        self.can = None
        self.unit = None
        self.state = {"running": False, "paused": False, "speed": 1.0, "ended": None}
        self.tasks = []
        self.folder = None
        self.restart_lock = asyncio.Lock()

    # The page's side.
    async def broadcast(self, message):
        text = json.dumps(message)
        for ws in list(self.clients):
            try:
                await ws.send_str(text)
            except (ConnectionError, RuntimeError):
                self.clients.discard(ws)

    def send_soon(self, message):
        asyncio.get_running_loop().create_task(self.broadcast(message))

    def hello(self):
        return {"type": "hello", "columns": self.columns,
                "console": self.console_text, "log": list(self.log), "state": self.state,
                "can": self.can_frames(), "vcu": self.unit.state() if self.unit else None,
                "cycles": self.cycle_names(), "attached": bool(self.options.attach),
                "source": "frames" if self.options.serial else "telemetry",
                "rate": self.options.rate}

    def cycle_names(self):
        folder = self.options.cycles
        if not folder or not os.path.isdir(folder):
            return []
        return sorted(name[:-4] for name in os.listdir(folder) if name.endswith(".csv"))

    async def handle(self, ws, message):
        """One message from the page; a malformed one gets an error back and changes nothing."""
        kind = message.get("type")
        if self.unit:
            self.unit.alive()
        if kind == "alive":
            return
        if kind == "control":
            line = message.get("line")
            if not isinstance(line, str) or not line.strip() or len(line) > MAX_CONTROL_LINE or \
                    any(c in line for c in "\r\n\0"):
                raise ValueError(f"control: one line of 1 to {MAX_CONTROL_LINE} characters")
            if not self.control:
                raise ValueError("control: no control socket (a real board takes its inputs from CAN and the "
                                 "console)" if self.options.serial else "control: no board is running")
            reply = await self.control.ask(line.strip())
            self.note_control(line.strip(), reply)
            await ws.send_str(json.dumps({"type": "reply", "id": message.get("id"), "line": line,
                                          "text": reply}))
            return
        if kind == "console":
            command = message.get("command")
            if not isinstance(command, str) or not command.strip() or len(command) > MAX_CONSOLE_COMMAND or \
                    any(c in command for c in "\r\n\0") or command.strip().split()[0] == "quit":
                raise ValueError(f"console: one command of the console client, at most {MAX_CONSOLE_COMMAND} "
                                 "characters (not quit)")
            if not self.console:
                raise ValueError("console: no board is running")
            self.on_console_line("> " + command.strip())
            self.console.send(command.strip())
            return
        if kind == "vcu":
            if not self.unit:
                raise ValueError("vcu: no CAN link")
            self.unit.update(message)
            await self.broadcast({"type": "vcu", "vcu": self.unit.state()})
            return
        if kind == "restart":
            cycle = message.get("cycle")
            if cycle is not None and cycle not in self.cycle_names():
                raise ValueError(f"restart: no drive cycle named {cycle!r}")
            if self.options.attach or self.options.serial:
                raise ValueError("restart: the dashboard is attached to a board it did not start")
            await self.restart(cycle)
            return
        raise ValueError(f"unknown message type {kind!r}")

    def note_control(self, line, reply):
        if not reply.startswith("ok"):
            return
        word = line.split()[0]
        if word in ("pause", "resume"):
            self.state["paused"] = word == "pause"
        elif word == "speed":
            self.state["speed"] = float(line.split()[1])
        else:
            return
        if self.unit:
            with self.unit.lock:
                self.unit.paused, self.unit.speed = self.state["paused"], self.state["speed"]
        self.send_soon({"type": "state", "state": self.state})

    # The board's side.
    def on_board_line(self, stream, line):
        self.log.append([stream, line])
        self.send_soon({"type": "log", "stream": stream, "line": line})

    async def read_telemetry(self, reader):
        heading = await reader.readline()
        self.columns = heading.decode().strip().split(",")
        self.rows.clear()
        await self.broadcast({"type": "columns", "columns": self.columns})
        while True:
            line = await reader.readline()
            if not line:
                return
            row = [number(v) for v in line.decode(errors="replace").strip().split(",")]
            if len(row) != len(self.columns):
                continue
            self.rows.append(row)
            await self.broadcast({"type": "rows", "rows": [row]})

    def on_console_line(self, line):
        self.console_text = (self.console_text + line + "\n")[-CONSOLE_HISTORY:]
        self.send_soon({"type": "console", "text": line + "\n"})
        recorded = RECORDED.match(line)
        if recorded:
            self.send_soon({"type": "recording", "kind": recorded.group(1), "table": read_table(recorded.group(2))})

    def on_frame(self, frame):
        entry = self.can_table.setdefault(frame["id"], {"id": frame["id"], "name": frame["name"], "count": 0,
                                                        "times": collections.deque(maxlen=50)})
        entry["count"] += 1
        entry["times"].append(frame["t"])
        entry.update({k: frame[k] for k in ("data", "signals")})
        entry["sent"] = bool(frame.get("sent"))
        self.can_dirty = True

    async def publish_can(self):
        while True:
            await asyncio.sleep(CAN_TABLE_PERIOD_S)
            if self.unit:
                await self.broadcast({"type": "vcu", "vcu": self.unit.state()})
            if not self.can_dirty:
                continue
            self.can_dirty = False
            await self.broadcast({"type": "can", "frames": self.can_frames()})

    def can_frames(self):
        """Per identifier: its name, rate over the last frames, count and last value."""
        table = []
        for entry in self.can_table.values():
            times = entry["times"]
            rate = (len(times) - 1) / (times[-1] - times[0]) if len(times) > 1 and times[-1] > times[0] else 0
            table.append({k: entry[k] for k in ("id", "name", "count", "data", "signals", "sent")} |
                         {"rate": round(rate, 1)})
        return table

    def open_can(self, bus, on_frame=None):
        from can_view import CanLink, Decoder, VehicleUnit
        self.unit = self.unit or VehicleUnit()
        self.can_table.clear()
        loop = asyncio.get_running_loop()

        def received(frame):
            self.on_frame(frame)
            if on_frame:
                on_frame(frame)
        self.can = CanLink(bus, Decoder(self.options.dbc), self.unit,
                           lambda frame: loop.call_soon_threadsafe(received, frame))

    async def start_real_board(self):
        """A real board: the console client on its serial port, the CAN bus, and
        rows made from the controller's own frames 4 to 7."""
        options = self.options
        self.folder = tempfile.mkdtemp(prefix="kelvara-dash-")
        self.console_text = ""
        self.console = board_link.ConsoleClient(options.console_client, options.serial, self.folder,
                                                self.on_console_line)
        await self.console.start()
        rows = FrameRows()
        self.columns = FrameRows.COLUMNS
        self.rows.clear()
        await self.broadcast({"type": "columns", "columns": self.columns})

        def on_frame(frame):
            row = rows.take(frame)
            if row:
                self.rows.append(row)
                self.send_soon({"type": "rows", "rows": [row]})
        self.open_can(board_link.open_bus(options.can_bus), on_frame)
        self.state = {"running": True, "paused": False, "speed": 1.0, "ended": None, "real": True}
        await self.broadcast({"type": "state", "state": self.state})

    async def start_board(self, cycle=None):
        import can  # python-can, only needed once a board runs
        options = self.options
        if options.serial:
            return await self.start_real_board()
        if options.attach:
            sockets = board_link.BoardSockets(options.attach, options.can_port)
            process = None
        else:
            self.folder, prefix = board_link.temporary_prefix()
            sockets = board_link.BoardSockets(prefix)
            cycle_path = os.path.join(options.cycles, cycle + ".csv") if cycle else None
            command = board_link.board_command(options.vb, options.elf, sockets, options.rate,
                                               None if cycle else options.script, cycle_path or options.cycle,
                                               options.time, options.board_arg)
            self.board = board_link.BoardProcess(command, self.on_board_line)
            await self.board.start()
            process = self.board.process
        self.sockets = sockets
        reader, writer = await board_link.wait_for_socket(sockets.control, process)
        self.control = board_link.ControlLink(reader, writer)
        telemetry, _ = await board_link.wait_for_socket(sockets.telemetry, process)
        await board_link.wait_for_socket_file(sockets.console, process)
        self.console_text = ""
        self.console = board_link.ConsoleClient(options.console_client, sockets.console,
                                                self.folder or tempfile.gettempdir(), self.on_console_line)
        await self.console.start()
        self.tasks = [asyncio.create_task(self.read_telemetry(telemetry))]
        if self.board:
            sockets.can_port = await self.board.socketcand_port()
        if sockets.can_port:
            self.open_can(can.Bus(interface="socketcand", host="127.0.0.1", port=sockets.can_port, channel="can0"))
        self.state = {"running": True, "paused": False, "speed": 1.0, "ended": None, "cycle": cycle}
        if self.unit:
            self.unit.paused, self.unit.speed = False, 1.0
        await self.broadcast({"type": "state", "state": self.state})
        if self.board:
            self.tasks.append(asyncio.create_task(self.watch_board(cycle)))

    async def watch_board(self, cycle):
        status = await self.board.wait()
        reason, at = None, None
        for stream, line in reversed(self.log):
            match = STOPPED.match(line)
            if match:
                at, reason = float(match.group(1)), match.group(2)
                break
        self.state = dict(self.state, running=False, ended={"status": status, "reason": reason, "time": at})
        await self.broadcast({"type": "state", "state": self.state})
        if cycle or self.options.cycle:
            report = self.sockets.prefix + "-cycle.json"
            if os.path.exists(report):
                with open(report) as f:
                    await self.broadcast({"type": "cycle_report", "report": json.load(f)})

    async def stop_board(self):
        if self.can:
            self.can.close()
            self.can = None
        if self.board:
            await self.board.stop()
        for task in self.tasks:
            task.cancel()
        await asyncio.gather(*self.tasks, return_exceptions=True)
        self.tasks = []
        if self.control:
            self.control.close()
            self.control = None
        self.console = None
        self.board = None
        if self.folder:
            shutil.rmtree(self.folder, ignore_errors=True)
            self.folder = None

    async def restart(self, cycle=None):
        async with self.restart_lock:
            await self.stop_board()
            self.log.clear()
            await self.broadcast({"type": "restarted"})
            await self.start_board(cycle)


def make_app(dashboard):
    guard = dashboard.guard

    def refusal(request, websocket):
        return guard.refusal(request.host, request.headers.get("Origin"), request.query.get("token"), websocket)

    async def index(request):
        reason = refusal(request, False)
        if reason:
            return web.Response(status=403, text=f"kelvara-dash: refused: {reason}\n")
        return web.FileResponse(os.path.join(STATIC, "index.html"), headers={"Cache-Control": "no-store"})

    async def static(request):
        if request.host not in guard.hosts:
            return web.Response(status=403, text="kelvara-dash: refused: not this dashboard's host\n")
        name = request.match_info["name"]
        path = os.path.join(STATIC, name)
        if not re.fullmatch(r"[a-z_]+\.(js|css)", name) or not os.path.isfile(path):
            return web.Response(status=404)
        return web.FileResponse(path)

    async def websocket(request):
        reason = refusal(request, True)
        if reason:
            return web.Response(status=403, text=f"kelvara-dash: refused: {reason}\n")
        ws = web.WebSocketResponse(max_msg_size=MAX_MESSAGE, heartbeat=10)
        await ws.prepare(request)
        dashboard.clients.add(ws)
        await ws.send_str(json.dumps(dashboard.hello()))
        history = list(dashboard.rows)
        for start in range(0, len(history), HISTORY_CHUNK):
            await ws.send_str(json.dumps({"type": "rows", "rows": history[start:start + HISTORY_CHUNK]}))
        try:
            async for message in ws:
                parsed = None
                if message.type != WSMsgType.TEXT:
                    if message.type == WSMsgType.ERROR:
                        break
                    await ws.send_str(json.dumps({"type": "error", "text": "text messages only"}))
                    continue
                try:
                    parsed = json.loads(message.data)
                    if not isinstance(parsed, dict):
                        raise ValueError("a JSON object expected")
                    await dashboard.handle(ws, parsed)
                except (ValueError, ConnectionError, asyncio.TimeoutError) as error:
                    await ws.send_str(json.dumps({"type": "error", "text": str(error),
                                                  "id": parsed.get("id") if isinstance(parsed, dict) else None}))
        finally:
            dashboard.clients.discard(ws)
        return ws

    app = web.Application(client_max_size=MAX_MESSAGE)
    app.router.add_get("/", index)
    app.router.add_get("/static/{name}", static)
    app.router.add_get("/ws", websocket)
    return app


def parse_arguments(argv):
    root = os.path.normpath(os.path.join(HERE, "..", ".."))
    parser = argparse.ArgumentParser(
        prog="kelvara-dash",
        description="A live dashboard of the kelvara drive in the web browser: plots, console, CAN frames, "
                    "inputs and step responses. Starts the virtual board (kelvara-vb --plant --realtime) or "
                    "attaches to a running one, and serves the page on 127.0.0.1 only; open the printed URL "
                    "(it carries the run's token).")
    parser.add_argument("--port", type=int, default=DEFAULT_PORT,
                        help=f"TCP port on 127.0.0.1 (default {DEFAULT_PORT}; 0 picks a free one)")
    parser.add_argument("--script", help="timed inputs for the board (kelvara-vb --script)")
    parser.add_argument("--cycle", help="a drive cycle CSV for the board (kelvara-vb --cycle)")
    parser.add_argument("--time", type=float, help="simulated seconds the board runs (default: until stopped)")
    parser.add_argument("--rate", type=int, default=50, help="telemetry rows per simulated second (default 50)")
    parser.add_argument("--attach", metavar="PREFIX",
                        help="attach to a running board whose sockets are PREFIX.control, PREFIX.telemetry and "
                             "PREFIX.console instead of starting one")
    parser.add_argument("--can-port", type=int, default=0,
                        help="with --attach: the board's socketcand port (0: no CAN)")
    parser.add_argument("--serial", metavar="DEVICE",
                        help="a real board: its console on DEVICE (a serial port at 115200 8N1, or the virtual "
                             "board's pty as a stand-in); plots then come from its CAN frames 4 to 7")
    parser.add_argument("--can-bus", metavar="IFACE|socketcand:HOST:PORT", default="can0",
                        help="with --serial: the CAN bus, a SocketCAN interface (default can0) or a socketcand server")
    parser.add_argument("--board-arg", action="append", default=[], metavar="ARG",
                        help="one more argument for kelvara-vb (repeatable)")
    parser.add_argument("--vb", default=os.path.join(root, "build", "host", "kelvara-vb"), help="kelvara-vb to run")
    parser.add_argument("--elf", default=os.path.join(root, "build", "target", "kelvara.elf"),
                        help="the firmware image (default build/target/kelvara.elf)")
    parser.add_argument("--console-client", default=os.path.join(root, "build", "host", "kelvara-console"),
                        help="kelvara-console, whose session the page's console shows")
    parser.add_argument("--dbc", default=os.path.join(root, "kelvara.dbc"), help="the CAN database")
    parser.add_argument("--cycles", default=os.path.join(root, "vboard", "plant", "cycles"),
                        help="folder of the drive cycles offered on the page")
    options = parser.parse_args(argv)
    if not 0 <= options.port <= 65535:
        parser.error("--port: 0 to 65535")
    if not 1 <= options.rate <= 1000:
        parser.error("--rate: 1 to 1000 rows per second")
    if options.script and options.cycle:
        parser.error("--script and --cycle: one or the other")
    if options.serial and options.attach:
        parser.error("--serial and --attach: one or the other")
    if not options.attach and not options.serial and not os.path.exists(options.elf):
        parser.error(f"no firmware image at {options.elf} (build the target tree first)")
    return options


async def serve(options):
    guard = LinkGuard(options.port)
    dashboard = Dashboard(options, guard)
    runner = web.AppRunner(make_app(dashboard), access_log=None)
    await runner.setup()
    site = web.TCPSite(runner, "127.0.0.1", options.port)
    await site.start()
    guard.set_port(site._server.sockets[0].getsockname()[1])
    stopping = asyncio.Event()
    for signum in (signal.SIGINT, signal.SIGTERM):
        asyncio.get_running_loop().add_signal_handler(signum, stopping.set)
    try:
        await dashboard.start_board(None)
    except RuntimeError as error:
        print(f"kelvara-dash: {error}", file=sys.stderr)
    publisher = asyncio.create_task(dashboard.publish_can())
    print(f"kelvara-dash: {guard.url()}", flush=True)
    await stopping.wait()
    publisher.cancel()
    await dashboard.stop_board()
    await runner.cleanup()


def main(argv=None):
    options = parse_arguments(sys.argv[1:] if argv is None else argv)
    try:
        asyncio.run(serve(options))
    except OSError as error:
        print(f"kelvara-dash: {error}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
