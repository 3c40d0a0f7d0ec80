/*
 * Assembles the simulated microcontroller board, loads the firmware image into it and runs it. A
 * run schedules an end event and hands control to the core; events due on the shared scheduler
 * call models and hooks, and a stop records its reason for the caller. The plant is brought up to
 * the present cycle before its signals are sampled and when a run ends. A reset happens in two
 * stages: a request marks it, and a later call replaces the peripheral models while keeping what
 * the outside world drives. Listeners hear of frames, console bytes, halts and stops.
 */
#include "board.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <queue>
#include <stdexcept>

#include "adc.hpp"
#include "board_listener.hpp"
#include "board_plant.hpp"
#include "bxcan.hpp"
#include "chip_pins.hpp"
#include "cpu.hpp"
#include "dbgmcu.hpp"
#include "dwt.hpp"
#include "elf_image.hpp"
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
#include "pin_routes.hpp"
#include "pwr.hpp"
#include "rcc.hpp"
#include "scb.hpp"
#include "stm32f103.hpp"
#include "systick.hpp"
#include "timer.hpp"
#include "usart.hpp"

namespace vb {
namespace {

std::string hex(std::uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08x", value);
  return text;
}

// Analogue inputs at power-up: the current sensors at their zero-current output,
// everything else at 0 V.
constexpr std::uint16_t kArmatureSensorZero = 3110;
constexpr std::uint16_t kFieldSensorZero = 3107;
constexpr std::uint16_t kTemperatureSensor = 1775;  // 1.43 V at 25 degC
constexpr std::uint16_t kInternalReference = 1489;  // 1.20 V

}  // namespace

// Full scale is 4095, and results outside the 12-bit range are clamped before the cast, which
// could not represent them properly. Half the reference gives 2047.5, which rounds away from zero
// to 2048; a negative voltage gives 0.
std::uint16_t adc_raw_from_volts(double volts) {
  const double raw = std::round(volts / kAdcReferenceVolts * 4095.0);
  return static_cast<std::uint16_t>(raw < 0 ? 0 : raw > 4095 ? 4095 : raw);
}

// An unknown name throws instead of returning a number, because any value could be a genuine
// reading. The address and size come from find_variable, so "name[index]" works here too.
std::int64_t BoardIo::read(const std::string& name) {
  const auto variable = find_variable(name);
  if (!variable) throw std::runtime_error("no firmware variable named '" + name + "'");
  return read_variable(*variable);
}

void BoardIo::write(const std::string& name, std::int64_t value) {
  const auto variable = find_variable(name);
  if (!variable) throw std::runtime_error("no firmware variable named '" + name + "'");
  write_variable(*variable, value);
}

// Multiplexes the one-shot and periodic callbacks onto a single scheduler entry. The queue holds
// them all, and just the due time of its top is given to the scheduler, so each change of the
// queue must be followed by a new schedule call.
class Board::Hooks : public Timed {
 public:
  explicit Hooks(Board& board) : board_(board) {}
  void add(Cycle due, Cycle period, Hook fn);
  void fire(Cycle due) override;

 private:
  struct Entry {
    Cycle due;
    // Grows with each push and so settles ties: of two hooks due at the same cycle, the one queued
    // first runs first.
    std::uint64_t order;
    Cycle period;
    // Shared because an entry is copied out of the queue and queued again for its next period. The
    // copies call the same function object, so state it keeps inside survives from one period to
    // the next.
    std::shared_ptr<Hook> fn;
    // With std::greater this turns the priority queue, which normally has its largest element on
    // top, into one with the earliest entry on top.
    bool operator>(const Entry& other) const { return due != other.due ? due > other.due : order > other.order; }
  };
  Board& board_;
  std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> queue_;
  std::uint64_t order_ = 0;
};

// The event that ends a run at its requested cycle. run_until schedules it before the core starts
// and cancels it afterwards.
class Board::EndOfRun : public Timed {
 public:
  explicit EndOfRun(Board& board) : board_(board) {}
  void fire(Cycle due) override;

 private:
  Board& board_;
};

// Owns the models and the wiring between them. Members are constructed in the order of their
// declaration, and several initialisers take references or callbacks to parts that are not there
// yet: core, for one, is null until the Board constructor makes it. The callbacks must therefore
// not run while the Chip is being constructed.
struct Board::Chip {
  explicit Chip(Board& board)
      : exceptions(ExceptionModel::Parts{nvic, faults, board, scb, fast_paths}),
        faults(FaultModel::Parts{nvic, exceptions, board, board.scheduler_,
                                 [this](CoreReg reg) { return core->read_register(reg); }}),
        hooks(board),
        end_of_run(board),
        floating(board.scheduler_, [this](Cycle cycle) { pins.pins_changed(cycle); }),
        gates(
            [&board](Cycle cycle, const GateState& held) {
              // The plant is optional. With one attached, it advances to the cycle of the gate
              // change with the state that the gates held until then.
              if (board.plant_ != nullptr) board.plant_->advance_to(cycle, held);
            },
            board.listeners_),
        pins(floating, gates, board.listeners_) {}

