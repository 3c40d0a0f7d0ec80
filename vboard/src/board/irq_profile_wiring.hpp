// The interrupt profile wired to a board: its exception model, its time, TIM1's
// direction and the image's symbols for the handlers' names.
#pragma once

#include "irq_profile.hpp"

namespace vb {

class Board;

IrqProfile::Wiring irq_profile_wiring(Board& board);

}  // namespace vb
