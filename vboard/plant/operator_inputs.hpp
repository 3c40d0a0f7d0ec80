// The operator's analogue inputs as voltages on the controller's pins: the
// throttle pedal (PA4) and the P/R/N/D gear lever (PA3). The lever's positions
// sit in the middle of the reading bands the controller decodes (P 0..1479,
// R 1480..1959, N 1960..2439, D 2440..4095), with P at 0 V (the controller's
// local mode starts only at a reading of 100 or less) and N below 2200 (local
// mode ends above that).
#pragma once

#include <optional>
#include <string>

namespace plant {

// "P", "R", "N", "D" (any case) or a voltage ("1.2", "1.2V"); nothing if neither.
std::optional<double> lever_volts(const std::string& text, double reference);

// A voltage ("1.65", "1.65V") or a share of the reference ("50%"); nothing if
// not a number.
std::optional<double> pedal_volts(const std::string& text, double reference);

// A plain number with an optional unit suffix ("5", "5Nm", "-3%"): nothing if
// the text is not a number followed by exactly that suffix (or none).
std::optional<double> number_with_unit(const std::string& text, const std::string& unit);

}  // namespace plant
