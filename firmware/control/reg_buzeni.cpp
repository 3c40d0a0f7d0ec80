// Field regulator cascade, run once per PWM period in the field phase of the ADC
// interrupt. The outer loop weakens the field as the armature chopper runs out of
// headroom (its reference falls from buzeni_max towards buzeni_min); the inner PI
// loop makes the field current follow that reference on the TIM3 H-bridge: a
// positive output on CH4 (forward), a negative one on CH3 (reverse).
#include <cstdint>

#include "control/regulators.hpp"
#include "control/pi_step.hpp"
#include "control/saturating_math.hpp"
#include "core/state.hpp"
#include "core_cm3.h"
#include "stm32f10x.h"

namespace {

// Headroom is measured below the armature output's positive limit (1/100 count).
constexpr int32_t kArmatureOutputLimit = 160000;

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
constexpr int32_t kDutyLimit = 15680;
constexpr int32_t kTenthsPerCount = 10;

// The bridge side that is not to be driven is zeroed first; the pause lets it
// switch off before the other side may switch on (TIM3's compare registers are
// not buffered, a write acts at once).
inline void bridge_pause() {
  __NOP();
  __NOP();
  __NOP();
  __NOP();
}

}  // namespace

void Reg_buzeni() {
  using regulator_math::saturate;
  using regulator_math::saturating_difference;
  using regulator_math::scaled;

  // Each quantity is stored as soon as it is computed; later steps use that value.

  // Outer loop: field current reference from the armature headroom.
  const int32_t headroom = saturating_difference(kArmatureOutputLimit, Out_kotva);
  Err = headroom;

  const int32_t previous_sum = Sum;
  const int32_t unlimited_reference =
      saturate(scaled<kReferenceProportionalDivisor>(headroom, Kp) + previous_sum);
  U = unlimited_reference;

  // Upper bound first, both signed: with buzeni_max below buzeni_min a reference
  // above buzeni_max still gets buzeni_max and every other one buzeni_min.
  const int32_t upper = static_cast<int32_t>(buzeni_max);
  const int32_t lower = buzeni_min;
  int32_t reference = unlimited_reference;
  if (unlimited_reference > upper) {
    reference = upper;
  } else if (unlimited_reference < lower) {
    reference = lower;
  }
  In_ref_buzeni = reference;

  const int32_t reference_excess = saturating_difference(reference, unlimited_reference);
  Exc = reference_excess;

  // Leak, error and back-calculation: three quotients, each truncated on its own.
  const int16_t ki = Ki;
  Sum = saturate(scaled<kPerMille>(previous_sum, kLeakKeptPerMille) +
                 scaled<kReferenceIntegralDivisor>(headroom, ki) +
                 scaled<kReferenceIntegralDivisor>(reference_excess, ki));

  // Reverse travel negates the reference only after the outer loop's bookkeeping,
  // so that loop works the same way in both directions.
  if (reverzace != 0) {
    reference = saturating_difference(0, reference);
    In_ref_buzeni = reference;
  }

  // Inner loop: field current.
  const int32_t error = saturating_difference(reference, proud_buzeni);
  Err_buzeni = error;

  // Out_buzeni first holds the limited output in tenths of a count.
  const int32_t limited_duty =
      regulator_math::pi_step<kCurrentProportionalDivisor, kCurrentIntegralDivisor, kDutyLimit>(
          error, Kp_buzeni, Ki_buzeni, {U_buzeni, Out_buzeni, Exc_buzeni, Sum_buzeni});

  // From here on Out_buzeni holds whole duty counts, -1568 to 1568.
  const int32_t duty = limited_duty / kTenthsPerCount;
  Out_buzeni = duty;

  if (duty > 0) {
    TIM3->CCR3 = 0;
    bridge_pause();
    TIM3->CCR4 = static_cast<uint16_t>(duty);
  } else {
    TIM3->CCR4 = 0;
    bridge_pause();
    TIM3->CCR3 = static_cast<uint16_t>(-duty);
  }

  // How far into the field phase the step ended (the counter runs down from 1600).
  timer = TIM1->CNT;
}