  FastPaths fast_paths = FastPaths::from_environment();
  Nvic nvic;
  std::unique_ptr<Core> core;
  std::unique_ptr<Rcc> rcc;
  std::unique_ptr<FlashInterface> flash;
  std::unique_ptr<SysTick> systick;
  std::unique_ptr<Scb> scb;
  std::unique_ptr<Dwt> dwt;
  std::unique_ptr<Gpio> gpio_a, gpio_b;
  std::unique_ptr<Afio> afio;
  std::unique_ptr<Timer> tim1, tim3;
  std::unique_ptr<WiredOrLine> adc_line;  // ADC1 and ADC2 share one NVIC line
  std::unique_ptr<Adc> adc1, adc2;
  std::unique_ptr<Usart> usart1;
  std::unique_ptr<BxCan> can;
  std::unique_ptr<Iwdg> iwdg;
  std::unique_ptr<Pwr> pwr;
  std::unique_ptr<DbgMcu> dbgmcu;
  ExceptionModel exceptions;
  FaultModel faults;
  Hooks hooks;
  EndOfRun end_of_run;
  FloatingInputNoise floating;
  PeripheralBus bus;
  GateMonitor gates;  // the power stage's view of PA8, PA9, PB0, PB1
  ChipPins pins;
  // Values for channels 0 to 17, used where the plant supplies none. They belong to the Chip and
  // not to a converter, so a system reset leaves them alone, as it does the faults below.
  std::uint16_t analog[18] = {};
  AdcFaults adc_faults;
};

// The order matters. Core, DbgMcu and Dwt exist before make_peripherals, which dereferences the
// last two; the image is loaded once there is a core to hold its memories; and the core is reset
// last, when the vector table it starts from is in place.
Board::Board(const std::string& elf_path)
    : image_(std::make_unique<ElfImage>(elf_path)), chip_(std::make_unique<Chip>(*this)) {
  chip_->nvic.set_clock(&scheduler_);
  scheduler_.set_scan_every_event(!chip_->fast_paths.earliest_event_kept);
  // Added once and ahead of the peripherals. A system reset removes and adds the peripherals again
  // but leaves these two registered, so pending hooks and the end of the run survive it.
  scheduler_.add(&chip_->hooks);
  scheduler_.add(&chip_->end_of_run);
  chip_->core = std::make_unique<Core>(CoreWiring{scheduler_, chip_->nvic, chip_->exceptions, chip_->faults, chip_->bus,
                                                  *this, *this, chip_->fast_paths});
  chip_->exceptions.attach_core(*chip_->core);
  const ModelContext context{scheduler_, *this};
  chip_->dbgmcu = std::make_unique<DbgMcu>(context, stm32f103::kDbgMcu, [this] { debug_freezes_changed(); });
  // Debug domain: a system reset keeps it.
  chip_->dwt = std::make_unique<Dwt>(context, stm32f103::kDwt, [this] { return chip_->core->clock_period(); });
  make_peripherals();
  // What the board has attached drives its line: the console adapter's TX idles
  // high on PB7, the CAN transceiver's RXD is recessive (high) on PB8.
  chip_->gpio_b->set_input(7, true);
  chip_->gpio_b->set_input(8, true);
  chip_->analog[5] = kFieldSensorZero;
  chip_->analog[6] = kArmatureSensorZero;
  chip_->analog[16] = kTemperatureSensor;
  chip_->analog[17] = kInternalReference;
  load(*image_);
  flash_timing_changed();
  // An image without a function symbol called main gives the core no address to watch for;
  // firmware_started() reports what the core has seen.
  if (const Symbol* main = image_->find("main"); main != nullptr && main->is_function) {
    chip_->core->watch_start_up_end(main->address);
  }
  chip_->core->reset();
}

// Every model in its reset state (at power-up and at each system reset), built
// from the chip's map and wired: its clock, its interrupt lines, where its
// signals go. They are added to the scheduler in this order, which breaks ties
// between events due at the same cycle.
void Board::make_peripherals() {
  namespace chip = stm32f103;
  const ModelContext context{scheduler_, *this};
  const auto irq = [this](unsigned line) { return IrqLine(chip_->nvic, line); };
  chip_->rcc = std::make_unique<Rcc>(context, chip::kRcc, [this] { clocks_changed(); });
  // The clock inputs wired below refer to this new Rcc. It is therefore made first, and the models
  // that depend on it are made anew along with it.
  const ClockTree& clocks = *chip_->rcc;
  chip_->flash = std::make_unique<FlashInterface>(
      context, chip::kFlash, FlashInterface::Wiring{{clocks, ClockLine::kSysclk}, [this] { flash_timing_changed(); }});
  chip_->systick = std::make_unique<SysTick>(scheduler_, ClockInput(clocks, ClockLine::kHclk), chip_->nvic);
  // Takes references to the SysTick and the Dwt, so both must exist by now. The SysTick was
  // replaced just above, while the Dwt is the one from the constructor.
  chip_->scb = std::make_unique<Scb>(context, chip::kScs,
                                     Scb::Parts{chip_->nvic, *chip_->systick, chip_->faults, *chip_->dwt,
                                                [this] { system_reset(ResetCause::kSoftware); }});
  chip_->gpio_a = std::make_unique<Gpio>(context, chip::kGpioA, 'A', chip_->pins);
  chip_->gpio_b = std::make_unique<Gpio>(context, chip::kGpioB, 'B', chip_->pins);
  chip_->afio = std::make_unique<Afio>(context, chip::kAfio, [this] { chip_->pins.pins_changed(now()); });
  const auto outputs_changed = [this](Cycle cycle) { chip_->pins.pins_changed(cycle); };
  chip_->tim1 = std::make_unique<Timer>(context, chip::kTim1, true,
                                        Timer::Wiring{{clocks, ClockLine::kTim1},
                                                      irq(chip::kIrqTim1Up),
                                                      irq(chip::kIrqTim1Brk),
                                                      irq(chip::kIrqTim1TrgCom),
                                                      irq(chip::kIrqTim1Cc),
                                                      outputs_changed,
                                                      [this](Cycle cycle) { chip_->gates.period_ended(0, cycle); }});
  // TIM3 has a single interrupt line on this chip, so its four request outputs go to the same one,
  // where TIM1 has four separate lines. The index 1 tells the gate monitor which timer's period
  // ended; TIM1 uses 0.
  chip_->tim3 = std::make_unique<Timer>(context, chip::kTim3, false,
                                        Timer::Wiring{{clocks, ClockLine::kTim3},
                                                      irq(chip::kIrqTim3),
                                                      irq(chip::kIrqTim3),
                                                      irq(chip::kIrqTim3),
                                                      irq(chip::kIrqTim3),
                                                      outputs_changed,
                                                      [this](Cycle cycle) { chip_->gates.period_ended(1, cycle); }});
  // Must be made before the converters, which each get a reference to it and an input of their
  // own, 0 or 1.
  chip_->adc_line = std::make_unique<WiredOrLine>(irq(chip::kIrqAdc1_2));
  const auto sample = [this](unsigned channel, Cycle cycle) { return sample_analog_input(channel, cycle); };
  chip_->adc1 = std::make_unique<Adc>(context, chip::kAdc1, 1, chip_->adc_faults,
                                      Adc::Wiring{{clocks, ClockLine::kAdc}, {*chip_->adc_line, 0}, sample});
  chip_->adc2 = std::make_unique<Adc>(context, chip::kAdc2, 2, chip_->adc_faults,
                                      Adc::Wiring{{clocks, ClockLine::kAdc}, {*chip_->adc_line, 1}, sample});
  chip_->usart1 = std::make_unique<Usart>(
      context, chip::kUsart1,
      Usart::Wiring{{clocks, ClockLine::kPclk2}, irq(chip::kIrqUsart1), [this](std::uint8_t byte, Cycle cycle) {
                      console_byte_sent(byte, cycle);
                    }});
  chip_->can =
      std::make_unique<BxCan>(context, chip::kCan1,
                              BxCan::Wiring{{clocks, ClockLine::kPclk1},
                                            irq(chip::kIrqCan1Tx),
                                            irq(chip::kIrqCan1Rx0),
                                            irq(chip::kIrqCan1Rx1),
                                            irq(chip::kIrqCan1Sce),
                                            [this](const CanFrame& frame, Cycle cycle) {
                                              for (BoardListener* listener : listeners_)
                                                listener->on_can_frame(frame, cycle);
                                            },
                                            [this](const CanFrame& frame, const CanSender& sender, Cycle cycle) {
                                              for (BoardListener* listener : listeners_)
                                                listener->on_can_frame_from_peer(frame, sender, cycle);
                                            }});
  // The watchdog counts on the LSI oscillator, which belongs to the Rcc, so it is given a way to
  // force that clock on.
  chip_->iwdg = std::make_unique<Iwdg>(
      context, chip::kIwdg,
      Iwdg::Wiring{[this] { system_reset(ResetCause::kIndependentWatchdog); }, [this] { chip_->rcc->force_lsi_on(); }});
  chip_->pwr = std::make_unique<Pwr>(context, chip::kPwr, vdd_volts_);
  // After a system reset the bus still lists models that have just been replaced. Clearing it
  // first keeps accesses from reaching destroyed objects.
  chip_->bus.clear();
  for (Peripheral* p : std::initializer_list<Peripheral*>{
           chip_->rcc.get(), chip_->flash.get(), chip_->gpio_a.get(), chip_->gpio_b.get(), chip_->afio.get(),
           chip_->tim1.get(), chip_->tim3.get(), chip_->adc1.get(), chip_->adc2.get(), chip_->usart1.get(),
           chip_->can.get(), chip_->iwdg.get(), chip_->pwr.get()}) {
    chip_->bus.place(*p);
  }
  // The Scb, Dwt and DbgMcu are handed over separately from the list above. For that reason
  // bus.models() can be used in complete_reset to find what is replaced, without touching the
  // debug units.
  chip_->bus.set_clock_gates(*chip_->rcc);
  chip_->bus.set_system_spaces(*chip_->scb, *chip_->dwt, *chip_->dbgmcu);
  // The pins get plain pointers to the models, so this has to be repeated each time the models are
  // made again.
  chip_->pins.attach(ChipPins::Models{chip_->gpio_a.get(), chip_->gpio_b.get(), chip_->afio.get(), chip_->tim1.get(),
                                      chip_->tim3.get(), chip_->usart1.get()});
}

// Defined here because the unique_ptr to Chip can be destroyed only where Chip is a complete type.
Board::~Board() = default;

const FastPaths& Board::fast_paths() const { return chip_->fast_paths; }
Core& Board::core() { return *chip_->core; }
Nvic& Board::nvic() { return chip_->nvic; }
Rcc& Board::rcc() { return *chip_->rcc; }
FlashInterface& Board::flash_interface() { return *chip_->flash; }
SysTick& Board::systick() { return *chip_->systick; }
Scb& Board::scb() { return *chip_->scb; }
Dwt& Board::dwt() { return *chip_->dwt; }
// Any letter other than 'A' selects port B. Callers that take a port from outside have to check it
// first, as set_pin_input does.
Gpio& Board::gpio(char port) { return port == 'A' ? *chip_->gpio_a : *chip_->gpio_b; }
const Gpio& Board::gpio(char port) const { return port == 'A' ? *chip_->gpio_a : *chip_->gpio_b; }
Afio& Board::afio() { return *chip_->afio; }
Timer& Board::tim1() { return *chip_->tim1; }
Timer& Board::tim3() { return *chip_->tim3; }
// Any number other than 1 selects ADC2.
Adc& Board::adc(unsigned number) { return number == 1 ? *chip_->adc1 : *chip_->adc2; }
Usart& Board::usart1() { return *chip_->usart1; }
BxCan& Board::can() { return *chip_->can; }
Iwdg& Board::iwdg() { return *chip_->iwdg; }
Pwr& Board::pwr() { return *chip_->pwr; }
DbgMcu& Board::dbgmcu() { return *chip_->dbgmcu; }
ExceptionModel& Board::exceptions() { return chip_->exceptions; }
FaultModel& Board::faults() { return chip_->faults; }
Peripheral* Board::peripheral_at(std::uint32_t address) const { return chip_->bus.at(address); }

bool Board::watchdog_running() const { return chip_->iwdg->running(); }
bool Board::firmware_started() const { return chip_->core->start_up_done(); }
void Board::set_outside_pull(char port, unsigned pin, Drive pull) { gpio(port).set_outside_pull(pin, pull); }
GateState Board::gates() const { return chip_->gates.gates(); }
double Board::last_duty(PwmOutput output) const { return chip_->gates.last_duty(output); }
void Board::can_inject(const CanFrame& frame, const CanSender& sender) { chip_->can->inject(frame, sender); }
void Board::set_can_peer(bool present) { chip_->can->set_peer(present); }
void Board::force_can_bus_off() { chip_->can->force_bus_off(); }
bool Board::debug_freezes(DebugFreeze unit) const { return chip_->dbgmcu->freezes(unit); }

// Only notes the request and tells the core. The call can come from inside a model, such as the
// watchdog or the Scb, that complete_reset will destroy, so the replacement must wait until that
// model's code has returned. A second request before then overwrites the cause.
void Board::system_reset(ResetCause cause) {
  reset_pending_ = true;
  reset_cause_ = cause;
  if (chip_->core) chip_->core->reset_requested();
}

// Carries out the reset that system_reset noted. It saves what must outlive the models, takes
// their events off the scheduler, builds new models, gives the saved state back and finally resets
// the core. Time, hooks and the debug units carry on.
void Board::complete_reset() {
  reset_pending_ = false;
  ++resets_;
  const char* cause = "";
  std::uint32_t flag = 0;
  switch (reset_cause_) {
    case ResetCause::kIndependentWatchdog:
      cause = "the independent watchdog's counter reached 0 (IWDG)";
      flag = Rcc::kIwdgResetFlag;
      break;
    case ResetCause::kSoftware:
      cause = "the firmware requested a system reset (AIRCR.SYSRESETREQ)";
      flag = Rcc::kSoftwareResetFlag;
      break;
    case ResetCause::kDebugger:  // a debugger resets the chip through AIRCR.SYSRESETREQ too
      cause = "the debugger's system reset (monitor reset)";
      flag = Rcc::kSoftwareResetFlag;
      break;
    case ResetCause::kPowerDown:
      cause =
          "brown-out: VDD fell below the power-down reset threshold (PDR, 1.88 V); the chip is held in reset "
          "until VDD is back above 1.92 V";
      break;
    case ResetCause::kResetPin:
      cause = "the reset pin (NRST) was pulled low";
      flag = Rcc::kPinResetFlag;
      break;
  }
  const bool power_up_ram = reset_cause_ == ResetCause::kResetPin;
  std::fprintf(stderr, "kelvara-vb: reset at %.6f s: %s; the image restarts from its reset vector (%s)\n",
               seconds_from_cycles(now()), cause, power_up_ram ? "RAM as at power-up" : "RAM kept");
  if (power_up_ram) {
    chip_->core->fill_ram();
    load_ram_segments(*image_);
  }
  // What the outside world drives survives the chip's reset: pin levels, the
  // CAN bus and its peers, bytes still on their way to the console receiver.
  const Gpio::OutsideDrive drive_a = chip_->gpio_a->outside_drive(), drive_b = chip_->gpio_b->outside_drive();
  // Moved out so that the old objects live on while make_peripherals creates their successors; the
  // two take_ calls below still read from them. The bus's pointers to them also stay valid for the
  // loop that follows.
  std::unique_ptr<BxCan> old_can = std::move(chip_->can);
  std::unique_ptr<Usart> old_usart = std::move(chip_->usart1);
  // A power reset sets every register to its reset value: RCC_CSR's reads
  // 0x0C000000 (PORRSTF and PINRSTF, the POR driving NRST too).
  const std::uint32_t flags =
      reset_cause_ == ResetCause::kPowerDown ? Rcc::kPowerResetFlags : chip_->rcc->reset_flags() | flag;
  // Every model on the bus is replaced: none of their events may stay scheduled.
  for (Peripheral* p : chip_->bus.models()) {
    // Not every model on the bus has events, hence the cast. This must come before
    // make_peripherals, which destroys most of these objects and would leave the scheduler with
    // dangling pointers.
    if (auto* timed = dynamic_cast<Timed*>(p)) scheduler_.remove(timed);
  }
  // The SysTick is not among the bus's models, so the loop above does not reach it.
  scheduler_.remove(chip_->systick.get());
  // Assigned in place, so the references that the core and the exception model hold stay valid.
  // The fresh object has no clock, which is why it is set again below.
  chip_->nvic = Nvic{};
  chip_->faults.reset();
  chip_->nvic.set_clock(&scheduler_);
  make_peripherals();
  // The new Rcc knows nothing of earlier resets. Outside a power reset, the flags are the old
  // register's with the new cause added: a software reset after a watchdog reset that the firmware
  // never cleared shows both.
  chip_->rcc->set_reset_flags(flags);
  chip_->gpio_a->set_outside_drive(drive_a);
  chip_->gpio_b->set_outside_drive(drive_b);
  chip_->can->take_bus_from(*old_can);
  chip_->usart1->take_line_from(*old_usart);
  // The core takes up the timing of the newly reset clock and flash registers before it starts
  // again.
  flash_timing_changed();
  chip_->core->reset();
  // The outputs have fallen back to their reset state, so the pins are evaluated again for the
  // gate monitor and the listeners.
  chip_->pins.pins_changed(now());
  // The timers and the watchdog are new objects, so a halt already in force has to be applied to
  // them again.
  if (debug_halted_) debug_freezes_changed();
}

void Board::set_pace(const Pace& pace) {
  for (BoardListener* listener : listeners_) listener->on_pace(pace, now());
}

void Board::set_debug_halt(bool halted) {
  debug_halted_ = halted;
  debug_freezes_changed();
  for (BoardListener* listener : listeners_) listener->on_debug_halt(halted, now());
}

// A unit stands still only while the debugger halts the core and the DBGMCU bit for that unit is
// set. Either condition can change by itself, so this is called on both, and after a reset.
void Board::debug_freezes_changed() {
  chip_->iwdg->set_frozen(debug_halted_ && chip_->dbgmcu->freezes(DebugFreeze::kIwdg));
  chip_->tim1->set_frozen(debug_halted_ && chip_->dbgmcu->freezes(DebugFreeze::kTim1));
  chip_->tim3->set_frozen(debug_halted_ && chip_->dbgmcu->freezes(DebugFreeze::kTim3));
}

// Moves between three states: running, held in reset, and held with the release scheduled. With
// thresholds of 1.88 V and 1.92 V, a fall from 3.3 V to 1.5 V starts the hold, a rise to 1.90 V
// changes nothing, and a rise to 2.0 V schedules the release.
void Board::set_supply_voltage(double volts) {
  vdd_volts_ = volts < 0 ? 0 : volts > 3.6 ? 3.6 : volts;
  chip_->pwr->supply_changed(vdd_volts_);
  if (!held_in_reset_) {
    if (vdd_volts_ >= kPowerDownResetVolts) return;
    // A brown-out: the power-down reset takes the chip at once and holds it.
    held_in_reset_ = true;
    release_scheduled_ = false;
    ++power_resets_;
    system_reset(ResetCause::kPowerDown);
    return;
  }
  if (vdd_volts_ <= kPowerOnResetVolts) {
    // The hook already queued cannot be withdrawn. Raising the generation makes it recognise
    // itself as outdated.
    if (release_scheduled_) ++release_generation_;  // fell again before the reset ended
    release_scheduled_ = false;
    return;
  }
  // A further change above the threshold does not restart the delay that is already running.
  if (release_scheduled_) return;
  release_scheduled_ = true;
  const std::uint64_t generation = ++release_generation_;
  // If the first rise has generation 1, a dip makes it 2 and the next rise 3. The first hook then
  // finds 1 against 3 and does nothing, so the full delay counts from the latest rise.
  at(now() + cycles_from_seconds(kPowerOnResetTemporization), [this, generation](Cycle) {
    if (generation != release_generation_) return;
    held_in_reset_ = false;
    release_scheduled_ = false;
    std::fprintf(stderr,
                 "kelvara-vb: power-on reset ends at %.6f s (VDD %.2f V): the image starts from its reset vector\n",
                 seconds_from_cycles(now()), vdd_volts_);
  });
}

// No firmware executes during the hold, but time passes for the motor and the bus, so the plant is
// advanced with the gate state as the monitor has it.
void Board::advance_while_held() {
  if (plant_ != nullptr) plant_->advance_to(now(), chip_->gates.gates());
}

// Restores the image's RAM contents after fill_ram. Segments elsewhere are skipped without an
// error because load() has already checked them, and flash keeps its contents through a reset.
void Board::load_ram_segments(const ElfImage& image) {
  for (const Segment& segment : image.segments()) {
    if (segment.address >= kRamBase && segment.address + segment.bytes.size() <= kRamBase + kRamSize)
      std::memcpy(chip_->core->ram() + (segment.address - kRamBase), segment.bytes.data(), segment.bytes.size());
  }
}

void Board::load(const ElfImage& image) {
  for (const Segment& segment : image.segments()) {
    // The end is exclusive, so a segment that finishes exactly at the end of a memory still fits.
    // One that straddles a boundary fits neither memory and is refused.
    const std::uint32_t start = segment.address;
    const std::uint32_t end = start + static_cast<std::uint32_t>(segment.bytes.size());
    if (start >= kFlashBase && end <= kFlashBase + kFlashSize) {
      std::memcpy(chip_->core->flash() + (start - kFlashBase), segment.bytes.data(), segment.bytes.size());
    } else if (start >= kRamBase && end <= kRamBase + kRamSize) {
      std::memcpy(chip_->core->ram() + (start - kRamBase), segment.bytes.data(), segment.bytes.size());
    } else {
      throw std::runtime_error(image.path() + ": segment at " + hex(start) + ".." + hex(end) +
                               " lies outside the 64 KB flash and the 20 KB RAM");
    }
  }
  // Stack limits are set only when the image defines both symbols; one alone gives no range.
  const Symbol* bottom = image.find("_sstack");
  const Symbol* top = image.find("_estack");
  if (bottom != nullptr && top != nullptr) chip_->core->set_stack_limits(bottom->address, top->address);
}

std::string Board::describe_address(std::uint32_t address) const { return image_->describe(address); }
std::string Board::describe_pc() { return describe_address(chip_->core->pc()); }

// Records why the run ends and asks the core to leave its loop. If the time is up and a fault
// follows before the core has left, the fault replaces the reason and clears time_reached; in the
// opposite order the fault stays.
void Board::stop_run(const std::string& reason, bool fault) {
  // The first reason counts, except that a fault outranks an ordinary stop.
  if (stopped_ && (result_.fault || !fault)) return;
  stopped_ = true;
  result_.fault = fault;
  if (fault) result_.time_reached = false;
  result_.reason = reason;
  result_.cycle = now();
  chip_->core->stop();
}

// The key decides, not the text: a later message with the same key is dropped even if its wording
// differs.
void Board::warn_once(const std::string& key, const std::string& message) {
  if (!warned_.insert(key).second) return;
  warnings_.push_back(message);
  std::fprintf(stderr, "kelvara-vb: warning at %.6f s: %s\n", seconds_from_cycles(now()), message.c_str());
}

// Runs the core up to `end` or an earlier stop. A fault is final: later calls return the same
// result without running anything. An ordinary stop is forgotten at the next call, and an end that
// is not in the future counts as reached at once.
RunResult Board::run_until(Cycle end) {
  if (stopped_ && result_.fault) return result_;
  stopped_ = false;
  result_ = RunResult{};
  if (end <= now()) {
    result_.time_reached = true;
    result_.cycle = now();
    return result_;
  }
  scheduler_.schedule(&chip_->end_of_run, end);
  chip_->core->run();
  // After an earlier stop the event is still pending and would cut the next run short.
  scheduler_.cancel(&chip_->end_of_run);
  if (plant_ != nullptr) plant_->advance_to(now(), chip_->gates.gates());
  // The core came back although nobody called stop_run, so the result has no reason yet. It is
  // reported as a fault, not as a normal end.
  if (!stopped_) {
    result_.fault = true;
    result_.reason = "the core stopped without a reason";
  }
  // Replaces the cycle noted at the stop request with the one at which the core actually came to
  // rest.
  result_.cycle = now();
  for (BoardListener* listener : listeners_) listener->on_stop(result_.reason, now());
  return result_;
}

// If another ordinary stop came first, its reason stays and time_reached is still set. After a
// fault neither changes.
void Board::EndOfRun::fire(Cycle due) {
  board_.stop_run("simulated time reached", false);
  if (board_.result_.fault) return;
  board_.result_.time_reached = true;
  board_.result_.cycle = due;
}

// The new entry may or may not be the earliest, so the scheduler is given the due time of whatever
// is now on top.
void Board::Hooks::add(Cycle due, Cycle period, Hook fn) {
  queue_.push(Entry{due, order_++, period, std::make_shared<Hook>(std::move(fn))});
  board_.scheduler().schedule(this, queue_.top().due);
}

// Runs at most one hook per call and then schedules itself for the next, which may be due at the
// same cycle; other events can thus take their turn in between.
void Board::Hooks::fire(Cycle due) {
  if (!queue_.empty() && queue_.top().due <= due) {
    // A copy, since the entry is popped and the hook itself may add others to the queue.
    Entry entry = queue_.top();
    queue_.pop();
    // The next time counts from the due time, not from when the hook ran, so delays do not add up:
    // a period of 100 first due at 100 gives 200, 300 and so on. Queued before the call, it also
    // precedes anything the hook adds for that same cycle.
    if (entry.period > 0) queue_.push(Entry{entry.due + entry.period, order_++, entry.period, entry.fn});
    (*entry.fn)(entry.due);
  }
  if (!queue_.empty()) board_.scheduler().schedule(this, queue_.top().due);
}

void Board::at(Cycle cycle, Hook fn) { chip_->hooks.add(cycle, 0, std::move(fn)); }
void Board::every(Cycle period, Hook fn) {
  // A period of 0 marks a one-shot entry in the queue, so it cannot be accepted here. The first
  // call comes one full period from now, not at once.
  if (period == 0) throw std::invalid_argument("every(): period must be positive");
  chip_->hooks.add(now() + period, period, std::move(fn));
}

void Board::before_instruction(std::uint32_t address, Hook fn) {
  chip_->core->before_instruction(address, [this, fn = std::move(fn)] { fn(now()); });
}

// Called by the Rcc when the clock tree changes, to pass the new frequencies on to models that
// derive their timing from them. The latency check comes after the core has its new timing and
// compares the flash setting with the new system clock.
void Board::clocks_changed() {
  chip_->dwt->clock_changed();
  flash_timing_changed();
  chip_->flash->check_latency(chip_->rcc->sysclk_hz());
  chip_->systick->clock_changed();
  chip_->tim1->clock_changed();
  chip_->tim3->clock_changed();
}

// The core's timing depends on the clock period, the wait states and the prefetch buffer together,
// so a change of any one hands over all three.
void Board::flash_timing_changed() {
  chip_->core->set_clock(chip_->rcc->sysclk_period(), chip_->flash->wait_states(), chip_->flash->prefetch_enabled());
}

bool Board::pin_level(char port, unsigned pin) const { return gpio(port).level(pin); }
Drive Board::pin_drive(char port, unsigned pin) const { return gpio(port).drive(pin); }

void Board::set_floating_inputs(FloatingInputs mode, std::uint64_t seed) {
  chip_->floating.configure(mode, seed);
  // Unconnected inputs may read differently under the new mode, so the pins are evaluated at once
  // instead of at the next edge.
  chip_->pins.pins_changed(now());
}

// Advances the plant to the moment of sampling first, so that the converter sees the current at
// that cycle and not at the last gate edge. Channels the plant does not supply fall back to the
// values from set_adc_raw, and a channel above 17 reads 0.
std::uint16_t Board::sample_analog_input(unsigned channel, Cycle cycle) {
  if (plant_ != nullptr) {
    plant_->advance_to(cycle, chip_->gates.gates());
    std::uint16_t raw = 0;
    if (plant_->adc_raw(channel, raw)) return static_cast<std::uint16_t>(raw > 4095 ? 4095 : raw);
  }
  return channel < 18 ? chip_->analog[channel] : 0;
}

// The transmitter works even when its pin is not set up, but then nothing reaches the listeners.
// The pin is looked up for each byte because the firmware can remap it through the AFIO.
void Board::console_byte_sent(std::uint8_t byte, Cycle cycle) {
  const char port = usart1_tx_port(*chip_->afio);
  const unsigned pin = usart1_tx_pin(*chip_->afio);
  if (!gpio(port).is_alternate_output(pin)) {
    warn_once("usart-tx-pin", std::string("USART1 transmits but its TX pin (P") + port + std::to_string(pin) +
                                  ") is not an alternate-function output; the bytes do not leave the chip");
    return;
  }
  for (BoardListener* listener : listeners_) listener->on_console_byte(byte, cycle);
}

void Board::set_adc_input_fault(unsigned channel, const AdcInputFault& fault) {
  if (channel >= 18) throw std::invalid_argument("ADC channel " + std::to_string(channel) + " does not exist");
  chip_->adc_faults.inputs[channel] = fault;
}

// Converter 0 stands for both. Withdrawing the fault also notifies the converter, whereas setting
// it just changes the shared flag.
void Board::set_adc_end_of_conversion_lost(unsigned converter, bool lost) {
  if (converter > 2) throw std::invalid_argument("ADC" + std::to_string(converter) + " does not exist");
  for (unsigned number = 1; number <= 2; ++number) {
    if (converter != 0 && converter != number) continue;
    chip_->adc_faults.end_of_conversion_lost[number - 1] = lost;
    if (!lost) adc(number).end_of_conversion_restored();
  }
}

void Board::hang_core(CoreHang where) { chip_->core->hang(where); }

void Board::set_adc_raw(unsigned channel, std::uint16_t raw) {
  if (channel >= 18) throw std::invalid_argument("ADC channel " + std::to_string(channel) + " does not exist");
  chip_->analog[channel] = static_cast<std::uint16_t>(raw > 4095 ? 4095 : raw);
}

void Board::set_pin_input(char port, unsigned pin, bool level) {
  if ((port != 'A' && port != 'B') || pin > 15) throw std::invalid_argument("no such pin");
  gpio(port).set_input(pin, level);
}

void Board::console_input(const std::uint8_t* bytes, std::size_t count) { chip_->usart1->receive(bytes, count); }

// Resolves a firmware symbol to an address, a size and a signedness, without touching memory. A
// missing symbol, a malformed index or one beyond the array gives nullopt, which read() and
// write() turn into an exception.
std::optional<Variable> Board::find_variable(const std::string& name) const {
  // "name" or "name[index]" for an element of an array.
  std::string base = name;
  long index = -1;
  const auto open = name.find('[');
  if (open != std::string::npos && name.back() == ']') {
    base = name.substr(0, open);
    char* end = nullptr;
    // Base 0 accepts decimal and 0x-prefixed indices; the check below rejects anything left
    // between the number and the bracket, as in "[2x]".
    index = std::strtol(name.c_str() + open + 1, &end, 0);
    if (end == nullptr || *end != ']' || index < 0) return std::nullopt;
  }
  const Symbol* symbol = image_->find(base);
  if (symbol == nullptr) return std::nullopt;
  const auto type = image_->type_of(symbol->name);
  Variable variable;
  variable.name = name;
  variable.address = symbol->address;
  variable.size = symbol->size;
  variable.is_signed = type && type->is_signed;
  if (index >= 0) {
    // Without type information an element counts as one byte.
    const std::uint32_t element = type && type->size ? type->size : 1;
    // Compares the end of the element with the symbol's size. In an array of four 16-bit values,
    // index 3 ends at byte 8 and passes, while index 4 would end at byte 10 and is refused.
    if ((static_cast<std::uint32_t>(index) + 1) * element > symbol->size) return std::nullopt;
    variable.address += static_cast<std::uint32_t>(index) * element;
    variable.size = element;
  }
  return variable;
}

bool Board::read_memory(std::uint32_t address, void* bytes, std::size_t count) {
  return chip_->core->read_memory(address, bytes, count);
}

bool Board::write_memory(std::uint32_t address, const void* bytes, std::size_t count) {
  return chip_->core->write_memory(address, bytes, count);
}

std::int64_t Board::read_variable(const Variable& variable) {
  if (variable.size != 1 && variable.size != 2 && variable.size != 4 && variable.size != 8) {
    throw std::runtime_error("'" + variable.name + "' is " + std::to_string(variable.size) +
                             " bytes long; only 1, 2, 4 and 8-byte variables read as numbers");
  }
  // Starts at zero because a shorter variable fills just the first bytes. On a little-endian host,
  // these are the low ones, matching the chip's byte order.
  std::uint64_t raw = 0;
  if (!read_memory(variable.address, &raw, variable.size)) {
    throw std::runtime_error("cannot read '" + variable.name + "' at " + hex(variable.address));
  }
  if (variable.is_signed && variable.size < 8) {
    // Extends the sign without a branch. For the 16-bit value 0xFFFE, the exclusive-or with 0x8000
    // gives 0x7FFE, and subtracting 0x8000 leaves -2; 0x0005 becomes 0x8005 and then 5 again.
    // Eight-byte values already fill the result and skip this.
    const unsigned bits = 8 * variable.size;
    const std::uint64_t sign = std::uint64_t{1} << (bits - 1);
    return static_cast<std::int64_t>((raw ^ sign) - sign);
  }
  return static_cast<std::int64_t>(raw);
}

// Stores the low bytes of the value with no range check, so 300 written to a one-byte variable
// becomes 44. Signed and unsigned variables need no distinction here, as the bit pattern is the
// same.
void Board::write_variable(const Variable& variable, std::int64_t value) {
  if (variable.size != 1 && variable.size != 2 && variable.size != 4 && variable.size != 8) {
    throw std::runtime_error("'" + variable.name + "' is " + std::to_string(variable.size) + " bytes long");
  }
  const std::uint64_t raw = static_cast<std::uint64_t>(value);
  if (!write_memory(variable.address, &raw, variable.size)) {
    throw std::runtime_error("cannot write '" + variable.name + "' at " + hex(variable.address) + " (not in RAM)");
  }
}

}  // namespace vb
