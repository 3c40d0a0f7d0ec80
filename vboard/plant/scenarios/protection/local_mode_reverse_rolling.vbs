# Local mode (pedal and lever voltages), lever R while the vehicle rolls forward
# at 20 km/h: the reverse field builds up from the stopped state against the
# rotation (853 A). The plugging guard holds the current at the plugging level (60 A, the first rise
# overshooting by some 6 A)
# until the vehicle stands; the driver brakes.
# run: --param initial_speed=277.8
0      lever P
0      pedal 50%
1.50   expect stav_FSM0 == 6
# The plug braking itself is a current through the low diode that the guard holds
# at the plugging level, far within what the diode carries for ever: the judge
# passes it (nothing allowed); every rating (300 A, 60 V, 15 A) is judged.
1.50   mark-peaks
1.50   lever R
3.00   load 20Nm
6.00   expect stav == 3
6.00   print-peaks
6.00   expect-peak 70A
6.00   stop
