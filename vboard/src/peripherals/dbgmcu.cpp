/*
 * Serves the ID code and control register of the debug component. The freeze bits are stored, not
 * acted on here: a CR write signals the owner, which can then ask freezes() for each unit.
 */
#include "dbgmcu.hpp"

namespace vb {
namespace {
// Bits of DBGMCU_CR a medium-density device implements: DBG_SLEEP, DBG_STOP,
// DBG_STANDBY, TRACE_IOEN, TRACE_MODE and the freeze bits 8..16.
constexpr std::uint32_t kImplemented = 0x0001FFE7u;
}  // namespace

DbgMcu::DbgMcu(const ModelContext& context, const Placement& place, Signal freezes_changed)
    : Peripheral(context, place), freezes_changed_(std::move(freezes_changed)) {}

// A DebugFreeze enumerator's numeric value is the bit position in CR, so renumbering one changes
// which freeze bit is tested.
bool DbgMcu::freezes(DebugFreeze unit) const { return bit(cr_, static_cast<unsigned>(unit)); }

std::uint32_t DbgMcu::read(std::uint32_t offset) {
  switch (static_cast<Reg>(offset)) {
    case Reg::IDCODE:
      return kIdCode;
    case Reg::CR:
      return cr_;
    default:
      unmodelled(offset, false);
      return 0;
  }
}

void DbgMcu::write(std::uint32_t offset, std::uint32_t value, std::uint32_t mask) {
  switch (static_cast<Reg>(offset)) {
    case Reg::IDCODE:
      break;  // read-only
    case Reg::CR: {
      // CR must hold the new bits before the signal goes out, because a listener calling freezes()
      // reads cr_.
      cr_ = merge(cr_, value, mask) & kImplemented;
      freezes_changed_();
      break;
    }
    default:
      unmodelled(offset, true);
      break;
  }
}

}  // namespace vb
