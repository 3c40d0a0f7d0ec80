# On CAN at 26 km/h, the link lost twice: the CAN link's stop state switches the
# drive off (the stopped state). The manual mode's code then takes over and lever
# R builds the reverse field up against the rotation (as after a reset). The
# plugging guard holds the current at the plugging level (60 A, the first rise
# overshooting by some 6 A).
# run: --param initial_speed=361.1
0      lever P
0      pedal 0V
1.10   can 2 3
# The vehicle unit's frames every 10 ms (200 ms without them is a loss of the link).
1.20   repeat 500 every 10ms {
0      can 1 3
0      can 0 i32:0
}
2.00   expect stav == 4
# Nobody acknowledges the controller's frames: hold, probation, lost again: stop.
2.10   peer absent
4.00   expect stav_FSM0 == 4
4.00   expect stav == 0
4.10   peer present
4.20   console-bytes 173
+0.02  console-bytes 173
# The plug braking itself is a current through the low diode that the guard holds
# at the plugging level, far within what the diode carries for ever: the judge
# passes it (nothing allowed); every rating (300 A, 60 V, 15 A) is judged.
4.40   mark-peaks
4.40   console-bytes 1
+0.02  console-bytes 10
6.00   load 20Nm
9.00   expect stav == 3
9.00   print-peaks
9.00   expect-peak 70A
9.00   stop
