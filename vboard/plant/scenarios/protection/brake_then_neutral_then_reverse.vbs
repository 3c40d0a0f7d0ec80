# Braking, then lever N and R while the vehicle still rolls: the run-down must
# keep the forward field until the vehicle stands (a reversed field against the
# rotation drove 251 A at 5 km/h and 1227-1293 A at 25 km/h through the diodes).
# The driver brakes to a standstill; then the drive runs backwards. 5 to 25 km/h:
# from about 27 km/h the field's build-up itself (overshooting to 11.6 A) lifts the
# EMF above the bus, which reset_at_speed_then_reverse.vbs covers.
# run: --param initial_speed=69.4
# run: --param initial_speed=111.1
# run: --param initial_speed=250
# run: --param initial_speed=347.2
# field-reverses-below: 0.5
0      lever P
0      pedal 0V
1.20   console-bytes 173
+0.02  console-bytes 173
# Lever D on the rolling vehicle, then braking at -50 A (a = 64).
1.40   console-bytes 3
+0.02  console-bytes 10
1.80   console-bytes 64
+0.02  console-bytes 0
# Lever N (the armature output is negative while regenerating), +30 A for later,
# then lever R.
2.30   console-bytes 2
+0.02  console-bytes 10
2.32   mark-peaks
2.40   console-bytes 166
+0.02  console-bytes 0
2.50   console-bytes 1
+0.02  console-bytes 10
3.00   print stav
3.00   expect stav == 6
# The driver brakes the vehicle to a standstill and holds it.
3.00   load 25Nm
5.50   expect stav == 3
5.50   print-peaks
5.50   expect-peak 60A
# Released: the motor drives the vehicle backwards at +30 A.
5.60   load 0Nm
7.00   expect stav == 3
7.00   stop
