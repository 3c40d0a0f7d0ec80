// The controller's CAN frames: identifiers, lengths and where each value
// stands in the data (kelvara.dbc describes the same frames for CAN tools, and
// a test holds it against this file). Standard identifiers; values little-endian.
//
// Constants only, stated once: the firmware and the C++ tools include this
// file, the Python tools read it (tools/kelvara_protocol.py). So that they can,
// every constant is one line `constexpr TYPE kName = LITERAL;` (a decimal or hex
// integer, no expressions).
#pragma once

#include <cstdint>

namespace kelvara::protocol::can {

// Frames the vehicle unit sends.
constexpr std::uint32_t kIdArmatureReference = 0;  // int32 mA in bytes 0..3, acts in CAN mode only
constexpr std::uint8_t kLengthArmatureReference = 4;
constexpr std::uint32_t kIdLever = 1;  // int8 lever position in byte 0, acts in CAN mode only
constexpr std::uint8_t kLengthLever = 1;
constexpr std::uint32_t kIdModeRequest = 2;  // uint8 request in byte 0
constexpr std::uint8_t kLengthModeRequest = 1;

// Frame 0's reference is stored limited to +-100000 mA (the console's range).
constexpr std::int32_t kArmatureReferenceLimit_mA = 100000;
// Frame 1's lever positions (the console's command 10 takes the same).
constexpr std::uint8_t kLeverPark = 0;
constexpr std::uint8_t kLeverReverse = 1;
constexpr std::uint8_t kLeverNeutral = 2;
constexpr std::uint8_t kLeverDrive = 3;
// Frame 2's request that makes the idle controller enter CAN mode.
constexpr std::uint8_t kModeRequestCanControl = 3;

// Frames the controller sends, one every 50 ms in the rotation 4, 5, 6, 7.
constexpr std::uint32_t kIdArmatureCurrent = 4;  // int32 mA in bytes 0..3
constexpr std::uint8_t kLengthArmatureCurrent = 4;
constexpr std::uint32_t kIdFieldCurrent = 5;  // int16 mA in bytes 0..1, saturated
constexpr std::uint8_t kLengthFieldCurrent = 2;
constexpr std::uint32_t kIdReferenceInForce = 6;  // int32 mA in bytes 0..3
constexpr std::uint8_t kLengthReferenceInForce = 4;
constexpr std::uint32_t kIdStates = 7;  // uint8 each, in the bytes below
constexpr std::uint8_t kLengthStates = 3;
constexpr std::uint8_t kStatesOperatingModeByte = 0;
constexpr std::uint8_t kStatesDriveStateByte = 1;
constexpr std::uint8_t kStatesTripCodeByte = 2;  // the latched trip's fault code, 0 while none
constexpr std::uint32_t kFramesInRotation = 4;
constexpr std::uint32_t kTransmitSlot_ms = 50;

// Frame 7's operating modes (stav_FSM0).
constexpr std::uint8_t kOperatingModeIdle = 0;
constexpr std::uint8_t kOperatingModeCan = 1;
constexpr std::uint8_t kOperatingModeCanLost = 2;
constexpr std::uint8_t kOperatingModeCanRecovery = 3;
constexpr std::uint8_t kOperatingModeCanFailed = 4;
constexpr std::uint8_t kOperatingModeManual = 5;
constexpr std::uint8_t kOperatingModeLocal = 6;

// Frame 7's trip codes, 0 while no trip is latched (the console's trip message
// names the same code; what each protects: firmware/base/trip_state.hpp).
constexpr std::uint8_t kTripNone = 0;
constexpr std::uint8_t kTripArmatureOvercurrent = 1;
constexpr std::uint8_t kTripArmatureSensorAtRail = 2;
constexpr std::uint8_t kTripArmatureCurrentMissing = 3;
constexpr std::uint8_t kTripFieldOvercurrent = 4;
constexpr std::uint8_t kTripFieldSensorAtRail = 5;
constexpr std::uint8_t kTripFieldCurrentMissing = 6;
constexpr std::uint8_t kTripArmatureZeroOutOfBounds = 7;
constexpr std::uint8_t kTripFieldZeroOutOfBounds = 8;
constexpr std::uint8_t kTripConversionsLost = 9;
constexpr std::uint8_t kTripWatchdogReset = 10;
constexpr std::uint8_t kTripArmatureReadingJump = 11;
constexpr std::uint8_t kTripFieldReadingJump = 12;

}  // namespace kelvara::protocol::can
