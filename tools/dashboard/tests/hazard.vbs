# Manual mode on the console, lever D and a +100 A armature step: with the
# armature's rating set low on the board's command line (--param
# max_armature_current=30), the judge stops the run as an overcurrent.
# Console commands are byte pairs (data byte, then command byte).
0      lever P
0      pedal 0V
1.20   console-bytes 173
+0.02  console-bytes 173
# command 10: lever 3 (D)
1.40   console-bytes 3
+0.02  console-bytes 10
# command 0: armature reference 255 (+100 A)
1.80   console-bytes 255
+0.02  console-bytes 0
