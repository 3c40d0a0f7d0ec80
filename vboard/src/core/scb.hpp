// System control block (0xE000ED00..) and the dispatch of the whole system
// control space 0xE000E000..0xE000EFFF to the NVIC, SysTick and SCB models.
#pragma once

#include <cstdint>

#include "dwt.hpp"
#include "faults.hpp"
#include "nvic.hpp"
#include "peripheral.hpp"
#include "systick.hpp"

namespace vb {

class Scb : public Peripheral {
 public:
  // The core's units whose registers lie in the system control space.
  struct Parts {
    Nvic& nvic;
    SysTick& systick;
    FaultModel& faults;
    Dwt& dwt;               // DEMCR
    Signal software_reset;  // AIRCR.SYSRESETREQ
  };
  Scb(const ModelContext& context, const Placement& place, Parts parts);
  std::uint32_t read(std::uint32_t offset) override;
  void write(std::uint32_t offset, std::uint32_t value, std::uint32_t mask) override;

  std::uint32_t vtor() const { return vtor_; }
  bool stack_align_8() const { return (ccr_ & (1u << 9)) != 0; }
  bool divide_by_zero_traps() const { return (ccr_ & (1u << 4)) != 0; }
  // ACTLR.DISDEFWBUF: stores are not buffered, so their bus errors are precise.
  bool write_buffer_disabled() const { return (actlr_ & (1u << 1)) != 0; }

 private:
  Parts parts_;
  std::uint32_t vtor_ = 0;
  std::uint32_t ccr_ = 0;  // r1p1: STKALIGN clear, 4-byte aligned exception frames until it is set
  std::uint32_t scr_ = 0;
  std::uint32_t actlr_ = 0;
};

}  // namespace vb
