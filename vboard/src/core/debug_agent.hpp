// What a debugger attached to the core gets: the core halts between two
// instructions, outside Unicorn's run loop, and hands control to the agent until
// it lets the core run again. Simulated time stands still meanwhile: every
// peripheral, the plant and the links run on the core's cycles.
#pragma once

#include <cstdint>

namespace vb {

class DebugAgent {
 public:
  virtual ~DebugAgent() = default;
  // The core is halted; returns when it is to run (or the run is to end).
  virtual void halted() = 0;
  // The firmware accessed a peripheral or system register (only while the core's
  // register watch is on): watchpoints on registers.
  virtual void register_access(std::uint32_t address, unsigned size, bool is_write) = 0;
  // At a block boundary while the core's memory watch is on: whether watched
  // memory changed (the core then halts there).
  virtual bool memory_changed() = 0;
  // Whether one of the debugger's code hooks lies in [begin, end) (only while the
  // core is told that code hooks exist).
  virtual bool code_hook_in(std::uint32_t begin, std::uint32_t end) = 0;
};

}  // namespace vb
