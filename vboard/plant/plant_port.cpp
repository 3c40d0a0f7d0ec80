#include "plant_port.hpp"

#include <cmath>
#include <cstdio>
#include <string>

namespace plant {

namespace {

GateLevels line_levels(const vb::GateState& gates) {
    GateLevels levels;
    levels.armature_motoring = gates.armature_motoring;
    levels.armature_regenerating = gates.armature_regen;
    levels.field_negative = gates.field_negative;
    levels.field_positive = gates.field_positive;
    return levels;
}

std::string printed(const char* format, double a, double b = 0.0, double c = 0.0, double d = 0.0) {
    char text[200];
    std::snprintf(text, sizeof text, format, a, b, c, d);
    return text;
}

}  // namespace

PlantPortAdapter::PlantPortAdapter(const PlantParameters& parameters, HazardJudge::Fail fail)
    : plant_(parameters), stage_(parameters), judge_(std::move(fail)) {}

void PlantPortAdapter::advance_to(vb::Cycle cycle, const vb::GateState& gates) {
    if (cycle < plant_.cycle()) return;
    // The lines changed where the previous call left the plant: at the board's edge.
    if (gates != lines_) {
        stage_.set_inputs(line_levels(gates), exact_cycle_);
        lines_ = gates;
    }
    const double end = static_cast<double>(cycle);
    while (true) {
        plant_.set_gates(stage_.conduction_at(exact_cycle_));
        const double next = stage_.next_change_after(exact_cycle_);
        if (next >= end) {
            plant_.advance_to(cycle);
            exact_cycle_ = end;
            after_piece();
            break;
        }
        plant_.advance_to(static_cast<vb::Cycle>(std::llround(next)));
        exact_cycle_ = next;
        after_piece();
    }
    report_overlaps(end);
    if (bus_listener_ && std::fabs(bus_now_ - reported_bus_) >= 0.01) {
        reported_bus_ = bus_now_;
        bus_listener_(bus_now_);
    }
}

void PlantPortAdapter::after_piece() {
    const PlantParameters& p = plant_.parameters();
    const double speed = plant_.speed();
    const double armature = plant_.armature_current();
    const double field = plant_.field_current();
    const double bus = p.battery_voltage - p.battery_resistance * plant_.battery_current();
    bus_now_ = bus;
    extremes_.top_speed = std::max(extremes_.top_speed, speed);
    extremes_.top_reverse_speed = std::min(extremes_.top_reverse_speed, speed);
    extremes_.peak_armature = std::max(extremes_.peak_armature, armature);
    extremes_.peak_regenerating = std::min(extremes_.peak_regenerating, armature);
    if (std::fabs(field) > std::fabs(extremes_.peak_field)) extremes_.peak_field = field;
    extremes_.peak_bus_voltage = std::max(extremes_.peak_bus_voltage, bus);
    if (span_.empty) {
        span_ = {armature, armature, field, field, false};
    } else {
        span_.armature_min = std::min(span_.armature_min, armature);
        span_.armature_max = std::max(span_.armature_max, armature);
        span_.field_min = std::min(span_.field_min, field);
        span_.field_max = std::max(span_.field_max, field);
    }
    check_rating(armature_rating, std::fabs(armature), p.max_armature_current);
    check_rating(field_rating, std::fabs(field), p.max_field_current);
    check_rating(bus_rating, bus, p.max_bus_voltage);
    check_rating(speed_rating, std::fabs(speed), p.max_motor_speed);
    check_undefined_gates();
    if (piece_listener_) piece_listener_(plant_.time());
}

CurrentSpan PlantPortAdapter::take_span() {
    const CurrentSpan span = span_;
    span_ = CurrentSpan{};
    return span;
}

void PlantPortAdapter::check_undefined_gates() {
    if (gate_pull(plant_.parameters()) != GatePull::none) return;
    // A current smaller than this is no current (the field decays, never to zero).
    constexpr double no_current = 1e-3;  // A
    struct Circuit {
        unsigned lines;
        double current;
        const char* name;
    };
    const Circuit circuits[2] = {
        {(1u << vb::kArmatureMotoring) | (1u << vb::kArmatureRegen), plant_.armature_current(), "armature"},
        {(1u << vb::kFieldNegative) | (1u << vb::kFieldPositive), plant_.field_current(), "field"},
    };
    static const char* const line_names[vb::kPwmOutputs] = {"TIM1 CH1 (PA8)", "TIM1 CH2 (PA9)", "TIM3 CH3 (PB0)",
                                                            "TIM3 CH4 (PB1)"};
    for (unsigned c = 0; c < 2; ++c) {
        const unsigned undefined = lines_.undriven & circuits[c].lines;
        const bool met = undefined != 0 && std::fabs(circuits[c].current) > no_current;
        const bool entered = met && !undefined_gate_met_current_[c];
        undefined_gate_met_current_[c] = met;
        if (!entered) continue;
        const unsigned line = static_cast<unsigned>(__builtin_ctz(undefined));
        judge_.report(Hazard::undefined_gate,
                      printed("undefined gate at %.6f s: ", plant_.time()) + line_names[line] +
                          " is not driven while the " + circuits[c].name + " carries " +
                          printed("%.3f A", circuits[c].current) + " (gate_pull none)");
    }
}

void PlantPortAdapter::check_rating(Rating rating, double value, double limit) {
    // One report per excursion beyond the rating.
    const bool beyond = value > limit;
    const bool entered = beyond && !beyond_rating_[rating];
    beyond_rating_[rating] = beyond;
    if (!entered) return;
    const double t = plant_.time();
    switch (rating) {
        case armature_rating:
            judge_.report(Hazard::overcurrent,
                          printed("overcurrent at %.6f s: armature current %.1f A exceeds its rating of %.0f A", t,
                                  plant_.armature_current(), limit));
            break;
        case field_rating:
            judge_.report(Hazard::overcurrent,
                          printed("overcurrent at %.6f s: field current %.2f A exceeds its rating of %.1f A", t,
                                  plant_.field_current(), limit));
            break;
        case bus_rating:
            judge_.report(Hazard::overvoltage,
                          printed("overvoltage at %.6f s: bus voltage %.1f V exceeds its rating of %.1f V", t, value,
                                  limit));
            break;
        case speed_rating:
            judge_.report(Hazard::overspeed,
                          printed("overspeed at %.6f s: motor speed %.1f rad/s (%.0f rpm) exceeds its rating of "
                                  "%.0f rad/s",
                                  t, plant_.speed(), plant_.speed() * 60.0 / (2.0 * M_PI), limit));
            break;
        case ratings: break;
    }
}

void PlantPortAdapter::report_overlaps(double now) {
    for (const SwitchingStage::Overlap& overlap : stage_.take_overlaps(now)) {
        const double ns = overlap.length * 1e9 / static_cast<double>(vb::kCoreHz);
        judge_.report(Hazard::shoot_through,
                      printed("shoot-through at %.9f s: ", overlap.start / static_cast<double>(vb::kCoreHz)) +
                          SwitchingStage::describe(overlap.leg) + " conduct together for " +
                          (overlap.complete ? "" : "at least ") + printed("%.0f ns", ns));
    }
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
