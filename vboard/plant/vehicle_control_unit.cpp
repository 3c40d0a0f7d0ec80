/*
 * Drives the motor controller through a drive cycle over CAN. Received frames just update stored
 * values, which a periodic step reads: it first requests CAN mode, then turns the cycle's speed
 * into a lever, an armature current and a brake torque. The lever and the current leave as frames,
 * while the brake torque goes straight into the plant. Until a first standard-identifier frame
 * arrives, the step does nothing.
 */
#include "vehicle_control_unit.hpp"

#include <cmath>

namespace plant {

VehicleControlUnit::VehicleControlUnit(const DriveCycle& cycle, vb::BoardIo& board, PlantPortAdapter& port,
                                       const VehicleControlSettings& settings)
    : cycle_(cycle),
      board_(board),
      port_(port),
      settings_(settings),
      speed_(port.plant().parameters(), settings.speed),
      field_current_(port.plant().parameters().rated_field_current) {
  // A node on the bus: it acknowledges the controller's frames.
  board_.set_can_peer(true);
  // Parked: the brake holds the vehicle until the cycle moves off.
  port_.plant().set_load_torque(settings_.holding_torque);
  // The board receives this object's address here and in the hook below, so the unit must stay in
  // place and outlive the running of the board.
  board_.add_listener(this);
  board_.every(period, [this](vb::Cycle now) { step(now); });
}

double VehicleControlUnit::cycle_time(vb::Cycle now) const {
  return started_ && now > start_ ? vb::seconds_from_cycles(now - start_) : 0.0;
}

void VehicleControlUnit::on_can_frame(const vb::CanFrame& frame, vb::Cycle) {
  if (frame.ide) return;
  controller_alive_ = true;
  if (frame.id == wire::kIdFieldCurrent && frame.dlc >= wire::kLengthFieldCurrent) {
    // Low byte first, in mA. The cast to 16 signed bits before scaling keeps negative currents:
    // 0x10, 0x27 gives 10000, or 10 A.
    field_current_ = static_cast<std::int16_t>(frame.data[0] | frame.data[1] << 8) * 1e-3;
  } else if (frame.id == wire::kIdStates && frame.dlc > wire::kStatesDriveStateByte) {
    operating_state_ = frame.data[wire::kStatesOperatingModeByte];
    direction_state_ = frame.data[wire::kStatesDriveStateByte];
  }
}

void VehicleControlUnit::send(std::uint32_t id, std::int32_t value, std::uint8_t length) {
  vb::CanFrame frame;
  frame.id = id;
  frame.dlc = length;
  // The bound of 4 keeps the shift below 32 bits.
  for (int n = 0; n < length && n < 4; ++n)
    frame.data[n] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(value) >> (8 * n));
  board_.can_inject(frame);
}

void VehicleControlUnit::step(vb::Cycle now) {
  if (!controller_alive_) return;
  if (!started_) {
    // Frame 2 until the controller reports CAN mode; the cycle starts then.
    if (operating_state_ != can_mode_state) {
      // True for one step in ten, whatever cycle the steps began on, so the request repeats every
      // 100 ms.
      if (now % (10 * period) < period) send(wire::kIdModeRequest, can_mode_request, wire::kLengthModeRequest);
      return;
    }
    started_ = true;
    start_ = now;
  }
  const Plant& plant = port_.plant();
  const double t = cycle_time(now);
  const double speed = plant.vehicle_speed();  // m/s, from the wheel
  reference_ = cycle_.speed_at(t);
  const bool moving_off = cycle_.moving_within(t, settings_.lever_lead);
  const bool stopped = std::fabs(speed) * 3.6 < settings_.standstill;
  lever_ = moving_off || !stopped ? Lever::drive : Lever::neutral;

  // During the lever's lead the reference is still 0 at a standstill, so the speed controller
  // stays reset and the brake holds.
  if (lever_ == Lever::drive && (reference_ > 0.0 || !stopped)) {
    command_ = speed_.step(reference_ / 3.6, cycle_.acceleration_at(t), speed, field_current_,
                           vb::seconds_from_cycles(period));
  } else {
    // At a stop: no current, the brake holds until the cycle moves off.
    speed_.reset();
    command_ = SpeedCommand{};
    command_.brake_torque = reference_ > 0.0 ? 0.0 : settings_.holding_torque;
  }
  port_.plant().set_load_torque(command_.brake_torque);
  send(wire::kIdLever, static_cast<std::int32_t>(lever_), wire::kLengthLever);
  // The frame carries mA: 12.5 A is sent as 12500.
  send(wire::kIdArmatureReference, static_cast<std::int32_t>(std::lround(command_.armature_current * 1000.0)),
       wire::kLengthArmatureReference);
}

}  // namespace plant
