// What the CAN link last received from the vehicle unit in frames 0 and 1. The
// receive interrupt decodes into these, and only the operating-mode machine in
// CAN mode passes them on as the active reference and lever position, so a frame
// received in another mode never reaches the direction and field machine.
#pragma once

#include <cstdint>

#include "base/state.hpp"

extern volatile int32_t CAN_rx_ref_kotva;  // armature current reference of frame 0, mA
extern volatile int8_t CAN_rx_paka;        // lever byte of frame 1, unchanged

// SystemTicks at the last frame 0 and the last frame 1 (the receive interrupt
// stores them; the operating-mode machine restarts them when CAN mode begins).
extern volatile uint32_t CAN_rx_ref_tick;
extern volatile uint32_t CAN_rx_paka_tick;

// The vehicle unit sends frames 0 and 1 every 10 ms: 200 ms without one of them
// is twenty periods missed, well beyond a burst of error frames or a busy bus,
// and short enough that a silent unit's last command (up to 100 A) is dropped
// before the vehicle has gained more than about 1 km/h on it.
constexpr uint32_t kCanReceiveTimeoutTicks = 200;

// A frame stamped at `stamp` is overdue at `now` once it is older than the
// time-out. The age is the signed difference: the wrap of SystemTicks does not
// matter, and a stamp newer than `now` (a frame stamped by the receive interrupt
// after `now` was read, with a tick in between) is a fresh frame, not one
// 2^32 - 1 ticks old: judged as old, it took the drive's braking away for the
// link's 500-ms hold.
constexpr bool frame_overdue(uint32_t now, uint32_t stamp) {
  return static_cast<int32_t>(now - stamp) > static_cast<int32_t>(kCanReceiveTimeoutTicks);
}

// True once frame 0 or frame 1 is overdue by the time-out. The stamps are read
// before the clock, so that a frame received meanwhile is never newer than it.
inline bool can_receive_timed_out() {
  const uint32_t reference_stamp = CAN_rx_ref_tick;
  const uint32_t lever_stamp = CAN_rx_paka_tick;
  const uint32_t now = SystemTicks;
  return frame_overdue(now, reference_stamp) || frame_overdue(now, lever_stamp);
}

// Starts both time-outs afresh, as if both frames had just arrived.
inline void restart_can_receive_timeout() {
  const uint32_t now = SystemTicks;
  CAN_rx_ref_tick = now;
  CAN_rx_paka_tick = now;
}
