# The default drive: about 20 s of a small vehicle on the controller's manual mode.
# `make run` plays it: kelvara-vb --plant --script vboard/plant/scenarios/drive.vbs
# Console commands are byte pairs (data byte, then command byte); the controller
# takes one byte per main-loop pass and answers each, so the bytes are spaced.
#   command 0: armature reference a*200000/255 - 100000 mA   command 10: lever 0 P 1 R 2 N 3 D

# The driver sits with the lever at P and the pedal released; the controller boots
# (main loop one second after reset; both regulators off until then) and stays idle.
0      lever P
0      pedal 0V

# Unlock manual mode with the access code 173, 173.
1.20   console-bytes 173
+0.02  console-bytes 173

# Lever D: forward field polarity, field build-up to 10 A, then running.
1.40   console-bytes 3
+0.02  console-bytes 10

# Armature current step to +100 A (a = 255): the vehicle accelerates; at about
# 5 s the chopper reaches full duty and the field is weakened from then on.
1.80   console-bytes 255
+0.02  console-bytes 0

# Regenerative braking at -100 A (a = 0): the vehicle slows, the battery charges.
# Braking from the weakened field, the field-weakening loop raises the field until
# the back-EMF lies above the bus: the regenerating current flows through the
# high diode, held by the field, not by the chopper; the firmware's plugging guard
# holds the field once that current rises beyond the reference, so it stays far
# within what the diode carries for ever and the judge passes it.
9.00   console-bytes 0
+0.02  console-bytes 0

# Lever N: run-down of the armature, then the stopped state with the field off;
# the driver brakes the coasting vehicle to a standstill and lets go.
13.00  console-bytes 2
+0.02  console-bytes 10
13.50  load 20Nm
15.00  load 0Nm

# Reverse: reference +40 A (a = 178), lever R: negative field, the motor runs
# backwards.
15.20  console-bytes 178
+0.02  console-bytes 0
15.40  console-bytes 1
+0.02  console-bytes 10

20.00  stop
