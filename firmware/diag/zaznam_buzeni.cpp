#include "base/console_output.hpp"
#include "base/drive_limits.hpp"
#include "control/interrupt_chain.hpp"
#include "control/measurement_scaling.hpp"
#include "base/state.hpp"
#include "diag/open_loop.hpp"
#include "diag/recorder_table.hpp"
#include "diag/recorders.hpp"
#include "hw/forced_outputs.hpp"
#include "stm32f10x.h"
#include "stm32f10x_adc.h"

namespace {
// The same scaling as proud_buzeni: 13 * (raw - 3107) mA.
constexpr SampleScale kFieldCurrent{kFieldMilliampsPerCount, kFieldZeroRaw};

// The step ends when the field passes the limit the operator may set: a large
// step would otherwise drive the field to the bridge's 15.5 A, past the
// winding's rating and beyond what the sensor reads.
constexpr uint16_t kFieldStepEndRaw =
    static_cast<uint16_t>(kFieldZeroRaw + kFieldLimitMilliamps / kFieldMilliampsPerCount);
void end_field_step() { force_field_outputs_inactive(); }
constexpr StepLimit kFieldStepLimit{kFieldStepEndRaw, false, end_field_step};
}  // namespace

void Zaznam_buzeni() {
  static int16_t zaznam_data[kRecorderSamples];  // raw readings

  stop_interrupt_chain();
  // Armature chopper off as well: with the field gone, a duty left from a running
  // motor would drive the current through the standing armature unregulated.
  both_stages_off();
  wait_for_field_decay();
  i = 0;

  // A break input still held keeps the field off; a released one is re-armed.
  if (!break_input_held()) TIM3->CCR4 = zaznam_strida;
  record_adc1(i, zaznam_data, ADC_Channel_5, ADC_SampleTime_239Cycles5, kFieldStepLimit);
  TIM3->CCR4 = kFieldOff;
  release_field_outputs();

  printf("\r\n Cas [ms]   Proud buzeni [mA]\r\n");
  print_recorder_rows(i, zaznam_data, kFieldCurrent);
  restart_interrupt_chain();
}
