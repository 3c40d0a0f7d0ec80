// The board's inputs and observations (`BoardIo`, implemented by vb::Board):
// what the plant (vboard/plant/), the outside links (vboard/links/), the runner
// and the tests drive and read: time and hooks, the end of the run, the pins,
// analogue inputs, console, CAN bus, debugger halt, reset pin, supply and the
// firmware's globals. What plugs into the board includes the parts it uses beside
// this: the listener side (board_listener.hpp), the plant's port
// (board_plant.hpp), the registration of extensions (board_extension.hpp), their
// options (board_options.hpp) and script commands (board_script.hpp); time and the
// signals are in board_signals.hpp.
//
// Context. Everything below is called on the board's one thread, between two
// translated blocks of the emulated core (never inside an instruction). Callbacks
// may read and write firmware memory and call any Board input function; they must
// not block for long (pacing may sleep on purpose).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "board_signals.hpp"

namespace vb {

class BoardListener;  // board_listener.hpp
class PlantPort;      // board_plant.hpp

// How simulated time runs against the wall clock, as asked from outside while
// the run goes on (the control socket): paused, or at `speed` times real time
// (0: as the command line set it, paced or not).
struct Pace {
  bool paused = false;
  double speed = 0.0;
};

// ADC reference: a reading is round(volts / 3.3 * 4095), clamped to 0..4095.
constexpr double kAdcReferenceVolts = 3.3;
std::uint16_t adc_raw_from_volts(double volts);

// A firmware global found in the ELF symbol table (C++ names demangled).
struct Variable {
  std::string name;
  std::uint32_t address = 0;
  std::uint32_t size = 0;  // bytes
  bool is_signed = false;  // from the debug information when present, else false
};

// The chip's supply VDD comes from the plant's model of the controller's
// regulator (the bus through a regulator); without a plant it stays at 3.3 V.
// The chip's power-on/power-down reset (POR/PDR) holds it in reset while VDD is
// below its threshold: PDR at 1.88 V falling, POR at 1.92 V rising (40 mV of
// hysteresis; the datasheet's typical values), and the reset ends
// t_RSTTEMPO = 2.5 ms after VDD has risen above the POR threshold.
constexpr double kHealthySupplyVolts = 3.3;
constexpr double kPowerDownResetVolts = 1.88;
constexpr double kPowerOnResetVolts = 1.92;
constexpr double kPowerOnResetTemporization = 2.5e-3;  // s

// Board input and observation, implemented by vb::Board (board.hpp). Extensions
// and tests use this; they do not need the rest of the board.
class BoardIo {
 public:
  virtual ~BoardIo() = default;
  virtual Cycle now() const = 0;

  // Hooks: `fn` runs on the board thread at the first block boundary at or after
  // the cycle. every() repeats with the given period (first call at now + period).
  using Hook = std::function<void(Cycle)>;
  virtual void at(Cycle cycle, Hook fn) = 0;
  virtual void every(Cycle period, Hook fn) = 0;
  // `fn` runs once, when the instruction at `address` (in flash) is next about to
  // execute, and the core starts a block there: an interrupt that `fn` makes
  // pending (the break input, a pin) is taken before that instruction, which
  // block boundaries alone would not allow. For tests of code that must stand an
  // interrupt at any of its instructions. One at a time: a new call replaces a
  // hook that has not run yet.
  virtual void before_instruction(std::uint32_t address, Hook fn) = 0;
  // Whether the image's start-up code has run since the last reset (the core has
  // reached `main`): before, the firmware's variables hold whatever RAM held (the
  // power-up fill, or the values from before a reset), not values of the firmware's.
  // An image without `main` counts as started from its reset.
  virtual bool firmware_started() const = 0;
  // Ends the run at the next block boundary; run() returns with this reason.
  virtual void request_stop(const std::string& reason) = 0;
  // The same as a failure (the chip or the hardware would be damaged): exit
  // status 1. A failure found while the run ends still makes it fail.
  virtual void fail_run(const std::string& reason) = 0;

  virtual void add_listener(BoardListener* listener) = 0;
  virtual void set_plant(PlantPort* plant) = 0;

