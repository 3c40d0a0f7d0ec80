#include "dbgmcu.hpp"

#include "board.hpp"

namespace vb {
namespace {
// Bits of DBGMCU_CR a medium-density device implements: DBG_SLEEP, DBG_STOP,
// DBG_STANDBY, TRACE_IOEN, TRACE_MODE and the freeze bits 8..16.
constexpr std::uint32_t kImplemented = 0x0001FFE7u;
}  // namespace

DbgMcu::DbgMcu(Board& board) : Peripheral(board, "DBGMCU", kBase, 0x1000) {}

bool DbgMcu::freezes(DebugFreeze unit) const { return bit(cr_, static_cast<unsigned>(unit)); }

std::uint32_t DbgMcu::read(std::uint32_t offset) {
  switch (static_cast<Reg>(offset)) {
    case Reg::IDCODE: return kIdCode;
    case Reg::CR: return cr_;
    default: unmodelled(offset, false); return 0;
  }
}

void DbgMcu::write(std::uint32_t offset, std::uint32_t value, std::uint32_t mask) {
  switch (static_cast<Reg>(offset)) {
    case Reg::IDCODE: break;  // read-only
    case Reg::CR: {
      cr_ = merge(cr_, value, mask) & kImplemented;
      board_.debug_freezes_changed();
      break;
    }
    default: unmodelled(offset, true); break;
  }
}

}  // namespace vb
