// The way out of a latched trip: the lever at P for a whole second from the trip
// on; the start-up calibration's trips stay until a reset.
#include <gtest/gtest.h>

#include <cstdint>

#include "base/event_reports.hpp"
#include "base/state.hpp"
#include "base/trip_state.hpp"
#include "control/stage_trips.hpp"
#include "controller_state.hpp"
#include "supervision/trip_release.hpp"

namespace {

class TripRelease : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_controller_state();
    SystemTicks = 50000;
    release_trip_at_park();  // the duty has seen no trip up to now
  }
  // `ms` ticks with a pass in each.
  static void passes(uint32_t ms) {
    for (uint32_t n = 0; n < ms; ++n) {
      SystemTicks = SystemTicks + 1;
      release_trip_at_park();
    }
  }
};

TEST_F(TripRelease, ALeverAtParkBeforeTheTripDoesNotCount) {
  rad_paka = 0;
  passes(5000);
  trip_code = kTripArmatureOvercurrent;
  // The second counts from the first pass that sees the trip.
  passes(1000);
  EXPECT_EQ(trip_code, kTripArmatureOvercurrent) << "999 ms at P since that pass";
  EXPECT_EQ(trip_release_report_pending, 0);
  passes(1);
  EXPECT_EQ(trip_code, kTripNone);
  EXPECT_EQ(trip_release_report_pending, 1);
}

TEST_F(TripRelease, LeavingParkStartsTheSecondAgain) {
  trip_code = kTripConversionsLost;
  rad_paka = 3;
  passes(3000);
  EXPECT_EQ(trip_code, kTripConversionsLost) << "lever D: latched";
  rad_paka = 0;
  passes(600);
  rad_paka = 2;
  passes(1);
  rad_paka = 0;
  passes(999);
  EXPECT_EQ(trip_code, kTripConversionsLost);
  passes(2);
  EXPECT_EQ(trip_code, kTripNone);
}

// The field regulated at 10 A when the armature's sensor trips, decayed to 0
// while the lever stands at P: after the release the operating-mode machine
// enables the field regulator at once, and the chain's next check, before it
// lets the stages go, must not see a 10-A jump against the reading from before
// the trip.
TEST_F(TripRelease, TheStageChecksJudgeNoReadingFromBeforeTheTrip) {
  reg_buzeni_en = 1;
  proud_buzeni = 10000;
  check_stages(proud_kotva, 0);
  ASSERT_EQ(trip_code, kTripNone);
  trip_code = kTripArmatureSensorAtRail;
  reg_buzeni_en = 0;
  proud_buzeni = 0;
  rad_paka = 0;
  passes(1001);
  ASSERT_EQ(trip_code, kTripNone);
  reg_buzeni_en = 1;
  check_stages(proud_kotva, 0);
  EXPECT_EQ(trip_code, kTripNone) << "a jump judged against a reading from before the trip";
  proud_buzeni = 2000;
  check_stages(proud_kotva, 0);
  EXPECT_EQ(trip_code, kTripFieldReadingJump) << "the next reading is judged again";
}

TEST_F(TripRelease, TheCalibrationsTripsStayUntilAReset) {
  for (uint8_t code : {kTripArmatureZeroOutOfBounds, kTripFieldZeroOutOfBounds}) {
    trip_code = code;
    rad_paka = 0;
    passes(5000);
    EXPECT_EQ(trip_code, code);
  }
}

}  // namespace
