"""A python-can socketcand client for the board's socketcand server tests.

Connects, sends the frames named on the command line, then prints every frame
it receives as 'RX <id hex> <extended 0/1> <dlc> <data hex>' until it has
received the expected number or the time is up.
"""
import sys

import can

port = int(sys.argv[1])
expected = int(sys.argv[2])
bus = can.Bus(interface="socketcand", host="127.0.0.1", port=port, channel="can0")
print("CONNECTED", flush=True)
bus.send(can.Message(arbitration_id=0, is_extended_id=False, data=bytes.fromhex("A0860100")))
bus.send(can.Message(arbitration_id=1, is_extended_id=False, data=[3]))
bus.send(can.Message(arbitration_id=2, is_extended_id=False, data=[3]))
bus.send(can.Message(arbitration_id=0x12345, is_extended_id=True, data=[1, 2]))
bus.send(can.Message(arbitration_id=0x7FF, is_extended_id=False, data=[]))
received = 0
while received < expected:
    message = bus.recv(timeout=5.0)
    if message is None:
        break
    received += 1
    print("RX %X %d %s" % (message.arbitration_id, message.dlc, message.data.hex()), flush=True)
print("DONE %d" % received, flush=True)
bus.shutdown()
