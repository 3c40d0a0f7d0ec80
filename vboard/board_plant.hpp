// The plant's side of the board: the port a motor and power-stage model
// (vboard/plant/) implements and hands to BoardIo::set_plant.
//
// `PlantPort::advance_to(cycle, gates)` is called at every change of one of the
// four power outputs (TIM1 CH1/CH2 as seen on PA8/PA9, gated by TIM1's main
// output enable; TIM3 CH3/CH4 on PB0/PB1), at every ADC sampling instant and at
// the end of a run. `gates` are the levels that held from the previous call up to
// `cycle`. Right after advance_to(t) at a sampling instant the board asks
// `adc_raw(channel)` for each converting channel; a plant that does not drive a
// channel returns false and the board's own setting of that input is used
// (script or command line).
#pragma once

#include <cstdint>

#include "board_signals.hpp"

namespace vb {

class PlantPort {
 public:
  virtual ~PlantPort() = default;
  // Integrate the model from the previous call up to `cycle` with `gates` held.
  virtual void advance_to(Cycle cycle, const GateState& gates) = 0;
  // Raw reading 0..4095 of ADC channel `channel` (3..6 are PA3..PA6) at the
  // cycle of the last advance_to; false leaves the channel to the board's input.
  virtual bool adc_raw(unsigned channel, std::uint16_t& raw) = 0;
};

}  // namespace vb
