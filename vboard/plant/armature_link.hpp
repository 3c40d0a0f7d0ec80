// The armature chopper and the DC link capacitor over one step, solved
// together in closed form. While the armature is on the bus (the motoring
// switch, or the high diode) its current i and the capacitor's voltage v form a
// linear circuit with two states,
//   L di/dt  = V_s(v) - R_s*(i + i_f) + drive - R*i       (R: winding, and switch)
//   C dv/dt  = (V_oc - v)/(R_b + ESR) - gamma*(i + i_f)   (the capacitor's current)
// with the bus V_bus = V_s(v) - R_s*i_L as in dc_link.hpp, solved by the 2x2
// matrix exponential (pair_segment.hpp); its exponentials are remembered per
// segment length and conduction path (motoring or high diode, battery on or
// off) and forgotten when the matrix changes (the winding's resistance with its
// temperature). Off the bus the armature is first-order on its own and the
// capacitor is first-order with the battery (or ramps alone), with a
// shoot-through as a load of 2*R_sw on the bus. The field's bus current i_f is
// constant over the step (plant.cpp finds it together with the field's mean bus
// voltage). Every branch current is affine in (i, v), so the energy accounts
// follow from the integrals of i, v and their products, the same terms the
// circuit equations used.
#pragma once

#include "armature_chopper.hpp"
#include "dc_link.hpp"
#include "first_order.hpp"
#include "pair_segment.hpp"

namespace plant {

struct ArmatureLinkInput {
  bool motoring_on = false;
  bool regenerating_on = false;
  double emf = 0.0;                // V, constant over the step
  double battery_voltage = 0.0;    // V, its open-circuit voltage
  bool connected = true;           // the battery on the link
  double field_bus_current = 0.0;  // A, the field bridge's bus current, constant over the step
  double duration = 0.0;           // s
};

struct ArmatureLinkStep {
  ArmatureFlows armature;
  LinkFlows link;
  double end_voltage = 0.0;           // V, the capacitor's
  double bus_integral = 0.0;          // integral of V_bus dt
  double bus_integral_per_amp = 0.0;  // its derivative by the field's bus current (s*ohm)
  // The extremes over the step, ends included (with extremes).
  double armature_low = 0.0, armature_high = 0.0;    // A
  double voltage_low = 0.0, voltage_high = 0.0;      // V, the capacitor's
  double capacitor_low = 0.0, capacitor_high = 0.0;  // A, the capacitor's current
  double capacitor_end = 0.0;                        // A, the capacitor's current at the end
  // The link's circuit changed within the step (a diode's current stopped, or
  // the armature came onto the bus): Mode::first_path did not see this step.
  bool path_changed = false;
};

class ArmatureLink {
 public:
  ArmatureLink(const ArmatureChopper& chopper, const DcLink& link);

  enum class Mode {
    full,        // with the energy integrals and the extremes
    line,        // only the bus integral and its derivative by the field's current
    first_path,  // the same on the step's first path throughout (no diode stopping at zero)
  };
  // Advances the armature current from `current` and the capacitor from its
  // present voltage over the step (the link's voltage is not changed: the
  // caller sets it).
  ArmatureLinkStep step(double& current, const ArmatureLinkInput& in, Mode mode);

 private:
  // The link seen from the stages (dc_link.hpp), with the battery on or off:
  // V_bus = source + gamma*u - r_s*i_L, i_C = -kappa*u - gamma*i_L,
  // i_b = -kappa*u + beta*i_L, u the capacitor's voltage from a reference.
  struct View {
    double beta, gamma, kappa, r_s;
    double series;         // 1/kappa = R_b + ESR (0 without the battery)
    double capacitor_tau;  // C/kappa: the capacitor with the battery (0 without)
  };
  const ArmatureChopper& chopper_;
  const DcLink& link_;
  View views_[2];  // connected, alone
  double per_inductance_, per_capacitance_;
  // By path: motoring or high diode, times battery connected or not.
  PairCache pairs_[4];
  RiseCache capacitor_rises_;  // the capacitor with the battery, off the armature
};

}  // namespace plant
