// The firmware image on the drive model where a power stage or the motor would
// be damaged: the armature chopper's two legs at a change of sign, the field step
// recorder on a rolling vehicle, and regulator steps repeated within one PWM period.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "board_listener.hpp"
#include "drive_fixture.hpp"
#include "elf_image.hpp"
#include "faults.hpp"
#include "interrupt_chain_probe.hpp"
#include "timer.hpp"

namespace plant::closed_loop {
namespace {

constexpr int command_field_recorder = 11;
constexpr vb::Cycle kLegGap = 61;  // TIM1 counts at 64 MHz, about 0.95 us

// Shortest time from one armature leg's gate going off to the other leg's going on.
class LegGap : public vb::BoardListener {
 public:
  void on_gates(const vb::GateState& gates, vb::Cycle cycle) override {
    if (previous_.armature_motoring && !gates.armature_motoring) motoring_off_ = cycle;
    if (previous_.armature_regen && !gates.armature_regen) regen_off_ = cycle;
    if (!previous_.armature_regen && gates.armature_regen) note(cycle - motoring_off_, gates.armature_motoring);
    if (!previous_.armature_motoring && gates.armature_motoring) note(cycle - regen_off_, gates.armature_regen);
    previous_ = gates;
  }
  vb::Cycle shortest() const { return shortest_; }
  int changes() const { return changes_; }

 private:
  void note(vb::Cycle gap, bool other_still_on) {
    ++changes_;
    shortest_ = std::min(shortest_, other_still_on ? vb::Cycle{0} : gap);
  }
  vb::GateState previous_;
  vb::Cycle motoring_off_ = 0;
  vb::Cycle regen_off_ = 0;
  vb::Cycle shortest_ = ~vb::Cycle{0};
  int changes_ = 0;
};  // data byte a: step of a*1600/255 counts

// A vehicle rolling at `initial_speed` from power-up.
class VehicleAtSpeed : public DriveBench {
 protected:
  PlantParameters parameters() const override {
    PlantParameters p;
    p.initial_speed = initial_speed;
    return p;
  }

  // Largest armature current magnitude of the model, sampled every 20 us from now on.
  void watch_armature_peak() {
    board().every(vb::cycles_from_seconds(20e-6), [this](vb::Cycle) {
      armature_peak_ = std::max(armature_peak_, std::fabs(plant().armature_current()));
    });
  }

