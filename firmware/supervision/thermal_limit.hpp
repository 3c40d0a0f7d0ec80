// The windings' thermal (I²t) limit. The controller measures no temperature:
// from its measured currents it keeps an estimate of each winding's heating,
// the mean square of the current filtered with a time constant of minutes, and
// lowers the current's ceiling towards the continuous rating as the estimate
// nears the level at which the winding reaches its temperature limit, so that
// a current above the continuous rating never lasts until the short-time
// rating is spent.
#pragma once

#include <cstdint>

// Each main-loop pass: one step of both estimates for each millisecond since the
// last pass (at most 64: a longer pass is a recorder's, with the chain stopped),
// on the chain's latest readings. A pass within the same millisecond changes
// nothing.
void estimate_heating();

// Both estimates cold and no ceiling, as at power-up (for tests).
void reset_heating();
