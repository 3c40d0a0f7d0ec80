// TIM1 (advanced-control) and TIM3 (general-purpose) as one model.
//
// The counter is kept as a position in its counting cycle, anchored at a cycle:
// centre-aligned modes count 0 up to ARR and back down (2 x ARR counts per
// cycle, DIR reads 1 while counting down), edge-aligned modes 0..ARR up or down.
// Every over- and underflow decrements the repetition counter; at zero an update
// event loads the preloaded registers (PSC, ARR with ARPE, CCRx with OCxPE, RCR),
// sets UIF and, on TIM1 with AOE and no break, sets MOE. Output compare modes
// frozen, forced and PWM1/PWM2 are modelled: PWM1 is active while CNT < CCR
// counting up and while CNT <= CCR counting down; PWM2 the inverse. The model
// schedules itself at every turning point, every reference edge and every end
// of a dead time.
//
// Output stage. TIM3: OCx = OCxREF xor CCxP while CCxE is set, else the pin is
// not driven. TIM1 after the reference manual's table of the output control
// bits (MOE, OSSI, OSSR, CCxE, CCxNE) for OCx and the complementary OCxN:
//   MOE 1, CCxE and CCxNE: OCx and OCxN = OCxREF and its complement, each rising
//          edge delayed by the dead time (DTG with CKD), then CCxP/CCxNP;
//   MOE 1, one of them:    that output = OCxREF xor its polarity; the other at
//          its inactive level (CCxP/CCxNP) with OSSR, else not driven;
//   MOE 1, neither:        neither driven;
//   MOE 0: with OSSI and CCxE or CCxNE the idle levels OISx/OISxN, else neither
//          driven (the outputs float; the power stage's pull-downs decide).
// The idle levels are taken at once (the manual inserts a dead time first).
// Channel 4 has no complementary output.
//
// TIM1 only: BDTR with MOE, AOE, lock levels 1..3 (the fields the reference
// manual lists are frozen until reset, LOCK itself can be written once), and the
// level-sensitive break input: while BKE is set and the input is at BKP's level,
// MOE is held clear and BIF is held set.
//
// Debug freeze (DBGMCU_CR.DBG_TIMx_STOP while a debugger halts the core): the
// counter stands still (no update events, no output edges) and goes on from
// there at the release. TIM1's outputs are disabled as if MOE were clear (idle
// levels with OSSI, else not driven), for safety, as the reference manual gives
// for the advanced-control timers; TIM3's outputs keep the level they had.
#pragma once

#include <cstdint>

#include <functional>

#include "irq_line.hpp"
#include "peripheral.hpp"
#include "scheduler.hpp"

namespace vb {

class Timer : public Peripheral, public Timed {
 public:
  // What the timer is wired to. TIM3 has one interrupt line for all its requests
  // (`update` carries it); TIM1 has four.
  struct Wiring {
    ClockInput clock;  // TIMxCLK
    IrqLine update, brk, trigger_commutation, capture_compare;
    std::function<void(Cycle)> outputs_changed;  // an output's drive changed at that cycle
    std::function<void(Cycle)> period_ended;     // a counting cycle ended (the bottom of a centre-aligned count)
  };
  // `advanced`: TIM1's break, dead time and complementary outputs.
  Timer(const ModelContext& context, const Placement& place, bool advanced, Wiring wiring);
  std::uint32_t read(std::uint32_t offset) override;
  void write(std::uint32_t offset, std::uint32_t value, std::uint32_t mask) override;
  void fire(Cycle due) override;

  // OCx of channel 0..3 and the complementary OCxN of channels 0..2.
  Drive output(unsigned channel) const { return outputs_[channel]; }
  Drive complementary_output(unsigned channel) const { return channel < 3 ? n_outputs_[channel] : Drive::undriven; }
  bool channel_enabled(unsigned channel) const { return ((ccer_ >> (4 * channel)) & 1u) != 0; }
  void set_break_input(bool level);
  void clock_changed();
  bool main_output_enabled() const { return (bdtr_ & kMoe) != 0; }
  std::uint16_t counter() const;
  bool counting_down() const;
  bool running() const { return (cr1_ & 1u) != 0; }
  void set_frozen(bool frozen);
  bool frozen() const { return frozen_; }

 private:
  static constexpr std::uint32_t kMoe = 1u << 15;
  bool centre_aligned() const { return ((cr1_ >> 5) & 3) != 0; }
  std::uint32_t cycle_length() const { return centre_aligned() ? 2 * arr_active_ : arr_active_ + 1; }
  std::uint32_t position(Cycle now) const;
  std::uint32_t count_at(std::uint32_t position) const;
  bool down_at(std::uint32_t position) const;
  std::uint32_t position_of_count(std::uint32_t count, bool down) const;
  unsigned output_mode(unsigned channel) const;
  bool reference_at(unsigned channel, std::uint32_t position) const;
  std::uint32_t next_change(unsigned channel, std::uint32_t position) const;
  void anchor(Cycle now);
  void update_event(bool from_software);
  Cycle dead_time() const;  // in board cycles
  void output_stage(unsigned channel, Cycle now, Drive& out, Drive& out_n) const;
  void refresh(Cycle now);  // recompute references and outputs, reschedule
  void reschedule(Cycle now);
  void update_interrupts();
  void evaluate_break();
  Cycle tick() const;
  bool counting() const { return running() && !frozen_; }

  bool advanced_;
  Wiring wiring_;
  std::uint32_t cr1_ = 0, cr2_ = 0, smcr_ = 0, dier_ = 0, sr_ = 0, ccmr_[2] = {}, ccer_ = 0;
  std::uint32_t psc_ = 0, psc_active_ = 0, arr_ = 0xFFFF, arr_active_ = 0xFFFF, rcr_ = 0, rcr_active_ = 0;
  std::uint32_t repetition_ = 0;
  std::uint32_t ccr_[4] = {}, ccr_active_[4] = {};
  std::uint32_t bdtr_ = 0;
  bool lock_written_ = false;
  bool break_level_ = false;
  bool break_active_ = false;
  bool frozen_ = false;
  std::uint32_t anchor_position_ = 0;
  Cycle anchor_cycle_ = 0;
  Cycle tick_ = 1;
  bool references_[4] = {};
  Cycle reference_changed_at_[4] = {};
  Drive outputs_[4] = {Drive::undriven, Drive::undriven, Drive::undriven, Drive::undriven};
  Drive n_outputs_[3] = {Drive::undriven, Drive::undriven, Drive::undriven};
};

}  // namespace vb
