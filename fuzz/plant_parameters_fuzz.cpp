// The drive model's parameter files (--plant-params, vehicles/*.txt): one
// "name = value" a line. A file that loads and passes the physical checks is
// described back as a file that loads and passes them again, and the model built
// from it runs a few milliseconds of chopping with its ADC readings inside the
// converter's range (and no undefined conversion of a value on the way).
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_input.hpp"
#include "plant_parameters.hpp"
#include "plant_port.hpp"

namespace {

// A 16-kHz chopper at half duty on the armature with the field forwards, for
// 2 ms, in the board's steps of a half PWM period.
constexpr vb::Cycle kHalfPeriod = 1600;
constexpr unsigned kHalfPeriods = 80;

void run_model(const plant::PlantParameters& parameters) {
  plant::PlantPortAdapter port(parameters, [](const std::string&) {});
  vb::GateState gates;
  gates.field_positive = true;
  for (unsigned n = 1; n <= kHalfPeriods; ++n) {
    gates.armature_motoring = n % 2 == 0;
    port.advance_to(n * kHalfPeriod, gates);
    for (unsigned channel = 0; channel < 10; ++channel) {
      std::uint16_t raw = 0;
      if (port.adc_raw(channel, raw)) FUZZ_CHECK(raw <= 4095);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  plant::PlantParameters parameters;
  std::string error;
  const bool loaded = plant::load_parameter_file(parameters, fuzz::as_file(data, size, ".txt"), error);
  FUZZ_CHECK(loaded == error.empty());
  if (!loaded || !plant::validate(parameters, error)) return 0;

  const std::string description = plant::describe(parameters);
  plant::PlantParameters again;
  std::string again_error;
  FUZZ_CHECK(plant::load_parameter_file(
      again, fuzz::as_file(reinterpret_cast<const std::uint8_t*>(description.data()), description.size(), ".txt"),
      again_error));
  FUZZ_CHECK(plant::validate(again, again_error));
  run_model(parameters);
  return 0;
}
