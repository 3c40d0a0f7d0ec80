#include "plant_port.hpp"

#include <cmath>

namespace plant {

void PlantPortAdapter::advance_to(vb::Cycle cycle, const vb::GateState& gates) {
    // The board has already applied TIM1's main output enable to its outputs.
    GateLevels levels;
    levels.armature_motoring = gates.armature_motoring;
    levels.armature_regenerating = gates.armature_regen;
    levels.field_negative = gates.field_negative;
    levels.field_positive = gates.field_positive;
    levels.main_output_enable = true;
    plant_.set_gates(levels);
    plant_.advance_to(cycle);

    const double speed = plant_.speed();
    const double armature = plant_.armature_current();
    const double field = plant_.field_current();
    extremes_.top_speed = std::max(extremes_.top_speed, speed);
    extremes_.top_reverse_speed = std::min(extremes_.top_reverse_speed, speed);
    extremes_.peak_armature = std::max(extremes_.peak_armature, armature);
    extremes_.peak_regenerating = std::min(extremes_.peak_regenerating, armature);
    if (std::fabs(field) > std::fabs(extremes_.peak_field)) extremes_.peak_field = field;
}

bool PlantPortAdapter::adc_raw(unsigned channel, std::uint16_t& raw) {
    switch (channel) {
        case 3:
            if (!lever_driven_) return false;
            raw = plant_.adc_raw(AnalogueChannel::lever);
            return true;
        case 4:
            if (!pedal_driven_) return false;
            raw = plant_.adc_raw(AnalogueChannel::pedal);
            return true;
        case 5: raw = plant_.adc_raw(AnalogueChannel::field_current); return true;
        case 6: raw = plant_.adc_raw(AnalogueChannel::armature_current); return true;
        default: return false;
    }
}

}  // namespace plant
