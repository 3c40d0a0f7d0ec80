// Flash memory interface: ACR (wait states, prefetch buffer). The wait states
// feed the cycle model; running faster than the latency allows (over 24 MHz with
// 0, over 48 MHz with fewer than 2) stops the run, since the chip would read
// garbage from its flash. Programming and option bytes are not modelled.
#pragma once

#include <cstdint>

#include "peripheral.hpp"

namespace vb {

class FlashInterface : public Peripheral {
 public:
  struct Wiring {
    ClockInput sysclk;
    Signal timing_changed;  // LATENCY or PRFTBE written: the core's fetch timing follows
  };
  FlashInterface(const ModelContext& context, const Placement& place, Wiring wiring);
  std::uint32_t read(std::uint32_t offset) override;
  void write(std::uint32_t offset, std::uint32_t value, std::uint32_t mask) override;
  unsigned wait_states() const { return acr_ & 7; }
  bool prefetch_enabled() const { return (acr_ & 0x10) != 0; }
  // Stops the run when `sysclk_hz` needs more wait states than ACR gives.
  void check_latency(double sysclk_hz);

 private:
  Wiring wiring_;
  std::uint32_t acr_ = 0x30;
};

}  // namespace vb
