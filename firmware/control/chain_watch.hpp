// The interrupt chain watching itself, and its share of feeding the watchdog.
#pragma once

#include <cstdint>

// Set by the ADC handler in every phase that it runs with results; cleared by
// watch_chain(). 1 at reset and when a recorder hands the chain back.
extern volatile uint8_t phase_result_seen;

// Run by the armature phase's update handler. No result since its last run (the
// armature and field phases in a row without one: a conversion lost or stuck)
// trips both stages, so that no PWM stays at its last duty with no regulator
// behind it. Once a millisecond, when the main loop has made a pass since, it
// feeds the watchdog: a hang of the chain or of the main loop leaves it unfed.
void watch_chain();
