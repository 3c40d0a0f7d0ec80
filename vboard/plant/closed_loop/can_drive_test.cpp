// CAN mode: the vehicle unit takes control with frame 2, sets the lever with
// frame 1 and the armature reference with frame 0; the measured currents come
// back in frames 4 and 5.
#include <gtest/gtest.h>

#include <cmath>

#include "drive_fixture.hpp"

namespace plant::closed_loop {
namespace {

std::int32_t little_endian(const vb::CanFrame& f, int bytes) {
  std::uint32_t value = 0;
  for (int n = bytes - 1; n >= 0; --n) value = value << 8 | f.data[n];
  return bytes == 2 ? static_cast<std::int16_t>(value) : static_cast<std::int32_t>(value);
}

TEST_F(DriveBench, CanFramesDriveTheMotorAndFramesFourAndFiveReportItsCurrents) {
  plant().set_load_torque(30.0);
  board().set_can_peer(true);
  drive_forward_on_can(40000);
  run_for(0.5);
  EXPECT_EQ(read("In_ref_kotva"), 40000);

  sent_frames_.clear();
  double armature_sum = 0.0, field_sum = 0.0;
  int samples = 0;
  // 0.4 s: two rounds of the four frames. Each sample 1/40 of a PWM period later
  // in the period than the one before, so the mean is over the ripple, not at one
  // point of it.
  for (int n = 0; n < 400; ++n) {
    run_for(1e-3 + 50e-6 / 40);
    armature_sum += plant().armature_current();
    field_sum += plant().field_current();
    ++samples;
  }
  int armature_frames = 0, field_frames = 0;
  for (const vb::CanFrame& f : sent_frames_) {
    if (f.id == 4) {
      ++armature_frames;
      EXPECT_EQ(f.dlc, 4);
      EXPECT_NEAR(little_endian(f, 4) / 1000.0, armature_sum / samples, 1.5);
    } else if (f.id == 5) {
      ++field_frames;
      EXPECT_EQ(f.dlc, 2);
      EXPECT_NEAR(little_endian(f, 2) / 1000.0, field_sum / samples, 0.1);
    }
  }
  EXPECT_EQ(armature_frames, 2);
  EXPECT_EQ(field_frames, 2);
  EXPECT_NEAR(armature_sum / samples, 40.0, 1.2);
  EXPECT_NEAR(field_sum / samples, read("buzeni_max_ref") / 1000.0, 0.2);
}

}  // namespace
}  // namespace plant::closed_loop
