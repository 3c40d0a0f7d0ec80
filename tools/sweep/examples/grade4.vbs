# A 4 % grade from the start, the driver holding the brake until the drive pulls
# (the default drive's armature step at 1.82 s). Played with another scenario.
# Without the brake the vehicle rolls back while the field builds up, and the
# back-EMF drives a current through the chopper's low diode (uncontrolled-current).
0     grade 4%
0     load 10Nm
1.85  load 0Nm
