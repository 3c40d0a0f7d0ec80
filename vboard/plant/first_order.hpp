// Exact solution of a first-order linear circuit over one interval with constant
// drive: L di/dt = a - b*i, so i(t) = i_inf + (i0 - i_inf) * exp(-t/tau) with
// i_inf = a/b and tau = L/b. The integrals of i and i^2 over the interval are
// closed forms too, which is what the energy accounting needs.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

namespace plant {

struct FirstOrderSegment {
  double end_current;  // A
  double charge;       // integral of i dt, A s
  double square;       // integral of i^2 dt, A^2 s
};

// The segment with its rise 1 - exp(-duration/tau) given (RiseCache below).
inline FirstOrderSegment first_order_segment(double start_current, double final_current, double tau, double duration,
                                             double rise) {
  const double offset = start_current - final_current;
  // One exponential serves all three terms: 1 - exp(-2x) = (1 - exp(-x)) * (1 + exp(-x)).
  const double decay = 1.0 - rise;
  const double rise_twice = rise * (1.0 + decay);
  FirstOrderSegment segment;
  segment.end_current = final_current + offset * decay;
  segment.charge = final_current * duration + offset * tau * rise;
  segment.square = final_current * final_current * duration + 2.0 * final_current * offset * tau * rise +
                   offset * offset * 0.5 * tau * rise_twice;
  return segment;
}

// 1 - exp(-x) loses precision for small x; expm1 keeps it.
inline double first_order_rise(double duration, double tau) { return -std::expm1(-duration / tau); }

inline FirstOrderSegment first_order_segment(double start_current, double final_current, double tau, double duration) {
  return first_order_segment(start_current, final_current, tau, duration, first_order_rise(duration, tau));
}

// The rises of the segments a circuit steps through: the board advances the model
// at the PWM edges, so segments of nearly the same length and time constant come
// back period after period (the winding's copper warms, the field's inductance
// follows its current, the duty moves by a few counts). Each x = duration/tau
// near a remembered x0 (in the same sixteenth of an octave, at most 1e-3 apart)
// gives 1 - exp(-x) = r0 + (1 - r0) * (1 - exp(-(x - x0))), the last factor by its
// series to the fifth power (the first term left out is below 1e-21); the same x
// gives r0 itself. A remembered rise is computed with expm1 and kept until an x
// too far from it comes, so the results are those of expm1 to within an ulp or two.
class RiseCache {
 public:
  double rise(double duration, double tau) {
    const double x = duration / tau;
    Entry& entry = entries_[slot(x)];
    const double delta = x - entry.x;
    if (delta == 0.0) return entry.rise;
    const double magnitude = std::fabs(delta);
    if (magnitude <= max_difference && magnitude <= 0.5 * x) {
      const double step_rise =
          delta * (1.0 - 0.5 * delta * (1.0 - delta / 3.0 * (1.0 - 0.25 * delta * (1.0 - 0.2 * delta))));
      return entry.rise + (1.0 - entry.rise) * step_rise;
    }
    entry = {x, -std::expm1(-x)};
    return entry.rise;
  }

 private:
  static constexpr double max_difference = 1e-3;
  static constexpr unsigned slots = 256;
  struct Entry {
    double x = -1.0;
    double rise = 0.0;
  };
  // By the exponent and the top four bits of the mantissa.
  static unsigned slot(double x) {
    std::uint64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    return static_cast<unsigned>(bits >> 48) % slots;
  }
  Entry entries_[slots];
};

// Time after which the segment's current reaches zero, or a negative value if it
// does not (it must start on the other side of zero from where it settles).
inline double first_order_zero_crossing(double start_current, double final_current, double tau) {
  if (start_current == 0.0) return -1.0;
  if ((start_current > 0.0) == (final_current > 0.0) || final_current == 0.0) return -1.0;
  const double offset = start_current - final_current;
  return -tau * std::log(-final_current / offset);
}

}  // namespace plant
