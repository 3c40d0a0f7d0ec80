// The way out of a latched trip: the lever at P for a whole second from the trip
// on; the start-up calibration's trips stay until a reset.
#include <gtest/gtest.h>

#include <cstdint>

#include "base/event_reports.hpp"
#include "base/state.hpp"
#include "base/trip_state.hpp"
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

TEST_F(TripRelease, TheCalibrationsTripsStayUntilAReset) {
  for (uint8_t code : {kTripArmatureZeroOutOfBounds, kTripFieldZeroOutOfBounds}) {
    trip_code = code;
    rad_paka = 0;
    passes(5000);
    EXPECT_EQ(trip_code, code);
  }
}

}  // namespace
