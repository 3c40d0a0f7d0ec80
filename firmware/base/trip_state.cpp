/*
 * Starts with no cause latched and no message due.
 */
#include "base/trip_state.hpp"

volatile uint8_t trip_code = kTripNone;
volatile uint8_t trip_report_pending = 0;
