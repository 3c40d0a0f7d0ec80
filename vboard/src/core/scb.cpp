/*
 * Serves the system control space by offset, passing each access to the unit that owns it and
 * keeping only VTOR, CCR, SCR and ACTLR itself. SysTick and the NVIC are asked first and report
 * through `known` whether they took the offset; the fault model claims its registers next, and the
 * switch handles what is left. ICSR and the system priority registers have no storage here: they
 * are views of the NVIC's pending, active and priority state.
 */
#include "scb.hpp"

namespace vb {
namespace {
constexpr std::uint32_t kCpuId = 0x411FC231u;  // Cortex-M3 r1p1, the STM32F103's core
constexpr std::uint32_t kDemcr = 0xDFC;
}  // namespace

// Parts holds references, so the NVIC, SysTick, fault model and DWT must outlive this object.
Scb::Scb(const ModelContext& context, const Placement& place, Parts parts)
    : Peripheral(context, place), parts_(std::move(parts)) {}

std::uint32_t Scb::read(std::uint32_t offset) {
  bool known = false;
  Nvic& nvic = parts_.nvic;
  if (offset >= 0x010 && offset < 0x020) {
    const std::uint32_t value = parts_.systick.read(offset, known);
    if (known) return value;
  }
  if (offset >= 0x100 && offset < 0xD00) {
    const std::uint32_t value = nvic.read(offset, known);
    if (known) return value;
  }
  // STIR is write-only, so a read gives 0 here, while write() hands the same offset to the NVIC.
  if (offset == 0xF00) return 0;
  if (parts_.faults.owns(offset)) return parts_.faults.read(offset);
  switch (offset) {
    case 0x004:
      return 1;  // ICTR: up to 64 interrupt lines
    case 0x008:
      return actlr_;
    case 0xD00:
      return kCpuId;
    case 0xD04: {
      std::uint32_t icsr = nvic.active_top() & 0x1FFu;
      // Set when at most one exception is active, so returning from it leads back to thread mode.
      if (nvic.active_depth() <= 1) icsr |= 1u << 11;  // RETTOBASE
      unsigned pending = 0;
      // Finds VECTPENDING. 0 means none found yet, and the strict comparison keeps the lower
      // number on a tie: exceptions 19 and 21 pending at equal priority give 19. Numbers below 16
      // have no enable bit in the NVIC, so they count as soon as they are pending.
      for (unsigned exception = 2; exception < kExceptionCount; ++exception) {
        if (nvic.is_pending(exception) && (exception < 16 || nvic.is_enabled(exception))) {
          if (pending == 0 || nvic.priority_of(exception) < nvic.priority_of(pending)) pending = exception;
        }
      }
      icsr |= (pending & 0x1FFu) << 12;
      if (nvic.is_pending(kNmiException)) icsr |= 1u << 31;
      // ISRPENDING looks at external interrupts only (exception 16 and up) and, unlike VECTPENDING
      // above, counts disabled ones too.
      if ((nvic.pending_mask() >> 16) != 0) icsr |= 1u << 22;
      if (nvic.is_pending(kSysTickException)) icsr |= 1u << 26;
      if (nvic.is_pending(kPendSvException)) icsr |= 1u << 28;
      return icsr;
    }
    case 0xD08:
      return vtor_;
    case 0xD0C:
      return 0xFA050000u | (nvic.prigroup << 8);
    case 0xD10:
      return scr_;
    case 0xD14:
      return ccr_;
    case 0xD18:
    case 0xD1C:
    case 0xD20: {
      // Each register packs four exceptions, lowest in the low byte: 0xD20 gives first = 12, so
      // SysTick (15) sits in bits 31:24.
      const unsigned first = 4 + (offset - 0xD18);
      std::uint32_t value = 0;
      for (unsigned i = 0; i < 4; ++i) value |= static_cast<std::uint32_t>(nvic.priority_byte(first + i)) << (8 * i);
      return value;
    }
    case 0xD90:
      return 0;  // MPU_TYPE: no MPU
    case kDemcr:
      return parts_.dwt.demcr();
    default:
      unmodelled(offset, false);
      return 0;
  }
}

void Scb::write(std::uint32_t offset, std::uint32_t value, std::uint32_t mask) {
  bool known = false;
  Nvic& nvic = parts_.nvic;
  if (offset >= 0x010 && offset < 0x020) {
    parts_.systick.write(offset, value, mask, known);
    if (known) return;
  }
  if ((offset >= 0x100 && offset < 0xD00) || offset == 0xF00) {
    nvic.write(offset, value, mask, known);
    if (known) return;
  }
  if (parts_.faults.owns(offset)) {
    parts_.faults.write(offset, value, mask);
    return;
  }
  switch (offset) {
    case 0x008:
      actlr_ = merge(actlr_, value, mask) & 0x7u;
      break;  // DISMCYCINT, DISDEFWBUF, DISFOLD
    case 0xD04: {
      // These bits act when written as 1, so bytes outside the store must become 0 rather than
      // merge with an old value. With both the set and clear bits of one exception written, the
      // clear comes last and wins.
      value &= mask;
      if (value & (1u << 31)) nvic.pend(kNmiException);
      if (value & (1u << 28)) nvic.pend(kPendSvException);
      if (value & (1u << 27)) nvic.unpend(kPendSvException);
      if (value & (1u << 26)) nvic.pend(kSysTickException);
      if (value & (1u << 25)) nvic.unpend(kSysTickException);
      break;
    }
    case 0xD08:
      // Keeps the table on a 128-byte boundary and drops bits 31:30: 0x08004010 becomes
      // 0x08004000.
      vtor_ = merge(vtor_, value, mask) & 0x3FFFFF80u;
      break;
    case 0xD0C:
      // Only a full-word write carrying the key 0x05FA counts; any other is ignored. 0x05FA0500
      // sets PRIGROUP to 5 without a reset.
      if (mask == 0xFFFFFFFFu && (value >> 16) == 0x05FAu) {
        if (value & (1u << 2)) parts_.software_reset();
        nvic.prigroup = (value >> 8) & 7;
        nvic.priorities_changed();
      }
      break;
    case 0xD10:
      scr_ = merge(scr_, value, mask) & 0x16u;
      break;
    case 0xD14:
      ccr_ = merge(ccr_, value, mask) & 0x31Bu;
      if (ccr_ & (1u << 3)) {
        reports_.warn_once("ccr-unalign",
                           "CCR.UNALIGN_TRP set: unaligned word and halfword accesses are not trapped "
                           "on this board (they complete, as with the trap off)");
      }
      if (ccr_ & (1u << 4)) {
        reports_.warn_once("ccr-div0",
                           "CCR.DIV_0_TRP set: divisions by zero are not trapped on this board (they give 0)");
      }
      break;
    case 0xD18:
    case 0xD1C:
    case 0xD20: {
      const unsigned first = 4 + (offset - 0xD18);
      for (unsigned i = 0; i < 4; ++i) {
        // A byte store changes one exception's priority and leaves its neighbours. Only the upper
        // four bits are kept, so 0xC5 is stored as 0xC0.
        if (((mask >> (8 * i)) & 0xFF) == 0) continue;
        nvic.priority_byte(first + i) = static_cast<std::uint8_t>((value >> (8 * i)) & 0xF0);
      }
      // Called once after all the bytes are in, since the NVIC must learn of priorities changed
      // through the reference.
      nvic.priorities_changed();
      break;
    }
    case kDemcr:
      parts_.dwt.write_demcr(value, mask);
      break;
    default:
      unmodelled(offset, true);
      break;
  }
}

}  // namespace vb
