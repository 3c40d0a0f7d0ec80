// The listener side of the board: what an extension, a test or the chip's own
// pin and gate bookkeeping observes of the firmware (`BoardListener`, given to
// BoardIo::add_listener), and the report of a PWM period's duty. Called on the
// board's thread (see board_io.hpp).
#pragma once

#include <cstdint>
#include <string>

#include "board_signals.hpp"

namespace vb {

struct Pace;  // board_io.hpp

// Per-period duty of one PWM output: time high / period, reported once per period
// of its timer (at the bottom of the count for centre-aligned timers).
struct PwmPeriod {
  PwmOutput output;
  Cycle end;     // cycle at which the period ended
  Cycle period;  // its length in cycles
  Cycle high;    // cycles the output was on in that period
  double duty() const { return period ? static_cast<double>(high) / static_cast<double>(period) : 0.0; }
};

// Observers of what the firmware does. Every member has an empty default.
class BoardListener {
 public:
  virtual ~BoardListener() = default;
  // A byte the firmware transmitted on the console, at the cycle its stop bit ends.
  virtual void on_console_byte(std::uint8_t /*byte*/, Cycle /*cycle*/) {}
  // A frame the firmware sent and a peer acknowledged, at the end of the frame.
  virtual void on_can_frame(const CanFrame& /*frame*/, Cycle /*cycle*/) {}
  // A frame a peer injected that went over the bus (received or not by the firmware),
  // with the sender that can_inject() named.
  virtual void on_can_frame_from_peer(const CanFrame& /*frame*/, const CanSender& /*sender*/, Cycle /*cycle*/) {}
  // Any pin of port 'A' or 'B' changed its level (outputs and driven inputs).
  virtual void on_pin(char /*port*/, unsigned /*pin*/, bool /*level*/, Cycle /*cycle*/) {}
  // The four gate signals changed (same instants as PlantPort::advance_to).
  virtual void on_gates(const GateState& /*gates*/, Cycle /*cycle*/) {}
  virtual void on_pwm_period(const PwmPeriod& /*period*/) {}
  // A debugger halted the core (true) or let it run again (false); simulated time
  // stands still in between, so wall-clock pacing must start afresh.
  virtual void on_debug_halt(bool /*halted*/, Cycle /*cycle*/) {}
  // The pace was asked from outside (BoardIo::set_pace). A pause holds simulated
  // time still; when it ends, wall-clock pacing must start afresh.
  virtual void on_pace(const Pace& /*pace*/, Cycle /*cycle*/) {}
  // The run ends (time reached, fault, interrupt); `reason` is the board's message.
  virtual void on_stop(const std::string& /*reason*/, Cycle /*cycle*/) {}
};

}  // namespace vb
