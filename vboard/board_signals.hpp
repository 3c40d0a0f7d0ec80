// Time and the signals the board's chip models share with what plugs into the
// board (the board_*.hpp beside this): the one clock, a line's drive and how an
// undriven one reads, the gate lines, a CAN frame, an analogue input's fault, the
// units a debugger halt freezes. The chip models include only this, so that the
// extension interface can change without rebuilding them.
//
// Time. One clock for everything: core cycles at 64 MHz (`Cycle`), counted from
// reset. Peripherals, plant and links all see the same `BoardIo::now()`.
#pragma once

#include <cstdint>

namespace vb {

using Cycle = std::uint64_t;
constexpr Cycle kCoreHz = 64'000'000;

// Saturates: no time before reset (nor nan), and a time beyond the 64-bit count
// (9,000 years) is its end, so that no input converts out of range.
constexpr Cycle cycles_from_seconds(double seconds) {
  const double cycles = seconds * static_cast<double>(kCoreHz) + 0.5;
  if (!(cycles > 0.0)) return 0;
  return cycles < 18446744073709551616.0 ? static_cast<Cycle>(cycles) : ~Cycle{0};  // 2^64
}
constexpr double seconds_from_cycles(Cycle cycles) {
  return static_cast<double>(cycles) / static_cast<double>(kCoreHz);
}

// What a line carries: a level, or nothing (high impedance: a floating input,
// an output its peripheral does not drive).
enum class Drive : std::uint8_t { low, high, undriven };
constexpr Drive drive_of(bool level) { return level ? Drive::high : Drive::low; }

// Reading of an input nobody drives (no pull configured, nothing attached):
// low, high, or random (each such input holds a random level that changes at
// random instants, reproducible from the seed).
enum class FloatingInputs : std::uint8_t { low, high, random };

// Levels of the four power-stage gate signals (true = switch on).
struct GateState {
  bool armature_motoring = false;  // TIM1 CH1, PA8
  bool armature_regen = false;     // TIM1 CH2, PA9
  bool field_negative = false;     // TIM3 CH3, PB0
  bool field_positive = false;     // TIM3 CH4, PB1
  // Bit 1 << PwmOutput: nothing drives that line (its level above reads false);
  // the power stage's gate drivers decide.
  std::uint8_t undriven = 0;
  bool operator==(const GateState& o) const {
    return armature_motoring == o.armature_motoring && armature_regen == o.armature_regen &&
           field_negative == o.field_negative && field_positive == o.field_positive && undriven == o.undriven;
  }
  bool operator!=(const GateState& o) const { return !(*this == o); }
};

// Index of a PWM output in per-output tables (duty, traces).
enum PwmOutput : unsigned {
  kArmatureMotoring = 0,
  kArmatureRegen = 1,
  kFieldNegative = 2,
  kFieldPositive = 3,
  kPwmOutputs = 4
};

// A fault on an analogue input as the converters see it (a sensor or its wiring):
// the reading stuck at a value, or every reading shifted by a signed offset and
// clamped to the converter's range. It lies outside the chip: a chip reset keeps it.
struct AdcInputFault {
  enum class Kind : std::uint8_t { none, stuck, offset };
  Kind kind = Kind::none;
  std::int32_t value = 0;  // stuck: the reading 0..4095; offset: -4095..4095
  std::uint16_t apply(std::uint16_t raw) const {
    if (kind == Kind::stuck) return static_cast<std::uint16_t>(value);
    if (kind == Kind::none) return raw;
    const std::int32_t shifted = static_cast<std::int32_t>(raw) + value;
    return static_cast<std::uint16_t>(shifted < 0 ? 0 : shifted > 4095 ? 4095 : shifted);
  }
};

struct CanFrame {
  std::uint32_t id = 0;  // 11-bit standard or 29-bit extended identifier
  bool ide = false;      // extended identifier
  bool rtr = false;      // remote frame
  std::uint8_t dlc = 0;  // 0..8
  std::uint8_t data[8] = {};
};

// Who put a peer's frame on the bus, so that a link passes the frame to every
// node but that one: the link (an address of its own) and its number for the
// client that sent it. The board's script and models send as nobody (the default).
struct CanSender {
  const void* link = nullptr;
  int client = 0;
};

// Units a debugger halt can freeze: their DBGMCU_CR bit positions.
enum class DebugFreeze : unsigned { kIwdg = 8, kWwdg = 9, kTim1 = 10, kTim2 = 11, kTim3 = 12, kTim4 = 13, kCan1 = 14 };

// Where a hang holds the core (BoardIo::hang_core).
enum class CoreHang : std::uint8_t { thread, handler };

}  // namespace vb
