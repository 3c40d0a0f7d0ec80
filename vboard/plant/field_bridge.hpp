// Field H-bridge: two half-bridge legs, each switched by one timer output with
// its complement on the leg's low-side switch (the gate driver forms the
// complement). CH4 high puts the battery bus across the field forwards, CH3 high
// backwards. With both outputs low both low-side switches are on and the field
// freewheels through them at zero volts (slow decay): its current decays with the
// field's own time constant and never reverses by itself. Both high would
// freewheel through the high sides in the same way.
//   L_inc(i_f) di_f/dt = s*V_bus - (R_f + 2*R_sw,f)*i_f,  s = CH4 - CH3
// Each step takes the incremental inductance at the step's mid-point, predicted
// from the slope at its start: with the start value instead, the ripple would
// bias the mean field current (rising steps start where the inductance is
// higher than where falling steps start).
#pragma once

#include "dc_link.hpp"
#include "field_magnetics.hpp"
#include "first_order.hpp"
#include "plant_parameters.hpp"

namespace plant {

struct FieldFlows {
  double square = 0.0;      // integral of i_f^2 dt
  double bus_charge = 0.0;  // integral of s*i_f dt: the bridge's battery current
  double bus_square = 0.0;  // integral of i_f^2 dt while the bridge is on the bus
};

class FieldBridge {
 public:
  FieldBridge(const PlantParameters& p, const FieldMagnetics& magnetics);

  // Bridge polarity of the outputs: +1 forwards, -1 backwards, 0 freewheeling.
  static int polarity(bool positive_on, bool negative_on) { return (positive_on ? 1 : 0) - (negative_on ? 1 : 0); }

  // Advances the field current; `bus` is the link's source with its voltage
  // less the armature's drop across the source resistance.
  // start_inductance: the incremental inductance at the present current.
  void step(double& current, double start_inductance, int polarity, const LinkSource& bus, double duration,
            FieldFlows& flows) const;

  // The same in two halves, for a bus whose voltage over the step is found
  // together with the field's charge: plan takes the inductance and the
  // exponential from the expected bus; the planned step's bus charge is then
  // affine in the bus voltage it finally sees, and finish takes it there.
  struct Plan {
    double start_current = 0.0, tau = 1.0, rise = 0.0, resistance = 1.0, duration = 0.0;
    int polarity = 0;
    // Bus charge at bus voltage V (integral of s*i_f dt): charge_at_zero + charge_per_volt * V.
    double charge_at_zero = 0.0, charge_per_volt = 0.0;
  };
  Plan plan(double current, double start_inductance, int polarity, const LinkSource& bus, double duration) const;
  void finish(const Plan& plan, double& current, double bus_voltage, FieldFlows& flows) const;

  // The winding's resistance at its present temperature (the bridge's two
  // switches in the path are added).
  void set_winding_resistance(double ohms) { circuit_resistance_ = ohms + 2.0 * switch_resistance_; }

 private:
  const FieldMagnetics& magnetics_;
  double switch_resistance_;
  double circuit_resistance_;
  mutable RiseCache rises_;  // the exponentials of the steps, by length
};

}  // namespace plant
