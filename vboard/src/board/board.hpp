// The virtual board: an STM32F103 (medium density, 64 KB flash, 20 KB RAM,
// 8 MHz crystal) running a firmware ELF image, with its inputs and outputs.
// One model per peripheral, each built from the chip's map (stm32f103.hpp) with
// what it needs from outside (simulated time, its clock, its interrupt lines, its
// pins); this class wires them to the core, the bus, the plant and the listeners,
// and implements the BoardIo interface.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "board_io.hpp"
#include "core_wiring.hpp"
#include "peripheral.hpp"
#include "scheduler.hpp"

namespace vb {

// The chip's parts: the board's parts accessors hand them out, and a file that
// uses one includes its header. This header includes no model, so that what uses
// only the board's interface is not rebuilt when a model changes.
class ElfImage;
class Core;
class Nvic;
class Rcc;
class FlashInterface;
class SysTick;
class Scb;
class Dwt;
class Gpio;
class Afio;
class Timer;
class Adc;
class Usart;
class BxCan;
class Iwdg;
class Pwr;
class DbgMcu;
class ExceptionModel;
class FaultModel;
class PeripheralBus;
struct FastPaths;

struct RunResult {
  bool fault = false;         // the firmware did something the chip would not survive, or unmodelled
  bool time_reached = false;  // the requested end of the run
  std::string reason;
  Cycle cycle = 0;
};

// What restarts the chip from its reset vector (RAM kept, peripherals reset).
enum class ResetCause { kIndependentWatchdog, kSoftware, kDebugger, kPowerDown, kResetPin };

class Board : public BoardIo, public RunReports, public ResetControl {
 public:
  // Loads the image into flash (and RAM for segments placed there) and resets.
  explicit Board(const std::string& elf_path);
  ~Board() override;

  // Runs until `end` (absolute cycle) or a stop; may be called again after a
  // time stop to continue.
  RunResult run_until(Cycle end);
  RunResult run_for(double seconds) { return run_until(now() + cycles_from_seconds(seconds)); }

  // The engine's fast paths in force (read from the environment when the board is built).
  const FastPaths& fast_paths() const;

  // Parts (for models, tests and tools).
  Scheduler& scheduler() { return scheduler_; }
  Core& core();
  Nvic& nvic();
  Rcc& rcc();
  FlashInterface& flash_interface();
  SysTick& systick();
  Scb& scb();
  Dwt& dwt();
  Gpio& gpio(char port);
  const Gpio& gpio(char port) const;
  Afio& afio();
  Timer& tim1();
  Timer& tim3();
  Adc& adc(unsigned number);
  Usart& usart1();
  BxCan& can();
  Iwdg& iwdg();
  Pwr& pwr();
  DbgMcu& dbgmcu();
  ExceptionModel& exceptions();
  FaultModel& faults();
  const ElfImage& image() const { return *image_; }
  // The model owning a peripheral-space address (the core's bus), or nullptr.
  Peripheral* peripheral_at(std::uint32_t address) const;

  // RunReports (the models' and the core's).
  void stop_run(const std::string& reason, bool fault) override;
  void warn_once(const std::string& key, const std::string& message) override;
  std::string describe_pc() override;
  const std::vector<std::string>& warnings() const { return warnings_; }
  std::string describe_address(std::uint32_t address) const override;
  // A system reset: takes effect at the next instruction boundary (the core
  // calls complete_reset()), so that no model is replaced while it runs.
  void system_reset(ResetCause cause);
  // ResetControl (the core's).
  void complete_reset() override;
  void advance_while_held() override;
  bool watchdog_running() const override;
  void debug_freezes_changed();

  // BoardIo.
  Cycle now() const override { return scheduler_.now(); }
  void at(Cycle cycle, Hook fn) override;
  void every(Cycle period, Hook fn) override;
  void before_instruction(std::uint32_t address, Hook fn) override;
  bool firmware_started() const override;
  void request_stop(const std::string& reason) override { stop_run(reason, false); }
  void fail_run(const std::string& reason) override { stop_run(reason, true); }
  void add_listener(BoardListener* listener) override { listeners_.push_back(listener); }
  void set_plant(PlantPort* plant) override { plant_ = plant; }
  void set_adc_raw(unsigned channel, std::uint16_t raw) override;
  void set_adc_volts(unsigned channel, double volts) override { set_adc_raw(channel, adc_raw_from_volts(volts)); }
  void set_adc_input_fault(unsigned channel, const AdcInputFault& fault) override;
  void set_adc_end_of_conversion_lost(unsigned converter, bool lost) override;
  void hang_core(CoreHang where) override;
  void set_pin_input(char port, unsigned pin, bool level) override;
  bool pin_level(char port, unsigned pin) const override;
  Drive pin_drive(char port, unsigned pin) const override;
  void set_floating_inputs(FloatingInputs mode, std::uint64_t seed) override;
  void set_outside_pull(char port, unsigned pin, Drive pull) override;
  GateState gates() const override;
  double last_duty(PwmOutput output) const override;
  void console_input(const std::uint8_t* bytes, std::size_t count) override;
  using BoardIo::can_inject;
  using BoardIo::console_input;
  void can_inject(const CanFrame& frame, const CanSender& sender) override;
  void set_can_peer(bool present) override;
  void force_can_bus_off() override;
  bool debug_freezes(DebugFreeze unit) const override;
  void pulse_reset_pin() override { system_reset(ResetCause::kResetPin); }
  void set_pace(const Pace& pace) override;
  void set_debug_halt(bool halted) override;
  bool debug_halted() const override { return debug_halted_; }
  // The power-down reset holds the chip (held_in_reset): the core runs nothing
  // until VDD has been back above the POR threshold for t_RSTTEMPO. While held,
  // the core lets time pass and asks the plant for VDD (advance_while_held).
  void set_supply_voltage(double volts) override;
  double vdd_volts() const override { return vdd_volts_; }
  unsigned power_resets() const override { return power_resets_; }
  std::optional<Variable> find_variable(const std::string& name) const override;
  std::int64_t read_variable(const Variable& variable) override;
  void write_variable(const Variable& variable, std::int64_t value) override;

  // Firmware memory (flash, RAM) as the core sees it.
  bool read_memory(std::uint32_t address, void* bytes, std::size_t count);
  bool write_memory(std::uint32_t address, const void* bytes, std::size_t count);

 private:
  class Hooks;
  class EndOfRun;
  struct Chip;  // the models and the board's own parts (board.cpp)

  void load(const ElfImage& image);
  void clocks_changed();
  void flash_timing_changed();
  std::uint16_t sample_analog_input(unsigned channel, Cycle cycle);
  void console_byte_sent(std::uint8_t byte, Cycle cycle);
  // The image's segments placed in RAM only (a reset by the reset pin).
  void load_ram_segments(const ElfImage& image);
  void make_peripherals();

  std::unique_ptr<ElfImage> image_;
  Scheduler scheduler_;
  std::vector<BoardListener*> listeners_;
  PlantPort* plant_ = nullptr;
  std::unique_ptr<Chip> chip_;

  ResetCause reset_cause_ = ResetCause::kIndependentWatchdog;
  bool debug_halted_ = false;
  double vdd_volts_ = kHealthySupplyVolts;
  std::uint64_t release_generation_ = 0;  // a scheduled end of the hold counts only for its own rise
  bool release_scheduled_ = false;
  unsigned power_resets_ = 0;

  bool stopped_ = false;
  RunResult result_;
  std::set<std::string> warned_;
  std::vector<std::string> warnings_;
};

}  // namespace vb
