/*
 * Assembles the simulated chip and connects it to its surroundings. The constructor builds the
 * core and the peripheral models, loads the image and resets the core; run_until then lets the
 * core run until the end event or a stop_run call ends it. Models report back here, and pin
 * changes pass through update_gates to the plant and the listeners. The plant is integrated
 * lazily: it must be advanced with the old gate state before gates_ changes or an analogue input
 * is sampled. A reset is only recorded by system_reset; complete_reset later replaces the models
 * while carrying over what lies outside the chip.
 */
#include "board.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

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

// Rounds to the nearest of the 12-bit codes and clamps: 0 V gives 0, the reference voltage gives
// 4095, and anything below or above these stays at the end of the range.
std::uint16_t adc_raw_from_volts(double volts) {
  const double raw = std::round(volts / kAdcReferenceVolts * 4095.0);
  return static_cast<std::uint16_t>(raw < 0 ? 0 : raw > 4095 ? 4095 : raw);
}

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

// Stops the run as a fault rather than returning a made-up value. A fault is sticky, so later
// run_until calls return the same result without running.
void Peripheral::unmodelled(std::uint32_t offset, bool is_write) {
  char text[200];
  std::snprintf(text, sizeof text, "unmodelled register %s+0x%03x (0x%08x) %s", name_.c_str(), offset, base_ + offset,
                is_write ? "written" : "read");
  board_.stop_run(std::string(text) + " at PC " + board_.describe_address(board_.core().pc()), true);
}

void Peripheral::unsupported(const std::string& what) {
  board_.stop_run("the board does not model " + what + "; used at PC " + board_.describe_address(board_.core().pc()),
                  true);
}

// The order matters: the core must exist before load() copies into its flash and RAM, and the
// clock and flash models before flash_timing_changed() reads them.
Board::Board(const std::string& elf_path)
    : image_(std::make_unique<ElfImage>(elf_path)), exceptions_(*this), faults_(*this), hooks_(*this), end_of_run_(*this),
      floating_(*this) {
  nvic_.set_clock(&scheduler_);
  // Only the presence of the environment variable counts; its value is not read, so even an empty
  // one turns the scan on.
  scheduler_.set_scan_every_event(std::getenv("KELVARA_VB_SCHEDULER_SCAN") != nullptr);
  scheduler_.add(&hooks_);
  scheduler_.add(&end_of_run_);
  core_ = std::make_unique<Core>(*this);
  dbgmcu_ = std::make_unique<DbgMcu>(*this);
  dwt_ = std::make_unique<Dwt>(*this);  // debug domain: a system reset keeps it
  make_peripherals();
  // What the board has attached drives its line: the console adapter's TX idles
  // high on PB7, the CAN transceiver's RXD is recessive (high) on PB8.
  gpio_b_->set_input(7, true);
  gpio_b_->set_input(8, true);
  analog_[5] = kFieldSensorZero;
  analog_[6] = kArmatureSensorZero;
  analog_[16] = kTemperatureSensor;
  analog_[17] = kInternalReference;
  load(*image_);
  flash_timing_changed();
  // Comes after load(), because a reset takes the initial stack pointer and the start address from
  // the vector table in the image.
  core_->reset();
}

// Every model in its reset state (at power-up and at each system reset).
void Board::make_peripherals() {
  // Each assignment destroys the model it replaces, so on a reset the caller must first save what
  // has to survive and take the old models' events off the scheduler.
  rcc_ = std::make_unique<Rcc>(*this);
  flash_ = std::make_unique<FlashInterface>(*this);
  systick_ = std::make_unique<SysTick>(*this);
  scb_ = std::make_unique<Scb>(*this);
  gpio_a_ = std::make_unique<Gpio>(*this, 'A', 0x40010800u, 2);
  gpio_b_ = std::make_unique<Gpio>(*this, 'B', 0x40010C00u, 3);
  afio_ = std::make_unique<Afio>(*this);
  tim1_ = std::make_unique<Timer>(*this, Timer::kTim1);
  tim3_ = std::make_unique<Timer>(*this, Timer::kTim3);
  adc1_ = std::make_unique<Adc>(*this, 1, adc_faults_);
  adc2_ = std::make_unique<Adc>(*this, 2, adc_faults_);
  usart1_ = std::make_unique<Usart>(*this);
  can_ = std::make_unique<BxCan>(*this);
  iwdg_ = std::make_unique<Iwdg>(*this);
  pwr_ = std::make_unique<Pwr>(*this);
  // One slot for each 0x400 bytes of peripheral space, so a model is found by dividing its offset:
  // port B at 0x40010C00 sits in the slot right after port A at 0x40010800. Slots without a model
  // stay null.
  slots_.assign(kPeripheralSize / 0x400, nullptr);
  for (Peripheral* p : std::initializer_list<Peripheral*>{rcc_.get(), flash_.get(), gpio_a_.get(), gpio_b_.get(),
                                                          afio_.get(), tim1_.get(), tim3_.get(), adc1_.get(),
                                                          adc2_.get(), usart1_.get(), can_.get(), iwdg_.get(),
                                                          pwr_.get()}) {
    slots_[(p->base() - kPeripheralBase) / 0x400] = p;
  }
}

