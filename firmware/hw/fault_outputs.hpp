// The power outputs' safe state on the fault path.
#pragma once

// Forces all four power outputs (TIM1 CH1, CH2; TIM3 CH3, CH4) to their inactive
// level for good. Called by the start-up code's looping handler, which every core
// fault and every vector without a handler of its own ends in; uses no stack.
extern "C" void Fault_OutputsInactive();
