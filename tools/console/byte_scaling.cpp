#include "byte_scaling.hpp"

#include <cmath>
#include <cstdlib>

namespace kelvara::console {

int32_t armature_reference_mA(uint8_t a) {
    const uint32_t scaled = static_cast<uint32_t>(a) * 200000u / 255u;
    return static_cast<int32_t>(scaled) - 100000;
}

int32_t field_limit_mA(uint8_t a) { return static_cast<int32_t>(a) * 100; }

int32_t field_step_duty_counts(uint8_t a) {
    const int32_t duty = static_cast<int32_t>(static_cast<uint32_t>(a) * 1600u / 255u);
    return duty > kFieldStepDutyLimitCounts ? kFieldStepDutyLimitCounts : duty;
}

int32_t armature_step_duty_counts(uint8_t a) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) * 1600u / 255u);
}

int32_t weakening_boost_percent(uint8_t a) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) * 100u / 255u);
}

int32_t status_period_ms(uint8_t a, bool manual_mode) {
    const int32_t slots = manual_mode ? 2 * static_cast<int32_t>(a) : a;
    return slots * kTransmitSlot_ms;
}

int32_t duty_percent_printed(int32_t duty_counts) { return duty_counts / 16; }

namespace {

// Searches all 256 bytes: the forward rules are not all invertible in closed
// form (truncation, the duty limit), and 256 evaluations cost nothing.
template <typename Forward>
uint8_t nearest_byte(double wanted, Forward forward) {
    uint8_t best = 0;
    double best_distance = std::fabs(forward(0) - wanted);
    for (int a = 1; a <= 255; ++a) {
        const double distance = std::fabs(forward(static_cast<uint8_t>(a)) - wanted);
        if (distance < best_distance) {
            best = static_cast<uint8_t>(a);
            best_distance = distance;
        }
    }
    return best;
}

bool within(double value, double low, double high) { return value >= low && value <= high; }

}  // namespace

std::optional<uint8_t> nearest_armature_reference_byte(int64_t wanted_mA) {
    if (!within(static_cast<double>(wanted_mA), kArmatureReferenceMin_mA, kArmatureReferenceMax_mA))
        return std::nullopt;
    return nearest_byte(static_cast<double>(wanted_mA),
                        [](uint8_t a) { return static_cast<double>(armature_reference_mA(a)); });
}

std::optional<uint8_t> nearest_field_limit_byte(int64_t wanted_mA) {
    if (!within(static_cast<double>(wanted_mA), 0, kFieldLimitMax_mA)) return std::nullopt;
    return nearest_byte(static_cast<double>(wanted_mA),
                        [](uint8_t a) { return static_cast<double>(field_limit_mA(a)); });
}

std::optional<uint8_t> nearest_field_step_byte(double wanted_percent) {
    const double limit_percent = 100.0 * kFieldStepDutyLimitCounts / kPwmPeriodCounts;
    if (!within(wanted_percent, 0.0, limit_percent)) return std::nullopt;
    const double wanted_counts = wanted_percent * kPwmPeriodCounts / 100.0;
    return nearest_byte(wanted_counts,
                        [](uint8_t a) { return static_cast<double>(field_step_duty_counts(a)); });
}

std::optional<uint8_t> nearest_armature_step_byte(double wanted_percent) {
    if (!within(wanted_percent, 0.0, 100.0)) return std::nullopt;
    const double wanted_counts = wanted_percent * kPwmPeriodCounts / 100.0;
    return nearest_byte(wanted_counts,
                        [](uint8_t a) { return static_cast<double>(armature_step_duty_counts(a)); });
}

std::optional<uint8_t> nearest_weakening_boost_byte(double wanted_percent) {
    if (!within(wanted_percent, 0.0, 100.0)) return std::nullopt;
    return nearest_byte(wanted_percent,
                        [](uint8_t a) { return static_cast<double>(weakening_boost_percent(a)); });
}

std::optional<uint8_t> nearest_status_period_byte(int64_t wanted_ms, bool manual_mode) {
    if (!within(static_cast<double>(wanted_ms), 0, status_period_ms(255, manual_mode)))
        return std::nullopt;
    return nearest_byte(static_cast<double>(wanted_ms), [manual_mode](uint8_t a) {
        return static_cast<double>(status_period_ms(a, manual_mode));
    });
}

}  // namespace kelvara::console