  // Analogue inputs without a plant (or channels the plant leaves alone).
  virtual void set_adc_raw(unsigned channel, std::uint16_t raw) = 0;
  virtual void set_adc_volts(unsigned channel, double volts) = 0;
  // Faults of the analogue inputs and the converters: a fault on channel 0..17
  // (Kind::none releases it); the end of conversion of ADC1 (converter 1), ADC2 (2)
  // or both (0) lost: a conversion then never ends (no result, EOC stays clear, no
  // interrupt) until restored, when a conversion held at its end ends at once.
  // Both stay over chip resets, as faults outside the firmware's reach.
  virtual void set_adc_input_fault(unsigned channel, const AdcInputFault& fault) = 0;
  virtual void set_adc_end_of_conversion_lost(unsigned converter, bool lost) = 0;
  // From now on the core is held in thread mode (CoreHang::thread: the main loop
  // no longer runs, handlers still do), or at the first instruction of the next
  // handler it enters (CoreHang::handler: nothing of lower or equal priority runs
  // again). Exceptions of higher priority are taken as on the chip; time goes on.
  // A chip reset (the watchdog's) ends the hang.
  virtual void hang_core(CoreHang where) = 0;
  // Input level of a pin (PB12 is the TIM1 break input, active high).
  virtual void set_pin_input(char port, unsigned pin, bool level) = 0;
  void set_break_input(bool active) { set_pin_input('B', 12, active); }
  // Level at a pin as the outside sees it (output latch, or alternate function).
  virtual bool pin_level(char port, unsigned pin) const = 0;
  // What drives a pin from the chip's side or outside (undriven: it floats).
  virtual Drive pin_drive(char port, unsigned pin) const = 0;
  // How undriven inputs read (default random, seed 1).
  virtual void set_floating_inputs(FloatingInputs mode, std::uint64_t seed) = 0;
  // A resistor outside the chip on a pin (Drive::undriven removes it): the
  // level the pin reads while nothing drives it, e.g. a gate driver's pull-down.
  // The pin still counts as undriven for pin_drive() and the gate lines.
  virtual void set_outside_pull(char port, unsigned pin, Drive pull) = 0;
  virtual GateState gates() const = 0;
  // Duty of the last complete PWM period of an output (0..1).
  virtual double last_duty(PwmOutput output) const = 0;

  // Console (USART1, 115200 8N1): bytes for the firmware, queued to its receive line; they arrive
  // back to back, one per character time of the USART's configured rate.
  virtual void console_input(const std::uint8_t* bytes, std::size_t count) = 0;
  void console_input(const std::string& text) {
    console_input(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  }

  // CAN bus: a peer sends a frame to the firmware (arbitrates for the bus with the firmware's
  // mailboxes; `sender` goes with it to on_can_frame_from_peer); whether a peer acknowledges
  // the firmware's frames; bus-off.
  virtual void can_inject(const CanFrame& frame, const CanSender& sender) = 0;
  void can_inject(const CanFrame& frame) { can_inject(frame, CanSender{}); }
  virtual void set_can_peer(bool present) = 0;
  virtual void force_can_bus_off() = 0;

  // Debugger halt. The debugger keeps the core from running while it holds it
  // halted; the board stops the units whose DBGMCU_CR freeze bit the firmware set
  // (the IWDG, TIM1 and TIM3) for as long as the halt lasts.
  virtual bool debug_freezes(DebugFreeze unit) const = 0;
  virtual void set_debug_halt(bool halted) = 0;
  virtual bool debug_halted() const = 0;

  // The chip's reset pin (NRST) pulled low and let go: the core and every
  // peripheral restart, RAM holds what it holds at power-up (the image's RAM
  // segments on the fill pattern); what the outside drives, and the plant, stay.
  virtual void pulse_reset_pin() = 0;
  // Tells every listener the pace asked from outside (see Pace).
  virtual void set_pace(const Pace& pace) = 0;

  // Supply: the plant reports VDD (volts) whenever it has moved. Below the PDR
  // threshold the chip resets and stays in reset until VDD is back above the
  // POR threshold (a brown-out); power_resets() counts them.
  virtual void set_supply_voltage(double volts) = 0;
  virtual double vdd_volts() const = 0;
  virtual unsigned power_resets() const = 0;

  // Firmware globals by name ("stav", "Delay_ms(unsigned long)" also as "Delay_ms").
  virtual std::optional<Variable> find_variable(const std::string& name) const = 0;
  virtual std::int64_t read_variable(const Variable& variable) = 0;
  virtual void write_variable(const Variable& variable, std::int64_t value) = 0;
  // Convenience: throws std::runtime_error when the name is unknown.
  std::int64_t read(const std::string& name);
  void write(const std::string& name, std::int64_t value);
};

}  // namespace vb
