// Where the battery's energy went, in joules, summed since the plant started.
// The balance  battery_source = losses + mechanical + stored_change  holds up to
// the integration error; the unit tests check it.
#pragma once

namespace plant {

struct EnergyLedger {
  double battery_source = 0.0;     // from the battery's open-circuit source (net)
  double battery_out = 0.0;        // at the battery terminals, while discharging
  double battery_in = 0.0;         // at the battery terminals, while charging
  double battery_loss = 0.0;       // in the battery's internal resistance
  double link_esr = 0.0;           // in the link capacitor's series resistance
  double armature_copper = 0.0;    // in the armature resistance
  double chopper_switches = 0.0;   // conduction of the chopper switches
  double chopper_diodes = 0.0;     // conduction of the freewheel diodes
  double shoot_through = 0.0;      // both chopper switches on at once
  double field_copper = 0.0;       // in the field resistance
  double field_switches = 0.0;     // conduction of the field bridge switches
  double electromechanical = 0.0;  // converted by the back-EMF into shaft work
  double friction = 0.0;           // viscous, rolling and load friction
  double aerodynamic = 0.0;        // air drag
  double grade = 0.0;              // potential energy gained on a grade
  double kinetic_start = 0.0;      // kinetic energy when the ledger started
  double magnetic_start = 0.0;     // armature and field stored energy then
  double electric_start = 0.0;     // link capacitor's stored energy then
  double kinetic = 0.0;            // now
  double magnetic = 0.0;           // now
  double electric = 0.0;           // now

  double electrical_losses() const {
    return battery_loss + link_esr + armature_copper + chopper_switches + chopper_diodes + shoot_through +
           field_copper + field_switches;
  }
  // Shaft work delivered to the vehicle and its losses, including the change of
  // kinetic energy.
  double mechanical() const { return friction + aerodynamic + grade + (kinetic - kinetic_start); }
  double stored_change() const { return magnetic - magnetic_start + electric - electric_start; }
  // battery_source minus everything it went to; zero for an exact integration.
  double imbalance() const { return battery_source - electrical_losses() - mechanical() - stored_change(); }
};

}  // namespace plant
