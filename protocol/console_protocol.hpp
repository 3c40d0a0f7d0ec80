// The service console's byte pairs as the controller reads them: a data byte
// `a`, then a command byte. The command numbers, the pair that unlocks manual
// mode and how each command scales `a` into the value it stores.
//
// Constants only, stated once: the firmware and the C++ tools include this
// file, the Python tools read it (tools/kelvara_protocol.py). So that they can,
// every constant is one line `constexpr TYPE kName = LITERAL;` (a decimal or hex
// integer, no expressions).
#pragma once

#include <cstdint>

namespace kelvara::protocol::console {

// Command numbers. Any number that names no command prints the help.
constexpr std::uint8_t kCommandArmatureReference = 0;
constexpr std::uint8_t kCommandFieldMax = 1;
constexpr std::uint8_t kCommandFieldMin = 2;
constexpr std::uint8_t kCommandKp = 3;  // commands 3 to 8 store `a` unchanged into a gain
constexpr std::uint8_t kCommandKi = 4;
constexpr std::uint8_t kCommandKpField = 5;
constexpr std::uint8_t kCommandKiField = 6;
constexpr std::uint8_t kCommandKpArmature = 7;
constexpr std::uint8_t kCommandKiArmature = 8;
constexpr std::uint8_t kCommandStatusPeriod = 9;  // the only command before manual mode
constexpr std::uint8_t kCommandLever = 10;
constexpr std::uint8_t kCommandRecordField = 11;
constexpr std::uint8_t kCommandRecordArmature = 12;
constexpr std::uint8_t kCommandRecordWeakening = 13;
constexpr std::uint8_t kCommandHelp = 14;

// Data byte and command byte both this value: manual mode.
constexpr std::uint8_t kUnlockCode = 173;

// The data byte's full scale: scalings are a * SPAN / 255, truncated.
constexpr std::uint32_t kByteFullScale = 255;

// Command 0: a * 200000 / 255 - 100000 mA, -100000 to +100000 mA.
constexpr std::uint32_t kArmatureReferenceSpan_mA = 200000;
constexpr std::uint32_t kArmatureReferenceOffset_mA = 100000;

// Commands 1 and 2: a * 100 mA, at most 10500 mA (the highest field limit the
// controller lets the operator set).
constexpr std::uint32_t kFieldLimitStep_mA = 100;
constexpr std::uint32_t kFieldLimitMax_mA = 10500;

// Command 9: the status line every `a` transmit slots of 50 ms, every 2 * a in manual mode.
constexpr std::uint32_t kStatusPeriodSlot_ms = 50;
constexpr std::uint32_t kStatusPeriodSlotsPerStepManual = 2;

// Commands 11 and 12: a step duty of a * 1600 / 255 counts of the PWM period
// (command 11 at most 1568, the field stage's largest duty); the confirmation
// prints it as counts / 16 percent.
constexpr std::uint32_t kStepDutyFullScale_counts = 1600;
constexpr std::uint32_t kFieldStepDutyLimit_counts = 1568;
constexpr std::uint32_t kStepDutyCountsPerPrintedPercent = 16;

// Command 13: a field boost of a * 100 / 255 percent.
constexpr std::uint32_t kWeakeningBoostFullScale_percent = 100;

}  // namespace kelvara::protocol::console
