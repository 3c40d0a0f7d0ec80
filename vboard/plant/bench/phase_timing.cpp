// Measures what the firmware's interrupt chain does in time on the default drive:
// ADC handler entries per PWM half period, regulator steps per PWM period and
// when each regulated phase ends. Counts with the board's exception events (the
// handlers' entries and returns) and code hooks on the regulators' entries; the
// firmware is not changed. Prints figures (not a test):
//
//     kelvara-phase-timing [ELF] [--seconds S] [--scenario FILE]
//
// TIM1 runs centre-aligned with ARR 1600 at 64 MHz: an update event at the bottom
// (end of a PWM period, from the board's period report) and one at the top, 1600
// cycles later. A phase is the time from one update handler's entry to the next;
// its kind is TIM1's counting direction at that entry (down after the top: the
// field phase). It ends when the ADC handler last returned in it (or tail-chained
// out of it), however the regulator's code is laid out.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "board.hpp"
#include "board_listener.hpp"
#include "default_image.hpp"
#include "elf_image.hpp"
#include "exceptions.hpp"
#include "plant_commands.hpp"
#include "plant_port.hpp"
#include "script.hpp"
#include "cpu.hpp"
#include "timer.hpp"

namespace {

constexpr vb::Cycle kHalfPeriod = 1600;
constexpr unsigned kAdcException = 16 + 18;     // ADC1_2
constexpr unsigned kUpdateException = 16 + 25;  // TIM1_UP

enum class Phase { kNone, kArmature, kField };

struct Spread {
  vb::Cycle low = ~vb::Cycle{0}, high = 0;
  double sum = 0;
  std::uint64_t count = 0;
  void add(vb::Cycle value) {
    low = std::min(low, value);
    high = std::max(high, value);
    sum += static_cast<double>(value);
    ++count;
  }
  void print(const char* what) const {
    if (count == 0) {
      std::printf("  %-44s none\n", what);
      return;
    }
    std::printf("  %-44s %llu .. %llu cycles, mean %.1f (%llu phases)\n", what, static_cast<unsigned long long>(low),
                static_cast<unsigned long long>(high), sum / static_cast<double>(count),
                static_cast<unsigned long long>(count));
  }
};

struct Meter : vb::BoardListener, vb::ExceptionObserver {
  vb::Board& board;
  std::vector<vb::Cycle> bottoms;  // TIM1 period ends
  std::vector<vb::Cycle> adc_entries, armature_steps, field_steps;
  Spread armature_end, field_end;  // cycles after the update event that started the phase
  Spread field_timer;              // the firmware's own `timer` (TIM1 CNT at the field phase's end)
  Phase phase = Phase::kNone;      // the phase the last update handler entry began
  bool stepped = false;            // a regulator step ran in it
  vb::Cycle last_adc_return = 0;   // in it; 0: none yet

  explicit Meter(vb::Board& b) : board(b) {}

