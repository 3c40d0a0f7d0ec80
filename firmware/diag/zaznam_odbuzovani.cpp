#include "base/console_output.hpp"
#include "control/measurement_scaling.hpp"
#include "base/state.hpp"
#include "base/time_base.hpp"
#include "diag/open_loop.hpp"
#include "diag/recorder_table.hpp"
#include "diag/recorders.hpp"

namespace {
// proud_kotva is always a whole number of 193-mA sensor counts (its full range,
// -190105 to 600230 mA, is -985 to 3110 counts), so a 16-bit sample holds the
// count without loss where the mA value itself would not fit.
constexpr SampleScale kArmatureSteps{kArmatureMilliampsPerCount, 0};
}  // namespace

void Zaznam_odbuzovani() {
  static int16_t zaznam_data[kRecorderSamples];  // armature current in 193-mA steps
  static uint16_t k = 0;
  static uint32_t buzeni_min_puvodni = 0;

  // The response only means something if the outer field loop sits at its minimum.
  if (In_ref_buzeni != buzeni_min) {
    printf("Neplatna data, motor nebyl odbuzen na minimum regulatoru");
  }

  k = 0;
  buzeni_min_puvodni = static_cast<uint32_t>(buzeni_min);
  const int32_t minimum = buzeni_min;
  const int32_t raised = minimum + (minimum * zaznam_strida) / 100;
  const uint32_t limit = buzeni_max;
  buzeni_min = static_cast<uint32_t>(raised) < limit ? raised : static_cast<int32_t>(limit);

  while (k < kRecorderSamples) {
    zaznam_data[k] = static_cast<int16_t>(proud_kotva / kArmatureMilliampsPerCount);
    k = k + 1;
    wait_feeding(1);
  }
  buzeni_min = static_cast<int32_t>(buzeni_min_puvodni);

  printf("\r\n Cas [ms]   Proud kotvy [mA]\r\n");
  print_recorder_rows(k, zaznam_data, kArmatureSteps);
}
