# Adversarial interrupt-chain load: every regulator path at its widest.
# `cmake --build build/host --target firmware-benchmark` plays it with --irq-profile.
# From 2 s on the gains are all 32767, the references jump between the ends of the
# 32-bit range every 5 ms (every product then needs the wide division, the sums
# saturate) and a peer floods the bus with reference frames, one every 250 us.
0      lever P
0      pedal 0V
1.20   console-bytes 173
+0.02  console-bytes 173
1.40   console-bytes 3
+0.02  console-bytes 10
1.80   console-bytes 255
+0.02  console-bytes 0
2.00   set Kp_kotva 32767
2.00   set Ki_kotva 32767
2.00   set Kp 32767
2.00   set Ki 32767
2.00   set Kp_buzeni 32767
2.00   set Ki_buzeni 32767
2.00   set buzeni_max 2147483647
2.00   set buzeni_min -2147483648
2.00   repeat 100 every 10ms {
  0      set In_ref_kotva 2147483647
  0      set Sum 2147483647
  5ms    set In_ref_kotva -2147483648
  5ms    set Sum -2147483648
}
2.00   repeat 2000 every 0.5ms {
  0      can 0 i32:100000
  0.25ms can 0 i32:-100000
}
3.00   stop
