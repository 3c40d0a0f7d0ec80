// A vehicle control unit on the board's CAN bus, as an integrator would put the
// controller into service: it waits for the controller's first frame, requests
// CAN mode with frame 2 (value 3) until frame 7 reports it, then every 10 ms
// sends the lever in frame 1 and the armature current reference in frame 0,
// from its speed controller (speed_controller.hpp) following a drive cycle. It
// reads the field current from frame 5 and the states from frame 7, and the
// vehicle speed from the wheel (the model). Lever D while the cycle moves or is
// about to (`lever_lead` ahead, time for the field to build up), N at a
// standstill where the cycle idles; the mechanical brake (the model's load
// torque) takes what regeneration does not and holds the vehicle at a stop.
#pragma once

#include <cstdint>

#include "../board_io.hpp"
#include "../board_listener.hpp"
#include "can_protocol.hpp"
#include "drive_cycle.hpp"
#include "plant_port.hpp"
#include "speed_controller.hpp"

namespace plant {

struct VehicleControlSettings {
  SpeedControllerSettings speed;
  double lever_lead = 1.5;       // s: lever D this long before the cycle moves off
  double standstill = 0.5;       // km/h: below, the vehicle counts as stopped
  double holding_torque = 20.0;  // N m at the motor shaft: the brake at a stop
};

// Lever positions and operating modes as the CAN frames carry them.
namespace wire = kelvara::protocol::can;
enum class Lever : std::uint8_t {
  park = wire::kLeverPark,
  reverse = wire::kLeverReverse,
  neutral = wire::kLeverNeutral,
  drive = wire::kLeverDrive
};
constexpr std::uint8_t can_mode_request = wire::kModeRequestCanControl;  // frame 2
constexpr std::uint8_t can_mode_state = wire::kOperatingModeCan;         // stav_FSM0 in frame 7

class VehicleControlUnit : public vb::BoardListener {
 public:
  static constexpr vb::Cycle period = vb::kCoreHz / 100;  // 10 ms

  VehicleControlUnit(const DriveCycle& cycle, vb::BoardIo& board, PlantPortAdapter& port,
                     const VehicleControlSettings& settings = {});

  void on_can_frame(const vb::CanFrame& frame, vb::Cycle cycle) override;

  // Whether the controller is in CAN mode and the cycle has started; its
  // time since then (s).
  bool started() const { return started_; }
  double cycle_time(vb::Cycle now) const;
  bool finished(vb::Cycle now) const { return started_ && cycle_time(now) >= cycle_.duration(); }

  // The last step's outputs.
  double reference_speed() const { return reference_; }  // km/h
  const SpeedCommand& command() const { return command_; }
  Lever lever() const { return lever_; }
  std::uint8_t operating_state() const { return operating_state_; }  // from frame 7
  std::uint8_t direction_state() const { return direction_state_; }  // from frame 7
  double reported_field_current() const { return field_current_; }   // A, from frame 5

 private:
  void step(vb::Cycle now);
  void send(std::uint32_t id, std::int32_t value, std::uint8_t length);

  const DriveCycle& cycle_;
  vb::BoardIo& board_;
  PlantPortAdapter& port_;
  VehicleControlSettings settings_;
  SpeedController speed_;

  bool controller_alive_ = false;
  bool started_ = false;
  vb::Cycle start_ = 0;
  std::uint8_t operating_state_ = 0;
  std::uint8_t direction_state_ = 0;
  double field_current_;
  double reference_ = 0.0;
  SpeedCommand command_;
  Lever lever_ = Lever::neutral;
};

}  // namespace plant