// Only records the request and tells the core, since the models cannot be replaced while one of
// them may be the caller. With two requests before complete_reset, the later cause is the one
// reported.
void Board::system_reset(ResetCause cause) {
  pending_reset_ = true;
  reset_cause_ = cause;
  if (core_) core_->reset_requested();
}

void Board::complete_reset() {
  pending_reset_ = false;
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
      cause = "brown-out: VDD fell below the power-down reset threshold (PDR, 1.88 V); the chip is held in reset "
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
  // Flash is left as it is; only RAM is filled again and then overlaid with the image's RAM
  // segments.
  if (power_up_ram) {
    core_->fill_ram();
    load_ram_segments(*image_);
  }
  // What the outside world drives survives the chip's reset: pin levels, the
  // CAN bus and its peers, bytes still on their way to the console receiver.
  const Gpio::OutsideDrive drive_a = gpio_a_->outside_drive(), drive_b = gpio_b_->outside_drive();
  // The old CAN and USART models are kept alive until the end of this function, so that the new
  // ones can take over the bus and the line. The raw pointers in slots_ still point to them in the
  // loop below.
  std::unique_ptr<BxCan> old_can = std::move(can_);
  std::unique_ptr<Usart> old_usart = std::move(usart1_);
  // A power reset sets every register to its reset value: RCC_CSR's reads
  // 0x0C000000 (PORRSTF and PINRSTF, the POR driving NRST too).
  const std::uint32_t flags =
      reset_cause_ == ResetCause::kPowerDown ? Rcc::kPowerResetFlags : rcc_->reset_flags() | flag;
  // Every model on the bus is replaced: none of their events may stay scheduled.
  for (Peripheral* p : slots_) {
    if (auto* timed = dynamic_cast<Timed*>(p)) scheduler_.remove(timed);
  }
  // SysTick has no slot in slots_, so the loop above does not reach it.
  scheduler_.remove(systick_.get());
  nvic_ = Nvic{};
  faults_.reset();
  // The fresh Nvic has lost its link to the scheduler and needs it again.
  nvic_.set_clock(&scheduler_);
  make_peripherals();
  // The flags were read from the old clock model before make_peripherals destroyed it; here they
  // go into the new one, so the firmware can find out why it restarted.
  rcc_->set_reset_flags(flags);
  gpio_a_->set_outside_drive(drive_a);
  gpio_b_->set_outside_drive(drive_b);
  can_->take_bus_from(*old_can);
  usart1_->take_line_from(*old_usart);
  // The new TIM1 starts without a break input. Clearing the remembered level makes pins_changed
  // below report PB12 again if it is still high.
  break_level_ = false;
  flash_timing_changed();
  core_->reset();
  pins_changed(now());
  // The rebuilt watchdog and timers know nothing of a halt in progress, so the freezes are applied
  // once more.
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

// A model is frozen only while the core is halted and the debug unit has its freeze bit set, so
// this must be run again whenever either of the two changes.
void Board::debug_freezes_changed() {
  iwdg_->set_frozen(debug_halted_ && dbgmcu_->freezes(DebugFreeze::kIwdg));
  tim1_->set_frozen(debug_halted_ && dbgmcu_->freezes(DebugFreeze::kTim1));
  tim3_->set_frozen(debug_halted_ && dbgmcu_->freezes(DebugFreeze::kTim3));
}

// Works with two thresholds: a level between them leaves a running chip running and a held chip
// held. The voltage is first limited to 0..3.6 V.
void Board::set_supply_voltage(double volts) {
  vdd_volts_ = volts < 0 ? 0 : volts > 3.6 ? 3.6 : volts;
  pwr_->supply_changed(vdd_volts_);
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
    // The scheduled hook cannot be withdrawn, so it is made stale instead. If the release was
    // scheduled as generation 1, this fall makes it 2 and the next rise 3; the first hook then
    // finds 1 != 3 and does nothing.
    if (release_scheduled_) ++release_generation_;  // fell again before the reset ended
    release_scheduled_ = false;
    return;
  }
  // A further rise while the delay is running does not start it again.
  if (release_scheduled_) return;
  release_scheduled_ = true;
  const std::uint64_t generation = ++release_generation_;
  at(now() + cycles_from_seconds(kPowerOnResetTemporization), [this, generation](Cycle) {
    if (generation != release_generation_) return;
    held_in_reset_ = false;
    release_scheduled_ = false;
    std::fprintf(stderr, "kelvara-vb: power-on reset ends at %.6f s (VDD %.2f V): the image starts from its reset vector\n",
                 seconds_from_cycles(now()), vdd_volts_);
  });
}

