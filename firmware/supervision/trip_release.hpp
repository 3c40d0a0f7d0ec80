// The documented way out of a latched trip: the active source's lever (rad_paka,
// as the operating-mode machine publishes it) at P for a whole second.
#pragma once

#include <cstdint>

constexpr uint32_t kTripReleaseTicks = 1000;

// A main-loop duty, after the operating-mode step: clears a trip that a lever
// at P clears once the lever has stood at P for kTripReleaseTicks, and notes it
// for the console. The chain then lets the stages go at its next update event.
void release_trip_at_park();
