// Watches the firmware's interrupt chain on the board through the engine's store hooks
// on the regulators' variables: how many steps each regulator makes in every PWM
// period (one store of Err_kotva or Err_buzeni per step), and how long each phase
// takes from its turning point of TIM1 to the regulator's last variable store
// (kotva_L, timer), a few cycles before the ADC handler returns.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <iterator>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "board.hpp"
#include "board_listener.hpp"
#include "cpu.hpp"

namespace plant::closed_loop {

class InterruptChainProbe : public vb::BoardListener {
 public:
  static constexpr vb::Cycle kHalfPeriod = 1600;  // TIM1 at 64 MHz, 1600 counts each way
  enum Phase { kField = 0, kArmature = 1 };

  // Hooks are added before the board first runs: the engine sees them in every block.
  explicit InterruptChainProbe(vb::Board& board) : board_(board) {
    board_.add_listener(this);
    hook_store("Err_kotva", [this] { ++steps_[kArmature]; });
    hook_store("Err_buzeni", [this] { ++steps_[kField]; });
    hook_store("kotva_L", [this] { step_ended(kArmature); });
    hook_store("timer", [this] { step_ended(kField); });
  }
  ~InterruptChainProbe() override {
    for (vb::Engine::HookId hook : hooks_) board_.core().engine().remove_hook(hook);
  }

  // From the next PWM period on: steps per period and phase lengths.
  void start() {
    start_requested_ = true;
    counting_ = false;
    per_period_.clear();
    std::fill(std::begin(worst_phase_), std::end(worst_phase_), vb::Cycle{0});
  }

  // Periods by the steps each regulator made in them: {armature, field} -> periods.
  const std::map<std::pair<int, int>, int>& steps_per_period() const { return per_period_; }
  std::string describe_periods() const {
    std::string text;
    for (const auto& [steps, count] : per_period_) {
      text += "{" + std::to_string(steps.first) + "," + std::to_string(steps.second) + "}: " + std::to_string(count) +
              " periods  ";
    }
    return text;
  }
  // Longest phase since start(), in core cycles.
  vb::Cycle worst_phase(Phase phase) const { return worst_phase_[phase]; }

  void on_pwm_period(const vb::PwmPeriod& period) override {
    if (period.output != vb::kArmatureMotoring) return;
    if (counting_) ++per_period_[{steps_[kArmature], steps_[kField]}];
    counting_ = start_requested_;
    steps_[kArmature] = 0;
    steps_[kField] = 0;
    last_bottom_ = period.end;
  }

 private:
  using Action = std::function<void()>;

  void hook_store(const char* name, Action action) {
    const auto variable = board_.find_variable(name);
    if (!variable) throw std::runtime_error(std::string("no firmware variable ") + name);
    actions_[variable->address] = std::move(action);
    const vb::Engine::HookId hook = board_.core().engine().add_store_hook(on_store, this, variable->address,
                                                                          variable->address + variable->size - 1);
    if (hook == 0) throw std::runtime_error("store hook");
    hooks_.push_back(hook);
  }

  static void on_store(void*, int, std::uint64_t address, int, std::int64_t, void* user) {
    static_cast<InterruptChainProbe*>(user)->actions_.at(static_cast<std::uint32_t>(address))();
  }

  // The phase began at the last turning point of its kind: the bottom for the
  // armature phase, the top for the field phase.
  void step_ended(Phase phase) {
    if (!counting_) return;
    const vb::Cycle now = board_.now();
    const vb::Cycle top = last_bottom_ + kHalfPeriod;
    const vb::Cycle start = phase == kArmature ? last_bottom_ : (now >= top ? top : top - 2 * kHalfPeriod);
    worst_phase_[phase] = std::max(worst_phase_[phase], now - start);
  }

  vb::Board& board_;
  std::vector<vb::Engine::HookId> hooks_;
  std::map<std::uint32_t, Action> actions_;
  int steps_[2] = {0, 0};
  bool start_requested_ = false;
  bool counting_ = false;
  std::map<std::pair<int, int>, int> per_period_;
  vb::Cycle last_bottom_ = 0;
  vb::Cycle worst_phase_[2] = {0, 0};
};

}  // namespace plant::closed_loop
