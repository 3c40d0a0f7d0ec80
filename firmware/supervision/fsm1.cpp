// Direction and field machine. One call: the transition checks of the current
// state in order (each check that holds stores its target, so the last one wins),
// then the output writes of the state the call began in. A new state therefore
// acts from the next call. The outputs are read by the regulators in the ADC
// interrupt, which may run between two writes: the order of the writes is the
// order in which they become visible there.
#include <cstdint>

#include "base/saturating_math.hpp"
#include "base/state.hpp"
#include "base/thermal_ceiling.hpp"
#include "supervision/state_machines.hpp"
#include "supervision/standstill_windows.hpp"

namespace {

enum : uint8_t {
  kStopped = 0,
  kBuildUpReverse = 1,
  kBuildUpForward = 2,
  kRunningReverse = 3,
  kRunningForward = 4,
  kRunDownFromReverse = 5,
  kRunDownFromForward = 6,
};

// Lever positions; any other value of rad_paka equals none of them.
constexpr int32_t kLeverP = 0;
constexpr int32_t kLeverR = 1;
constexpr int32_t kLeverN = 2;
constexpr int32_t kLeverD = 3;

int32_t lever() { return rad_paka; }

// Two's complement negation of the minimum field, defined for every pattern.
int32_t negated_field_minimum() { return static_cast<int32_t>(0u - static_cast<uint32_t>(buzeni_min)); }

void check_transitions(uint8_t current) {
  switch (current) {
    case kStopped:
      if (lever() == kLeverR) stav = kBuildUpReverse;
      if (lever() == kLeverD) stav = kBuildUpForward;
      break;
    case kBuildUpReverse:
      if (lever() == kLeverP || lever() == kLeverN || lever() == kLeverD) stav = kStopped;
      if (lever() == kLeverR && proud_buzeni <= negated_field_minimum()) stav = kRunningReverse;
      break;
    case kBuildUpForward:
      if (lever() == kLeverP || lever() == kLeverR || lever() == kLeverN) stav = kStopped;
      if (lever() == kLeverD && proud_buzeni >= buzeni_min) stav = kRunningForward;
      break;
    case kRunningReverse:
      if (lever() == kLeverP || lever() == kLeverN || lever() == kLeverD) stav = kRunDownFromReverse;
      break;
    case kRunningForward:
      if (lever() == kLeverP || lever() == kLeverR || lever() == kLeverN) stav = kRunDownFromForward;
      break;
    // A run-down ends, and the field may reverse, only once the motor stands
    // (found by the windows): a field reversed while rolling builds an EMF against
    // the rotation. Both checks see one finding, so the stop wins and every
    // reversal passes through the stopped state: each build-up starts with the
    // armature off.
    case kRunDownFromReverse: {
      const bool stands = standstill_found();
      if (lever() == kLeverD && stands) stav = kBuildUpForward;
      if (lever() == kLeverR) stav = kRunningReverse;
      if (stands) stav = kStopped;
      break;
    }
    case kRunDownFromForward: {
      const bool stands = standstill_found();
      if (lever() == kLeverR && stands) stav = kBuildUpReverse;
      if (lever() == kLeverD) stav = kRunningForward;
      if (stands) stav = kStopped;
      break;
    }
    default:
      break;
  }
}

// The references within the ceilings of the windings' thermal limit: a current
// above a winding's continuous rating may last only until the estimate of its
// heating nears the winding's limit.
int32_t armature_reference() {
  const int32_t ceiling = armature_current_ceiling;
  const int32_t reference = CAN_ref_kotva;
  return ceiling == kNoCeiling ? reference : regulator_math::limit(reference, ceiling);
}
uint32_t field_limit() {
  const int32_t ceiling = field_current_ceiling;
  const uint32_t limit = buzeni_max_ref;
  return ceiling != kNoCeiling && limit > static_cast<uint32_t>(ceiling) ? static_cast<uint32_t>(ceiling) : limit;
}

// Build-up: field polarity and limit, field regulator on; the armature reference
// and enable stay as they were (on with reference 0 after a direct reversal).
void build_up(uint8_t reversed) {
  reverzace = reversed;
  buzeni_max = field_limit();
  reg_buzeni_en = 1;
}

void run(uint8_t reversed) {
  reverzace = reversed;
  buzeni_max = field_limit();
  In_ref_kotva = armature_reference();
  reg_buzeni_en = 1;
  reg_kotva_en = 1;
}

// Run-down: armature towards zero at the run-down field; polarity and the
// armature's enable stay as they were. The field regulator runs (again, after a
// break or the idle mode): without a field no window finds the motor turning.
void run_down() {
  In_ref_kotva = 0;
  buzeni_max = static_cast<uint32_t>(run_down_field_limit());
  reg_buzeni_en = 1;
}

void write_outputs(uint8_t state) {
  switch (state) {
    case kStopped:
      In_ref_kotva = 0;
      buzeni_max = 0;
      reg_kotva_en = 0;
      reg_buzeni_en = 0;
      break;
    case kBuildUpReverse:
      build_up(1);
      break;
    case kBuildUpForward:
      build_up(0);
      break;
    case kRunningReverse:
      run(1);
      break;
    case kRunningForward:
      run(0);
      break;
    case kRunDownFromReverse:
    case kRunDownFromForward:
      run_down();
      break;
    default:
      break;
  }
}

}  // namespace

void FSM1() {
  const uint8_t current = stav;
  if (current != kRunDownFromReverse && current != kRunDownFromForward) standstill_windows_stop();
  check_transitions(current);
  write_outputs(current);
}
