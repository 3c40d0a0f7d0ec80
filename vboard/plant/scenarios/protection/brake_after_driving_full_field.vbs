# Driving at +10 A near 15 km/h on the full field, then braking at -30 A: the
# armature regulator's output sat on the motoring leg (duty 0.43, the EMF's share
# of the bus) and its integrator wound through the chopper's dead band, a whole
# period's duty, at 1/1000 of the error per period: no braking current for some
# 130 ms (ECE-15 at 23.0 s the same). With the output moved across the band once
# no current has flowed for 1 ms, the braking current is there within 10 ms.
# run: --param initial_speed=210
0      lever P
0      pedal 0V
1.20   console-bytes 173
+0.02  console-bytes 173
1.40   console-bytes 3
+0.02  console-bytes 10
# +10 A (a = 140): the output settles on the motoring leg at the EMF's duty.
1.80   console-bytes 140
+0.02  console-bytes 0
3.00   expect stav == 4
3.00   expect proud_kotva > 5000
# Braking at -30 A (a = 89).
3.00   mark-peaks
3.00   console-bytes 89
+0.02  console-bytes 0
3.04   expect proud_kotva < -20000
3.30   expect stav == 4
3.30   print-peaks
3.30   expect-peak 40A
3.30   stop
