# Braking at -40 A near 41 km/h, lever N and at once D again: running resumes on
# the run-down's 1-A field and the field-weakening loop raises the field at low
# armature duty, so the EMF rose above the bus (-439 A, bus 65 V). The plugging
# guard holds the regenerating current at the plugging level.
# run:
0      lever P
0      pedal 0V
1.20   console-bytes 173
+0.02  console-bytes 173
1.40   console-bytes 3
+0.02  console-bytes 10
1.80   console-bytes 255
+0.02  console-bytes 0
# Braking at -40 A (a = 77). Above base speed the field-weakening loop holds the
# regenerating current with the field, through the high diode; the guard keeps it
# far within what the diode carries for ever, so the judge passes it.
8.80   console-bytes 77
+0.02  console-bytes 0
9.40   mark-peaks
9.40   console-bytes 2
+0.02  console-bytes 10
9.46   console-bytes 3
+0.02  console-bytes 10
11.00  expect stav == 4
11.00  print-peaks
11.00  expect-peak 62A
11.00  stop
