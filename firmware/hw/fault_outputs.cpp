// What a core fault or an interrupt without a handler of its own does before the
// start-up code's handler loops for ever: with nothing regulating any more, a
// chopper left at its last duty drives the armature and the field open loop.
#include "hw/fault_outputs.hpp"

#include <cstdint>

#include "stm32f10x.h"

namespace {
// Output-compare mode 100, forced inactive: the reference is low at once, not at
// the next update event. The compare preload of TIM1's channels stays as set.
constexpr uint16_t kTim1Ch1Ch2ForcedInactive = TIM_CCMR1_OC1M_2 | TIM_CCMR1_OC1PE | TIM_CCMR1_OC2M_2 | TIM_CCMR1_OC2PE;
constexpr uint16_t kTim3Ch3Ch4ForcedInactive = TIM_CCMR2_OC3M_2 | TIM_CCMR2_OC4M_2;
}  // namespace

// Lock level 1 freezes the automatic output enable, which sets MOE again at the
// next update event: clearing MOE would not hold. The output-compare mode is not
// locked at level 1, and with MOE set again a forced-inactive channel drives its
// inactive level. Two constant stores: no stack, no firmware state.
extern "C" void Fault_OutputsInactive() {
  TIM1->CCMR1 = kTim1Ch1Ch2ForcedInactive;
  TIM3->CCMR2 = kTim3Ch3Ch4ForcedInactive;
}