void Board::advance_plant() {
  if (plant_ != nullptr) plant_->advance_to(now(), gates_);
}

Board::~Board() = default;

// Segments that do not lie wholly in RAM are skipped without an error; load() has already checked
// each of them at start-up.
void Board::load_ram_segments(const ElfImage& image) {
  for (const Segment& segment : image.segments()) {
    if (segment.address >= kRamBase && segment.address + segment.bytes.size() <= kRamBase + kRamSize)
      std::memcpy(core_->ram() + (segment.address - kRamBase), segment.bytes.data(), segment.bytes.size());
  }
}

// Each segment must fit entirely in flash or entirely in RAM; one that straddles an edge throws.
// The stack limits are set only if the image defines both symbols.
void Board::load(const ElfImage& image) {
  for (const Segment& segment : image.segments()) {
    const std::uint32_t start = segment.address;
    const std::uint32_t end = start + static_cast<std::uint32_t>(segment.bytes.size());
    if (start >= kFlashBase && end <= kFlashBase + kFlashSize) {
      std::memcpy(core_->flash() + (start - kFlashBase), segment.bytes.data(), segment.bytes.size());
    } else if (start >= kRamBase && end <= kRamBase + kRamSize) {
      std::memcpy(core_->ram() + (start - kRamBase), segment.bytes.data(), segment.bytes.size());
    } else {
      throw std::runtime_error(image.path() + ": segment at " + hex(start) + ".." + hex(end) +
                               " lies outside the 64 KB flash and the 20 KB RAM");
    }
  }
  const Symbol* bottom = image.find("_sstack");
  const Symbol* top = image.find("_estack");
  if (bottom != nullptr && top != nullptr) core_->set_stack_limits(bottom->address, top->address);
}

std::string Board::describe_address(std::uint32_t address) const { return image_->describe(address); }

void Board::stop_run(const std::string& reason, bool fault) {
  // The first reason counts, except that a fault outranks an ordinary stop.
  if (stopped_ && (result_.fault || !fault)) return;
  stopped_ = true;
  result_.fault = fault;
  // A fault can outrank an end of run already recorded at the same moment, so the success flag has
  // to be withdrawn.
  if (fault) result_.time_reached = false;
  result_.reason = reason;
  result_.cycle = now();
  core_->stop();
}

// The key, not the text, decides what counts as a repeat: a second call with the same key is
// dropped even if its message differs.
void Board::warn_once(const std::string& key, const std::string& message) {
  if (!warned_.insert(key).second) return;
  warnings_.push_back(message);
  std::fprintf(stderr, "kelvara-vb: warning at %.6f s: %s\n", seconds_from_cycles(now()), message.c_str());
}

// Can be called repeatedly to continue the simulation. An ordinary stop is cleared at the next
// call, while a fault is returned again unchanged.
RunResult Board::run_until(Cycle end) {
  if (stopped_ && result_.fault) return result_;
  stopped_ = false;
  result_ = RunResult{};
  // An end that is not in the future succeeds at once: no instruction runs and the listeners are
  // not told of a stop.
  if (end <= now()) {
    result_.time_reached = true;
    result_.cycle = now();
    return result_;
  }
  scheduler_.schedule(&end_of_run_, end);
  core_->run();
  // The run may have ended for another reason before its end event fired; left in place, that
  // event would cut a later run short.
  scheduler_.cancel(&end_of_run_);
  // Between gate changes and samples the plant lags behind, so it is brought up to the present
  // before the caller looks at it.
  if (plant_ != nullptr) plant_->advance_to(now(), gates_);
  if (!stopped_) {
    result_.fault = true;
    result_.reason = "the core stopped without a reason";
  }
  result_.cycle = now();
  for (BoardListener* listener : listeners_) listener->on_stop(result_.reason, now());
  return result_;
}

