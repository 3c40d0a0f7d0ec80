# The command line with a script: console pair, a CAN mode request, analogue input
# and expectations on firmware variables; kelvara-vb exits 0 only if all hold.
0.5     expect  vysilej == 20
1.2     adc     PA6 3100           # armature sensor: 193 x (3110 - 3100) mA
1.3     expect  proud_kotva == 1930
1.5     console-bytes 0 9          # data byte 0, command 9: status line off
1.6     expect  vysilej == 0
+0.1    can     2 3                # frame 2: request CAN mode
+10ms   expect  stav_FSM0 == 1
+10ms   can     0 i32:-5000        # frame 0: armature current reference
+10ms   expect  CAN_ref_kotva == -5000
2.0     break   on
2.1     expect  reg_kotva_en == 0
2.2     stop
