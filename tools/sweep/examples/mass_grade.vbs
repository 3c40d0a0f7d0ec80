# The default drive's first 12 s (see vboard/plant/scenarios/drive.vbs) on a 4 % grade.
0      grade 4%
0      lever P
0      pedal 0V
1.20   console-bytes 173
+0.02  console-bytes 173
1.40   console-bytes 3
+0.02  console-bytes 10
1.80   console-bytes 255
+0.02  console-bytes 0
9.00   console-bytes 0
+0.02  console-bytes 0
