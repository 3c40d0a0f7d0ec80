// The six power switches behind the four gate lines, with their switching
// times. The armature chopper's two switches are driven by TIM1 CH1 (high side,
// motoring) and CH2 (low side, regenerating), each through its own gate driver.
// Each leg of the field bridge has a half-bridge driver fed by one TIM3 output
// (CH4 the positive leg, CH3 the negative one): the output drives the high
// side, its complement the low side, with the driver's dead time before either
// gate rises. Both switches of one leg conducting at once short the battery: a
// shoot-through, found here with its exact start and length.
#pragma once

#include <vector>

#include "plant_parameters.hpp"
#include "power_stage.hpp"
#include "power_switch.hpp"

namespace plant {

class SwitchingStage {
 public:
  enum Leg : unsigned { armature, field_positive, field_negative, legs };

  struct Overlap {
    Leg leg;
    double start;   // cycle at which both conduct
    double length;  // cycles
    bool complete;  // false: still conducting together when reported
  };

  // A still conducting overlap is reported once it has lasted this long.
  static constexpr double open_overlap_report = 64.0;  // cycles, 1 us

  explicit SwitchingStage(const PlantParameters& parameters);

  // The gate lines take these levels at `cycle` (main_output_enable is ignored:
  // a line that is off is low).
  void set_inputs(const GateLevels& lines, double cycle);
  // Which switches conduct at `cycle`: the chopper's two, and the field
  // bridge's high sides as the field outputs (both legs low: freewheeling).
  GateLevels conduction_at(double cycle) const;
  double next_change_after(double cycle) const;
  // Overlaps not reported yet that have ended by `now`, or have lasted
  // open_overlap_report; then forgets what is over.
  std::vector<Overlap> take_overlaps(double now);

  // "TIM1 CH1 (PA8) and TIM1 CH2 (PA9), the armature chopper's two switches".
  static const char* describe(Leg leg);

 private:
  PowerSwitch high_[legs];
  PowerSwitch low_[legs];
  double reported_until_[legs];
};

}  // namespace plant
