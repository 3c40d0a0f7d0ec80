// What the core is built with, wired from outside by whoever builds the chip:
// time, the interrupt controller, the exception and fault models, the bus, the
// reset control and the run's reports. The core knows nothing else of the chip.
#pragma once

#include <cstdint>

namespace vb {

class Scheduler;
class Nvic;
class ExceptionModel;
class FaultModel;
class RunReports;
class PeripheralBus;
struct FastPaths;

// A system reset as the core sees it: a model requests it, the core takes it at
// the next instruction boundary (complete_reset: the chip's models are rebuilt,
// then the core resets), and the power-down reset holds the chip while the supply
// is low. The flags are read inline: the core asks at every block.
class ResetControl {
 public:
  bool reset_pending() const { return reset_pending_; }
  bool held_in_reset() const { return held_in_reset_; }
  // System resets taken since power-up.
  std::uint64_t resets() const { return resets_; }
  virtual void complete_reset() = 0;
  // Held in reset: time has passed, the supply is asked again.
  virtual void advance_while_held() = 0;
  // The independent watchdog runs: a core that locks up is reset by it, not stopped.
  virtual bool watchdog_running() const = 0;

 protected:
  ~ResetControl() = default;
  bool reset_pending_ = false;
  bool held_in_reset_ = false;
  std::uint64_t resets_ = 0;
};

struct CoreWiring {
  Scheduler& scheduler;
  Nvic& nvic;
  ExceptionModel& exceptions;
  FaultModel& faults;
  PeripheralBus& bus;
  ResetControl& reset;
  RunReports& reports;
  const FastPaths& fast_paths;
};

}  // namespace vb
