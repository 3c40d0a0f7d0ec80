#include "comm/event_messages.hpp"

#include <cstdint>

#include "base/console_output.hpp"
#include "base/event_reports.hpp"
#include "base/trip_state.hpp"

namespace {

// What tripped, in the words of the trip message; index: the fault code.
const char* const kTripCauses[] = {
    "",
    "nadproud kotvy",
    "cidlo proudu kotvy na mezi",
    "kotva bez proudu",
    "nadproud buzeni",
    "cidlo proudu buzeni na mezi",
    "buzeni bez proudu",
    "nula cidla proudu kotvy mimo meze",
    "nula cidla proudu buzeni mimo meze",
    "prevodnik bez vysledku",
    "restart od watchdogu",
    "skok proudu kotvy",
    "skok proudu buzeni",
};
constexpr uint8_t kTripCauseCount = sizeof kTripCauses / sizeof kTripCauses[0];

}  // namespace

void report_noted_events() {
  if (break_report_pending != 0) {
    break_report_pending = 0;
    printf("\r\n\r\nDraku, shodili jsme menic break vstupem! \r\n \r\n");
  }
  if (trip_report_pending != 0) {
    trip_report_pending = 0;
    const uint8_t code = trip_code;
    if (code != kTripNone && code < kTripCauseCount) {
      printf("\r\n\r\nDraku, shodila nas ochrana %u: %s! \r\n \r\n", static_cast<unsigned>(code),
             kTripCauses[code]);
    }
  }
  if (trip_release_report_pending != 0) {
    trip_release_report_pending = 0;
    printf("\r\nOchrana uvolnena, paka 1 s v P\r\n");
  }
}
