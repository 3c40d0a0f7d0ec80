// Field regulator cascade, run once per PWM period in the field phase of the ADC
// interrupt. The outer loop weakens the field as the armature chopper runs out of
// headroom (its reference falls from buzeni_max towards buzeni_min); the inner PI
// loop makes the field current follow that reference on the TIM3 H-bridge: a
// positive output on CH4 (forward), a negative one on CH3 (reverse).
#include <cstddef>
#include <cstdint>

#include "control/regulators.hpp"
#include "control/pi_step.hpp"
#include "control/plugging_guard.hpp"
#include "base/saturating_math.hpp"
#include "base/state.hpp"
#include "core_cm3.h"
#include "hw/pwm_timing.hpp"
#include "stm32f10x.h"

namespace {

// Headroom is measured below the armature output's positive limit
// (kArmatureOutputLimit, 1/100 count).

// Outer loop (field reference, mA): Kp in tenths, Ki in thousandths; the
// integrator keeps 999/1000 of itself each step (time constant 50 ms).
constexpr uint16_t kReferenceProportionalDivisor = 10;
constexpr uint16_t kReferenceIntegralDivisor = 1000;
constexpr int16_t kLeakKeptPerMille = 999;
constexpr uint16_t kPerMille = 1000;

// Inner loop (field duty in 1/10 count): Kp_buzeni in percent, Ki_buzeni in
// tenths of a percent; the limit is 98 % of the period.
constexpr uint16_t kCurrentProportionalDivisor = 100;
constexpr uint16_t kCurrentIntegralDivisor = 1000;
constexpr uint16_t kTenthsPerCount = 10;
constexpr int32_t kDutyLimit = int32_t{kFieldDutyLimitCounts} * kTenthsPerCount;

constexpr regulator_math::PiQuantities kFieldCurrentQuantities{U_buzeni, Out_buzeni, Exc_buzeni, Sum_buzeni};

// The bridge side that is not to be driven is zeroed first; the pause lets it
// switch off before the other side may switch on (TIM3's compare registers are
// not buffered, a write acts at once).
inline void bridge_pause() {
  __NOP();
  __NOP();
  __NOP();
  __NOP();
}

// The outer loop's results for one step, computed but not yet stored.
struct FieldReference {
  int32_t headroom;
  int32_t unlimited;
  int32_t reference;  // limited, negated in reverse travel
  int32_t excess;
  int32_t sum;
};

// The outer loop reads only quantities older than the phase (the armature output
// of the previous half period, gains, limits, direction), so the armature phase's
// tail computes it ahead. It is stored by the step that consumes it, so a phase
// that ends with the regulator disabled leaves every variable as it was. Tagged
// with the period it was prepared in: one the chain interrupted and finished only
// after its field phase had computed its own is never used later.
struct PreparedFieldReference {
  volatile int32_t headroom;
  volatile int32_t unlimited;
  volatile int32_t reference;
  volatile int32_t excess;
  volatile int32_t sum;
  volatile uint8_t period;
  volatile uint8_t ready;
};
PreparedFieldReference prepared{};

[[gnu::always_inline]] inline FieldReference field_reference() {
  using regulator_math::in_range;
  using regulator_math::saturate;
  using regulator_math::saturating_difference;
  using regulator_math::scaled;

  FieldReference r{};
  r.headroom = saturating_difference(kArmatureOutputLimit, Out_kotva);

  const int32_t previous_sum = Sum;
  const int16_t kp = Kp;
  const int16_t ki = Ki;
  // In normal operation (headroom 0 to twice the armature output's range, gains 0
  // to 2047, integrator within +-2^21) no product or sum of the outer loop comes
  // near 32 bits: one range test replaces the checks of each; the excess, known
  // only after the limits, gets its own. Headroom and gains in one compare: any of
  // them negative or too large sets a bit at or above 2^19.
  const uint32_t headroom_and_gains = static_cast<uint32_t>(r.headroom) |
                                      static_cast<uint32_t>(static_cast<uint16_t>(kp)) << 8 |
                                      static_cast<uint32_t>(static_cast<uint16_t>(ki)) << 8;
  const bool moderate = (headroom_and_gains < (1u << 19)) & in_range<-(1 << 21), (1 << 21)>(previous_sum);
  r.unlimited = moderate ? regulator_math::divide<kReferenceProportionalDivisor>(r.headroom * kp) + previous_sum
                         : saturate(scaled<kReferenceProportionalDivisor>(r.headroom, kp) + previous_sum);

  // Upper bound first, both signed: with buzeni_max below buzeni_min a reference
  // above buzeni_max still gets buzeni_max and every other one buzeni_min.
  // buzeni_max and buzeni_min within the plugging guard's field limit.
  const int32_t upper = field_bounds.upper;
  const int32_t lower = field_bounds.lower;
  int32_t reference = r.unlimited;
  if (r.unlimited > upper) {
    reference = upper;
  } else if (r.unlimited < lower) {
    reference = lower;
  }
  r.excess = saturating_difference(reference, r.unlimited);

  // Leak, error and back-calculation: three quotients, each truncated on its own.
  if (moderate && in_range<-(1 << 19), (1 << 19)>(r.excess)) {
    r.sum = regulator_math::divide<kPerMille>(previous_sum * kLeakKeptPerMille) +
            regulator_math::divide<kReferenceIntegralDivisor>(r.headroom * ki) +
            regulator_math::divide<kReferenceIntegralDivisor>(r.excess * ki);
  } else {
    static_assert(kLeakKeptPerMille == kPerMille - 1, "the leak keeps all but one part");
    r.sum =
        saturate(int64_t{regulator_math::scaled_by_one_less<kPerMille>(previous_sum)} +
                 scaled<kReferenceIntegralDivisor>(r.headroom, ki) + scaled<kReferenceIntegralDivisor>(r.excess, ki));
  }

  // Reverse travel negates the reference only after the outer loop's bookkeeping,
  // so that loop works the same way in both directions.
  if (reverzace != 0) reference = saturating_difference(0, reference);
  r.reference = reference;
  return r;
}

// Prepared for this period and not yet used.
bool reference_prepared() { return prepared.ready != 0 && prepared.period == chain_period; }

FieldReference take_prepared_reference() {
  prepared.ready = 0;
  return {prepared.headroom, prepared.unlimited, prepared.reference, prepared.excess, prepared.sum};
}

void store(const FieldReference& r) {
  Err = r.headroom;
  U = r.unlimited;
  In_ref_buzeni = r.reference;
  Exc = r.excess;
  Sum = r.sum;
}

// Inner loop: the field current follows the reference on the H-bridge.
void field_current_step(int32_t reference) {
  const int32_t error = regulator_math::saturating_difference(reference, proud_buzeni);
  Err_buzeni = error;

  // Out_buzeni first holds the limited output in tenths of a count.
  const int32_t limited_duty =
      regulator_math::pi_step<kCurrentProportionalDivisor, kCurrentIntegralDivisor, kDutyLimit>(
          error, Kp_buzeni, Ki_buzeni, kFieldCurrentQuantities);

  // From here on Out_buzeni holds whole duty counts, -1568 to 1568.
  const int32_t duty = regulator_math::divide_bounded<kTenthsPerCount, kDutyLimit>(limited_duty);
  Out_buzeni = duty;

  // Forward on CH4, reverse on CH3. The two sides' registers are found by their
  // offsets, CH3's plus the step to CH4 when forward, so that either direction is
  // one straight sequence (no branch on the sign).
  constexpr uintptr_t kCh3 = offsetof(TIM_TypeDef, CCR3);
  constexpr uintptr_t kCh3ToCh4 = offsetof(TIM_TypeDef, CCR4) - kCh3;
  const uintptr_t forward = static_cast<uint32_t>(-duty) >> 31;  // duty > 0: -duty's sign bit
  const uintptr_t forward_step = forward * kCh3ToCh4;
  const uintptr_t bridge = reinterpret_cast<uintptr_t>(TIM3);
  auto& side_off = *reinterpret_cast<reg16_t*>(bridge + kCh3 + kCh3ToCh4 - forward_step);
  auto& side_driven = *reinterpret_cast<reg16_t*>(bridge + kCh3 + forward_step);
  side_off = 0;
  bridge_pause();
  side_driven = static_cast<uint16_t>(duty < 0 ? -duty : duty);

  // How far into the field phase the step ended (the counter runs down from 1600).
  timer = TIM1->CNT;
}

}  // namespace

void prepare_field_reference() {
  refresh_field_bounds(plugging_guard.field_limit);
  prepare_field_reference_for_phase();
}

// The only copy of the outer loop's code: the armature phase's tail, and the step
// that finds none prepared, both call it.
[[gnu::noinline]] void prepare_field_reference_for_phase() {
  // The period is read before the inputs: a preparation that the chain holds up
  // past the next armature phase carries the period it began in.
  const uint8_t period = chain_period;
  prepared.ready = 0;
  const FieldReference r = field_reference();
  prepared.headroom = r.headroom;
  prepared.unlimited = r.unlimited;
  prepared.reference = r.reference;
  prepared.excess = r.excess;
  prepared.sum = r.sum;
  prepared.period = period;
  prepared.ready = 1;
}

// The chain inlines it; the out-of-line copy (for the tests) gets its own section,
// so that the image, which never calls it, drops it.
[[gnu::section(".text.discard_field_reference")]] void discard_field_reference() { prepared.ready = 0; }

void Reg_buzeni() {
  // No outer loop prepared for this phase: computed now, on the bounds of now.
  if (!reference_prepared()) prepare_field_reference();
  const FieldReference r = take_prepared_reference();
  store(r);
  field_current_step(r.reference);
}
