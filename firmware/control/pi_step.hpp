// One step of a PI regulator with a symmetric output limit and back-calculation
// anti-windup, as the armature regulator and the field current loop use it.
#pragma once

#include <cstdint>

#include "base/saturating_math.hpp"

namespace regulator_math {

// Where a PI step stores its quantities (globals shared with the status line,
// the recorders and the state machines). Each regulator keeps one as a
// constexpr, which the step's slow path takes by reference.
struct PiQuantities {
  volatile int32_t& unlimited;
  volatile int32_t& limited;
  volatile int32_t& excess;
  volatile int32_t& sum;
};

// -2^20 <= error < 2^20 and -2^10 <= kp, ki < 2^10, in one compare: each term
// offset to start at 0 and placed so that any of them out of its range sets a bit
// at or above 2^21 (a negative one wraps far above it).
constexpr bool error_and_gains_moderate(int32_t error, int16_t kp, int16_t ki) {
  constexpr uint32_t kGainOffset = 1u << 10;
  const uint32_t gains = (static_cast<uint32_t>(kp + kGainOffset) | static_cast<uint32_t>(ki + kGainOffset)) << 10;
  return ((static_cast<uint32_t>(error) + (1u << 20)) | gains) < (1u << 21);
}

// limit(value, Bound) from one literal load: the compiler would load -Bound as a
// second literal; hidden behind an empty asm, the bound's negative is one NEG.
template <int32_t Bound>
[[gnu::always_inline]] inline int32_t limit_from_one_literal(int32_t value) {
  int32_t upper = Bound;
  __asm__("" : "+r"(upper));
  const int32_t lower = -upper;
  const int32_t raised = value < lower ? lower : value;
  return raised > upper ? upper : raised;
}

// The step outside normal operation (any 32-bit error and sum), and the integrator
// fed with an excess whose product may pass 32 bits: out of line, so that the
// normal step keeps few registers to save and restore. Its arguments fit the four
// argument registers (no frame for stack arguments in the caller): the
// quantities come as a PiQuantities that lives in flash (a constexpr of the
// regulator's), the sum is read from it again (nothing else writes it
// meanwhile).
template <uint16_t IntegralDivisor>
[[gnu::noinline]] int32_t sum_with_wide_excess(int32_t integral, int32_t excess, int16_t ki) {
  return saturate(integral + scaled<IntegralDivisor>(excess, ki));
}

template <uint16_t ProportionalDivisor, uint16_t IntegralDivisor, int32_t Bound>
[[gnu::noinline]] int32_t pi_step_checked(int32_t error, int16_t kp, int16_t ki, const PiQuantities& q) {
  const int32_t previous_sum = q.sum;
  const int32_t unlimited = saturate(scaled<ProportionalDivisor>(error, kp) + previous_sum);
  q.unlimited = unlimited;

  const int32_t limited = limit(unlimited, Bound);
  q.limited = limited;

  // Cannot overflow: with Bound > 0 the limited output lies between the unlimited
  // one and zero, so the difference is smaller in magnitude than either extreme.
  const int32_t excess = limited - unlimited;
  q.excess = excess;

  q.sum = saturate(previous_sum + scaled<IntegralDivisor>(error, ki) + scaled<IntegralDivisor>(excess, ki));
  return limited;
}

// unlimited = error x kp / ProportionalDivisor + sum, limited to +-Bound;
// sum += error x ki / IntegralDivisor + excess x ki / IntegralDivisor, the two
// quotients truncated separately. The excess (limited - unlimited) is fed back
// with the error's gain, so the integrator stops winding up once the unlimited
// output lies beyond the limit by as much as the error. Each quantity is stored
// as soon as it is computed; later steps use that value. Returns the limited output.
// LargeErrors: the error spans more than +-2^16 in normal operation.
template <uint16_t ProportionalDivisor, uint16_t IntegralDivisor, int32_t Bound, bool LargeErrors = false>
[[gnu::always_inline]] inline int32_t pi_step(int32_t error, int16_t kp, int16_t ki, const PiQuantities& q) {
  static_assert(Bound > 0, "a positive output limit");
  static_assert(ProportionalDivisor >= 2 && IntegralDivisor >= 2, "quotients at most half the product");
  const int32_t previous_sum = q.sum;

  // In normal operation nothing of the step comes near 32 bits: an error within
  // +-2^16 keeps error x gain inside 32 bits for any 16-bit gain (with LargeErrors:
  // an error within +-2^20 and gains within +-2^10 keep it within 2^30), each
  // quotient is then within +-2^30, and with the sum within -2^30 .. 2^30 - 1 every
  // sum stays inside 32 bits too. One range test replaces the checks of each
  // product and sum; the excess, which may be anything once the output is
  // limited, gets its own.
  const bool moderate_error = LargeErrors ? error_and_gains_moderate(error, kp, ki) : product_with_any_gain_fits(error);
  if (moderate_error & in_range<-(1 << 30), (1 << 30)>(previous_sum)) {
    const int32_t unlimited = divide<ProportionalDivisor>(error * kp) + previous_sum;
    q.unlimited = unlimited;
    const int32_t limited = limit_from_one_literal<Bound>(unlimited);
    q.limited = limited;
    const int32_t excess = limited - unlimited;
    q.excess = excess;
    const int32_t integral = previous_sum + divide<IntegralDivisor>(error * ki);
    if (__builtin_expect(excess != 0, 0)) {
      q.sum = product_with_any_gain_fits(excess) ? integral + divide<IntegralDivisor>(excess * ki)
                                                 : sum_with_wide_excess<IntegralDivisor>(integral, excess, ki);
    } else {
      q.sum = integral;  // the output within its limits: as a rule, and no branch taken
    }
    return limited;
  }
  return pi_step_checked<ProportionalDivisor, IntegralDivisor, Bound>(error, kp, ki, q);
}

}  // namespace regulator_math
