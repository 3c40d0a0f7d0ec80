# A reset at 26 km/h (the controller boots on a rolling vehicle), then lever R:
# the reverse field builds up from the stopped state against the rotation
# (1255 A). The plugging guard holds the current at the plugging level (60 A, the first rise
# overshooting by some 6 A); the
# driver brakes to a standstill, then the drive runs backwards.
# run: --param initial_speed=361.1
0      lever P
0      pedal 0V
1.20   console-bytes 173
+0.02  console-bytes 173
# The plug braking itself is a current through the low diode that the guard holds
# at the plugging level, far within what the diode carries for ever: the judge
# passes it (nothing allowed); every rating (300 A, 60 V, 15 A) is judged.
1.40   mark-peaks
1.40   console-bytes 1
+0.02  console-bytes 10
3.00   load 20Nm
6.00   expect stav == 3
6.00   print-peaks
6.00   expect-peak 70A
6.00   stop
