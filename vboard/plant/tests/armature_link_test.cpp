// The armature and the link capacitor solved together in closed form, against a
// fine numerical integration of the same circuit written from Kirchhoff's laws
// at the bus node: both eigenvalue cases (real, and complex where the armature's
// inductance rings with the capacitor), and the degenerate ones (no battery, no
// ESR, the chopper open, a shoot-through, a diode's current stopping at zero).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>

#include "armature_link.hpp"
#include "plant.hpp"

namespace plant {
namespace {

struct Circuit {
  PlantParameters p;
  bool motoring, regenerating, connected;
  double emf, field_bus_current;
};

// The bus voltage from the capacitor's voltage v and the armature's bus current,
// by Kirchhoff's current law at the bus node (battery, capacitor through its
// ESR, the stages, a shoot-through's 2*R_sw).
double bus_voltage(const Circuit& c, double v, double armature_bus_current) {
  const double short_conductance = c.motoring && c.regenerating ? 0.5 / c.p.switch_resistance : 0.0;
  const double load = armature_bus_current + c.field_bus_current;
  if (c.p.link_capacitance == 0.0) {
    return (c.p.battery_voltage - c.p.battery_resistance * load) / (1.0 + c.p.battery_resistance * short_conductance);
  }
  if (c.p.link_esr == 0.0) return v;
  const double battery_conductance = c.connected ? 1.0 / c.p.battery_resistance : 0.0;
  return (c.p.battery_voltage * battery_conductance + v / c.p.link_esr - load) /
         (battery_conductance + 1.0 / c.p.link_esr + short_conductance);
}

// The state (i, v) and the running integrals the closed form gives.
struct Fine {
  double i = 0.0, v = 0.0;
  double charge = 0.0, square = 0.0, battery_charge = 0.0, capacitor_square = 0.0, bus_integral = 0.0;
  double armature_low = 0.0, armature_high = 0.0, voltage_low = 0.0, voltage_high = 0.0;
};

// The armature's terminal voltage for the switches and the sign of the current
// (`sign`, taken at the start of an integration step so that its stages stay on
// one diode); false while no current can flow.
bool terminal(const Circuit& c, int sign, double i, double bus, double& v_m, bool& on_bus) {
  on_bus = false;
  if (c.regenerating) {
    v_m = -c.p.switch_resistance * i;
  } else if (c.motoring) {
    v_m = bus - c.p.switch_resistance * i;
    on_bus = true;
  } else if (sign > 0) {
    v_m = -c.p.diode_drop;
  } else if (sign < 0) {
    v_m = bus + c.p.diode_drop;
    on_bus = true;
  } else {
    return false;
  }
  return true;
}

// Derivatives of (i, v, charge, square, battery charge, capacitor square, bus integral).
void derivatives(const Circuit& c, int sign, const double y[7], double dy[7]) {
  const double i = y[0], v = y[1];
  double v_m = 0.0;
  bool on_bus = false;
  double bus = bus_voltage(c, v, 0.0);
  const bool conducts = terminal(c, sign, i, bus, v_m, on_bus);
  if (conducts && on_bus) {
    bus = bus_voltage(c, v, i);
    terminal(c, sign, i, bus, v_m, on_bus);
  }
  const double short_current = c.motoring && c.regenerating ? bus / (2.0 * c.p.switch_resistance) : 0.0;
  const double load = (on_bus ? i : 0.0) + c.field_bus_current + short_current;
  const double battery = c.connected ? (c.p.battery_voltage - bus) / c.p.battery_resistance : 0.0;
  const double capacitor = battery - load;
  dy[0] = conducts ? (v_m - c.p.armature_resistance * i - c.emf) / c.p.armature_inductance : 0.0;
  dy[1] = c.p.link_capacitance > 0.0 ? capacitor / c.p.link_capacitance : 0.0;
  dy[2] = i;
  dy[3] = i * i;
  dy[4] = battery;
  dy[5] = capacitor * capacitor;
  dy[6] = bus;
}

// Runge-Kutta of the fourth order in `steps` steps; a diode's current that
// would cross zero stops there.
Fine integrate(const Circuit& c, double i0, double v0, double duration, int steps) {
  double y[7] = {i0, v0, 0, 0, 0, 0, 0};
  Fine f;
  f.i = i0;
  f.v = v0;
  f.armature_low = f.armature_high = i0;
  f.voltage_low = f.voltage_high = v0;
  const double h = duration / steps;
  const bool diode_path = !c.motoring && !c.regenerating;
  for (int n = 0; n < steps; ++n) {
    double k[4][7], t[7];
    const int sign = y[0] > 0.0 ? 1 : (y[0] < 0.0 ? -1 : 0);
    derivatives(c, sign, y, k[0]);
    for (int j = 0; j < 7; ++j) t[j] = y[j] + 0.5 * h * k[0][j];
    derivatives(c, sign, t, k[1]);
    for (int j = 0; j < 7; ++j) t[j] = y[j] + 0.5 * h * k[1][j];
    derivatives(c, sign, t, k[2]);
    for (int j = 0; j < 7; ++j) t[j] = y[j] + h * k[2][j];
    derivatives(c, sign, t, k[3]);
    const double before = y[0];
    for (int j = 0; j < 7; ++j) y[j] += h / 6.0 * (k[0][j] + 2.0 * k[1][j] + 2.0 * k[2][j] + k[3][j]);
    if (diode_path && before != 0.0 && (y[0] > 0.0) != (before > 0.0)) y[0] = 0.0;
    f.armature_low = std::min(f.armature_low, y[0]);
    f.armature_high = std::max(f.armature_high, y[0]);
    f.voltage_low = std::min(f.voltage_low, y[1]);
    f.voltage_high = std::max(f.voltage_high, y[1]);
  }
  f.i = y[0];
  f.v = y[1];
  f.charge = y[2];
  f.square = y[3];
  f.battery_charge = y[4];
  f.capacitor_square = y[5];
  f.bus_integral = y[6];
  return f;
}

struct Case {
  const char* what;
  std::function<void(PlantParameters&)> parameters;
  bool motoring, regenerating, connected;
  double current, voltage, emf, field_bus_current, duration;
  int steps;  // of the fine integration
};

TEST(ArmatureLink, ClosedFormAgreesWithAFineIntegration) {
  const auto defaults = [](PlantParameters&) {};
  const Case cases[] = {
      {"motoring, real eigenvalues (the default link)", defaults, true, false, true, 80.0, 47.5, 20.0, 7.0, 25e-6,
       20000},
      {"motoring for 2 ms: the bus sags and the current turns", defaults, true, false, true, 20.0, 48.0, 44.0, 7.0,
       2e-3, 200000},
      {"battery off: complex eigenvalues, the current and voltage ring", defaults, true, false, false, 60.0, 48.0, 40.0,
       3.0, 3e-3, 300000},
      {"a large capacitor with the battery: complex eigenvalues", [](PlantParameters& p) { p.link_capacitance = 0.2; },
       true, false, true, 50.0, 47.0, 30.0, 5.0, 4e-3, 200000},
      {"no ESR", [](PlantParameters& p) { p.link_esr = 0.0; }, true, false, true, 80.0, 47.5, 20.0, 7.0, 25e-6, 20000},
      {"high diode into the bus, the current stops at zero", defaults, false, false, true, -0.5, 48.5, 45.0, 7.0, 25e-6,
       20000},
      {"high diode, battery off", defaults, false, false, false, -90.0, 48.0, 50.0, 3.0, 25e-6, 20000},
      {"chopper open, no current: the capacitor recharges", defaults, false, false, true, 0.0, 46.0, 20.0, 7.0, 25e-6,
       20000},
      {"chopper open, battery off: the field drains the capacitor", defaults, false, false, false, 0.0, 46.0, 20.0, 7.0,
       25e-6, 20000},
      {"low diode freewheeling", defaults, false, false, true, 70.0, 47.0, 20.0, -7.0, 25e-6, 20000},
      {"regenerating switch on", defaults, false, true, true, -60.0, 48.2, 30.0, 7.0, 25e-6, 20000},
      {"shoot-through", defaults, true, true, true, 30.0, 48.0, 20.0, 7.0, 1e-6, 20000},
  };
  const auto no_capacitor = [](PlantParameters& p) { p.link_capacitance = 0.0; };
  const Case without[] = {
      {"no capacitor, motoring", no_capacitor, true, false, true, 80.0, 48.0, 20.0, 7.0, 25e-6, 20000},
      {"no capacitor, high diode to zero", no_capacitor, false, false, true, -0.5, 48.0, 45.0, 7.0, 25e-6, 20000},
      {"no capacitor, shoot-through", no_capacitor, true, true, true, 30.0, 48.0, 20.0, 7.0, 1e-6, 20000},
  };
  // Without a capacitor the bus is the battery's terminals and the armature one
  // first-order circuit (the chopper alone).
  for (const Case& c : without) {
    SCOPED_TRACE(c.what);
    Circuit circuit{PlantParameters{}, c.motoring, c.regenerating, c.connected, c.emf, c.field_bus_current};
    c.parameters(circuit.p);
    const PlantParameters& p = circuit.p;
    ArmatureChopper chopper(p);
    ArmatureFlows flows;
    double current = c.current;
    chopper.step(current, c.motoring, c.regenerating, c.emf,
                 {p.battery_voltage - p.battery_resistance * c.field_bus_current, p.battery_resistance}, c.duration,
                 flows);
    const double battery_charge = flows.bus_charge + flows.short_charge + c.field_bus_current * c.duration;
    const Fine f = integrate(circuit, c.current, c.voltage, c.duration, c.steps);
    std::printf("[%s] differences: current %.1e A, i^2 integral %.1e, battery charge %.1e (relative)\n", c.what,
                current - f.i, (flows.square - f.square) / (1.0 + f.square),
                (battery_charge - f.battery_charge) / (1.0 + std::fabs(f.battery_charge)));
    EXPECT_NEAR(current, f.i, 1e-8 * (1.0 + std::fabs(c.current)));
    EXPECT_NEAR(flows.square, f.square, 1e-9 * (1.0 + f.square));
    EXPECT_NEAR(battery_charge, f.battery_charge, 1e-9 * (1.0 + std::fabs(f.battery_charge)));
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Circuit circuit{PlantParameters{}, c.motoring, c.regenerating, c.connected, c.emf, c.field_bus_current};
    c.parameters(circuit.p);
    ArmatureChopper chopper(circuit.p);
    DcLink link(circuit.p);
    link.set_voltage(c.voltage);
    ArmatureLink solver(chopper, link);
    ArmatureLinkInput in{c.motoring,  c.regenerating,      c.emf,     circuit.p.battery_voltage,
                         c.connected, c.field_bus_current, c.duration};
    double current = c.current;
    const ArmatureLinkStep s = solver.step(current, in, ArmatureLink::Mode::full);
    const Fine f = integrate(circuit, c.current, c.voltage, c.duration, c.steps);

    std::printf(
        "[%s] differences: current %.1e A, voltage %.1e V, i^2 integral %.1e, capacitor i^2 integral %.1e "
        "(relative), peaks %.1e A and %.1e V\n",
        c.what, current - f.i, s.end_voltage - f.v, (s.armature.square - f.square) / (1.0 + f.square),
        (s.link.capacitor_square - f.capacitor_square) / (1.0 + f.capacitor_square),
        std::fmax(std::fabs(s.armature_low - f.armature_low), std::fabs(s.armature_high - f.armature_high)),
        std::fmax(std::fabs(s.voltage_low - f.voltage_low), std::fabs(s.voltage_high - f.voltage_high)));
    const double amps = 1e-8 * (1.0 + std::fabs(c.current)), volts = 1e-9 * c.voltage;
    EXPECT_NEAR(current, f.i, amps);
    EXPECT_NEAR(s.end_voltage, f.v, volts);
    EXPECT_NEAR(s.armature.charge, f.charge, amps * c.duration);
    EXPECT_NEAR(s.armature.square, f.square, 1e-9 * (1.0 + f.square));
    EXPECT_NEAR(s.link.battery_charge, f.battery_charge, 1e-9 * (1.0 + std::fabs(f.battery_charge)));
    EXPECT_NEAR(s.link.capacitor_square, f.capacitor_square, 1e-9 * (1.0 + f.capacitor_square));
    EXPECT_NEAR(s.bus_integral, f.bus_integral, volts * c.duration);
    // The extremes inside the step, found in closed form.
    EXPECT_NEAR(s.armature_low, f.armature_low, amps);
    EXPECT_NEAR(s.armature_high, f.armature_high, amps);
    EXPECT_NEAR(s.voltage_low, f.voltage_low, volts);
    EXPECT_NEAR(s.voltage_high, f.voltage_high, volts);

    // The derivative by the field's bus current that the field's fixed point uses.
    double other = c.current;
    ArmatureLinkInput shifted = in;
    shifted.field_bus_current += 1e-3;
    const double by_difference =
        (solver.step(other, shifted, ArmatureLink::Mode::line).bus_integral - s.bus_integral) / 1e-3;
    other = c.current;
    EXPECT_NEAR(solver.step(other, in, ArmatureLink::Mode::line).bus_integral_per_amp, by_difference,
                1e-6 * std::fabs(by_difference) + 1e-15);
  }
}

// The cases above that ring must really ring and those that should not, not:
// the eigenvalues of the armature and link circuit with the motoring switch on.
TEST(ArmatureLink, TheTableCoversBothEigenvalueCases) {
  const auto discriminant = [](const PlantParameters& p, bool connected) {
    const double series = p.battery_resistance + p.link_esr;
    const double gamma = connected ? p.battery_resistance / series : 1.0;
    const double r_s = connected ? p.battery_resistance * p.link_esr / series : p.link_esr;
    const double a11 = -(p.armature_resistance + p.switch_resistance + r_s) / p.armature_inductance;
    const double a22 = connected ? -1.0 / (series * p.link_capacitance) : 0.0;
    const double a12_a21 = -gamma * gamma / (p.armature_inductance * p.link_capacitance);
    return 0.25 * (a11 - a22) * (a11 - a22) + a12_a21;
  };
  PlantParameters p;
  EXPECT_GT(discriminant(p, true), 0.0) << "the default link: real";
  EXPECT_LT(discriminant(p, false), 0.0) << "battery off: complex";
  p.link_capacitance = 0.2;
  EXPECT_LT(discriminant(p, true), 0.0) << "a large capacitor: complex";
}

// The judge sees a peak inside a step: with the battery off the link the
// capacitor alone feeds the motoring armature, and the current rings up to a
// peak between the step's ends. The same drive advanced in one call and cycle
// by cycle reaches the same extremes.
TEST(ArmatureLink, PeaksInsideAStepReachTheJudge) {
  PlantParameters p;
  p.max_step = 2e-3;
  const auto drive = [&p](Plant& plant) {
    GateLevels g;
    g.main_output_enable = true;
    g.armature_motoring = true;  // a stalled motor without field: no back-EMF
    plant.set_gates(g);
    plant.advance_to(64000);  // 1 ms from the battery
    plant.set_battery_connected(false);
    (void)plant.take_extremes();
  };
  Plant whole(p), fine(p);
  drive(whole);
  drive(fine);
  whole.advance_to(2 * 64000);  // 1 ms in one step
  const Plant::Extremes in_one = whole.take_extremes();
  double highest = fine.armature_current(), lowest_bus = fine.bus_voltage();
  for (uint64_t cycle = 64001; cycle <= 2 * 64000; ++cycle) {
    fine.advance_to(cycle);
    highest = std::max(highest, fine.armature_current());
    lowest_bus = std::min(lowest_bus, fine.bus_voltage());
  }
  EXPECT_GT(in_one.armature_high, whole.armature_current() + 10.0) << "the peak lies inside the step";
  EXPECT_NEAR(in_one.armature_high, highest, 1e-3);
  EXPECT_NEAR(in_one.bus_low, lowest_bus, 1e-4);
}

}  // namespace
}  // namespace plant
