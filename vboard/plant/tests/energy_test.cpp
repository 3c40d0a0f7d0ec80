// Energy balance of the whole plant over a drive cycle switched edge by edge:
// what the battery's source delivered equals the losses, the shaft work and the
// change of stored energy.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "plant.hpp"
#include "pwm_harness.hpp"

namespace plant {
namespace {

using testing::Compares;
using testing::run_periods;

constexpr int periods_per_second = 20000;

void expect_balanced(const EnergyLedger& e, const char* what) {
  const double throughput = e.battery_out + e.battery_in;
  ASSERT_GT(throughput, 0.0);
  std::printf(
      "[%s] battery out %.1f J, in %.1f J, losses %.1f J, mechanical %.1f J, "
      "stored %+.3f J, imbalance %.2e of the throughput\n",
      what, e.battery_out, e.battery_in, e.electrical_losses(), e.mechanical(), e.stored_change(),
      e.imbalance() / throughput);
  EXPECT_LT(std::fabs(e.imbalance()), 0.01 * throughput) << what;
}

TEST(Energy, BalancesOverAMotoringRegeneratingAndFreewheelingCycle) {
  PlantParameters p;
  p.sensor_noise = 1.0;  // noise must not matter to the balance
  Plant plant(p);
  Compares c;
  c.ccr4 = 1000;
  run_periods(plant, c, periods_per_second / 4);  // field build-up
  c.ccr1 = 1200;
  run_periods(plant, c, 2 * periods_per_second);  // accelerate
  const double speed_after_motoring = plant.speed();
  c.ccr1 = 0;
  c.ccr2 = 1600 - 900;
  run_periods(plant, c, periods_per_second);  // regenerative braking
  const double battery_in_after_braking = plant.energy().battery_in;
  c.ccr2 = 1600;
  c.ccr4 = 400;
  run_periods(plant, c, periods_per_second / 5);  // weaker field, chopper off
  c.moe = false;
  c.ccr1 = 1600;
  c.ccr4 = 0;
  run_periods(plant, c, periods_per_second / 5);  // outputs disabled, field decays

  EXPECT_GT(speed_after_motoring, 100.0);
  EXPECT_LT(plant.speed(), speed_after_motoring);
  EXPECT_GT(battery_in_after_braking, 100.0);
  expect_balanced(plant.energy(), "drive cycle");
}

TEST(Energy, BalancesThroughDiscontinuousConductionAndUncontrolledRegeneration) {
  PlantParameters p;
  p.initial_speed = 480.0;  // back-EMF above the battery once the field is up
  Plant plant(p);
  Compares c;
  c.ccr4 = 1100;
  run_periods(plant, c, periods_per_second / 2);
  c.ccr4 = 500;
  c.ccr1 = 300;  // low duty: the current stops within each period
  run_periods(plant, c, periods_per_second / 2);
  EXPECT_GT(plant.energy().chopper_diodes, 0.0);
  expect_balanced(plant.energy(), "diodes");
}

TEST(Energy, BalancesWithTheLinkCapacitorAloneAndABatteryRamp) {
  PlantParameters p;
  Plant plant(p);
  Compares c;
  c.ccr4 = 1000;
  c.ccr1 = 600;
  run_periods(plant, c, periods_per_second / 4);  // field and armature from the battery
  plant.set_battery_connected(false);
  run_periods(plant, c, periods_per_second / 100);  // 10 ms: the capacitor alone
  EXPECT_LT(plant.bus_voltage(), 0.9 * p.battery_voltage);
  const double stored_alone = plant.energy().electric;
  plant.set_battery_connected(true);
  plant.set_battery_voltage(54.0, 0.2);  // charging: the open-circuit voltage rises
  run_periods(plant, c, periods_per_second / 2);
  EXPECT_NEAR(plant.battery_voltage(), 54.0, 1e-9);
  EXPECT_GT(plant.energy().electric, stored_alone);
  EXPECT_GT(plant.energy().link_esr, 0.0);
  expect_balanced(plant.energy(), "link alone, ramp");
}

}  // namespace
}  // namespace plant
