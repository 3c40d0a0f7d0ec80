// The virtual board: an STM32F103 (medium density, 64 KB flash, 20 KB RAM,
// 8 MHz crystal) running a firmware ELF image, with its inputs and outputs.
// One model per peripheral, each built from the chip's map (stm32f103.hpp) with
// what it needs from outside (simulated time, its clock, its interrupt lines, its
// pins); this class wires them to the core, the bus, the plant and the listeners,
// and implements the BoardIo interface.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <queue>
#include <set>
#include <string>
#include <vector>

#include "adc.hpp"
#include "board_io.hpp"
#include "bxcan.hpp"
#include "chip_pins.hpp"
#include "core_wiring.hpp"
#include "cpu.hpp"
#include "dbgmcu.hpp"
#include "dwt.hpp"
#include "exceptions.hpp"
#include "fast_paths.hpp"
#include "faults.hpp"
#include "flash_interface.hpp"
#include "floating_inputs.hpp"
#include "gate_monitor.hpp"
#include "gpio.hpp"
#include "iwdg.hpp"
#include "nvic.hpp"
#include "peripheral_bus.hpp"
#include "pwr.hpp"
#include "rcc.hpp"
#include "scb.hpp"
#include "scheduler.hpp"
#include "systick.hpp"
#include "timer.hpp"
#include "usart.hpp"

namespace vb {

class ElfImage;  // the runner's: the board only loads it and names addresses by it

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
  const FastPaths& fast_paths() const { return fast_paths_; }

  // Parts (for models, tests and tools).
  Scheduler& scheduler() { return scheduler_; }
  Core& core() { return *core_; }
  Nvic& nvic() { return nvic_; }
  Rcc& rcc() { return *rcc_; }
  FlashInterface& flash_interface() { return *flash_; }
  SysTick& systick() { return *systick_; }
  Scb& scb() { return *scb_; }
  Dwt& dwt() { return *dwt_; }
  Gpio& gpio(char port) { return port == 'A' ? *gpio_a_ : *gpio_b_; }
  const Gpio& gpio(char port) const { return port == 'A' ? *gpio_a_ : *gpio_b_; }
  Afio& afio() { return *afio_; }
  Timer& tim1() { return *tim1_; }
  Timer& tim3() { return *tim3_; }
  Adc& adc(unsigned number) { return number == 1 ? *adc1_ : *adc2_; }
  Usart& usart1() { return *usart1_; }
  BxCan& can() { return *can_; }
  Iwdg& iwdg() { return *iwdg_; }
  Pwr& pwr() { return *pwr_; }
  DbgMcu& dbgmcu() { return *dbgmcu_; }
  ExceptionModel& exceptions() { return exceptions_; }
  FaultModel& faults() { return faults_; }
  const ElfImage& image() const { return *image_; }

  // The model owning a peripheral-space address (the core's bus), or nullptr.
  Peripheral* peripheral_at(std::uint32_t address) const { return bus_.at(address); }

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
  bool watchdog_running() const override { return iwdg_->running(); }
  void debug_freezes_changed();

