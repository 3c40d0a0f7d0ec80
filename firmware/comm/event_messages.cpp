#include "comm/event_messages.hpp"

#include "base/console_output.hpp"
#include "base/event_reports.hpp"

void report_noted_events() {
  if (break_report_pending != 0) {
    break_report_pending = 0;
    printf("\r\n\r\nDraku, shodili jsme menic break vstupem! \r\n \r\n");
  }
}
