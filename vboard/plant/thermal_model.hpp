// First-order thermal model of one part (a winding, a side of the chopper),
// set by the two current ratings its maker gives: a continuous current, which
// heats the part from the ambient to its temperature limit in the steady state,
// and a short-time current that the part, starting at the ambient, carries for
// a given time until it reaches the same limit. With the losses P(T) and a
// thermal resistance R_th to the ambient,
//     tau dT/dt = T_amb + P(T)*R_th - T,
// R_th follows from the continuous current's loss at the limit, and tau from
// the short-time current's loss, which in a copper winding grows with the
// temperature (P(T) = P_20 + k*(T - 20 degC), k = P_20 * 0.393 %/K): then
//     tau dT/dt = A - B*T,  B = 1 - k*R_th,  A = T_amb + R_th*(P_20 - 20*k),
// T(t) = A/B + (T_amb - A/B)*exp(-B*t/tau), and the short time gives tau.
// (B < 0 is the winding's thermal runaway at a heavy overload: the same formula.)
#pragma once

#include <cmath>

namespace plant {

constexpr double copper_reference_temperature = 20.0;       // degC, where the resistances are given
constexpr double copper_temperature_coefficient = 0.00393;  // 1/K at 20 degC

// Resistance at `temperature` of a copper winding of `resistance_at_20` ohms.
inline double copper_resistance(double resistance_at_20, double temperature) {
  return resistance_at_20 * (1.0 + copper_temperature_coefficient * (temperature - copper_reference_temperature));
}

// The ratings as losses.
struct ThermalRating {
  double continuous_loss;        // W, the continuous current's at the limit
  double short_time_loss;        // W, the short-time current's at 20 degC
  double short_time_loss_slope;  // W/K, its rise with the temperature
  double short_time;             // s
  double max_temperature;        // degC
};

class ThermalModel {
 public:
  // The short-time loss must exceed what the continuous one is at that
  // temperature (a short-time current above the continuous one).
  ThermalModel(const ThermalRating& rating, double ambient, double initial)
      : ambient_(ambient),
        thermal_resistance_((rating.max_temperature - ambient) / rating.continuous_loss),
        time_constant_(time_constant(rating, ambient, thermal_resistance_)),
        temperature_(initial),
        peak_(initial) {}

  // `energy` J of losses over `duration` s. Steps are far shorter than the
  // time constant (minutes): one Euler step is exact to a part in 10^6.
  void heat(double energy, double duration) {
    temperature_ += (energy * thermal_resistance_ - (temperature_ - ambient_) * duration) / time_constant_;
    if (temperature_ > peak_) peak_ = temperature_;
  }

  double temperature() const { return temperature_; }
  double peak() const { return peak_; }
  double time_constant() const { return time_constant_; }
  double thermal_resistance() const { return thermal_resistance_; }

 private:
  static double time_constant(const ThermalRating& r, double ambient, double thermal_resistance) {
    const double b = 1.0 - r.short_time_loss_slope * thermal_resistance;
    const double a =
        ambient + thermal_resistance * (r.short_time_loss - copper_reference_temperature * r.short_time_loss_slope);
    if (std::fabs(b) < 1e-9) return (a - b * ambient) * r.short_time / (r.max_temperature - ambient);
    const double settles = a / b;
    return -b * r.short_time / std::log((r.max_temperature - settles) / (ambient - settles));
  }

  double ambient_;
  double thermal_resistance_;  // K/W
  double time_constant_;       // s
  double temperature_;         // degC
  double peak_;                // degC
};

}  // namespace plant
