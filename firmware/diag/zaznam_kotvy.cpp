#include "base/console_output.hpp"
#include "base/drive_limits.hpp"
#include "control/interrupt_chain.hpp"
#include "control/measurement_scaling.hpp"
#include "base/state.hpp"
#include "base/time_base.hpp"
#include "core_cm3.h"
#include "diag/open_loop.hpp"
#include "diag/recorder_table.hpp"
#include "diag/recorders.hpp"
#include "hw/forced_outputs.hpp"
#include "stm32f10x.h"
#include "stm32f10x_adc.h"

namespace {
// Printed with the interrupt chain's own scaling, 193 * (3110 - raw) mA, so that
// motoring current is positive as in proud_kotva and on the status line.
constexpr SampleScale kArmatureCurrent{-kArmatureMilliampsPerCount, kArmatureZeroRaw};
// While sampling, a tick of 63 core cycles (about 1 us) paces the conversions.
constexpr uint32_t kSampleTickCycles = 63;

// The step ends at once when the current passes the armature trip level: a large
// duty at standstill drives up to 640 A through the armature.
constexpr uint16_t kArmatureStepEndRaw =
    static_cast<uint16_t>(kArmatureZeroRaw - kArmatureTripMilliamps / kArmatureMilliampsPerCount);
void end_armature_step() { force_armature_outputs_inactive(); }
constexpr StepLimit kArmatureStepLimit{kArmatureStepEndRaw, true, end_armature_step};
}  // namespace

void Zaznam_kotvy() {
  static int16_t zaznam_data[kRecorderSamples];  // raw readings

  stop_interrupt_chain();
  both_stages_off();  // the step is made with the field decayed
  wait_for_field_decay();
  i = 0;

  SysTick_Config(kSampleTickCycles);
  if (!break_input_held()) TIM1->CCR1 = zaznam_strida;
  record_adc1(i, zaznam_data, ADC_Channel_6, ADC_SampleTime_1Cycles5, kArmatureStepLimit);
  TIM1->CCR1 = kArmatureMotoringOff;

  printf("\r\n Cas [us]   Proud kotvy [mA]\r\n");
  // Many update events later: the off value is in force, PWM mode may return.
  release_armature_outputs();
  i = 0;
  SysTick_Config(kSysTickCyclesPerTick);
  print_recorder_rows(i, zaznam_data, kArmatureCurrent);
  restart_interrupt_chain();
}