  double initial_speed = 375.0;  // rad/s at the motor shaft, 27 km/h: above base speed
  double armature_peak_ = 0.0;
};

// Rolling with a back-EMF of about half the bus voltage at full field, so that
// either leg on for the whole period moves the armature current about as fast.
class VehicleAtHalfVoltage : public DriveBench {
 protected:
  PlantParameters parameters() const override {
    PlantParameters p;
    p.initial_speed = 190.0;  // rad/s: 23 V at 10 A of field
    return p;
  }
};

// Every change of sign of Out_kotva, from and to every duty band of both legs
// (full on, pulses, the shortest pulse, the band that drives neither), wherever
// in the period the change falls: the other leg starts at least 61 counts after
// one ends. With the regulator's gains at 0 its output is the integrator the test
// writes.
TEST_F(VehicleAtHalfVoltage, ChangesOfLegKeepTheTwoSwitchesApart) {
  drive_forward(0.0);
  LegGap gap;
  board().add_listener(&gap);
  board().write("Kp_kotva", 0);
  board().write("Ki_kotva", 0);
  const std::int32_t bands[] = {160000, 154000, 153999, 100000, 6100, 3000};
  for (const std::int32_t from : bands) {
    for (const std::int32_t to : bands) {
      for (const int sign : {1, -1}) {
        board().write("Sum_kotva", sign * from);
        run_for(130e-6);
        board().write("Sum_kotva", -sign * to);
        run_for(130e-6);
        board().write("Sum_kotva", 0);
        run_for(170e-6);
      }
    }
  }
  std::printf("%d changes of leg, shortest gap %llu cycles\n", gap.changes(),
              static_cast<unsigned long long>(gap.shortest()));
  EXPECT_GE(gap.changes(), 2 * 5 * 5);
  EXPECT_GE(gap.shortest(), kLegGap) << "cycles between one leg's end and the other's start";
  EXPECT_EQ(port_->judge().total(), 0u);
}

// With the automatic output enable on, TIM1 sets its main output enable at the
// first update event after the timers start, long before the one-second wait ends.
TEST_F(DriveBench, MainOutputEnableIsSetAtTheFirstUpdateEvent) {
  ASSERT_TRUE(run_until([this] { return board().tim1().main_output_enabled(); }, 0.05));
  std::printf("TIM1 main output enable set at %.1f ms\n", seconds() * 1e3);
  EXPECT_LT(seconds(), 0.02);
  EXPECT_EQ(read("reg_kotva_en"), 0);
  EXPECT_EQ(board().last_duty(vb::kArmatureMotoring), 0.0);
}

// A debugger halting the core stops TIM1 with its outputs disabled; TIM3 runs on
// at its last duty (a frozen general-purpose timer would hold a leg on).
TEST_F(DriveBench, DebugHaltStopsTheArmatureChopper) {
  run_for(0.05);
  EXPECT_TRUE(board().debug_freezes(vb::DebugFreeze::kTim1));
  EXPECT_FALSE(board().debug_freezes(vb::DebugFreeze::kTim3));
}

// A core fault while the chopper runs at full duty: the handler the fault enters
// forces all four outputs inactive at once, through the output-compare mode, which
// no later update event (nor the automatic output enable) changes; then it spins
// until the watchdog, fed by nobody any more, resets the chip, which starts again
// with both stages off and the watchdog's trip latched.
TEST_F(VehicleAtSpeed, CoreFaultAtFullDutyLeavesAllFourOutputsInactive) {
  drive_forward(100.0);
  ASSERT_TRUE(run_until([this] { return read("kotva_H") == 1600; }, 1.0)) << "Out_kotva " << read("Out_kotva");
  ASSERT_GT(read("Out_buzeni"), 0);
  // Near full duty the output moves across the full-on threshold: fault while the
  // motoring switch conducts.
  ASSERT_TRUE(run_until([this] { return read("kotva_H") == 1600 && board().gates().armature_motoring; }, 0.1));
  struct LastEdge : vb::BoardListener {
    void on_gates(const vb::GateState&, vb::Cycle cycle) override { at = cycle; }
    vb::Cycle at = 0;
  } edge;
  board().add_listener(&edge);
  vb::Cycle fault_at = 0;
  const vb::Symbol* site = board().image().find("FSM0");
  ASSERT_NE(site, nullptr);
  board().before_instruction(site->address, [this, site, &fault_at](vb::Cycle now) {
    fault_at = now;
    board().faults().raise(vb::FaultCause::kUndefinedInstruction, site->address, site->address);
  });
  ::testing::internal::CaptureStderr();
  run_for(0.01);
  ASSERT_GT(fault_at, 0u);
  const vb::Cycle last_edge = edge.at;

  EXPECT_EQ(board().gates(), vb::GateState{}) << "all four outputs inactive";
  EXPECT_GE(last_edge, fault_at);
  EXPECT_LT(last_edge - fault_at, InterruptChainProbe::kHalfPeriod * 2) << "within one PWM period";
  // Until the reset: every channel in forced-inactive mode (OCxM 100), which no
  // update event changes.
  EXPECT_EQ(board().tim1().read(0x18) & 0x7070, 0x4040u);
  EXPECT_EQ(board().tim3().read(0x1C) & 0x7070, 0x4040u);
  bool driven_before_reset = false;
  for (int ms = 0; ms < 210 && console().find("DRAGONS", 10) == std::string::npos; ++ms) {
    run_for(0.001);
    const vb::GateState gates = board().gates();
    driven_before_reset |=
        gates.armature_motoring || gates.armature_regen || gates.field_negative || gates.field_positive;
  }
  ::testing::internal::GetCapturedStderr();
  EXPECT_FALSE(driven_before_reset);
  EXPECT_NE(console().find("DRAGONS", 10), std::string::npos) << "the watchdog restarted the chip within 200 ms";
  run_for(1.05);
  EXPECT_EQ(read("trip_code"), 10) << "the restart's trip holds the stages off";
  EXPECT_NE(console().find("Draku, shodila nas ochrana 10!"), std::string::npos) << console();
  EXPECT_EQ(board().gates(), vb::GateState{});
}

// Motoring, then reference 0: at this speed the regulator holds a large duty
// against the back-EMF. A field recorder that switched the field off would leave
// that duty driving hundreds of amperes through the armature: it is refused, as
// the motor turns (the standstill window ends in its first phases), and the
// chain keeps regulating.
TEST_F(VehicleAtSpeed, FieldRecorderIsRefusedWhileTheMotorTurns) {
  drive_forward(20.0);
  run_for(0.4);
  set_reference(0.0);
  run_for(0.2);
  ASSERT_GT(read("kotva_H"), 600) << "the regulator holds a large duty";

  watch_armature_peak();
  console_pair(64, command_field_recorder);
  ASSERT_NE(console().find("Zahajen zaznam proudu buzeni"), std::string::npos) << console();
  // Settling wait and the window: 2 s; then the printout keeps the state.
  run_for(5.0);
  EXPECT_NE(console().find("Zaznam odmitnut, motor nestoji"), std::string::npos) << console();
  EXPECT_EQ(console().find("Zaznamenavam data"), std::string::npos);
  EXPECT_LT(armature_peak_, 30.0) << "the window's short at speed, one or two phases";
  EXPECT_GT(plant().speed(), 0.8 * initial_speed) << "still rolling";
  std::printf("field recorder at 27 km/h, duty held: refused, armature peak %.1f A\n", armature_peak_);
}

// Each phase's measurement and regulator step runs once per PWM period, also while
// CAN frames arrive back to back and the console answers with long texts. A step
// run twice on the same data doubles the integral action.
TEST_F(DriveBench, EachRegulatorStepsExactlyOncePerPeriod) {
  InterruptChainProbe probe(board());
  drive_forward(40.0);
  probe.start();
  run_for(0.1);

  vb::CanFrame frame;
  frame.id = 0x300;  // matches no frame the controller decodes
  frame.dlc = 8;
  board().every(vb::cycles_from_seconds(100e-6), [this, &frame](vb::Cycle) { board().can_inject(frame); });
  for (int pair = 0; pair < 3; ++pair) console_pair(0, 99);  // an unknown command prints the help text
  ASSERT_NE(console().find("Draku"), std::string::npos) << console();
  run_for(0.05);

  const auto& periods = probe.steps_per_period();
  std::printf(
      "worst phase from its turning point to the end of its ADC handler: field %llu, armature %llu of %llu cycles\n",
      static_cast<unsigned long long>(probe.worst_phase(InterruptChainProbe::kField)),
      static_cast<unsigned long long>(probe.worst_phase(InterruptChainProbe::kArmature)),
      static_cast<unsigned long long>(InterruptChainProbe::kHalfPeriod));
  ASSERT_EQ(periods.size(), 1u) << probe.describe_periods();
  EXPECT_EQ(periods.begin()->first, (std::pair<int, int>{1, 1}));
  EXPECT_GT(periods.begin()->second, 5000);
}

}  // namespace
}  // namespace plant::closed_loop
