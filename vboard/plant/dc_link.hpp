// The DC link between the battery and the power stages: the link capacitor C
// with its series resistance (ESR) across the stages' bus, fed by the battery's
// source V_oc through its internal resistance R_b, or alone once the battery is
// disconnected. With link_capacitance 0 there is no capacitor and the bus is the
// battery's terminals (V_bus = V_oc - R_b*i).
//
// The stages see the battery and the capacitor as a source behind a
// resistance, the Thevenin equivalent at the capacitor's voltage v:
//   V_s = (V_oc*ESR + v*R_b) / (R_b + ESR),  R_s = R_b*ESR / (R_b + ESR),
// and every branch current is affine in the stages' bus current i_L:
//   battery   i_b = alpha + beta*i_L,   capacitor i_C = alpha - gamma*i_L,
//   alpha = (V_oc - v) / (R_b + ESR), beta = ESR / (R_b + ESR), gamma = R_b / (R_b + ESR).
// The capacitor's voltage is the link's one state; armature_link.hpp advances
// it together with the armature's current in closed form. Without a capacitor
// the link has no state and the stages' integrals of i_L and i_L^2 give the
// battery's flows directly.
#pragma once

#include "plant_parameters.hpp"

namespace plant {

// What the stages see over one step: L di/dt = ... + voltage - resistance*i_L.
struct LinkSource {
  double voltage;     // V
  double resistance;  // ohm
};

// Integrals over one step of the link's branches.
struct LinkFlows {
  double battery_charge = 0.0;    // integral of i_b dt (> 0 discharging)
  double battery_loss = 0.0;      // J in R_b
  double esr_loss = 0.0;          // J in the capacitor's ESR
  double capacitor_charge = 0.0;  // integral of i_C dt (> 0 charging)
  double capacitor_square = 0.0;  // integral of i_C^2 dt
  double capacitor_energy = 0.0;  // J into the capacitor (v * q_C)
};

class DcLink {
 public:
  // The capacitor starts charged to the battery's open-circuit voltage (the
  // controller's precharge has done its work before the run).
  explicit DcLink(const PlantParameters& p);

  bool has_capacitor() const { return capacitance_ > 0.0; }
  double capacitance() const { return capacitance_; }
  double esr() const { return esr_; }
  double battery_resistance() const { return battery_resistance_; }
  // The capacitor's voltage (V); without a capacitor, the battery's open-circuit voltage.
  double voltage() const { return voltage_; }
  double stored_energy() const { return 0.5 * capacitance_ * voltage_ * voltage_; }

  // The source the stages see with the capacitor at `capacitor_voltage`.
  LinkSource source(double capacitor_voltage, double battery_voltage, bool connected) const;
  // Without a capacitor: the battery's flows over a step in which the stages
  // draw `load_charge` (integral of i_L dt) and `load_square` (of i_L^2).
  LinkFlows battery_flows(double load_charge, double load_square) const;
  // The capacitor's voltage at the end of a step solved with the stages (armature_link.hpp).
  void set_voltage(double volts) { voltage_ = volts; }
  // Capacitor current (A, > 0 charging) while the stages draw `load_current`.
  double capacitor_current(double capacitor_voltage, double battery_voltage, bool connected, double load_current) const;

 private:
  struct Branches {
    double alpha, beta, gamma;
  };
  Branches branches(double capacitor_voltage, double battery_voltage, bool connected) const;

  double capacitance_;
  double esr_;
  double battery_resistance_;
  double voltage_;
};

}  // namespace plant
