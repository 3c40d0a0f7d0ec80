// How long the drive model takes per board call: one simulated second of PWM at
// 20 kHz (about ten advance_to calls and two ADC readings per period), timed on
// the wall clock and printed as nanoseconds per call and as the share of one
// second of real time it would take from the board.
#include <chrono>
#include <cstdio>

#include "../tests/pwm_harness.hpp"

int main() {
    plant::PlantParameters p;
    plant::Plant drive(p);
    plant::testing::Compares c;
    c.ccr4 = 1000;
    c.ccr1 = 900;
    long calls = 0;
    const auto start = std::chrono::steady_clock::now();
    constexpr int periods = 20000;
    plant::testing::run_periods(drive, c, periods, [&calls](plant::Plant& plant, bool bottom) {
        calls += 1;
        plant.adc_raw(bottom ? plant::AnalogueChannel::armature_current : plant::AnalogueChannel::field_current);
    });
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Edges of CH1 and CH4 (two each), both turning points and the period end.
    const double advances = periods * 7.0;
    std::printf("plant: %.0f ns per advance_to, %.1f ms of wall time per simulated second "
                "(%.1f %% of real time); speed reached %.1f rad/s\n",
                seconds / advances * 1e9, seconds * 1e3, seconds * 100.0, drive.speed());
    return calls > 0 ? 0 : 1;
}
