// The drive model on the board's plant port: gate levels in, sensor readings out,
// and the extremes of the run for its summary.
#pragma once

#include <algorithm>
#include <cstdint>

#include "../board_io.hpp"
#include "plant.hpp"

namespace plant {

struct RunExtremes {
    double top_speed = 0.0;          // rad/s, forwards
    double top_reverse_speed = 0.0;  // rad/s, backwards (negative)
    double peak_armature = 0.0;      // A, most positive
    double peak_regenerating = 0.0;  // A, most negative
    double peak_field = 0.0;         // A, largest magnitude, with its sign
};

class PlantPortAdapter : public vb::PlantPort {
public:
    explicit PlantPortAdapter(const PlantParameters& parameters) : plant_(parameters) {}

    void advance_to(vb::Cycle cycle, const vb::GateState& gates) override;
    bool adc_raw(unsigned channel, std::uint16_t& raw) override;

    // From a plant command on: the plant drives the pedal or lever input.
    void drive_pedal(double volts) { plant_.set_pedal_volts(volts); pedal_driven_ = true; }
    void drive_lever(double volts) { plant_.set_lever_volts(volts); lever_driven_ = true; }

    Plant& plant() { return plant_; }
    const Plant& plant() const { return plant_; }
    const RunExtremes& extremes() const { return extremes_; }

private:
    Plant plant_;
    bool pedal_driven_ = false;
    bool lever_driven_ = false;
    RunExtremes extremes_;
};

}  // namespace plant
