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
    double saturation(double field_current) const { return std::tanh(field_current / knee_); }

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
        return 0.5 * leakage_ * field_current * field_current +
               saturable_ * knee_ * knee_ * (x * std::tanh(x) - log_cosh);
    }

private:
    double leakage_;
    double saturable_;
    double knee_;
    double k_scale_;
};

}  // namespace plant
