// The windings' thermal limit on the board with the drive model and the judge
// (nothing allowed). Every reference is clamped to 100 A and every field limit to
// 10.5 A, below the windings' continuous ratings (110 A, 11 A): a stalled motor
// at the reference limit heats towards a steady state below the limit, and its
// estimate stays below the band where the ceiling falls, so the drive is not
// limited. The ceiling's fall itself is shown by the unit tests, where the
// currents may exceed the continuous ratings.
#include <gtest/gtest.h>

#include <cstdio>

#include "drive_fixture.hpp"

namespace plant::closed_loop {
namespace {

constexpr std::int64_t kNoCeiling = 2147483647;

TEST_F(DriveBench, AStalledMotorAtTheReferenceLimitKeepsItsReferenceAndStaysCool) {
  plant().set_load_torque(1000.0);  // the vehicle held
  drive_forward_on_can(100000);
  run_for(30.0);
  EXPECT_EQ(read("armature_current_ceiling"), kNoCeiling);
  EXPECT_EQ(read("field_current_ceiling"), kNoCeiling);
  EXPECT_EQ(read("In_ref_kotva"), 100000);
  EXPECT_GT(plant().armature_current(), 95.0);
  EXPECT_LT(plant().thermal(ThermalPart::armature_winding).temperature(), 40.0);
  std::printf("stalled at 100 A for 30 s: armature %.1f A, winding %.1f C, low side %.1f C, field %.1f C\n",
              plant().armature_current(), plant().thermal(ThermalPart::armature_winding).temperature(),
              plant().thermal(ThermalPart::chopper_low_side).temperature(),
              plant().thermal(ThermalPart::field_winding).temperature());
}

}  // namespace
}  // namespace plant::closed_loop