void Board::EndOfRun::fire(Cycle due) {
  board_.stop_run("simulated time reached", false);
  // stop_run keeps an earlier fault, and a run that ended in a fault must not be marked as having
  // reached its time.
  if (board_.result_.fault) return;
  board_.result_.time_reached = true;
  board_.result_.cycle = due;
}

// All hooks share one scheduler event, which is set to the earliest entry in the queue. The
// callback is held by shared pointer, so every repeat of a periodic hook calls the same function
// object and keeps its state.
void Board::Hooks::add(Cycle due, Cycle period, Hook fn) {
  queue_.push(HookEntry{due, order_++, period, std::make_shared<Hook>(std::move(fn))});
  board_.scheduler().schedule(this, queue_.top().due);
}

// Runs at most one hook per call and then schedules itself for the next, even if that is due at
// the same cycle.
void Board::Hooks::fire(Cycle due) {
  if (!queue_.empty() && queue_.top().due <= due) {
    HookEntry entry = queue_.top();
    queue_.pop();
    // The repeat is queued before the hook runs and counts from the due cycle, not from the
    // present, so lateness does not add up: period 100 due at 500 comes next at 600 even if it
    // fires at 503.
    if (entry.period > 0) queue_.push(HookEntry{entry.due + entry.period, order_++, entry.period, entry.fn});
    (*entry.fn)(entry.due);
  }
  if (!queue_.empty()) board_.scheduler().schedule(this, queue_.top().due);
}

void Board::at(Cycle cycle, Hook fn) { hooks_.add(cycle, 0, std::move(fn)); }
void Board::every(Cycle period, Hook fn) {
  // A period of 0 marks a one-shot entry in the queue, as at() uses it, so it cannot stand for a
  // repeat.
  if (period == 0) throw std::invalid_argument("every(): period must be positive");
  hooks_.add(now() + period, period, std::move(fn));
}

void Board::before_instruction(std::uint32_t address, Hook fn) {
  core_->before_instruction(address, [this, fn = std::move(fn)] { fn(now()); });
}

// The core's cycle cost per instruction depends on both the clock and the flash settings, so its
// timing is refreshed along with the models that count clock ticks.
void Board::clocks_changed() {
  dwt_->clock_changed();
  flash_timing_changed();
  flash_->check_latency(rcc_->sysclk_hz());
  systick_->clock_changed();
  tim1_->clock_changed();
  tim3_->clock_changed();
}

void Board::flash_timing_changed() {
  core_->set_clock(rcc_->sysclk_period(), flash_->wait_states(), flash_->prefetch_enabled());
}

// Gives what the on-chip function would put on a pin under the current remaps, or undriven if no
// modelled function is routed there. Timer outputs are counted from 0, so output(0) is CH1;
// PB13..PB15 map to complementary outputs 0..2.
Drive Board::alternate_function_drive(char port, unsigned pin) const {
  const bool tim1_default = afio_->tim1_remap() != 3;  // CH1..CH4 on PA8..PA11 (no or partial remap)
  if (port == 'A') {
    if (pin == 8 && tim1_default) return tim1_->output(0);
    if (pin == 9) {
      // Shared by TIM1 CH2 and (without the remap) USART1 TX, which idles high.
      if (tim1_default && tim1_->channel_enabled(1)) return tim1_->output(1);
      // Reached only if TIM1 CH2 is not enabled on this pin: the enabled timer channel takes
      // precedence over the USART.
      if (!afio_->usart1_remapped() && usart1_->transmitter_enabled()) return Drive::high;
      return tim1_default ? tim1_->output(1) : Drive::undriven;
    }
    if (pin == 10 && tim1_default) return tim1_->output(2);
    if (pin == 11 && tim1_default) return tim1_->output(3);
    if (pin == 12 && afio_->can_remap() == 0) return Drive::high;  // CAN TX recessive
    return Drive::undriven;
  }
  const bool tim3_default = afio_->tim3_remap() == 0 || afio_->tim3_remap() == 2;
  if (pin == 0 && tim3_default) return tim3_->output(2);
  if (pin == 1 && tim3_default) return tim3_->output(3);
  if (pin == 6 && afio_->usart1_remapped()) return Drive::high;
  if (pin == 9 && afio_->can_remap() == 2) return Drive::high;
  // TIM1's complementary outputs without a remap.
  if (pin >= 13 && afio_->tim1_remap() == 0) return tim1_->complementary_output(pin - 13);
  return Drive::undriven;
}

