/*
 * Turns the operator's texts for pedal and lever into pin voltages; whatever is not a gear letter
 * or a percentage goes to the same strict number parser.
 */
#include "operator_inputs.hpp"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "sensors.hpp"

namespace plant {

std::optional<double> number_with_unit(const std::string& text, const std::string& unit) {
  if (text.empty()) return std::nullopt;
  char* end = nullptr;
  errno = 0;
  const double value = std::strtod(text.c_str(), &end);
  // Overflow sets errno, and strtod also reads "inf" and "nan", so both tests are needed.
  if (end == text.c_str() || errno != 0 || !std::isfinite(value)) return std::nullopt;
  const std::string rest(end);
  // The rest must equal the unit exactly: with "V", "1.2V" passes while "1.2 V" gives nothing.
  if (!rest.empty() && rest != unit) return std::nullopt;
  return value;
}

std::optional<double> lever_volts(const std::string& text, double reference) {
  if (text.size() == 1) {
    // Mid-band readings of each position.
    switch (std::toupper(static_cast<unsigned char>(text[0]))) {
      case 'P':
        return 0.0;
      case 'R':
        return 1720.0 / adc_full_scale * reference;
      case 'N':
        return 2080.0 / adc_full_scale * reference;
      case 'D':
        return 3268.0 / adc_full_scale * reference;
      default:
        break;
    }
  }
  return number_with_unit(text, "V");
}

std::optional<double> pedal_volts(const std::string& text, double reference) {
  if (!text.empty() && text.back() == '%') {
    const auto percent = number_with_unit(text, "%");
    if (!percent) return std::nullopt;
    // With a 3.3 V reference "50%" gives 1.65 V.
    return *percent / 100.0 * reference;
  }
  return number_with_unit(text, "V");
}

}  // namespace plant
