// The firmware image on the virtual board, wired to the drive model: the bench
// for the closed-loop tests. Gives the console by byte pairs (paced as an
// operator's tool paces them: the controller takes one byte per main-loop pass
// and answers each one), CAN frames, and runs until a condition holds.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "board.hpp"
#include "board_listener.hpp"
#include "field_magnetics.hpp"
#include "plant_port.hpp"

namespace plant::closed_loop {

// Console command bytes of the controller's manual mode.
constexpr int command_reference = 0;  // armature current reference, a*200000/255 - 100000 mA
constexpr int command_lever = 10;     // lever position 0 P, 1 R, 2 N, 3 D
constexpr int access_code = 173;      // as data byte and as command byte

// The data byte whose reference command gives the nearest to `amps`.
inline int reference_byte(double amps) {
  const double a = (amps * 1000.0 + 100000.0) * 255.0 / 200000.0;
  return static_cast<int>(std::lround(a < 0 ? 0 : (a > 255 ? 255 : a)));
}
inline double reference_of_byte(int a) { return (a * 200000 / 255 - 100000) / 1000.0; }

// A standard data frame from the vehicle unit whose first `length` bytes carry
// `value`, least significant first.
inline vb::CanFrame can_frame(std::uint32_t id, std::int32_t value, std::uint8_t length) {
  vb::CanFrame f;
  f.id = id;
  f.dlc = length;
  for (int n = 0; n < 4; ++n) f.data[n] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(value) >> (8 * n));
  return f;
}

class DriveBench : public ::testing::Test, public vb::BoardListener {
 protected:
  // Set up in SetUp so that a test may change parameters first by overriding
  // parameters().
  virtual PlantParameters parameters() const { return PlantParameters{}; }

  void SetUp() override {
    board_ = std::make_unique<vb::Board>(KELVARA_ELF);
    port_ = std::make_unique<PlantPortAdapter>(parameters(),
                                               [this](const std::string& message) { board_->fail_run(message); });
    board_->set_plant(port_.get());
    board_->add_listener(this);
  }

  void on_console_byte(std::uint8_t byte, vb::Cycle) override { console_ += static_cast<char>(byte); }
  void on_can_frame(const vb::CanFrame& frame, vb::Cycle) override { sent_frames_.push_back(frame); }

  vb::Board& board() { return *board_; }
  Plant& plant() { return port_->plant(); }
  const RunExtremes& extremes() const { return port_->extremes(); }
  const std::string& console() const { return console_; }
  std::int64_t read(const char* name) { return board_->read(name); }
  double seconds() const { return vb::seconds_from_cycles(board_->now()); }

  void run_for(double seconds) {
    const vb::RunResult result = board_->run_for(seconds);
    ASSERT_TRUE(result.time_reached) << result.reason;
  }

  // Runs in slices of 1 ms until `condition` holds or `limit` seconds pass;
  // true if it held.
  bool run_until(const std::function<bool()>& condition, double limit) {
    for (double waited = 0.0; waited < limit; waited += 1e-3) {
      if (condition()) return true;
      const vb::RunResult result = board_->run_for(1e-3);
      if (!result.time_reached) {
        ADD_FAILURE() << result.reason;
        return false;
      }
    }
    return condition();
  }

  // One console pair: the data byte, its answer, the command byte, its answer.
  void console_pair(int data, int command) {
    send_byte(data);
    run_for(0.01);
    send_byte(command);
    run_for(0.05);
  }

  // Boot, unlock manual mode and wait for the first manual-mode pass.
  void start_manual_mode() {
    run_for(1.1);  // the controller enters its main loop one second after reset
    console_pair(access_code, access_code);
    ASSERT_TRUE(run_until([this] { return read("UART_control_en") != 0; }, 0.2)) << console_;
  }

  void set_reference(double amps) { console_pair(reference_byte(amps), command_reference); }
  void set_lever(int position) { console_pair(position, command_lever); }

  // Manual mode, lever D, field built up, armature reference applied.
  void drive_forward(double amps) {
    start_manual_mode();
    set_reference(amps);
    set_lever(3);
    ASSERT_TRUE(run_until([this] { return read("stav") == 4; }, 1.0)) << console_;
    run_for(0.002);  // the running state's first pass has copied the reference
    ASSERT_EQ(read("In_ref_kotva"), std::lround(reference_of_byte(reference_byte(amps)) * 1000.0));
  }

  // Boot, CAN mode by frame 2, then the vehicle unit sends lever D in frame 1 and
  // the armature reference in frame 0 every 10 ms, until the direction machine
  // runs forwards.
  void drive_forward_on_can(std::int32_t milliamps) {
    run_for(1.1);
    board_->can_inject(can_frame(2, 3, 1));
    ASSERT_TRUE(run_until([this] { return read("stav_FSM0") == 1; }, 0.5));
    start_vehicle_unit(3, milliamps);
    ASSERT_TRUE(run_until([this] { return read("stav") == 4; }, 1.0)) << console_;
  }

  // The vehicle unit's periodic frames 1 and 0 (the controller drops a command
  // whose frames stop for 200 ms): the first at once, then every 10 ms with
  // whatever unit_lever_ and unit_reference_ hold, while unit_sending_.
  void start_vehicle_unit(int lever, std::int32_t milliamps) {
    unit_lever_ = lever;
    unit_reference_ = milliamps;
    unit_sending_ = true;
    send_vehicle_unit_frames();
    board_->every(vb::cycles_from_seconds(0.01), [this](vb::Cycle) { send_vehicle_unit_frames(); });
  }
  void send_vehicle_unit_frames() {
    if (!unit_sending_) return;
    board_->can_inject(can_frame(1, unit_lever_, 1));
    board_->can_inject(can_frame(0, unit_reference_, 4));
  }

  // Base speed: the back-EMF at full field and full duty that leaves just
  // enough voltage for `amps` through the armature circuit's resistance.
  double base_speed(double amps) const {
    const PlantParameters p = parameters();
    const FieldMagnetics magnetics(p);
    const double field = 10.0;  // buzeni_max_ref after reset, 10000 mA
    return (p.battery_voltage - amps * (p.armature_resistance + p.battery_resistance + p.switch_resistance)) /
           magnetics.motor_constant(field);
  }

  void send_byte(int byte) {
    const std::uint8_t value = static_cast<std::uint8_t>(byte);
    board_->console_input(&value, 1);
  }

  std::unique_ptr<vb::Board> board_;
  std::unique_ptr<PlantPortAdapter> port_;
  std::string console_;
  std::vector<vb::CanFrame> sent_frames_;
  bool unit_sending_ = false;
  int unit_lever_ = 0;
  std::int32_t unit_reference_ = 0;
};

}  // namespace plant::closed_loop
