"""The virtual board as the dashboard drives it: kelvara-vb started with its
control socket, telemetry, console socket and socketcand (or sockets of a board
already running, `--attach`), and the asyncio side of each link."""
import asyncio
import os
import re
import tempfile

CONTROL_TIMEOUT_S = 5.0
# The board names the port its socketcand server listens on ("--can socketcand:0" picks a free one).
SOCKETCAND_LINE = re.compile(r"CAN bus as socketcand on 127\.0\.0\.1:(\d+) ")


def socketcand_port(line):
    """The port a line of the board's stderr names for its socketcand server, or None."""
    found = SOCKETCAND_LINE.search(line)
    return int(found.group(1)) if found else None


class BoardSockets:
    """Where one board's links are: PREFIX.control, PREFIX.telemetry, PREFIX.console, and a socketcand
    port (0 until the board has named it)."""

    def __init__(self, prefix, can_port=0):
        self.prefix, self.can_port = prefix, can_port
        self.control = prefix + ".control"
        self.telemetry = prefix + ".telemetry"
        self.console = prefix + ".console"


def board_command(vb, elf, sockets, rate, script=None, cycle=None, seconds=None, extra=()):
    command = [vb, elf, "--plant", "--realtime", "--no-progress", "--console", "socket",
               "--console-socket", sockets.console, "--control-socket", sockets.control,
               "--telemetry", f"{sockets.telemetry}:{rate}", "--can", "socketcand:0"]
    if script:
        command += ["--script", script]
    if cycle:
        command += ["--cycle", cycle, "--cycle-trace", sockets.prefix + "-cycle.csv"]
    if seconds:
        command += ["--time", str(seconds)]
    return command + list(extra)


class BoardProcess:
    """One run of kelvara-vb; its stdout and stderr lines go to `on_line`."""

    def __init__(self, command, on_line):
        self.command, self.on_line = command, on_line
        self.process = None
        self.readers = []
        self.can_port = None

    async def start(self):
        self.can_port = asyncio.get_running_loop().create_future()
        self.can_port.add_done_callback(lambda f: f.exception())  # a board without CAN leaves it unasked
        self.process = await asyncio.create_subprocess_exec(
            *self.command, stdin=asyncio.subprocess.DEVNULL, stdout=asyncio.subprocess.PIPE,
            stderr=asyncio.subprocess.PIPE)
        self.readers = [asyncio.create_task(self._read(self.process.stdout, "stdout")),
                        asyncio.create_task(self._read(self.process.stderr, "stderr"))]

    async def _read(self, stream, name):
        while True:
            line = await stream.readline()
            if not line:
                if name == "stderr" and not self.can_port.done():
                    self.can_port.set_exception(RuntimeError(
                        f"the board ended (status {await self.process.wait()}) before it named its socketcand port"))
                return
            text = line.decode(errors="replace").rstrip("\n")
            port = socketcand_port(text) if name == "stderr" else None
            if port and not self.can_port.done():
                self.can_port.set_result(port)
            self.on_line(name, text)

    async def socketcand_port(self, timeout=20.0):
        """The port the board's socketcand server listens on, once it has said so."""
        try:
            return await asyncio.wait_for(asyncio.shield(self.can_port), timeout)
        except asyncio.TimeoutError:
            raise RuntimeError(f"the board named no socketcand port after {timeout} s") from None

    async def wait(self):
        status = await self.process.wait()
        await asyncio.gather(*self.readers, return_exceptions=True)
        return status

    async def stop(self):
        if self.process and self.process.returncode is None:
            self.process.terminate()
            try:
                await asyncio.wait_for(self.process.wait(), 5)
            except asyncio.TimeoutError:
                self.process.kill()
                await self.process.wait()


async def wait_for_socket(path, process=None, timeout=20.0):
    loop = asyncio.get_running_loop()
    deadline = loop.time() + timeout
    while loop.time() < deadline:
        if process is not None and process.returncode is not None:
            raise RuntimeError(f"the board ended (status {process.returncode}) before {path} appeared")
        try:
            return await asyncio.open_unix_connection(path, limit=1 << 20)
        except (FileNotFoundError, ConnectionRefusedError):
            await asyncio.sleep(0.05)
    raise RuntimeError(f"no socket at {path} after {timeout} s")


class ConsoleClient:
    """kelvara-console on the board's console socket, taking its commands line by
    line from the dashboard: the controller's lines with their English beside
    them, the byte-pair commands by name, the settings table and the recorders.
    Its transcript's lines go to `on_line`."""

    def __init__(self, program, socket_path, csv_dir, on_line):
        self.command = [program, socket_path, "--interactive", "--csv-dir", csv_dir]
        self.on_line = on_line
        self.process = None
        self.reader = None

    async def start(self):
        self.process = await asyncio.create_subprocess_exec(
            *self.command, stdin=asyncio.subprocess.PIPE, stdout=asyncio.subprocess.PIPE,
            stderr=asyncio.subprocess.STDOUT)
        self.reader = asyncio.create_task(self._read())

    async def _read(self):
        while True:
            line = await self.process.stdout.readline()
            if not line:
                return
            self.on_line(line.decode(errors="replace").rstrip("\n"))

    def send(self, command):
        if self.process and self.process.returncode is None:
            self.process.stdin.write(command.encode() + b"\n")

    async def stop(self):
        if self.process and self.process.returncode is None:
            self.process.stdin.close()
            try:
                await asyncio.wait_for(self.process.wait(), 3)
            except asyncio.TimeoutError:
                self.process.kill()
                await self.process.wait()
        if self.reader:
            await asyncio.gather(self.reader, return_exceptions=True)


async def wait_for_socket_file(path, process=None, timeout=20.0):
    """Waits until the board listens at `path` (without connecting: the first
    client of the console socket gets what came before it)."""
    loop = asyncio.get_running_loop()
    deadline = loop.time() + timeout
    while not os.path.exists(path):
        if process is not None and process.returncode is not None:
            raise RuntimeError(f"the board ended (status {process.returncode}) before {path} appeared")
        if loop.time() > deadline:
            raise RuntimeError(f"no socket at {path} after {timeout} s")
        await asyncio.sleep(0.05)


class ControlLink:
    """Lines to the board's control socket, one reply line each, in order."""

    def __init__(self, reader, writer):
        self.reader, self.writer = reader, writer
        self.lock = asyncio.Lock()

    async def ask(self, line):
        async with self.lock:
            self.writer.write(line.encode() + b"\n")
            await self.writer.drain()
            reply = await asyncio.wait_for(self.reader.readline(), CONTROL_TIMEOUT_S)
            if not reply:
                raise ConnectionError("the board's control socket closed")
            return reply.decode(errors="replace").rstrip("\n")

    def close(self):
        self.writer.close()


def open_bus(bus_name):
    """A python-can bus: "socketcand:HOST:PORT" or a SocketCAN interface name."""
    import can
    if bus_name.startswith("socketcand:"):
        _, host, port = bus_name.split(":")
        return can.Bus(interface="socketcand", host=host, port=int(port), channel="can0")
    return can.Bus(interface="socketcan", channel=bus_name)


def temporary_prefix():
    folder = tempfile.mkdtemp(prefix="kelvara-dash-")
    return folder, os.path.join(folder, "board")
