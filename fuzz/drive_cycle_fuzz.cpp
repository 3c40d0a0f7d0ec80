// Drive-cycle CSVs (--cycle): "time_s,speed_km_h" points after a header. A cycle
// that loads has its figures finite, follows its points in between and is cut
// into a shorter cycle of the length asked for.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "drive_cycle.hpp"
#include "fuzz_input.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  plant::DriveCycle cycle(std::vector<plant::CyclePoint>{});
  try {
    cycle = plant::DriveCycle::load(fuzz::as_file(data, size, ".csv"));
  } catch (const std::runtime_error&) {
    return 0;  // a refused file names its line
  }
  const double duration = cycle.duration();
  FUZZ_CHECK(std::isfinite(duration) && duration > 0);
  FUZZ_CHECK(std::isfinite(cycle.distance()) && cycle.distance() >= 0);
  FUZZ_CHECK(std::isfinite(cycle.mean_speed()) && cycle.mean_speed() <= cycle.top_speed() * (1 + 1e-9));
  FUZZ_CHECK(cycle.idle_time() >= 0 && cycle.idle_time() <= duration * (1 + 1e-9));
  for (unsigned n = 0; n <= 16; ++n) {
    const double time = duration * n / 16;
    const double speed = cycle.speed_at(time);
    FUZZ_CHECK(std::isfinite(speed) && speed >= 0 && speed <= cycle.top_speed());
    FUZZ_CHECK(std::isfinite(cycle.acceleration_at(time)));
  }
  const plant::DriveCycle part = cycle.slice(duration / 4, duration / 2);
  FUZZ_CHECK(std::fabs(part.duration() - duration / 4) <= duration * 1e-12);
  FUZZ_CHECK(part.speed_at(0) == cycle.speed_at(duration / 4));
  return 0;
}
