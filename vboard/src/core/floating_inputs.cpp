#include "floating_inputs.hpp"

namespace vb {

namespace {
constexpr std::uint64_t kDefaultSeed = 1;
}  // namespace

FloatingInputNoise::FloatingInputNoise(Scheduler& scheduler, std::function<void(Cycle)> levels_changed)
    : scheduler_(scheduler), levels_changed_(std::move(levels_changed)) {
  scheduler_.add(this);
  // Its events move pins only: what they change reaches the core as an interrupt at most.
  set_may_fire_ahead();
  configure(FloatingInputs::random, kDefaultSeed);
}

void FloatingInputNoise::configure(FloatingInputs mode, std::uint64_t seed) {
  mode_ = mode;
  generator_.seed(seed);
  switch (mode) {
    case FloatingInputs::low:
      levels_ = 0;
      break;
    case FloatingInputs::high:
      levels_ = ~std::uint32_t{0};
      break;
    case FloatingInputs::random:
      levels_ = static_cast<std::uint32_t>(generator_());
      break;
  }
  if (mode == FloatingInputs::random) {
    scheduler_.schedule(this, scheduler_.now() + kPeriod);
  } else {
    scheduler_.cancel(this);
  }
}

void FloatingInputNoise::fire(Cycle due) {
  // Three bits of one draw per pin: all three zero, probability 1/8, flips it.
  const std::uint64_t draw = generator_();
  const std::uint64_t second = generator_();
  std::uint32_t flips = 0;
  for (unsigned pin = 0; pin < 32; ++pin) {
    const std::uint64_t bits = pin < 21 ? draw >> (3 * pin) : second >> (3 * (pin - 21));
    if ((bits & 7u) == 0) flips |= 1u << pin;
  }
  levels_ ^= flips;
  scheduler_.schedule(this, due + kPeriod);
  if (flips != 0) levels_changed_(due);
}

}  // namespace vb
