// Exact solution of a first-order linear circuit over one interval with constant
// drive: L di/dt = a - b*i, so i(t) = i_inf + (i0 - i_inf) * exp(-t/tau) with
// i_inf = a/b and tau = L/b. The integrals of i and i^2 over the interval are
// closed forms too, which is what the energy accounting needs.
#pragma once

#include <cmath>

namespace plant {

struct FirstOrderSegment {
    double end_current;   // A
    double charge;        // integral of i dt, A s
    double square;        // integral of i^2 dt, A^2 s
};

inline FirstOrderSegment first_order_segment(double start_current, double final_current,
                                             double tau, double duration) {
    const double offset = start_current - final_current;
    // 1 - exp(-x) loses precision for small x; expm1 keeps it. One exponential
    // serves all three terms: 1 - exp(-2x) = (1 - exp(-x)) * (1 + exp(-x)).
    const double rise = -std::expm1(-duration / tau);
    const double decay = 1.0 - rise;
    const double rise_twice = rise * (1.0 + decay);
    FirstOrderSegment segment;
    segment.end_current = final_current + offset * decay;
    segment.charge = final_current * duration + offset * tau * rise;
    segment.square = final_current * final_current * duration +
                     2.0 * final_current * offset * tau * rise +
                     offset * offset * 0.5 * tau * rise_twice;
    return segment;
}

// Time after which the segment's current reaches zero, or a negative value if it
// does not (it must start on the other side of zero from where it settles).
inline double first_order_zero_crossing(double start_current, double final_current, double tau) {
    if (start_current == 0.0) return -1.0;
    if ((start_current > 0.0) == (final_current > 0.0) || final_current == 0.0) return -1.0;
    const double offset = start_current - final_current;
    return -tau * std::log(-final_current / offset);
}

}  // namespace plant
