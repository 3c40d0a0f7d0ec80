# Rolling back on a 15 % grade in N, then lever D at +40 A: the forward field is
# built against the rotation (841 A at -16.5 km/h). Now the plugging guard holds
# the current near the reference and its margin (70 A; the field's first rise
# overshoots to about 90 A) and the motor brakes the rollback, which a plugging
# current this small cannot stop on this grade: the driver brakes at 7 s.
# run:
0      lever P
0      pedal 0V
0      grade 15
0      load 30Nm
1.20   console-bytes 173
+0.02  console-bytes 173
1.40   console-bytes 2
+0.02  console-bytes 10
# The brake released: the vehicle rolls back in N.
1.60   load 0Nm
4.80   print-peaks
# +40 A (a = 178), lever D.
4.80   console-bytes 178
+0.02  console-bytes 0
# The plug braking itself is a current through the low diode that the guard holds
# at the plugging level, far within what the diode carries for ever: the judge
# passes it (nothing allowed); every rating (300 A, 60 V, 15 A) is judged.
5.00   mark-peaks
5.00   console-bytes 3
+0.02  console-bytes 10
7.00   load 40Nm
9.00   print-peaks
9.00   expect-peak 95A
9.00   stop
