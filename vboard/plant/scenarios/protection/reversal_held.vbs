# The vehicle held by the brake at a standstill: lever R after driving forward
# reverses within 0.5 s (run-down, a standstill window, stopped, field build-up).
# run:
0      lever P
0      pedal 0V
0      load 30Nm
1.20   console-bytes 173
+0.02  console-bytes 173
1.40   console-bytes 166
+0.02  console-bytes 0
1.60   console-bytes 3
+0.02  console-bytes 10
2.00   expect stav == 4
2.00   mark-peaks
2.00   console-bytes 1
+0.02  console-bytes 10
2.52   print stav
2.52   expect stav == 3
2.60   print-peaks
2.60   expect-peak 35A
2.60   stop
