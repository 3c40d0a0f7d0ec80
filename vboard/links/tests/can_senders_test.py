"""Every node on the bus sees a peer's frame except the node that sent it, also
when another node sends a frame equal to it: the board's script floods the bus
with 2000 frames 123#01 at 1 s, client A sends one equal frame while they
queue, and A gets back none of its own while client B gets A's too.

A's frame goes on the bus after the whole flood (peers' frames queue in the
order they come), so the last 123#01 of the bus log is A's.
usage: can_senders_test.py KELVARA_VB ELF"""
import os
import re
import subprocess
import sys
import tempfile
import threading
import time
import unittest

import can

VB, ELF = sys.argv[1:3]
FLOOD = 2000
FRAME_ID, DATA = 0x123, b"\x01"


def frames_of(bus, into, stop):
    """The frames 123#01 a client receives until `stop` is set and the line is quiet."""
    while True:
        try:
            message = bus.recv(timeout=0.2)
        except (can.CanError, OSError):
            return
        if message is None and stop.is_set():
            return
        if message is not None and message.arbitration_id == FRAME_ID:
            into.append(message)


class CanSenders(unittest.TestCase):
    def test_a_frame_equal_to_others_is_not_sent_back_to_its_sender(self):
        folder = tempfile.mkdtemp(prefix="kelvara-senders-")
        script, log = os.path.join(folder, "flood.vbs"), os.path.join(folder, "bus.log")
        with open(script, "w") as out:
            out.writelines(f"1.0 can {FRAME_ID:03X}#{DATA.hex()}\n" for _ in range(FLOOD))
        board = subprocess.Popen([VB, ELF, "--console", "none", "--no-progress", "--realtime", "--time", "2",
                                  "--script", script, "--can", "socketcand:0", "--can-log", log],
                                 stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        try:
            port = None
            for line in board.stderr:
                found = re.search(r"socketcand on 127\.0\.0\.1:(\d+)", line)
                if found:
                    port = int(found.group(1))
                    break
            self.assertIsNotNone(port, "the board printed no socketcand port")
            a, b = (can.Bus(interface="socketcand", host="127.0.0.1", port=port, channel="can0") for _ in range(2))
            stop = threading.Event()
            received_by_b = []
            reader = threading.Thread(target=frames_of, args=(b, received_by_b, stop))
            reader.start()
            received_by_a = []
            deadline = time.monotonic() + 10
            while not received_by_a and time.monotonic() < deadline:
                message = a.recv(timeout=0.1)
                if message is not None and message.arbitration_id == FRAME_ID:
                    received_by_a.append(message)
            self.assertTrue(received_by_a, "the flood never reached client A")
            a.send(can.Message(arbitration_id=FRAME_ID, is_extended_id=False, data=DATA))
            status = board.wait(timeout=20)
            stop.set()
            frames_of(a, received_by_a, stop)
            reader.join()
            a.shutdown()
            b.shutdown()
            self.assertEqual(status, 0, board.stderr.read())
        finally:
            if board.poll() is None:
                board.kill()
            board.wait()
            board.stderr.close()

        on_bus = [m.timestamp for m in can.LogReader(log) if m.arbitration_id == FRAME_ID]
        self.assertEqual(len(on_bus), FLOOD + 1, "the flood and A's frame, each once on the bus")
        own = on_bus[-1]
        near = lambda t: abs(t - own) < 5e-6  # noqa: E731
        self.assertEqual(len(received_by_a), FLOOD, "A gets every frame of the script")
        self.assertFalse([m.timestamp for m in received_by_a if near(m.timestamp)], "A got its own frame back")
        self.assertEqual(len(received_by_b), FLOOD + 1, "B gets the script's frames and A's")
        self.assertTrue(near(received_by_b[-1].timestamp), "B's last frame is A's")


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
