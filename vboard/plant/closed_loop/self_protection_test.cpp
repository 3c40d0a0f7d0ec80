// The drive protecting itself against what fails around it, on the board with
// the drive model and the judge (nothing allowed): its own time base, the
// vehicle unit, the operator's settings, its sensors and its interrupt chain.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ostream>
#include <string>

#include "drive_fixture.hpp"

namespace plant::closed_loop {
namespace {

constexpr const char* kBreakMessage = "Draku, shodili jsme menic break vstupem!";

std::size_t occurrences(const std::string& text, const std::string& what) {
  std::size_t count = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
  return count;
}

// Ten breaks, each held 1 ms, 50 ms apart, with the drive running: each one is
// reported once, and the SysTick time base keeps pace with the board's clock
// (the message printed in the handler used to cost some 4 ms of ticks each).
TEST_F(DriveBench, TenBreaksAreEachReportedOnceAndTheTimeBaseLosesNoTick) {
  drive_forward(20.0);
  const double start = seconds();
  const std::int64_t ticks_at_start = read("SystemTicks");
  for (int n = 0; n < 10; ++n) {
    board().set_break_input(true);
    run_for(0.001);
    board().set_break_input(false);
    run_for(0.049);
  }
  const double ticks = static_cast<double>(read("SystemTicks") - ticks_at_start);
  const double milliseconds = (seconds() - start) * 1000.0 / 0.999984375;
  EXPECT_NEAR(ticks, milliseconds, 1.0);
  EXPECT_EQ(occurrences(console(), kBreakMessage), 10u) << console();
}

// Runs until the operating mode is `mode` (at most `limit` s), keeping the
// largest armature reference in force meanwhile.
class CanUnitBench : public DriveBench {
 protected:
  bool largest_reference_until_mode(std::int64_t mode, double limit, std::int64_t& largest) {
    return run_until(
        [&] {
          largest = std::max(largest, read("In_ref_kotva"));
          return read("stav_FSM0") == mode;
        },
        limit);
  }
};

// The vehicle unit falls silent while another node still acknowledges the
// controller's frames (so no transmission fails): the reference it last sent is
// dropped within the receive time-out, the hold keeps it at zero, and with the
// unit still silent the probation's first pass stops the drive, taking up
// nothing stale on the way. Before, +50 A were held for ever.
TEST_F(CanUnitBench, ASilentVehicleUnitBringsTheReferenceToZeroWithinTheTimeOut) {
  board().set_can_peer(true);
  drive_forward_on_can(50000);
  run_for(0.5);
  ASSERT_EQ(read("In_ref_kotva"), 50000);
  unit_sending_ = false;
  const double silent_from = seconds();
  ASSERT_TRUE(run_until([this] { return read("In_ref_kotva") == 0; }, 0.3));
  const double dropped_after = seconds() - silent_from;
  EXPECT_LT(dropped_after, 0.201 + 0.002) << "the time-out, then one pass";
  EXPECT_EQ(read("stav_FSM0"), 2);
  std::int64_t largest_reference = 0;
  ASSERT_TRUE(largest_reference_until_mode(4, 0.6, largest_reference));
  EXPECT_EQ(largest_reference, 0) << "no stale reference in the hold or the probation";
  run_for(0.3);
  EXPECT_LT(std::fabs(plant().armature_current()), 0.5);
  std::printf("silent vehicle unit: reference 0 after %.1f ms, stopped %.0f ms after the silence began\n",
              dropped_after * 1e3, (seconds() - 0.3 - silent_from) * 1e3);
}

// Back after the hold with a new reference: the probation drives on the frames
// received after the loss only.
TEST_F(CanUnitBench, AfterALossTheDriveResumesOnlyOnFreshFrames) {
  board().set_can_peer(true);
  drive_forward_on_can(50000);
  run_for(0.3);
  unit_sending_ = false;
  ASSERT_TRUE(run_until([this] { return read("stav_FSM0") == 2; }, 0.3));
  run_for(0.3);
  unit_reference_ = 20000;
  unit_sending_ = true;
  std::int64_t largest_reference = 0;
  ASSERT_TRUE(largest_reference_until_mode(3, 0.5, largest_reference));
  run_for(0.2);
  EXPECT_EQ(read("stav_FSM0"), 3);
  EXPECT_EQ(read("In_ref_kotva"), 20000);
  EXPECT_LE(largest_reference, 20000) << "the 50 A from before the loss never again";
}

// What the operator may set. Commands 1 and 2 are clamped to 10.5 A: before, a
// field limit of 25.5 A ran the field open loop at the bridge's 15.5 A, beyond
// what its sensor reads (12.84 A).
TEST_F(DriveBench, AFieldLimitAboveTenAndAHalfAmperesIsClampedAndTheFieldStaysRegulated) {
  plant().set_load_torque(30.0);
  start_manual_mode();
  console_pair(255, 1);
  EXPECT_NE(console().find("Maximalni budici proud nastaven na 10500mA"), std::string::npos) << console();
  set_reference(20.0);
  set_lever(3);
  run_for(1.0);
  EXPECT_EQ(read("stav"), 4);
  EXPECT_LT(std::fabs(extremes().peak_field), 12.5) << "the build-up's overshoot within the sensor's range";
  EXPECT_NEAR(plant().field_current(), 10.5, 0.2);
  std::printf("field limit byte 255: limit in force %lld mA, peak field %.2f A\n",
              static_cast<long long>(read("buzeni_max_ref")), extremes().peak_field);
}

// The open-loop recorders' steps end at the stage's limits: the field step at
// 10.5 A (before: 14.0 to 15.2 A), the armature step at the 250-A trip level
// (before: 311 A at byte 80, 640 A at byte 255), both at standstill.
struct RecorderStep {
  int command;  // 11 field, 12 armature
  int byte;
  double peak_limit;  // A
};

class RecorderSteps : public DriveBench, public ::testing::WithParamInterface<RecorderStep> {};

TEST_P(RecorderSteps, EndAtTheStagesLimits) {
  plant().set_load_torque(30.0);
  start_manual_mode();
  console_pair(GetParam().byte, GetParam().command);
  ASSERT_TRUE(run_until([this] { return console().find("Zaznamenavam data") != std::string::npos; }, 4.5)) << console();
  run_for(1.2);  // 1000 samples: 1 s of the field, 1 ms of the armature
  const double peak = GetParam().command == 11 ? std::fabs(extremes().peak_field) : extremes().peak_armature;
  EXPECT_LT(peak, GetParam().peak_limit);
  std::printf("recorder %d, byte %d: peak %.1f A\n", GetParam().command, GetParam().byte, peak);
}

INSTANTIATE_TEST_SUITE_P(Limits, RecorderSteps,
                         ::testing::Values(RecorderStep{11, 230, 11.0}, RecorderStep{11, 255, 11.0},
                                           RecorderStep{12, 80, 275.0}, RecorderStep{12, 255, 275.0}));

// The open-loop recorders start only once a standstill window finds the motor
// standing. Rolling at 33 km/h with the drive stopped, the field recorder's
// step used to drive -162 A through the diodes (field 17 A) with the chain
// stopped; now both recorders are refused and the chain keeps running.
class VehicleRollingAtSpeed : public DriveBench, public ::testing::WithParamInterface<int> {
 protected:
  PlantParameters parameters() const override {
    PlantParameters p;
    p.initial_speed = 458.6;  // rad/s: 33 km/h
    return p;
  }
};

TEST_P(VehicleRollingAtSpeed, TheOpenLoopRecordersAreRefused) {
  start_manual_mode();
  console_pair(230, GetParam());
  ASSERT_TRUE(run_until([this] { return console().find("Zaznam odmitnut, motor nestoji") != std::string::npos; }, 3.0))
      << console();
  run_for(2.5);
  EXPECT_EQ(console().find("Zaznamenavam data"), std::string::npos) << console();
  EXPECT_LT(std::fabs(extremes().peak_regenerating), 20.0) << "the window's short ends in its first phases";
  EXPECT_LT(extremes().peak_armature, 20.0);
  EXPECT_LT(std::fabs(extremes().peak_field), 1.5) << "only the window's field";
  EXPECT_GT(plant().speed(), 0.7 * 458.6) << "still rolling (coasting)";
  std::printf("recorder %d at 33 km/h: refused, armature %.1f / %.1f A, field %.2f A\n", GetParam(),
              extremes().peak_armature, extremes().peak_regenerating, extremes().peak_field);
}

INSTANTIATE_TEST_SUITE_P(FieldAndArmature, VehicleRollingAtSpeed, ::testing::Values(11, 12));

// Both gains of the armature loop at 0: refused, so the loop stays closed
// (before: open, 343 A).
TEST_F(DriveBench, BothArmatureGainsAtZeroAreRefusedAndTheLoopStaysClosed) {
  plant().set_load_torque(30.0);
  start_manual_mode();
  console_pair(0, 7);
  console_pair(0, 8);
  EXPECT_NE(console().find("Nastaveni odmitnuto, Kp i Ki regulatoru proudu by byly 0"), std::string::npos);
  EXPECT_EQ(read("Ki_kotva"), 1);
  set_reference(40.0);
  set_lever(3);
  run_for(0.5);
  // With Kp 0 and Ki 1 the current cycles slowly (some 0.4 s) at the shortest
  // pulse the chopper makes, 61 counts, about 40 A at standstill: below it no
  // pulse, the current dips by up to 5 A and the integrator brings it back. The
  // loop is closed when the current's mean over a second follows the reference.
  double sum = 0;
  constexpr int kSamples = 100;
  for (int n = 0; n < kSamples; ++n) {
    run_for(0.01);
    sum += plant().armature_current();
  }
  EXPECT_NEAR(sum / kSamples, reference_of_byte(reference_byte(40.0)), 3.0);
  EXPECT_LT(extremes().peak_armature, 60.0);
}

// Sensor faults while driving: the reading stuck at a value from the given time
// on (the board's analogue input fault), the drive held by its brake.
struct SensorFaultCase {
  const char* what;
  unsigned channel;       // 6 armature current (PA6), 5 field current (PA5)
  std::int32_t raw;       // the stuck reading
  double amps;            // armature reference
  std::int64_t code;      // the trip's fault code
  double armature_limit;  // A, largest magnitude allowed from the fault on
  double field_limit;     // A
};

std::ostream& operator<<(std::ostream& os, const SensorFaultCase& c) { return os << c.what; }

class SensorFaults : public DriveBench, public ::testing::WithParamInterface<SensorFaultCase> {
 protected:
  void SetUp() override {
    DriveBench::SetUp();
    plant().set_load_torque(30.0);
  }
};

TEST_P(SensorFaults, TripBothStagesWithinTheRatingsAndLatchTheCause) {
  const SensorFaultCase& c = GetParam();
  drive_forward(c.amps);
  run_for(0.3);
  vb::AdcInputFault fault;
  fault.kind = vb::AdcInputFault::Kind::stuck;
  fault.value = c.raw;
  double armature_peak = 0.0, field_peak = 0.0;
  board().every(vb::cycles_from_seconds(10e-6), [&](vb::Cycle) {
    armature_peak = std::max(armature_peak, std::fabs(plant().armature_current()));
    field_peak = std::max(field_peak, std::fabs(plant().field_current()));
  });
  board().set_adc_input_fault(c.channel, fault);
  const double fault_at = seconds();
  ASSERT_TRUE(run_until([this] { return read("trip_code") != 0; }, 0.2)) << console();
  const double tripped_after = seconds() - fault_at;
  EXPECT_EQ(read("trip_code"), c.code);
  run_for(0.1);
  EXPECT_EQ(board().gates(), vb::GateState{}) << "all four outputs off";
  EXPECT_EQ(read("break_hold"), 1) << "the chain holds both stages off, whatever the state machine enables";
  EXPECT_LT(armature_peak, c.armature_limit);
  EXPECT_LT(field_peak, c.field_limit);
  EXPECT_NE(console().find("Draku, shodila nas ochrana " + std::to_string(c.code) + "!"), std::string::npos)
      << console();
  // Frame 7 carries the code in its third byte.
  bool reported = false;
  run_for(0.25);
  for (const vb::CanFrame& f : sent_frames_)
    if (f.id == 7 && f.dlc == 3 && f.data[2] == c.code) reported = true;
  EXPECT_TRUE(reported);
  std::printf("%s: tripped (code %lld) %.2f ms after the fault, peaks armature %.1f A, field %.2f A\n", c.what,
              static_cast<long long>(c.code), tripped_after * 1e3, armature_peak, field_peak);
}

INSTANTIATE_TEST_SUITE_P(
    Readings, SensorFaults,
    ::testing::Values(SensorFaultCase{"armature sensor open (reads +600 A)", 6, 0, 40.0, 2, 60.0, 12.5},
                      SensorFaultCase{"armature sensor at the other rail (reads -190 A)", 6, 4095, 40.0, 2, 60.0, 12.5},
                      SensorFaultCase{"armature sensor stuck at zero at 100 A", 6, 3110, 100.0, 11, 120.0, 12.5},
                      SensorFaultCase{"armature sensor stuck at zero at 20 A", 6, 3110, 20.0, 3, 200.0, 12.5},
                      SensorFaultCase{"field sensor stuck at zero", 5, 3107, 20.0, 12, 60.0, 12.5},
                      SensorFaultCase{"field sensor at its rail (reads +12.84 A)", 5, 4095, 20.0, 5, 60.0, 12.5},
                      SensorFaultCase{"field sensor open (reads -40 A)", 5, 0, 20.0, 5, 60.0, 12.5}));

// A field sensor stuck at zero before the build-up: the bridge at its limit
// with no field current in return trips within 5 ms.
TEST_F(DriveBench, AFieldSensorStuckAtZeroBeforeTheBuildUpTripsAtTheBridgesLimit) {
  plant().set_load_torque(30.0);
  start_manual_mode();
  vb::AdcInputFault fault;
  fault.kind = vb::AdcInputFault::Kind::stuck;
  fault.value = 3107;
  board().set_adc_input_fault(5, fault);
  set_reference(20.0);
  set_lever(3);
  ASSERT_TRUE(run_until([this] { return read("trip_code") != 0; }, 0.3)) << console();
  EXPECT_EQ(read("trip_code"), 6);
  run_for(0.2);
  EXPECT_LT(std::fabs(extremes().peak_field), 6.0);
  std::printf("field sensor stuck at zero before the build-up: peak field %.2f A\n", extremes().peak_field);
}

// The trip is latched: the lever at D keeps the stages off; at P for a second
// the trip is released, and lever D drives again.
TEST_F(DriveBench, ATripIsReleasedOnlyByTheLeverAtParkForASecond) {
  plant().set_load_torque(30.0);
  drive_forward(30.0);
  run_for(0.2);
  vb::AdcInputFault fault;
  fault.kind = vb::AdcInputFault::Kind::stuck;
  fault.value = 0;
  board().set_adc_input_fault(6, fault);
  ASSERT_TRUE(run_until([this] { return read("trip_code") != 0; }, 0.05));
  board().set_adc_input_fault(6, vb::AdcInputFault{});
  run_for(1.5);
  EXPECT_EQ(read("trip_code"), 2) << "lever D: still latched";
  EXPECT_EQ(board().gates(), vb::GateState{});
  set_lever(0);
  run_for(0.8);
  EXPECT_EQ(read("trip_code"), 2) << "not yet a second at P";
  ASSERT_TRUE(run_until([this] { return read("trip_code") == 0; }, 0.5));
  run_for(0.01);
  EXPECT_NE(console().find("Ochrana uvolnena, paka 1 s v P"), std::string::npos);
  set_lever(3);
  ASSERT_TRUE(run_until([this] { return read("stav") == 4; }, 1.0));
  run_for(0.3);
  EXPECT_NEAR(plant().armature_current(), reference_of_byte(reference_byte(30.0)), 3.0);
}

// The converters' end of conversion lost while driving: the phases stop running,
// and the next armature update finds two phases without a result. Before, the
// PWM froze at its last duty (524 A while the driver braked).
TEST_F(DriveBench, LostConversionsTripBothStagesWithinTwoPeriods) {
  plant().set_load_torque(30.0);
  drive_forward(60.0);
  run_for(0.2);
  board().set_adc_end_of_conversion_lost(0, true);
  const double lost_at = seconds();
  double peak = 0.0;
  for (int n = 0; n < 2000 && read("trip_code") == 0; ++n) {
    run_for(5e-6);
    peak = std::max(peak, std::fabs(plant().armature_current()));
  }
  EXPECT_EQ(read("trip_code"), 9);
  EXPECT_LT(seconds() - lost_at, 150e-6) << "within two PWM periods and a half";
  run_for(0.2);
  EXPECT_EQ(board().gates(), vb::GateState{});
  EXPECT_LT(peak, 70.0);
  std::printf("end of conversion lost: tripped after %.0f us, armature peak %.1f A\n",
              (seconds() - 0.2 - lost_at) * 1e6, peak);
}

// A hang of the main loop or inside an interrupt handler: the watchdog is no
// longer fed and resets the chip within its time-out (at most 200 ms); the
// restart holds both stages off with the watchdog's trip latched.
class Hangs : public DriveBench, public ::testing::WithParamInterface<vb::CoreHang> {};

TEST_P(Hangs, TheWatchdogResetsTheChipAndItRestartsWithTheStagesOff) {
  plant().set_load_torque(30.0);
  drive_forward(30.0);
  run_for(0.2);
  const std::size_t before = console().size();
  ::testing::internal::CaptureStderr();
  board().hang_core(GetParam());
  const double hung_at = seconds();
  ASSERT_TRUE(run_until([&] { return console().find("DRAGONS", before) != std::string::npos; }, 0.3));
  const double reset_after = seconds() - hung_at;
  ::testing::internal::GetCapturedStderr();
  EXPECT_GT(reset_after, 0.09);
  EXPECT_LT(reset_after, 0.21);
  run_for(1.05);
  EXPECT_EQ(read("trip_code"), 10);
  EXPECT_NE(console().find("Draku, shodila nas ochrana 10!", before), std::string::npos);
  EXPECT_EQ(board().gates(), vb::GateState{});
  std::printf("hang (%s): reset %.1f ms later\n", GetParam() == vb::CoreHang::thread ? "thread" : "handler",
              reset_after * 1e3);
}

INSTANTIATE_TEST_SUITE_P(Core, Hangs, ::testing::Values(vb::CoreHang::thread, vb::CoreHang::handler));

// The current sensors' zeros, calibrated in the one-second wait: an offset of 30
// counts (5.8 A) on the armature sensor no longer becomes a standing current; an
// offset beyond what a healthy sensor gives trips, and the lever does not clear it.
TEST_F(DriveBench, TheArmatureSensorsOffsetIsCalibratedOut) {
  plant().set_load_torque(30.0);
  vb::AdcInputFault offset;
  offset.kind = vb::AdcInputFault::Kind::offset;
  offset.value = 30;
  board().set_adc_input_fault(6, offset);
  drive_forward(20.0);
  run_for(0.3);
  EXPECT_EQ(read("armature_zero_raw"), 3140);
  EXPECT_NEAR(plant().armature_current(), reference_of_byte(reference_byte(20.0)), 1.5);
}

TEST_F(DriveBench, ASensorZeroBeyondItsBoundTripsUntilAReset) {
  vb::AdcInputFault offset;
  offset.kind = vb::AdcInputFault::Kind::offset;
  offset.value = 60;  // 11.6 A
  board().set_adc_input_fault(6, offset);
  run_for(1.1);
  EXPECT_EQ(read("trip_code"), 7);
  EXPECT_EQ(read("armature_zero_raw"), 3110) << "the nominal zero stays";
  run_for(1.5);  // lever at P (idle) for more than a second
  EXPECT_EQ(read("trip_code"), 7);
}

}  // namespace
}  // namespace plant::closed_loop
