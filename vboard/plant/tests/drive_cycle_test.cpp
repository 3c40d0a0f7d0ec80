// The shipped standard cycles against the figures their standards publish, and
// the cycle file's reading.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <stdexcept>

#include "drive_cycle.hpp"
#include "plant_parameters.hpp"

namespace plant {
namespace {

struct PublishedCycle {
  const char* file;
  double duration;            // s
  double distance;            // m
  double distance_tolerance;  // share of the published distance
  double mean_speed;          // km/h
  double mean_tolerance;      // km/h
  double top_speed;           // km/h
  double idle_time;           // s
};

// ECE-15: Regulation No. 83, Annex 4a: 195 s, "theoretical distance covered per
// cycle" 1.013 km, "average speed during test" 19 km/h (a whole number), idling
// 60 s of the 195. Its operations integrate to 1.0146 km.
// Japanese 10-mode: the ten modes add up to 133 s and 0.644 km; the summary
// figures quoted for the cycle (135 s, 0.664 km, 17.7 km/h) count two more
// seconds and 20 m more than the mode table gives, so distance and mean speed
// are held to 3 % of them; the duration is the modes' own sum.
const PublishedCycle published[] = {
    {"ece15.csv", 195.0, 1013.0, 0.005, 19.0, 0.5, 50.0, 60.0},
    {"jp10mode.csv", 133.0, 664.0, 0.03, 17.7, 0.03 * 17.7, 40.0, 36.0},
};

TEST(DriveCycle, ShippedCyclesMatchTheirPublishedFigures) {
  for (const PublishedCycle& c : published) {
    SCOPED_TRACE(c.file);
    const DriveCycle cycle = DriveCycle::load(std::string(KELVARA_CYCLES_DIR) + "/" + c.file);
    EXPECT_EQ(cycle.duration(), c.duration);
    EXPECT_NEAR(cycle.distance(), c.distance, c.distance * c.distance_tolerance);
    EXPECT_NEAR(cycle.mean_speed(), c.mean_speed, c.mean_tolerance);
    EXPECT_EQ(cycle.top_speed(), c.top_speed);
    EXPECT_EQ(cycle.idle_time(), c.idle_time);
    // 1-s points from 0 s to the end.
    ASSERT_EQ(cycle.points().size(), static_cast<size_t>(c.duration) + 1);
    for (size_t i = 0; i < cycle.points().size(); ++i) ASSERT_EQ(cycle.points()[i].time, static_cast<double>(i));
  }
}

// Motor speed (rad/s) at a vehicle speed (km/h).
double motor_speed(const PlantParameters& p, double km_h) { return km_h / 3.6 * p.gear_ratio / p.wheel_radius; }

TEST(DriveCycle, DefaultVehicleStaysWithinTheMotorRatingOnlyBelowFiftyAndTheUrbanGearingReachesIt) {
  const PlantParameters standard;
  EXPECT_LT(motor_speed(standard, 40.0), standard.max_motor_speed);  // the 10-mode cycle
  EXPECT_GT(motor_speed(standard, 50.0), standard.max_motor_speed);  // ECE-15
  PlantParameters urban;
  std::string error;
  ASSERT_TRUE(load_parameter_file(urban, std::string(KELVARA_VEHICLES_DIR) + "/urban-50.txt", error)) << error;
  ASSERT_TRUE(validate(urban, error)) << error;
  EXPECT_LT(motor_speed(urban, 50.0), 0.9 * urban.max_motor_speed);
  EXPECT_EQ(urban.vehicle_mass, standard.vehicle_mass);
}

TEST(DriveCycle, SpeedAndAccelerationBetweenPointsAndAShortenedCopy) {
  const DriveCycle cycle({{0, 0}, {10, 0}, {14, 18}, {20, 18}, {23, 0}});
  EXPECT_EQ(cycle.speed_at(12.0), 9.0);
  EXPECT_NEAR(cycle.acceleration_at(12.0), 18.0 / 3.6 / 4.0, 1e-12);
  EXPECT_EQ(cycle.acceleration_at(15.0), 0.0);
  EXPECT_EQ(cycle.speed_at(30.0), 0.0);
  EXPECT_TRUE(cycle.moving_within(9.5, 1.0));
  EXPECT_FALSE(cycle.moving_within(8.0, 1.0));
  EXPECT_NEAR(cycle.distance(), (4 * 9.0 + 6 * 18.0 + 3 * 9.0) / 3.6, 1e-9);
  const DriveCycle slice = cycle.slice(9.0, 16.0);
  EXPECT_EQ(slice.duration(), 7.0);
  EXPECT_EQ(slice.speed_at(3.0), 9.0);
  EXPECT_EQ(slice.points().back().speed, 18.0);
}

TEST(DriveCycle, MalformedFilesAreRefusedWithTheirLine) {
  const std::string path = ::testing::TempDir() + "drive_cycle_bad.csv";
  const char* const bad[] = {
      "time,speed\n0,0\n1,1\n",              // wrong header
      "time_s,speed_km_h\n0,0\n1,x\n",       // not a number
      "time_s,speed_km_h\n0,0\n1,5\n1,6\n",  // time does not increase
      "time_s,speed_km_h\n1,0\n2,5\n",       // does not start at 0 s
      "time_s,speed_km_h\n0,0\n1,-3\n",      // negative speed
      "time_s,speed_km_h\n0,0\n",            // one point
  };
  for (const char* text : bad) {
    SCOPED_TRACE(text);
    { std::ofstream(path) << "# comment\n" << text; }
    EXPECT_THROW(DriveCycle::load(path), std::runtime_error);
  }
  try {
    { std::ofstream(path) << "time_s,speed_km_h\n0,0\n2,x\n"; }
    DriveCycle::load(path);
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find(":3:"), std::string::npos) << e.what();
  }
  std::remove(path.c_str());
}

}  // namespace
}  // namespace plant
