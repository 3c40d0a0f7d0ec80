# The test image's polling loop among TIM1's PWM edges (test mode 48): its update
# interrupts, the break interrupts that the floating break input raises (run with
# --floating random) and a byte that ends the loop, each landing inside a loop pass
# skip that goes on across the edges.
0.0002  set test_mode 48
0.0470  console-bytes 75
0.0600  expect done == 1
0.0600  expect byte_seen == 75
0.0601  stop
