// Gate levels of the four power-stage outputs as the controller's timers drive
// them. TIM1's two chopper outputs only reach their switches while its main
// output enable is set; TIM3's field outputs have no such enable.
#pragma once

namespace plant {

struct GateLevels {
  bool armature_motoring = false;      // TIM1 CH1 (PA8): high-side chopper switch
  bool armature_regenerating = false;  // TIM1 CH2 (PA9): low-side chopper switch
  bool field_negative = false;         // TIM3 CH3 (PB0): drives the field negative
  bool field_positive = false;         // TIM3 CH4 (PB1): drives the field positive
  bool main_output_enable = false;     // TIM1 BDTR.MOE

  bool operator==(const GateLevels& other) const {
    return armature_motoring == other.armature_motoring && armature_regenerating == other.armature_regenerating &&
           field_negative == other.field_negative && field_positive == other.field_positive &&
           main_output_enable == other.main_output_enable;
  }
};

}  // namespace plant
