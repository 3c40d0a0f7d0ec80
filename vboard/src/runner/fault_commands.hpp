// Script commands that inject faults into the board's own models (see
// docs/board-scripts.md): an analogue input's reading stuck or offset, the
// converters' end of conversion lost, the core hung in thread mode or in a
// handler. Each command's words are parsed by one function, when the script is
// checked and when the line runs.
#pragma once

#include <string>
#include <vector>

#include "board_script.hpp"
#include "board_signals.hpp"

namespace vb {

void add_fault_commands(ScriptRunner& script);

// The parsed lines, for the checks and the tests.
struct SensorFault {
  unsigned channel = 0;
  AdcInputFault fault;
};
SensorFault parse_sensor_fault(const std::vector<std::string>& args);
struct EndOfConversion {
  unsigned converter = 0;  // 1, 2, or 0 for both
  bool lost = false;
};
EndOfConversion parse_adc_eoc(const std::vector<std::string>& args);
CoreHang parse_hang(const std::vector<std::string>& args);

}  // namespace vb
