// Magnetisation of the field: one tanh curve shapes both the field's flux
// linkage and the motor constant, so saturation lowers the incremental field
// inductance and flattens k(i_f) alike.
//   psi(i)  = Ls*i + (L0 - Ls)*Is*tanh(i/Is)
//   L_inc(i) = Ls + (L0 - Ls)*sech^2(i/Is)
//   k(i)    = k_rated * tanh(i/Is) / tanh(I_rated/Is)
//   W(i)    = Ls*i^2/2 + (L0 - Ls)*(Is*i*tanh(i/Is) - Is^2*ln cosh(i/Is))
// W is the energy stored in the field, the integral of i dpsi.
#pragma once

#include <cmath>

#include "plant_parameters.hpp"

namespace plant {

class FieldMagnetics {
 public:
  explicit FieldMagnetics(const PlantParameters& p)
      : leakage_(p.field_leakage_inductance),
        saturable_(p.field_inductance - p.field_leakage_inductance),
        knee_(p.field_saturation_current),
        k_scale_(p.motor_constant / std::tanh(p.rated_field_current / p.field_saturation_current)) {}

  // tanh(i/Is), from which both of the following are formed.
  double saturation(double field_current) const { return tanh_.at(field_current / knee_); }

  double motor_constant(double field_current) const { return k_scale_ * saturation(field_current); }
  double motor_constant_at(double saturation) const { return k_scale_ * saturation; }

  double incremental_inductance(double field_current) const {
    return incremental_inductance_at(saturation(field_current));
  }
  // sech^2 = 1 - tanh^2
  double incremental_inductance_at(double saturation) const {
    return leakage_ + saturable_ * (1.0 - saturation * saturation);
  }

  double flux_linkage(double field_current) const {
    return leakage_ * field_current + saturable_ * knee_ * std::tanh(field_current / knee_);
  }

  double stored_energy(double field_current) const {
    const double x = field_current / knee_;
    // ln cosh x written so that it stays finite for large |x|.
    const double ax = std::fabs(x);
    const double log_cosh = ax + std::log1p(std::exp(-2.0 * ax)) - std::log(2.0);
    return 0.5 * leakage_ * field_current * field_current + saturable_ * knee_ * knee_ * (x * std::tanh(x) - log_cosh);
  }

 private:
  // tanh near the last argument computed: the field current moves by parts in a
  // million per step, and the model asks at each step's start and midpoint. With
  // t0 = tanh(a0), tanh(a0 + d) = (t0 + tanh d) / (1 + t0 tanh d), tanh d by its
  // series to the fifth power for |d| up to 1e-3 (the first term left out below
  // 1e-22): tanh's own result to within an ulp or two.
  class NearTanh {
   public:
    double at(double a) const {
      const double d = a - anchor_;
      if (d == 0.0) return value_;
      const double magnitude = std::fabs(d);
      if (magnitude <= 1e-3 && magnitude <= 0.5 * std::fabs(a)) {
        const double square = d * d;
        const double step = d * (1.0 - square / 3.0 * (1.0 - 0.4 * square));
        return (value_ + step) / (1.0 + value_ * step);
      }
      anchor_ = a;
      value_ = std::tanh(a);
      return value_;
    }

   private:
    mutable double anchor_ = 0.0;
    mutable double value_ = 0.0;
  };

  NearTanh tanh_;
  double leakage_;
  double saturable_;
  double knee_;
  double k_scale_;
};

}  // namespace plant
