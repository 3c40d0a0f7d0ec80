# A break while driving uphill (8 %), released while the vehicle rolls back: the
# drive resumes by itself with the field built against the rotation (496 A). The
# plugging guard holds the current near the reference and its margin (+40 A and
# 30 A; the field's first rise overshoots to about 80 A).
# run:
0      lever P
0      pedal 0V
0      grade 8
0      load 30Nm
1.20   console-bytes 173
+0.02  console-bytes 173
# +40 A (a = 178), lever D, brake released: the vehicle climbs slowly.
1.40   console-bytes 178
+0.02  console-bytes 0
1.60   console-bytes 3
+0.02  console-bytes 10
2.00   load 0Nm
4.00   break on
6.50   print-peaks
# The plug braking itself is a current through the low diode that the guard holds
# at the plugging level, far within what the diode carries for ever: the judge
# passes it (nothing allowed); every rating (300 A, 60 V, 15 A) is judged.
6.50   mark-peaks
6.50   break off
9.00   print-peaks
9.00   expect-peak 95A
9.00   stop