  // BoardIo.
  Cycle now() const override { return scheduler_.now(); }
  void at(Cycle cycle, Hook fn) override;
  void every(Cycle period, Hook fn) override;
  void before_instruction(std::uint32_t address, Hook fn) override;
  bool firmware_started() const override { return core_->start_up_done(); }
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
  void set_outside_pull(char port, unsigned pin, Drive pull) override { gpio(port).set_outside_pull(pin, pull); }
  GateState gates() const override { return gates_.gates(); }
  double last_duty(PwmOutput output) const override { return gates_.last_duty(output); }
  void console_input(const std::uint8_t* bytes, std::size_t count) override;
  using BoardIo::can_inject;
  using BoardIo::console_input;
  void can_inject(const CanFrame& frame, const CanSender& sender) override { can_->inject(frame, sender); }
  void set_can_peer(bool present) override { can_->set_peer(present); }
  void force_can_bus_off() override { can_->force_bus_off(); }
  bool debug_freezes(DebugFreeze unit) const override { return dbgmcu_->freezes(unit); }
  void pulse_reset_pin() override { system_reset(ResetCause::kResetPin); }
  void set_pace(const Pace& pace) override;
  void set_debug_halt(bool halted) override;
  bool debug_halted() const override { return debug_halted_; }
  void set_supply_voltage(double volts) override;
  double vdd_volts() const override { return vdd_volts_; }
  unsigned power_resets() const override { return power_resets_; }
  // The power-down reset holds the chip (held_in_reset): the core runs nothing
  // until VDD has been back above the POR threshold for t_RSTTEMPO. While held,
  // the core lets time pass and asks the plant for VDD (advance_while_held).
  std::optional<Variable> find_variable(const std::string& name) const override;
  std::int64_t read_variable(const Variable& variable) override;
  void write_variable(const Variable& variable, std::int64_t value) override;

  // Firmware memory (flash, RAM) as the core sees it.
  bool read_memory(std::uint32_t address, void* bytes, std::size_t count);
  bool write_memory(std::uint32_t address, const void* bytes, std::size_t count);

 private:
  struct HookEntry {
    Cycle due;
    std::uint64_t order;
    Cycle period;
    std::shared_ptr<Hook> fn;
    bool operator>(const HookEntry& other) const { return due != other.due ? due > other.due : order > other.order; }
  };
  class Hooks : public Timed {
   public:
    explicit Hooks(Board& board) : board_(board) {}
    void add(Cycle due, Cycle period, Hook fn);
    void fire(Cycle due) override;

   private:
    Board& board_;
    std::priority_queue<HookEntry, std::vector<HookEntry>, std::greater<HookEntry>> queue_;
    std::uint64_t order_ = 0;
  };
  class EndOfRun : public Timed {
   public:
    explicit EndOfRun(Board& board) : board_(board) {}
    void fire(Cycle due) override;

   private:
    Board& board_;
  };

  void load(const ElfImage& image);
  void clocks_changed();
  void flash_timing_changed();
  std::uint16_t sample_analog_input(unsigned channel, Cycle cycle);
  void console_byte_sent(std::uint8_t byte, Cycle cycle);
  // The image's segments placed in RAM only (a reset by the reset pin).
  void load_ram_segments(const ElfImage& image);
  void make_peripherals();

  FastPaths fast_paths_ = FastPaths::from_environment();
  std::unique_ptr<ElfImage> image_;
  Scheduler scheduler_;
  Nvic nvic_;
  std::unique_ptr<Core> core_;
  std::unique_ptr<Rcc> rcc_;
  std::unique_ptr<FlashInterface> flash_;
  std::unique_ptr<SysTick> systick_;
  std::unique_ptr<Scb> scb_;
  std::unique_ptr<Dwt> dwt_;
  std::unique_ptr<Gpio> gpio_a_, gpio_b_;
  std::unique_ptr<Afio> afio_;
  std::unique_ptr<Timer> tim1_, tim3_;
  std::unique_ptr<WiredOrLine> adc_line_;  // ADC1 and ADC2 share one NVIC line
  std::unique_ptr<Adc> adc1_, adc2_;
  std::unique_ptr<Usart> usart1_;
  std::unique_ptr<BxCan> can_;
  std::unique_ptr<Iwdg> iwdg_;
  std::unique_ptr<Pwr> pwr_;
  std::unique_ptr<DbgMcu> dbgmcu_;
  ExceptionModel exceptions_;
  FaultModel faults_;
  Hooks hooks_;
  EndOfRun end_of_run_;
  FloatingInputNoise floating_;
  PeripheralBus bus_;

  std::vector<BoardListener*> listeners_;
  PlantPort* plant_ = nullptr;
  GateMonitor gates_;  // the power stage's view of PA8, PA9, PB0, PB1
  ChipPins pins_;
  std::uint16_t analog_[18] = {};
  AdcFaults adc_faults_;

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