bool Board::pin_level(char port, unsigned pin) const { return gpio(port).level(pin); }
Drive Board::pin_drive(char port, unsigned pin) const { return gpio(port).drive(pin); }
bool Board::floating_level(char port, unsigned pin) const { return floating_.level(port, pin); }

void Board::set_floating_inputs(FloatingInputs mode, std::uint64_t seed) {
  floating_.configure(mode, seed);
  // A new mode can change what undriven pins read, so the levels are compared again at once.
  pins_changed(now());
}

void Board::update_gates(Cycle cycle) {
  // The gate lines as the power stage sees them: a floating line is undriven,
  // whatever the chip would read back from it.
  GateState next;
  // This order gives the index used for the undriven bits, high_time_, accounted_until_ and
  // last_duty_: TIM1's two lines first, then TIM3's two. An undriven PB0, index 2, therefore sets
  // bit 2, value 4.
  const Drive lines[kPwmOutputs] = {gpio_a_->drive(8), gpio_a_->drive(9), gpio_b_->drive(0), gpio_b_->drive(1)};
  next.armature_motoring = lines[kArmatureMotoring] == Drive::high;
  next.armature_regen = lines[kArmatureRegen] == Drive::high;
  next.field_negative = lines[kFieldNegative] == Drive::high;
  next.field_positive = lines[kFieldPositive] == Drive::high;
  for (unsigned i = 0; i < kPwmOutputs; ++i) {
    if (lines[i] == Drive::undriven) next.undriven = static_cast<std::uint8_t>(next.undriven | (1u << i));
  }
  if (next == gates_) return;
  // The time up to this cycle passed under the old gate state, so the plant must be integrated
  // with it before gates_ is replaced.
  if (plant_ != nullptr) plant_->advance_to(cycle, gates_);
  const bool before[kPwmOutputs] = {gates_.armature_motoring, gates_.armature_regen, gates_.field_negative,
                                    gates_.field_positive};
  for (unsigned i = 0; i < kPwmOutputs; ++i) {
    // Adds up high time piece by piece: a line high from cycle 1000 to 1600 adds 600 here. Lines
    // that did not change are settled too, which only splits their interval.
    if (before[i]) high_time_[i] += cycle - accounted_until_[i];
    accounted_until_[i] = cycle;
  }
  gates_ = next;
  for (BoardListener* listener : listeners_) listener->on_gates(gates_, cycle);
}

void Board::timer_outputs_changed(Cycle cycle) { pins_changed(cycle); }

// The gate lines are handled first, from the drive, so the plant and the on_gates listeners are up
// to date before the pin levels are reported.
void Board::pins_changed(Cycle cycle) {
  update_gates(cycle);
  std::uint32_t levels = 0;
  for (unsigned pin = 0; pin < 16; ++pin) {
    if (gpio_a_->level(pin)) levels |= 1u << pin;
    if (gpio_b_->level(pin)) levels |= 1u << (16 + pin);
  }
  std::uint32_t changed = levels ^ pin_levels_;
  // Stored before the listeners are called, so a call that leads back here does not report the
  // same edges twice.
  pin_levels_ = levels;
  while (changed != 0) {
    const unsigned index = static_cast<unsigned>(__builtin_ctz(changed));
    // Clears the lowest set bit, so changes are reported from PA0 up to PB15; index 19, for
    // example, is PB3.
    changed &= changed - 1;
    for (BoardListener* listener : listeners_) {
      listener->on_pin(index < 16 ? 'A' : 'B', index % 16, ((levels >> index) & 1u) != 0, cycle);
    }
  }
  // PB12 acts as TIM1's break input only without a remap, so a change of the remap alone can also
  // raise or drop it.
  const bool break_level = afio_->tim1_remap() == 0 && gpio_b_->level(12);
  if (break_level != break_level_) {
    break_level_ = break_level;
    tim1_->set_break_input(break_level);
  }
}

