"""The dashboard server's protocol: who may talk to it (host, origin, token),
what a malformed message gets back, and the control line's round trip to the
board. usage: protocol_test.py KELVARA_DASH"""
import asyncio
import json
import os
import sys
import unittest

import aiohttp

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from dashboard_session import DashSession  # noqa: E402
from can_view import DEAD_MAN_S, VehicleUnit  # noqa: E402
from link_guard import LinkGuard  # noqa: E402

DASH = sys.argv[1] if len(sys.argv) > 1 else None


class Guard(unittest.TestCase):
    def test_refusals(self):
        guard = LinkGuard(8470, token="secret")
        own = "http://127.0.0.1:8470"
        cases = [  # host, origin, token, websocket, refused because
            ("127.0.0.1:8470", own, "secret", True, None),
            ("localhost:8470", "http://localhost:8470", "secret", True, None),
            ("127.0.0.1:8470", None, "secret", False, None),
            ("127.0.0.1:8470", own, "wrong", True, "token"),
            ("127.0.0.1:8470", own, None, True, "token"),
            ("127.0.0.1:8470", "http://evil.example", "secret", True, "origin"),
            ("127.0.0.1:8470", None, "secret", True, "origin"),
            ("127.0.0.1:8470", "null", "secret", True, "origin"),
            ("evil.example:8470", own, "secret", True, "host"),  # DNS rebinding
            ("127.0.0.1:8471", own, "secret", True, "host"),
        ]
        for host, origin, token, websocket, because in cases:
            reason = guard.refusal(host, origin, token, websocket)
            with self.subTest(host=host, origin=origin, token=token):
                if because is None:
                    self.assertIsNone(reason)
                else:
                    self.assertIn(because, reason)


class DeadMan(unittest.TestCase):
    def test_the_unit_stops_sending_when_the_page_stops_answering(self):
        now = [100.0]
        unit = VehicleUnit(clock=lambda: now[0])
        unit.update({"sending": True, "reference_A": -12.5, "lever": "R"})
        self.assertEqual(unit.frames(1), [])  # the page has not answered yet
        unit.alive()
        frames = dict(unit.frames(0))
        self.assertEqual(frames[2], bytes([3]))
        self.assertEqual(frames[1], bytes([1]))
        self.assertEqual(int.from_bytes(frames[0], "little", signed=True), -12500)
        unit.paused = True  # the board paused: nothing piles up for its resumption
        self.assertEqual(unit.frames(1), [])
        unit.paused = False
        unit.speed = 4.0
        self.assertAlmostEqual(unit.period(), 0.0025)
        now[0] += DEAD_MAN_S + 0.01
        self.assertEqual(unit.frames(1), [])
        self.assertTrue(unit.state()["dead_man"])
        for bad in ({"reference_A": 100.5}, {"reference_A": "5"}, {"lever": "X"}):
            with self.assertRaises(ValueError):
                unit.update(bad)
        self.assertEqual(unit.state()["reference_A"], -12.5)


class Server(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.session = DashSession(DASH, "--time", "30")

    @classmethod
    def tearDownClass(cls):
        cls.session.stop()

    def run_async(self, coroutine):
        return asyncio.run(coroutine)

    def base(self):
        return f"http://127.0.0.1:{self.session.port}"

    def test_page_needs_the_token_and_this_host(self):
        async def go():
            async with aiohttp.ClientSession() as http:
                async with http.get(self.base() + "/?token=" + self.session.token) as r:
                    self.assertEqual(r.status, 200)
                    self.assertIn("kelvara dashboard", await r.text())
                async with http.get(self.base() + "/?token=nope") as r:
                    self.assertEqual(r.status, 403)
                async with http.get(self.base() + "/?token=" + self.session.token,
                                    headers={"Host": "attacker.example"}) as r:
                    self.assertEqual(r.status, 403)
                async with http.get(self.base() + "/static/../dash_server.py") as r:
                    self.assertIn(r.status, (403, 404))
        self.run_async(go())

    def test_websocket_refused_without_origin_or_token(self):
        async def go():
            async with aiohttp.ClientSession() as http:
                for origin, token in (("http://evil.example", self.session.token), (self.base(), "nope"),
                                      (None, self.session.token)):
                    headers = {"Origin": origin} if origin else {}
                    with self.assertRaises(aiohttp.WSServerHandshakeError) as refused:
                        await http.ws_connect(self.base() + "/ws?token=" + token, headers=headers)
                    self.assertEqual(refused.exception.status, 403)
        self.run_async(go())

    def test_malformed_messages_get_errors_and_the_link_stays(self):
        async def go():
            async with aiohttp.ClientSession() as http:
                ws = await http.ws_connect(self.base() + "/ws?token=" + self.session.token,
                                           headers={"Origin": self.base()})
                hello = json.loads((await ws.receive()).data)
                self.assertEqual(hello["type"], "hello")
                columns = hello["columns"]
                while not columns:  # the board's first row has not come yet
                    m = json.loads((await ws.receive(timeout=10)).data)
                    columns = m["columns"] if m["type"] == "columns" else columns
                self.assertIn("armature_min_A", columns)

                async def answer(payload):
                    await (ws.send_str(payload) if isinstance(payload, str) else ws.send_bytes(payload))
                    while True:
                        m = json.loads((await ws.receive(timeout=10)).data)
                        if m["type"] in ("error", "reply"):
                            return m

                for payload, says in (("{not json", "Expecting"), ("[1, 2]", "JSON object"),
                                      (json.dumps({"type": "launch"}), "unknown message type"),
                                      (json.dumps({"type": "control", "line": "pause\nresume"}), "one line"),
                                      (json.dumps({"type": "control", "line": 5}), "one line"),
                                      (json.dumps({"type": "control", "line": "x" * 2000}), "one line"),
                                      (json.dumps({"type": "vcu", "lever": "X"}), "lever"),
                                      (json.dumps({"type": "console", "command": "quit"}), "not quit"),
                                      (json.dumps({"type": "console", "command": "unlock\nquit"}), "one command"),
                                      (json.dumps({"type": "restart", "cycle": "../../etc/passwd"}), "no drive cycle"),
                                      (b"\x00\x01", "text messages only")):
                    m = await answer(payload)
                    self.assertEqual(m["type"], "error", payload)
                    self.assertIn(says, m["text"])
                # The control line's round trip: refused with its column, then applied.
                m = await answer(json.dumps({"type": "control", "id": 7, "line": "lever Q"}))
                self.assertEqual(m["id"], 7)
                self.assertRegex(m["text"], r"^error column 7: lever:")
                m = await answer(json.dumps({"type": "control", "id": 8, "line": "status"}))
                self.assertRegex(m["text"], r"^ok [0-9.]+ running$")
                await ws.close()
        self.run_async(go())


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
