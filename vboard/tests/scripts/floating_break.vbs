# The test image's break case with PB12 left floating: with --floating high the
# break trips, MOE (BDTR bit 15, 32768) stays clear.
0.0002  set test_mode 22
0.0008  expect bdtr_seen < 32768
0.0009  stop
