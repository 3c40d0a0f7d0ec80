// The protection levels of the power stage and the motor, each against the
// rating it protects. The stage is rated 300 A in the armature and 15 A in the
// field; the current sensors read -190.1 to +600.2 A and -40.4 to +12.84 A.
#pragma once

#include <cstdint>

// Armature overcurrent trip: 250 A against the stage's 300 A. The margin covers
// what the current still rises until the outputs are off (the check runs up to
// one and a half periods after the sampling instant: at full duty from
// standstill 480 A/ms, 36 A) and the sensor's tolerance.
constexpr int32_t kArmatureTripMilliamps = 250000;

// Field limit the operator may set and the recorders' field step may reach. The
// field sensor reads at most 12.84 A: beyond it the field runs open loop at the
// bridge's limit (15.5 A against the winding's 15 A). The field regulator's
// build-up overshoots by about 16 % (10 A: 11.83 A; 10.5 A: 12.21 A; 12 A:
// 13.5 A), so 10.5 A is the highest limit whose overshoot stays below the field
// trip level and within what the sensor reads.
constexpr int32_t kFieldLimitMilliamps = 10500;

// Field overcurrent trip: 12.5 A either way, above the highest limit's build-up
// overshoot (so a regulated field never trips) and below the sensor's rail at
// 12.84 A (so a field beyond what the sensor reads, or a sensor at its rail,
// always trips); the winding's 15 A leave room for the decay after the trip.
constexpr int32_t kFieldTripMilliamps = 12500;
