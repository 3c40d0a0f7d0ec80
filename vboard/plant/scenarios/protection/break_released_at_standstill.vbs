# A break while driving at +60 A, the vehicle braked to a standstill and held,
# then the break released: the armature regulator resumed with its old integral
# sum (about 153 000) and drove 172-183 A. It now restarts from zero and the
# current rises to its reference.
# run:
0      lever P
0      pedal 0V
1.20   console-bytes 173
+0.02  console-bytes 173
# +60 A (a = 204), lever D.
1.40   console-bytes 204
+0.02  console-bytes 0
1.60   console-bytes 3
+0.02  console-bytes 10
5.00   break on
5.00   load 30Nm
7.00   mark-peaks
7.00   break off
8.00   expect stav == 4
8.00   print-peaks
8.00   expect-peak 65A
8.00   stop