  void on_pwm_period(const vb::PwmPeriod& period) override {
    if (period.output == vb::kArmatureMotoring) bottoms.push_back(period.end);
  }
  vb::Cycle last_bottom(vb::Cycle at) const {
    auto it = std::upper_bound(bottoms.begin(), bottoms.end(), at);
    return it == bottoms.begin() ? 0 : *(it - 1);
  }
  void on_exception_entry(unsigned exception, vb::Cycle cycle) override {
    if (exception == kAdcException) adc_entries.push_back(cycle);
    if (exception != kUpdateException) return;
    phase_ended();
    phase = board.tim1().counting_down() ? Phase::kField : Phase::kArmature;
    stepped = false;
    last_adc_return = 0;
  }
  void on_exception_exit(unsigned exception, vb::Cycle cycle) override {
    if (exception == kAdcException && phase != Phase::kNone) last_adc_return = cycle;
  }
  void step(Phase kind, vb::Cycle at) {
    (kind == Phase::kArmature ? armature_steps : field_steps).push_back(at);
    if (kind == phase) stepped = true;
  }
  // A regulated phase's end, counted from its update event.
  void phase_ended() {
    if (phase == Phase::kNone || !stepped || last_adc_return == 0) return;
    const vb::Cycle bottom = last_bottom(last_adc_return);
    if (bottom == 0) return;
    const vb::Cycle since_bottom = last_adc_return - bottom;
    if (phase == Phase::kArmature) armature_end.add(since_bottom);
    if (phase == Phase::kField) {
      field_end.add(since_bottom >= kHalfPeriod ? since_bottom - kHalfPeriod : since_bottom + kHalfPeriod);
      field_timer.add(static_cast<vb::Cycle>(board.read("timer")));
    }
  }
};

std::uint32_t function_address(const vb::ElfImage& image, const char* name) {
  const vb::Symbol* symbol = image.find(name);
  if (symbol == nullptr) throw std::runtime_error(std::string("the image has no function ") + name);
  return symbol->address;
}

struct Hooks {
  Meter* meter;
  std::uint32_t armature, field;
};

void on_code(void*, std::uint64_t address, std::uint32_t, void* user) {
  Hooks& h = *static_cast<Hooks*>(user);
  const auto here = static_cast<std::uint32_t>(address);
  if (here == h.armature) h.meter->step(Phase::kArmature, h.meter->board.now());
  if (here == h.field) h.meter->step(Phase::kField, h.meter->board.now());
}

// Events per interval: how many intervals held 0, 1, 2, ... of them.
std::map<std::size_t, std::size_t> per_interval(const std::vector<vb::Cycle>& events, vb::Cycle first, vb::Cycle last,
                                                vb::Cycle length) {
  std::vector<std::size_t> counts(static_cast<std::size_t>((last - first) / length), 0);
  for (vb::Cycle t : events) {
    if (t < first || t >= first + counts.size() * length) continue;
    ++counts[static_cast<std::size_t>((t - first) / length)];
  }
  std::map<std::size_t, std::size_t> histogram;
  for (std::size_t c : counts) ++histogram[c];
  return histogram;
}

void print_histogram(const char* what, const std::map<std::size_t, std::size_t>& histogram) {
  std::size_t total = 0;
  double sum = 0;
  for (const auto& [count, intervals] : histogram) {
    total += intervals;
    sum += static_cast<double>(count * intervals);
  }
  std::printf("  %-44s mean %.3f;", what, total ? sum / static_cast<double>(total) : 0.0);
  for (const auto& [count, intervals] : histogram) {
    std::printf(" %zu: %.2f %%", count, 100.0 * static_cast<double>(intervals) / static_cast<double>(total));
  }
  std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
  std::string elf = vb::default_image_path();
  std::string scenario = "vboard/plant/scenarios/drive.vbs";
  double seconds = 20.0;
  vb::FloatingInputs floating = vb::FloatingInputs::random;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "-h") == 0 || std::strcmp(argv[i], "--help") == 0) {
      std::printf(
          "usage: kelvara-phase-timing [ELF] [--seconds S] [--scenario FILE] [--floating low|high|random]\n"
          "  Runs the drive scenario (default vboard/plant/scenarios/drive.vbs, 20 s) on the image\n"
          "  (default build/target/kelvara.elf) and prints ADC handler entries per PWM half period,\n"
          "  regulator steps per PWM period and when the armature and field phases end.\n"
          "  --floating: how undriven inputs read (default random, as kelvara-vb).\n");
      return 0;
    }
    if (std::strcmp(argv[i], "--version") == 0) {
      std::printf("kelvara-phase-timing %s\n", KELVARA_VERSION);
      return 0;
    }
    if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc) {
      seconds = std::atof(argv[++i]);
    } else if (std::strcmp(argv[i], "--floating") == 0 && i + 1 < argc) {
      const std::string mode = argv[++i];
      floating = mode == "low"    ? vb::FloatingInputs::low
                 : mode == "high" ? vb::FloatingInputs::high
                                  : vb::FloatingInputs::random;
    } else if (std::strcmp(argv[i], "--scenario") == 0 && i + 1 < argc) {
      scenario = argv[++i];
    } else if (argv[i][0] == '-') {
      std::fprintf(stderr, "kelvara-phase-timing: unknown option %s (see --help)\n", argv[i]);
      return 2;
    } else {
      elf = argv[i];
    }
  }
  try {
    vb::Board board(elf);
    plant::PlantPortAdapter port(plant::PlantParameters{});  // hazards are counted, the run goes on
    board.set_floating_inputs(floating, 1);
    board.set_plant(&port);
    vb::Script script(board);
    plant::add_plant_commands(script, [&port](const char*) -> plant::PlantPortAdapter& { return port; });
    script.load(scenario);

    Meter meter(board);
    board.add_listener(&meter);
    board.exceptions().set_observer(&meter);
    Hooks hooks{&meter, function_address(board.image(), "Reg_kotva"), function_address(board.image(), "Reg_buzeni")};
    vb::Engine& engine = board.core().engine();
    for (std::uint32_t address : {hooks.armature, hooks.field}) engine.add_code_hook(on_code, &hooks, address, address);

    const vb::RunResult result = board.run_for(seconds);
    if (result.fault) throw std::runtime_error(result.reason);
    if (meter.bottoms.size() < 3) throw std::runtime_error("TIM1 never ran");
    // Whole periods from the first regulator step on (the drive runs from then).
    const vb::Cycle from =
        meter.last_bottom(std::min(meter.armature_steps.empty() ? board.now() : meter.armature_steps[0],
                                   meter.field_steps.empty() ? board.now() : meter.field_steps[0]));
    const vb::Cycle to = meter.bottoms.back();
    std::printf("%s on %s, %.3f s (periods from %.3f s to %.3f s):\n", elf.c_str(), scenario.c_str(),
                vb::seconds_from_cycles(board.now()), vb::seconds_from_cycles(from), vb::seconds_from_cycles(to));
    print_histogram("ADC handler entries per PWM half period", per_interval(meter.adc_entries, from, to, kHalfPeriod));
    print_histogram("armature steps (Reg_kotva) per PWM period",
                    per_interval(meter.armature_steps, from, to, 2 * kHalfPeriod));
    print_histogram("field steps (Reg_buzeni) per PWM period",
                    per_interval(meter.field_steps, from, to, 2 * kHalfPeriod));
    meter.armature_end.print("armature phase end after the bottom");
    meter.field_end.print("field phase end after the top");
    meter.field_timer.print("`timer` (TIM1 CNT at the field phase end)");
    // Steps without a measured end: the measurement no longer matches the chain.
    if ((!meter.armature_steps.empty() && meter.armature_end.count == 0) ||
        (!meter.field_steps.empty() && meter.field_end.count == 0)) {
      throw std::runtime_error("regulator steps ran, but no phase end was measured");
    }
  } catch (const std::exception& error) {
    std::fprintf(stderr, "kelvara-phase-timing: %s\n", error.what());
    return 1;
  }
  return 0;
}
