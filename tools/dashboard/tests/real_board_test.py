"""The dashboard on a real board's links, with the virtual board's pty and
socketcand as the stand-ins for the serial port and the CAN interface: the
console client's session arrives, the plots' rows come from CAN frames 4 to 7,
the vehicle unit's reference reaches the controller, and what only the virtual
board has is refused; and the dashboard attached to a board started elsewhere.
usage: real_board_test.py KELVARA_DASH KELVARA_VB ELF"""
import asyncio
import contextlib
import json
import os
import re
import subprocess
import sys
import threading
import unittest

import aiohttp

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from board_link import socketcand_port  # noqa: E402
from dashboard_session import DashSession, wait_until  # noqa: E402

DASH, VB, ELF = sys.argv[1:4]


@contextlib.contextmanager
def running_board(*options):
    """A board on the drive model in real time with these link options; yields
    the list its stderr lines are gathered into, and stops it after."""
    board = subprocess.Popen([VB, ELF, "--plant", "--realtime", "--time", "40", "--no-progress", *options,
                              "--can", "socketcand:0"], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    lines = []
    threading.Thread(target=lambda: [lines.append(l) for l in board.stderr], daemon=True).start()
    try:
        yield lines
    finally:
        board.terminate()
        board.wait(10)
        board.stderr.close()


class RealBoardStandIns(unittest.TestCase):
    def test_console_frames_and_the_vehicle_unit(self):
        with running_board("--console", "pty") as lines:
            pty = wait_until(lambda: next((m.group(1) for l in lines if (m := re.search(r"console on (/dev/pts/\d+)", l))),
                                          None), 20, "the board's pty")
            port = wait_until(lambda: next((p for l in lines if (p := socketcand_port(l))), None), 20,
                              "the board's socketcand port")
            with DashSession(DASH, "--serial", pty, "--can-bus", f"socketcand:127.0.0.1:{port}") as session:
                asyncio.run(self.talk(session))

    async def talk(self, session):
        base = f"http://127.0.0.1:{session.port}"
        async with aiohttp.ClientSession() as http:
            ws = await http.ws_connect(base + "/ws?token=" + session.token, headers={"Origin": base})
            hello = json.loads((await ws.receive()).data)
            self.assertEqual(hello["source"], "frames")
            seen = {"console": "", "rows": []}

            async def until(condition, seconds, what):
                async def loop():
                    while not condition():
                        m = json.loads((await ws.receive()).data)
                        if m["type"] == "console":
                            seen["console"] += m["text"]
                        elif m["type"] == "rows":
                            seen["rows"] += m["rows"]
                        elif m["type"] == "error":
                            seen["error"] = m["text"]
                try:
                    await asyncio.wait_for(loop(), seconds)
                except asyncio.TimeoutError:
                    self.fail(f"timed out waiting for {what}; console: {seen['console'][-500:]}")

            await until(lambda: "status:" in seen["console"], 20, "a status line through the console client")
            await until(lambda: len(seen["rows"]) > 8, 10, "rows from the frames")
            columns = hello["columns"] or ["time_s", "armature_A", "field_A", "armature_ref_A", "stav_FSM0", "stav"]
            self.assertIn("armature_ref_A", columns)
            times = [r[0] for r in seen["rows"]]
            self.assertEqual(times, sorted(times))
            await ws.send_str(json.dumps({"type": "vcu", "sending": True, "lever": "D", "reference_A": 15}))
            ref, mode = columns.index("armature_ref_A"), columns.index("stav_FSM0")

            async def alive():
                while True:
                    await ws.send_str(json.dumps({"type": "alive"}))
                    await asyncio.sleep(0.1)
            heartbeat = asyncio.create_task(alive())
            await until(lambda: seen["rows"] and seen["rows"][-1][mode] == 1, 20, "CAN mode in frame 7")
            await until(lambda: seen["rows"][-1][ref] == 15, 20, "the reference in force in frame 6")
            heartbeat.cancel()
            await ws.send_str(json.dumps({"type": "control", "id": 1, "line": "pause"}))
            await until(lambda: "error" in seen, 5, "the control line's refusal")
            self.assertIn("no control socket", seen["error"])
            await ws.close()


class AttachedToARunningBoard(unittest.TestCase):
    def test_rows_console_and_control_of_a_board_started_elsewhere(self):
        import tempfile
        folder = tempfile.mkdtemp(prefix="kelvara-attach-")
        prefix = os.path.join(folder, "board")
        with running_board("--console", "socket", "--console-socket", prefix + ".console", "--control-socket",
                           prefix + ".control", "--telemetry", prefix + ".telemetry") as lines:
            port = wait_until(lambda: next((p for l in lines if (p := socketcand_port(l))), None), 20,
                              "the board's socketcand port")
            wait_until(lambda: all(os.path.exists(prefix + s) for s in (".console", ".control", ".telemetry")), 20,
                       "the board's sockets")
            with DashSession(DASH, "--attach", prefix, "--can-port", str(port)) as session:
                asyncio.run(self.talk(session))

    async def talk(self, session):
        base = f"http://127.0.0.1:{session.port}"
        async with aiohttp.ClientSession() as http:
            ws = await http.ws_connect(base + "/ws?token=" + session.token, headers={"Origin": base})
            hello = json.loads((await ws.receive()).data)
            self.assertTrue(hello["attached"])
            got = {"rows": 0, "console": hello["console"], "reply": None, "error": None}

            async def until(condition, what):
                async def loop():
                    while not condition():
                        m = json.loads((await ws.receive()).data)
                        if m["type"] == "rows":
                            got["rows"] += len(m["rows"])
                        elif m["type"] in ("reply", "error"):
                            got[m["type"]] = m["text"]
                        elif m["type"] == "console":
                            got["console"] += m["text"]
                try:
                    await asyncio.wait_for(loop(), 20)
                except asyncio.TimeoutError:
                    self.fail(f"timed out waiting for {what}")

            await until(lambda: got["rows"] > 10, "telemetry rows")
            await until(lambda: "start-up banner" in got["console"], "the banner the console socket kept")
            await ws.send_str(json.dumps({"type": "control", "id": 1, "line": "status"}))
            await until(lambda: got["reply"], "the control socket's reply")
            self.assertRegex(got["reply"], r"^ok [0-9.]+ running$")
            await ws.send_str(json.dumps({"type": "restart"}))
            await until(lambda: got["error"], "the refused restart")
            self.assertIn("did not start", got["error"])
            await ws.close()


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
