/*
 * Turns the events flagged by interrupt handlers into console text in the main loop: break first,
 * then trip, then release.
 */
#include "comm/event_messages.hpp"

#include <cstdint>

#include "base/console_output.hpp"
#include "base/event_reports.hpp"
#include "base/trip_state.hpp"

void report_noted_events() {
  if (break_report_pending != 0) {
    // Cleared before the slow printing, so an event noted meanwhile stays pending for the next
    // call.
    break_report_pending = 0;
    printf("\r\n\r\nDraku, shodili jsme menic break vstupem! \r\n \r\n");
  }
  if (trip_report_pending != 0) {
    trip_report_pending = 0;
    // The code names the cause (kelvara.dbc, the console client's gloss, the docs).
    const uint8_t code = trip_code;
    // With the trip already cleared there is no code to name, so the report is dropped.
    if (code != kTripNone) printf("\r\n\r\nDraku, shodila nas ochrana %u! \r\n \r\n", static_cast<unsigned>(code));
  }
  if (trip_release_report_pending != 0) {
    trip_release_report_pending = 0;
    printf("\r\nOchrana uvolnena, paka 1 s v P\r\n");
  }
}
