// The windings' thermal limit: the estimate of each winding's heating from its
// measured current, the ceiling it sets, and the direction machine keeping the
// references within it.
#include <gtest/gtest.h>

#include <cstdint>

#include "base/state.hpp"
#include "base/thermal_ceiling.hpp"
#include "base/time_base.hpp"
#include "controller_state.hpp"
#include "supervision/state_machines.hpp"
#include "supervision/thermal_limit.hpp"

namespace {

class ThermalLimit : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_controller_state();
    SystemTicks = 0;
    reset_heating();
  }
  void TearDown() override { reset_controller_state(); }

  // Runs one main-loop estimate per millisecond for `ms`, the currents held;
  // returns the first millisecond at which the ceiling was at or below `level`
  // (0 if never).
  static uint32_t run(uint32_t ms, const volatile int32_t& ceiling, int32_t level) {
    uint32_t first = 0;
    for (uint32_t n = 1; n <= ms; ++n) {
      SystemTicks = SystemTicks + 1;
      estimate_heating();
      if (first == 0 && ceiling <= level) first = n;
    }
    return first;
  }
};

// A current above the continuous rating is brought to the floor (100 A, 10 A)
// well before the short-time rating is spent; the continuous level itself and
// the drive's own currents (100 A, the rated 10-A field) are never lowered.
TEST_F(ThermalLimit, TheCeilingFallsToTheFloorBeforeTheShortTimeRatingIsSpent) {
  struct Case {
    const char* name;
    int32_t armature, field;  // mA, held
    bool armature_ceiling;    // which ceiling is watched
    int32_t floor;            // mA
    uint32_t within_ms;       // the floor is reached before this (0: never, over 30 min)
  };
  const Case cases[] = {
      {"armature 300 A (rated 60 s)", 300000, 0, true, 100000, 31000},
      {"armature -300 A, regenerating", -300000, 0, true, 100000, 31000},
      {"armature 150 A (110 A continuous)", 150000, 0, true, 100000, 320000},
      {"field 15 A (rated 300 s)", 0, 15000, false, 10000, 300000},
      {"armature 100 A for ever", 100000, 0, true, 99999, 0},
      {"field 10 A for ever", 0, 10000, false, 9999, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    proud_kotva = c.armature;
    proud_buzeni = c.field;
    const volatile int32_t& ceiling = c.armature_ceiling ? armature_current_ceiling : field_current_ceiling;
    const uint32_t reached = run(c.within_ms == 0 ? 1800000 : c.within_ms, ceiling, c.floor);
    if (c.within_ms == 0) {
      EXPECT_EQ(reached, 0u) << "ceiling " << ceiling;
    } else {
      EXPECT_GT(reached, 0u) << "ceiling " << ceiling;
      std::printf("%s: at the floor after %.1f s\n", c.name, reached / 1000.0);
    }
  }
}

// The ceiling falls smoothly from the trip level, and a pass within the same
// millisecond changes nothing; after the current stops the estimate cools down.
TEST_F(ThermalLimit, TheCeilingFallsSmoothlyAndReturnsOnceTheWindingCools) {
  proud_kotva = 300000;
  run(18000, armature_current_ceiling, 0);
  EXPECT_EQ(armature_current_ceiling, kNoCeiling) << "below half the continuous current's square";
  int32_t previous = kNoCeiling;
  bool below_trip_level = false;
  for (int n = 0; n < 11000; ++n) {  // to 29 s, still above the floor (29.8 s)
    run(1, armature_current_ceiling, 0);
    const int32_t now = armature_current_ceiling;
    EXPECT_LE(now, previous);
    if (now != kNoCeiling) {
      EXPECT_LE(now, 250000);
      EXPECT_GE(now, 100000);
      below_trip_level = true;
    }
    previous = now;
  }
  EXPECT_TRUE(below_trip_level);
  const int32_t in_band = armature_current_ceiling;
  SystemTicks = SystemTicks + 1;
  estimate_heating();
  EXPECT_LT(armature_current_ceiling, in_band) << "the ceiling still falls a step each millisecond";
  const int32_t stepped = armature_current_ceiling;
  estimate_heating();  // the same millisecond
  EXPECT_EQ(armature_current_ceiling, stepped);
  proud_kotva = 0;
  run(600000, armature_current_ceiling, 0);
  EXPECT_EQ(armature_current_ceiling, kNoCeiling);
}

// The running state's references within the ceilings, either way; none without one.
TEST_F(ThermalLimit, TheDirectionMachineKeepsItsReferencesWithinTheCeilings) {
  struct Case {
    int32_t armature_ceiling, field_ceiling, reference;
    uint32_t field_limit;
    int32_t reference_in_force;
    uint32_t field_limit_in_force;
  };
  const Case cases[] = {
      {kNoCeiling, kNoCeiling, 100000, 10500, 100000, 10500},
      {kNoCeiling, kNoCeiling, INT32_MIN, 10500, INT32_MIN, 10500},
      {120000, 10000, 150000, 10500, 120000, 10000},
      {120000, 10000, -150000, 9000, -120000, 9000},
      {100000, 12500, 60000, 10500, 60000, 10500},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.armature_ceiling << ", " << c.reference);
    reset_controller_state();
    stav = 4;  // running forward
    rad_paka = 3;
    proud_buzeni = 10000;
    armature_current_ceiling = c.armature_ceiling;
    field_current_ceiling = c.field_ceiling;
    CAN_ref_kotva = c.reference;
    buzeni_max_ref = c.field_limit;
    FSM1();
    EXPECT_EQ(In_ref_kotva, c.reference_in_force);
    EXPECT_EQ(buzeni_max, c.field_limit_in_force);
  }
}

}  // namespace
