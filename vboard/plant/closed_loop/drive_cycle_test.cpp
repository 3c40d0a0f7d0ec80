// A standard cycle closed loop: the vehicle control unit puts the controller in
// CAN mode and follows a shortened copy of ECE-15 (its operations 2 to 6: two
// seconds of idling, 0-15 km/h, 15 km/h, the stop and two seconds standing in N)
// through the controller, with frame 0 every 10 ms.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <vector>
#include <unistd.h>

#include "drive_cycle_run.hpp"
#include "drive_fixture.hpp"

namespace plant::closed_loop {
namespace {

class PeerFrames : public vb::BoardListener {
 public:
  void on_can_frame_from_peer(const vb::CanFrame& frame, const vb::CanSender&, vb::Cycle cycle) override {
    if (frame.id == 0)
      references.push_back({cycle, static_cast<std::int32_t>(frame.data[0] | frame.data[1] << 8 | frame.data[2] << 16 |
                                                             static_cast<std::uint32_t>(frame.data[3]) << 24)});
    if (frame.id == 2 && frame.data[0] == can_mode_request) ++mode_requests;
  }
  struct Reference {
    vb::Cycle cycle;
    std::int32_t milliamps;
  };
  std::vector<Reference> references;
  int mode_requests = 0;
};

TEST_F(DriveBench, VehicleFollowsAShortenedEce15WithinTheBandAndItsEnergyBalances) {
  const DriveCycle ece = DriveCycle::load(std::string(KELVARA_CYCLES_DIR) + "/ece15.csv");
  PeerFrames peer;
  board().add_listener(&peer);
  // Named by process: other builds on the machine may run this test at the same time.
  const std::string trace = ::testing::TempDir() + "drive_cycle_test-" + std::to_string(::getpid()) + ".csv";
  DriveCycleRun run(ece.slice(9.0, 30.0), board(), *port_, trace);
  ASSERT_TRUE(run_until([&] { return run.finished(); }, 25.0)) << console();
  const CycleFigures f = run.figures();
  std::printf("%s", cycle_report_text(f).c_str());

  EXPECT_EQ(read("stav_FSM0"), 1);  // CAN mode, entered on frame 2
  EXPECT_GE(peer.mode_requests, 1);
  EXPECT_LE(f.share_outside_band(), 0.05) << cycle_report_text(f);
  EXPECT_LT(f.balance_error, 1.0);
  EXPECT_EQ(port_->judge().total(), 0u) << f.hazards;
  EXPECT_NEAR(f.distance, f.cycle_distance, 0.02 * f.cycle_distance);
  // Braking by regeneration, the brake for the last km/h and at the stop.
  EXPECT_GT(f.regenerated, 0.0);
  EXPECT_GT(f.battery_in, 0.0);
  EXPECT_GT(f.mechanical_brake, 0.0);
  EXPECT_GT(f.battery_out, f.battery_in);
  // Standing where the cycle idles: lever N, the stopped state, field off.
  EXPECT_EQ(read("rad_paka"), 2);
  EXPECT_EQ(read("stav"), 0);

  // Frame 0 every 10 ms within the controller's reference range.
  ASSERT_GT(peer.references.size(), 2000u);
  for (size_t i = 1; i < peer.references.size(); ++i) {
    const double gap = vb::seconds_from_cycles(peer.references[i].cycle - peer.references[i - 1].cycle);
    ASSERT_NEAR(gap, 0.010, 0.001) << i;
    ASSERT_LE(std::abs(peer.references[i].milliamps), 100000) << i;
  }
  std::remove(trace.c_str());
}

}  // namespace
}  // namespace plant::closed_loop
