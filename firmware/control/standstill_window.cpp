// A standstill window shorts the armature through CH2 for up to 5 ms. With the
// field at its run-down level (at least 1 A) a turning motor's EMF drives
// E / 34 mOhm through the short with the circuit's time constant of 2.9 ms
// (100 uH over the winding's 30 mOhm and the switch's 4); at 38 km/h that is
// some 200 A after 5 ms, so the window ends in the first phase whose current
// passes kTurningCurrent (there, 8.3 V, in the second phase, at some 8 A when the
// short ends; a noise of 6 counts passes 5 A once in 50 000 samples). A slow motor is
// seen in the window's sum of currents: after 100 phases it is 1529 A x phases
// per volt of EMF, so kTurningCharge finds 0.065 V, 0.30 km/h at 1 A of field;
// the sensors' noise (6 counts, 1.2 A, is 12 A x phases over the window) stays
// far below it.
#include "control/standstill_window.hpp"

#include "base/standstill_window.hpp"
#include "base/saturating_math.hpp"
#include "base/state.hpp"
#include "control/chopper_legs.hpp"
#include "control/interrupt_chain.hpp"
#include "stm32f10x.h"

namespace {

uint16_t phases_left = 0;
int32_t window_charge = 0;  // mA x phases

void write_legs(uint16_t motoring, uint16_t regenerating) {
  kotva_H = motoring;
  kotva_L = regenerating;
  TIM1->CCR1 = motoring;
  TIM1->CCR2 = regenerating;
}

// CH2 for the whole period; after CH1 was on, first a period with both legs off
// (the change of leg: shoot-through otherwise).
void short_armature() {
  if (changes_leg_at_full_on(kMotoringOff, kRegeneratingFullOn)) {
    write_legs(kMotoringOff, kRegeneratingOff);
  } else {
    write_legs(kMotoringOff, kRegeneratingFullOn);
  }
}

void close_window(uint8_t finding) {
  write_legs(kMotoringOff, kRegeneratingOff);
  standstill_window = finding;
}

}  // namespace

void standstill_window_phase() {
  // A break holds every output off: the window is dropped, without a finding.
  if (break_hold != 0) {
    standstill_window = kWindowIdle;
    write_legs(kMotoringOff, kRegeneratingOff);
    return;
  }
  if (standstill_window == kWindowRequested) {
    // This phase's current was measured before the short: not part of the window.
    standstill_window = kWindowOpen;
    phases_left = kWindowPhases;
    window_charge = 0;
    short_armature();
    return;
  }
  const int32_t current = proud_kotva;
  window_charge += current;  // at most 100 x 600 A: far inside 32 bits
  if (regulator_math::magnitude(current) > kTurningCurrent ||
      regulator_math::magnitude(window_charge) > kTurningCharge) {
    close_window(kWindowFoundTurning);
    return;
  }
  phases_left = static_cast<uint16_t>(phases_left - 1);
  if (phases_left == 0) {
    close_window(kWindowFoundStandstill);
    return;
  }
  short_armature();
}
