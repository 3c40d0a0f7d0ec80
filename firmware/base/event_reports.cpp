/*
 * Clears both report flags at start, so no message is due until an event sets one.
 */
#include "base/event_reports.hpp"

volatile uint8_t break_report_pending = 0;
volatile uint8_t trip_release_report_pending = 0;
