# Braking, then lever R directly (no N between): the run-down keeps the forward
# field until the vehicle stands (920-946 A at 18 km/h with the field reversed
# while rolling).
# run: --param initial_speed=250
# field-reverses-below: 0.5
0      lever P
0      pedal 0V
1.20   console-bytes 173
+0.02  console-bytes 173
1.40   console-bytes 3
+0.02  console-bytes 10
1.80   console-bytes 64
+0.02  console-bytes 0
# Lever R with the armature output negative.
2.30   mark-peaks
2.30   console-bytes 1
+0.02  console-bytes 10
2.40   console-bytes 166
+0.02  console-bytes 0
3.00   expect stav == 6
3.00   load 25Nm
5.00   expect stav == 3
5.00   print-peaks
5.00   expect-peak 60A
5.10   load 0Nm
6.50   expect stav == 3
6.50   stop
