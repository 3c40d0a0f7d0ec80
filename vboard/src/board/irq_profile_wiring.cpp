/*
 * Gathers what an interrupt profile needs from a board; the callbacks keep a reference to it, so
 * the board must outlive the wiring.
 */
#include "irq_profile_wiring.hpp"

#include <cstdint>

#include "board.hpp"
#include "elf_image.hpp"
#include "scb.hpp"
#include "timer.hpp"

namespace vb {

IrqProfile::Wiring irq_profile_wiring(Board& board) {
  return IrqProfile::Wiring{board.exceptions(), board.scheduler(), [&board] { return board.tim1().counting_down(); },
                            [&board](unsigned exception) {
                              std::uint32_t vector = 0;
                              board.read_memory(board.scb().vtor() + 4 * exception, &vector, sizeof vector);
                              // Bit 0 of a vector marks Thumb state, so 0x08000101 is looked up as
                              // 0x08000100.
                              const Symbol* symbol = board.image().containing(vector & ~1u);
                              return symbol != nullptr ? symbol->name : std::string();
                            }};
}

}  // namespace vb
