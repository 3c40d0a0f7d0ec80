// The DC link between the battery and the power stages: the link capacitor C
// with its series resistance (ESR) across the stages' bus, fed by the battery's
// source V_oc through its internal resistance R_b, or alone once the battery is
// disconnected. With link_capacitance 0 there is no capacitor and the bus is the
// battery's terminals (V_bus = V_oc - R_b*i).
//
// Over one step the capacitor's voltage is taken constant at the step's
// midpoint v (implicit midpoint rule). The stages then see a source behind a
// resistance, the Thevenin equivalent of battery and capacitor:
//   V_s = (V_oc*ESR + v*R_b) / (R_b + ESR),  R_s = R_b*ESR / (R_b + ESR),
// and every branch current is affine in the stages' bus current i_L:
//   battery   i_b = alpha + beta*i_L,   capacitor i_C = alpha - gamma*i_L,
//   alpha = (V_oc - v) / (R_b + ESR), beta = ESR / (R_b + ESR), gamma = R_b / (R_b + ESR).
// The step's integrals of the branch currents and their squares follow from the
// stages' integrals of i_L and i_L^2, so the energy accounts use exactly the
// terms the circuit equations used. The midpoint itself solves
//   v = v0 + q_C / (2C),  q_C = alpha(v)*T - gamma*q_L,
// which makes the capacitor's stored energy change, C/2*(v1^2 - v0^2), equal
// v*q_C. The capacitor's voltage is the link's one state: a segment solver that
// advances armature and link together in closed form takes and returns it.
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
  // The capacitor's voltage (V); without a capacitor, the battery's open-circuit voltage.
  double voltage() const { return voltage_; }
  double stored_energy() const { return 0.5 * capacitance_ * voltage_ * voltage_; }

  // The source the stages see with the capacitor at `midpoint` volts.
  LinkSource source(double midpoint, double battery_voltage, bool connected) const;
  // The midpoint voltage of a step of `duration` in which the stages draw
  // `load_charge` (integral of i_L dt).
  double midpoint(double battery_voltage, bool connected, double load_charge, double duration) const;
  // Ends the step: the branch integrals for the stages' charge and square
  // (integral of i_L^2 dt), and the capacitor's new voltage.
  LinkFlows finish_step(double midpoint, double battery_voltage, bool connected, double load_charge, double load_square,
                        double duration);
  // Capacitor current (A, > 0 charging) while the stages draw `load_current`.
  double capacitor_current(double midpoint, double battery_voltage, bool connected, double load_current) const;

 private:
  struct Branches {
    double alpha, beta, gamma;
  };
  Branches branches(double midpoint, double battery_voltage, bool connected) const;

  double capacitance_;
  double esr_;
  double battery_resistance_;
  double voltage_;
};

}  // namespace plant
