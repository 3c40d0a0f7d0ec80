#include "base/event_reports.hpp"

volatile uint8_t break_report_pending = 0;