// Closes one PWM period for the two lines of this timer. A line high for 300 cycles earlier and
// again for the last 200 of a 1000-cycle period reports 500 high cycles, a duty of 0.5.
void Board::timer_period_end(unsigned timer, Cycle cycle) {
  const unsigned first = timer == Timer::kTim1 ? 0 : 2;
  const bool levels[kPwmOutputs] = {gates_.armature_motoring, gates_.armature_regen, gates_.field_negative,
                                    gates_.field_positive};
  const Cycle period = cycle - period_start_[timer];
  for (unsigned i = first; i < first + 2; ++i) {
    Cycle high = high_time_[i];
    // A line that is still high has a piece not yet added by update_gates; moving accounted_until_
    // to this cycle keeps it from being counted again in the next period.
    if (levels[i]) high += cycle - accounted_until_[i];
    accounted_until_[i] = cycle;
    high_time_[i] = 0;
    // A period of zero length reports a duty of 0 instead of dividing by zero.
    last_duty_[i] = period ? static_cast<double>(high) / static_cast<double>(period) : 0.0;
    PwmPeriod report{static_cast<PwmOutput>(i), cycle, period, high};
    for (BoardListener* listener : listeners_) listener->on_pwm_period(report);
  }
  period_start_[timer] = cycle;
}

// The plant is asked first and brought up to the sampling cycle; only for channels it does not
// supply does the fixed value count. Channels from 18 up read 0.
std::uint16_t Board::sample_analog_input(unsigned channel, Cycle cycle) {
  if (plant_ != nullptr) {
    plant_->advance_to(cycle, gates_);
    std::uint16_t raw = 0;
    if (plant_->adc_raw(channel, raw)) return static_cast<std::uint16_t>(raw > 4095 ? 4095 : raw);
  }
  return channel < 18 ? analog_[channel] : 0;
}

void Board::adc_interrupts_changed() {
  // Both converters share one interrupt line, so it may drop only when neither of them is
  // requesting.
  nvic_.set_line(18, adc1_->interrupt_request() || adc2_->interrupt_request());
}

void Board::console_byte_sent(std::uint8_t byte, Cycle cycle) {
  const bool routed = afio_->usart1_remapped() ? gpio_b_->is_alternate_output(6) : gpio_a_->is_alternate_output(9);
  if (!routed) {
    warn_once("usart-tx-pin", std::string("USART1 transmits but its TX pin (") +
                                  (afio_->usart1_remapped() ? "PB6" : "PA9") +
                                  ") is not an alternate-function output; the bytes do not leave the chip");
    return;
  }
  for (BoardListener* listener : listeners_) listener->on_console_byte(byte, cycle);
}

void Board::can_frame_sent(const CanFrame& frame, Cycle cycle) {
  for (BoardListener* listener : listeners_) listener->on_can_frame(frame, cycle);
}

void Board::can_frame_from_peer(const CanFrame& frame, Cycle cycle) {
  for (BoardListener* listener : listeners_) listener->on_can_frame_from_peer(frame, cycle);
}

void Board::set_adc_input_fault(unsigned channel, const AdcInputFault& fault) {
  if (channel >= 18) throw std::invalid_argument("ADC channel " + std::to_string(channel) + " does not exist");
  // The fault table belongs to the board and is handed to the converters when they are built, so a
  // fault set here outlasts a chip reset.
  adc_faults_.inputs[channel] = fault;
}

// Converter 0 means both; 1 and 2 select one. Lifting the fault also notifies the converter.
void Board::set_adc_end_of_conversion_lost(unsigned converter, bool lost) {
  if (converter > 2) throw std::invalid_argument("ADC" + std::to_string(converter) + " does not exist");
  for (unsigned number = 1; number <= 2; ++number) {
    if (converter != 0 && converter != number) continue;
    adc_faults_.end_of_conversion_lost[number - 1] = lost;
    if (!lost) adc(number).end_of_conversion_restored();
  }
}

void Board::hang_core(CoreHang where) { core_->hang(where); }

// Takes effect at the next sample of the channel, unless the plant supplies that channel itself.
void Board::set_adc_raw(unsigned channel, std::uint16_t raw) {
  if (channel >= 18) throw std::invalid_argument("ADC channel " + std::to_string(channel) + " does not exist");
  analog_[channel] = static_cast<std::uint16_t>(raw > 4095 ? 4095 : raw);
}

