// How long the drive model takes per board call: one simulated second of PWM at
// 20 kHz (about ten advance_to calls and two ADC readings per period), timed on
// the wall clock and printed as nanoseconds per call and as the share of one
// second of real time it would take from the board.
#include <chrono>
#include <cstdio>
#include <cstring>

#include "../tests/pwm_harness.hpp"

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "-h") == 0 || std::strcmp(argv[i], "--help") == 0) {
      std::printf(
          "usage: kelvara-plant-bench\n"
          "  Times the drive model alone over one simulated second of PWM and prints\n"
          "  nanoseconds per call and its share of real time. No options.\n");
      return 0;
    }
    if (std::strcmp(argv[i], "--version") == 0) {
      std::printf("kelvara-plant-bench %s\n", KELVARA_VERSION);
      return 0;
    }
    std::fprintf(stderr, "kelvara-plant-bench: unexpected argument '%s' (see --help)\n", argv[i]);
    return 2;
  }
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
  std::printf(
      "plant: %.0f ns per advance_to, %.1f ms of wall time per simulated second "
      "(%.1f %% of real time); speed reached %.1f rad/s\n",
      seconds / advances * 1e9, seconds * 1e3, seconds * 100.0, drive.speed());
  return calls > 0 ? 0 : 1;
}
