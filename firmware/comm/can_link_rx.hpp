// What the CAN link last received from the vehicle unit in frames 0 and 1. The
// receive interrupt decodes into these, and only the operating-mode machine in
// CAN mode passes them on as the active reference and lever position, so a frame
// received in another mode never reaches the direction and field machine.
#pragma once

#include <cstdint>

extern volatile int32_t CAN_rx_ref_kotva;  // armature current reference of frame 0, mA
extern volatile int8_t CAN_rx_paka;        // lever byte of frame 1, unchanged
