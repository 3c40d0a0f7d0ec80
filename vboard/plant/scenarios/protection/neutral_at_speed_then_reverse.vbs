# Lever N at 38 km/h with the reference near zero (the armature output held in
# the short-pulse band, where the run-down used to wait for ever, even with the
# vehicle braked to a standstill). The run-down now ends once the vehicle stands,
# and a later R drives it backwards.
# run:
# field-reverses-below: 0.5
0      lever P
0      pedal 0V
1.20   console-bytes 173
+0.02  console-bytes 173
1.40   console-bytes 3
+0.02  console-bytes 10
# +100 A: up to about 38 km/h, into field weakening.
1.80   console-bytes 255
+0.02  console-bytes 0
# Reference near zero (+0.4 A, a = 128), then lever N.
7.20   console-bytes 128
+0.02  console-bytes 0
7.60   mark-peaks
7.60   console-bytes 2
+0.02  console-bytes 10
8.00   expect stav == 6
# Coasting: the windows cost the vehicle nothing; then the driver brakes.
9.00   expect stav == 6
9.00   print-peaks
9.00   load 20Nm
12.50  expect stav == 0
12.50  load 0Nm
# Lever R at a standstill: reverse at +0.4 A, then +30 A.
12.60  console-bytes 1
+0.02  console-bytes 10
13.00  console-bytes 166
+0.02  console-bytes 0
13.40  expect stav == 3
13.40  print-peaks
13.40  expect-peak 60A
14.50  stop
