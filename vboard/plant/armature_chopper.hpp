// Two-quadrant armature chopper on the battery bus feeding the armature.
// The motor's positive terminal is the chopper's mid point M; the negative
// terminal sits on the battery's negative rail. Current i > 0 flows into M
// (motoring). MOSFETs conduct both ways while on, so with a switch on the
// terminal voltage does not depend on the current's sign:
//   motoring switch on:      v_M = V_bus - R_sw*i
//   regenerating switch on:  v_M = -R_sw*i
//   both off, i > 0:         v_M = -V_d          (low freewheel diode)
//   both off, i < 0:         v_M = V_bus + V_d   (high diode, back into the battery)
//   both off, i = 0:         no current while -V_d <= e <= V_bus + V_d
//                            (discontinuous conduction; M floats at e)
//   both on:                 shoot-through: the battery is shorted through both
//                            switches; the armature sees the low switch.
// The armature obeys L_a di/dt = v_M - R_a*i - e. The bus is the DC link's
// source over the step: V_bus = V_s - R_s*i_bus (see dc_link.hpp).
#pragma once

#include "dc_link.hpp"
#include "first_order.hpp"
#include "plant_parameters.hpp"

namespace plant {

// Integrals over one step, for the battery and the loss accounting.
struct ArmatureFlows {
  double charge = 0.0;         // integral of i dt
  double square = 0.0;         // integral of i^2 dt
  double bus_charge = 0.0;     // integral of i dt while M is on the battery bus
  double bus_square = 0.0;     // integral of i^2 dt while M is on the battery bus
  double switch_square = 0.0;  // integral of i^2 dt through a chopper switch
  double diode_charge = 0.0;   // integral of |i| dt through a freewheel diode
  // The high side's share of the two above: the motoring switch and the high
  // diode (the low side has the rest).
  double high_switch_square = 0.0;
  double high_diode_charge = 0.0;
  double short_charge = 0.0;  // battery charge through a shoot-through
  double short_square = 0.0;  // integral of its current squared
  double short_time = 0.0;    // s with both switches on
};

// One conduction path of the chopper: L di/dt = drive - resistance * i, the
// drive being bus_free_drive plus the bus voltage where the path is on the bus.
struct ChopperPath {
  double drive;
  double resistance;
  double bus_free_drive;       // the drive less the bus voltage
  double bus_free_resistance;  // the resistance less the bus's
  bool on_bus;
  bool through_switch;
  bool through_diode;
  bool high_side;  // the motoring switch or the high diode
};

class ArmatureChopper {
 public:
  explicit ArmatureChopper(const PlantParameters& p);

  // Advances the armature current over `duration` with the switches as given,
  // a constant back-EMF and the bus as a source behind a resistance (its
  // voltage at zero armature current: the link's source less the field
  // bridge's drop across the source resistance). Adds the step's integrals to flows.
  void step(double& current, bool motoring_on, bool regenerating_on, double emf, const LinkSource& bus, double duration,
            ArmatureFlows& flows) const;

  // The path the armature conducts through from `current` with the switches as
  // given; false while blocked (no current, the back-EMF within the diodes'
  // window). `bus` as for step. In a shoot-through the armature sees the low switch.
  bool conduction_path(double current, bool motoring_on, bool regenerating_on, double emf, const LinkSource& bus,
                       ChopperPath& path) const;
  // Advances the current along `path` for at most `duration`, stopping where a
  // diode's current reaches zero; returns the time taken and adds its integrals.
  double follow(double& current, const ChopperPath& path, double duration, ArmatureFlows& flows) const;
  // A piece's integrals (charge, square) added to the flows by where it flowed.
  static void accumulate(const ChopperPath& path, double charge, double square, ArmatureFlows& flows);

  double inductance() const { return inductance_; }
  double switch_resistance() const { return switch_resistance_; }

  // The winding's resistance at its present temperature.
  void set_winding_resistance(double ohms) { resistance_ = ohms; }
  double winding_resistance() const { return resistance_; }

 private:
  double inductance_;
  double resistance_;
  double switch_resistance_;
  double diode_drop_;
  mutable RiseCache rises_;  // the exponentials of the segments, by length
};

}  // namespace plant
