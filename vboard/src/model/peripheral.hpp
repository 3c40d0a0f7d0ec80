// Base of every memory-mapped model. The bus hands each access to the model that
// owns the address as a word-aligned register offset; narrower accesses carry a
// byte mask (a halfword write at offset 2 has mask 0xFFFF0000 and the value
// shifted into place).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "clock.hpp"
#include "scheduler.hpp"

namespace vb {

// Which RCC enable bit clocks a peripheral. Accesses while it is off are ignored
// (reads give 0) as on the chip, with one warning per peripheral.
struct ClockGate {
  enum Bus { kAlways, kAhb, kApb2, kApb1 } bus = kAlways;
  unsigned bit = 0;
};

// Where a model sits on the chip's bus (the chip's map, chip/stm32f103.hpp).
struct Placement {
  const char* name;
  std::uint32_t base;
  std::uint32_t size;
  ClockGate gate;
};

// What a model may tell about the run: a stop (a fault, or what the board does
// not model), a warning given once per key. Implemented by the board.
class RunReports {
 public:
  virtual ~RunReports() = default;
  virtual void stop_run(const std::string& reason, bool fault) = 0;
  virtual void warn_once(const std::string& key, const std::string& message) = 0;
  // "symbol+offset (0x...)" of the instruction running now, or at `address`.
  virtual std::string describe_pc() = 0;
  virtual std::string describe_address(std::uint32_t address) const = 0;
};

// What every model gets from outside: simulated time and the run's reports.
struct ModelContext {
  Scheduler& scheduler;
  RunReports& reports;
};

// A signal a model raises towards the rest of the chip (a reset request, a
// change others must follow), connected when the chip is built.
using Signal = std::function<void()>;

class Peripheral {
 public:
  Peripheral(const ModelContext& context, const Placement& place)
      : scheduler_(context.scheduler),
        reports_(context.reports),
        name_(place.name),
        base_(place.base),
        size_(place.size),
        gate_(place.gate) {}
  virtual ~Peripheral() = default;
  Peripheral(const Peripheral&) = delete;
  Peripheral& operator=(const Peripheral&) = delete;

  virtual std::uint32_t read(std::uint32_t offset) = 0;
  virtual void write(std::uint32_t offset, std::uint32_t value, std::uint32_t mask) = 0;
  // For skipping loop passes (pass_skip.hpp): after a read of `offset`, until which
  // cycle reading it again gives the same value and changes nothing, provided
  // nothing is written to the board and none of this model's own events fires
  // (events of the models that may fire ahead of the core do: the promise is asked
  // again after each, so a model whose own events may fire ahead promises only up to
  // its next one). 0 promises nothing, which is right for a register with a read
  // side effect or one that counts with time (a timer's CNT, SysTick's VAL, the
  // DWT's CYCCNT).
  virtual std::uint64_t read_repeats_until(std::uint32_t offset) const {
    (void)offset;
    return 0;
  }

  const std::string& name() const { return name_; }
  std::uint32_t base() const { return base_; }
  std::uint32_t size() const { return size_; }
  const ClockGate& gate() const { return gate_; }
  bool warned_unclocked = false;

 protected:
  // Stops the run: the firmware touched a register this model does not provide.
  void unmodelled(std::uint32_t offset, bool is_write);
  // Stops the run: the firmware used a feature this model does not provide.
  void unsupported(const std::string& what);

  Scheduler& scheduler_;
  RunReports& reports_;

 private:
  std::string name_;
  std::uint32_t base_;
  std::uint32_t size_;
  ClockGate gate_;
};

constexpr std::uint32_t merge(std::uint32_t old, std::uint32_t value, std::uint32_t mask) {
  return (old & ~mask) | (value & mask);
}
constexpr bool bit(std::uint32_t value, unsigned position) { return ((value >> position) & 1u) != 0; }

}  // namespace vb