void Board::set_pin_input(char port, unsigned pin, bool level) {
  if ((port != 'A' && port != 'B') || pin > 15) throw std::invalid_argument("no such pin");
  gpio(port).set_input(pin, level);
}

void Board::console_input(const std::uint8_t* bytes, std::size_t count) { usart1_->receive(bytes, count); }

std::optional<Variable> Board::find_variable(const std::string& name) const {
  // "name" or "name[index]" for an element of an array.
  std::string base = name;
  long index = -1;
  const auto open = name.find('[');
  if (open != std::string::npos && name.back() == ']') {
    base = name.substr(0, open);
    char* end = nullptr;
    // Base 0 accepts decimal and hexadecimal, so "buffer[0x10]" is element 16. Anything left
    // between the number and the closing bracket makes the name invalid.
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
    const std::uint32_t element = type && type->size ? type->size : 1;
    // The whole element must lie inside the symbol: with 8 bytes and 2-byte elements, index 3 ends
    // at 8 and passes, index 4 would end at 10 and is refused. Without type information an element
    // is one byte.
    if ((static_cast<std::uint32_t>(index) + 1) * element > symbol->size) return std::nullopt;
    variable.address += static_cast<std::uint32_t>(index) * element;
    variable.size = element;
  }
  return variable;
}

// Addresses outside RAM, flash and its alias go to the emulator, whose error becomes a false
// return.
bool Board::read_memory(std::uint32_t address, void* bytes, std::size_t count) {
  // RAM and flash are host buffers shared with the core (uc_mem_map_ptr).
  if (address >= kRamBase && address - kRamBase + count <= kRamSize) {
    std::memcpy(bytes, core_->ram() + (address - kRamBase), count);
    return true;
  }
  if (address >= kFlashBase && address - kFlashBase + count <= kFlashSize) {
    std::memcpy(bytes, core_->flash() + (address - kFlashBase), count);
    return true;
  }
  if (address < kFlashSize && address + count <= kFlashSize) {  // the boot alias of flash at 0
    std::memcpy(bytes, core_->flash() + address, count);
    return true;
  }
  return uc_mem_read(core_->engine(), address, bytes, count) == UC_ERR_OK;
}

// Writes reach RAM only; flash and everything else return false and stay untouched.
bool Board::write_memory(std::uint32_t address, const void* bytes, std::size_t count) {
  if (address >= kRamBase && address - kRamBase + count <= kRamSize) {
    std::memcpy(core_->ram() + (address - kRamBase), bytes, count);
    return true;
  }
  return false;
}

std::int64_t Board::read_variable(const Variable& variable) {
  if (variable.size != 1 && variable.size != 2 && variable.size != 4 && variable.size != 8) {
    throw std::runtime_error("'" + variable.name + "' is " + std::to_string(variable.size) +
                             " bytes long; only 1, 2, 4 and 8-byte variables read as numbers");
  }
  // Zeroed first because a shorter variable fills only the low bytes, which relies on a
  // little-endian host.
  std::uint64_t raw = 0;
  if (!read_memory(variable.address, &raw, variable.size)) {
    throw std::runtime_error("cannot read '" + variable.name + "' at " + hex(variable.address));
  }
  if (variable.is_signed && variable.size < 8) {
    const unsigned bits = 8 * variable.size;
    const std::uint64_t sign = std::uint64_t{1} << (bits - 1);
    // Extends the sign without a branch: for 16 bits, 0xFFFE ^ 0x8000 is 0x7FFE, and subtracting
    // 0x8000 gives -2. Eight-byte values need only the cast.
    return static_cast<std::int64_t>((raw ^ sign) - sign);
  }
  return static_cast<std::int64_t>(raw);
}

void Board::write_variable(const Variable& variable, std::int64_t value) {
  if (variable.size != 1 && variable.size != 2 && variable.size != 4 && variable.size != 8) {
    throw std::runtime_error("'" + variable.name + "' is " + std::to_string(variable.size) + " bytes long");
  }
  // Only the low bytes are stored and the range is not checked: 300 written to a 1-byte variable
  // leaves 44.
  const std::uint64_t raw = static_cast<std::uint64_t>(value);
  if (!write_memory(variable.address, &raw, variable.size)) {
    throw std::runtime_error("cannot write '" + variable.name + "' at " + hex(variable.address) + " (not in RAM)");
  }
}

}  // namespace vb
