#include "armature_link.hpp"

#include <algorithm>
#include <cmath>

namespace plant {

namespace {

// f = constant + per_current*i + per_volt*u, with u = v - V_ref the capacitor's
// voltage from a reference (the battery's open-circuit voltage while it is
// connected, else the step's start), so that the battery's current, which is
// proportional to V_oc - v, carries no large constant.
struct Affine {
  double constant, per_current, per_volt;
};

// The integrals over a piece of 1, i, u, i^2, i*u and u^2.
struct Moments {
  double time, i, u, ii, iu, uu;
};

double integral(const Affine& f, const Moments& m) {
  return f.constant * m.time + f.per_current * m.i + f.per_volt * m.u;
}

double square(const Affine& f, const Moments& m) {
  return f.constant * (f.constant * m.time + 2.0 * (f.per_current * m.i + f.per_volt * m.u)) +
         f.per_current * (f.per_current * m.ii + 2.0 * f.per_volt * m.iu) + f.per_volt * f.per_volt * m.uu;
}

double value(const Affine& f, double i, double u) { return f.constant + f.per_current * i + f.per_volt * u; }

void include(double value_now, double& low, double& high) {
  low = std::min(low, value_now);
  high = std::max(high, value_now);
}

}  // namespace

ArmatureLink::ArmatureLink(const ArmatureChopper& chopper, const DcLink& link)
    : chopper_(chopper),
      link_(link),
      per_inductance_(1.0 / chopper.inductance()),
      per_capacitance_(link.has_capacitor() ? 1.0 / link.capacitance() : 0.0) {
  const double series = link.battery_resistance() + link.esr();
  views_[0] = {link.esr() / series,
               link.battery_resistance() / series,
               1.0 / series,
               link.battery_resistance() * link.esr() / series,
               series,
               link.capacitance() * series};
  views_[1] = {0.0, 1.0, 0.0, link.esr(), 0.0, 0.0};
}

ArmatureLinkStep ArmatureLink::step(double& current, const ArmatureLinkInput& in, Mode mode) {
  const bool full = mode == Mode::full;
  const double capacitance = link_.capacitance();
  const double start_voltage = link_.voltage();
  const View& view = views_[in.connected ? 0 : 1];
  const double beta = view.beta, gamma = view.gamma, kappa = view.kappa, r_s = view.r_s;
  // The battery's open-circuit voltage, or without the battery the step's start.
  const double reference = in.connected ? in.battery_voltage : start_voltage;
  const double source = beta * in.battery_voltage + gamma * reference;
  const double i_f = in.field_bus_current;
  const bool shorted = in.motoring_on && in.regenerating_on;

  ArmatureLinkStep out;
  double u = start_voltage - reference;
  double u_per_amp = 0.0;  // du/di_f (the armature's own current does not depend on i_f off the bus)
  double i_per_amp = 0.0;
  double battery_square = 0.0;
  out.armature_low = out.armature_high = current;
  out.voltage_low = out.voltage_high = start_voltage;
  out.capacitor_low = 1e300;
  out.capacitor_high = -1e300;

  double remaining = in.duration;
  bool first_on_bus = false;
  for (int piece = 0; piece < 3 && remaining > 0.0; ++piece) {
    const double bus_unloaded = source + gamma * u - r_s * i_f;  // at no armature current
    ChopperPath path;
    const bool conducts =
        chopper_.conduction_path(current, in.motoring_on, in.regenerating_on, in.emf, {bus_unloaded, r_s}, path);
    Moments m{};
    Affine bus{}, load{}, capacitor{}, battery{}, shorting{};
    double length = remaining;
    const double piece_start_u = u;
    if (conducts && path.on_bus) {
      // Armature and capacitor together: x = (i, u), x' = A x + b.
      const double a11 = -(path.bus_free_resistance + r_s) * per_inductance_, a12 = gamma * per_inductance_;
      const double a21 = -gamma * per_capacitance_, a22 = -kappa * per_capacitance_;
      PairCache& cache = pairs_[(path.through_switch ? 0 : 1) + (in.connected ? 0 : 2)];
      const PairSystem& system = cache.system(a11, a12, a21, a22);
      const PairVector drive{(source - r_s * i_f + path.bus_free_drive) * per_inductance_,
                             -gamma * i_f * per_capacitance_};
      const PairVector per_amp{-r_s * per_inductance_, -gamma * per_capacitance_};
      const PairVector start{current, u};
      PairPropagator partial;
      const PairPropagator* propagator = &cache.propagator(remaining);
      bool reaches_zero = false;
      if (path.through_diode && mode != Mode::first_path) {
        // The high diode's current stops where it reaches zero.
        const double zero = pair_first_zero(system, *propagator, start, drive, {1.0, 0.0});
        if (zero >= 0.0 && zero < remaining) {
          length = zero;
          partial = pair_propagator(system, length);
          propagator = &partial;
          reaches_zero = true;
        }
      }
      const PairSegment s = pair_segment(system, *propagator, start, drive, full);
      if (!full) {
        // The same circuit carries the derivative by i_f, driven by d(b)/d(i_f).
        const PairSegment d = pair_segment(system, *propagator, {i_per_amp, u_per_amp}, per_amp, false);
        i_per_amp = reaches_zero ? 0.0 : d.end.first;
        u_per_amp = d.end.second;
        out.bus_integral_per_amp += -r_s * (length + d.integral.first) + gamma * d.integral.second;
      }
      current = reaches_zero ? 0.0 : s.end.first;
      u = s.end.second;
      bus = {source - r_s * i_f, -r_s, gamma};
      m = {length, s.integral.first, s.integral.second, 0.0, 0.0, 0.0};
      if (full) {
        m.ii = s.square[0];
        m.iu = s.square[1];
        m.uu = s.square[2];
        ArmatureChopper::accumulate(path, m.i, m.ii, out.armature);
        load = {i_f, 1.0, 0.0};
        capacitor = {-gamma * i_f, -gamma, -kappa};
        // The armature current, the capacitor's voltage and its current.
        const PairVector functions[3] = {{1.0, 0.0}, {0.0, 1.0}, {capacitor.per_current, capacitor.per_volt}};
        double low[3] = {out.armature_low, out.voltage_low - reference, out.capacitor_low - capacitor.constant};
        double high[3] = {out.armature_high, out.voltage_high - reference, out.capacitor_high - capacitor.constant};
        pair_ranges(system, *propagator, start, drive, functions, 3, low, high);
        out.armature_low = low[0];
        out.armature_high = high[0];
        include(low[1] + reference, out.voltage_low, out.voltage_high);
        include(high[1] + reference, out.voltage_low, out.voltage_high);
        include(low[2] + capacitor.constant, out.capacitor_low, out.capacitor_high);
        include(high[2] + capacitor.constant, out.capacitor_low, out.capacitor_high);
      }
    } else {
      // The armature on its own (or blocked); the capacitor with the battery and
      // the field, and a shoot-through's short: C du/dt = k0 - k1*u.
      if (conducts && mode != Mode::first_path) length = chopper_.follow(current, path, remaining, out.armature);
      // With the short on the bus: V_bus = (V_s - r_s*i_f)*(1 - h*r_s), i_short = h*(V_s - r_s*i_f),
      // h = 1/(r_s + 2*R_sw) (finite for ideal switches).
      const double h = shorted ? 1.0 / (r_s + 2.0 * chopper_.switch_resistance()) : 0.0;
      const double kept = 1.0 - h * r_s;
      const double bus0 = (source - r_s * i_f) * kept, bus1 = gamma * kept;
      const double bus0_per_amp = -r_s * kept;
      bus = {bus0, 0.0, bus1};
      shorting = {h * (source - r_s * i_f), 0.0, h * gamma};
      load = {i_f + shorting.constant, 0.0, shorting.per_volt};
      capacitor = {-gamma * load.constant, 0.0, -kappa - gamma * load.per_volt};
      const double k0 = capacitor.constant, k1 = -capacitor.per_volt;
      const double k0_per_amp = -gamma * (1.0 - h * r_s);
      double u_integral, u_square, u_per_amp_integral;
      if (k1 > 0.0) {
        const double per_k1 = shorted ? 1.0 / k1 : view.series;
        const double tau = shorted ? capacitance * per_k1 : view.capacitor_tau;
        const double rise = capacitor_rises_.rise(length, tau);
        const FirstOrderSegment s = first_order_segment(u, k0 * per_k1, tau, length, rise);
        const FirstOrderSegment d = first_order_segment(u_per_amp, k0_per_amp * per_k1, tau, length, rise);
        u = s.end_current;
        u_integral = s.charge;
        u_square = s.square;
        u_per_amp = d.end_current;
        u_per_amp_integral = d.charge;
      } else {
        // The capacitor alone with a constant load: a ramp.
        const double slope = k0 / capacitance, slope_per_amp = k0_per_amp / capacitance;
        u_integral = length * (u + 0.5 * slope * length);
        u_square = length * (u * u + length * (u * slope + slope * slope * length / 3.0));
        u_per_amp_integral = length * (u_per_amp + 0.5 * slope_per_amp * length);
        u += slope * length;
        u_per_amp += slope_per_amp * length;
      }
      out.bus_integral_per_amp += bus0_per_amp * length + bus1 * u_per_amp_integral;
      m = {length, 0.0, u_integral, 0.0, 0.0, u_square};
      if (full) {
        include(current, out.armature_low, out.armature_high);
        include(u + reference, out.voltage_low, out.voltage_high);
        include(value(capacitor, 0.0, piece_start_u), out.capacitor_low, out.capacitor_high);
        include(value(capacitor, 0.0, u), out.capacitor_low, out.capacitor_high);
      }
    }
    out.bus_integral += integral(bus, m);
    if (full) {
      battery = {beta * load.constant, beta * load.per_current, -kappa + beta * load.per_volt};
      out.link.battery_charge += integral(battery, m);
      battery_square += square(battery, m);
      out.link.capacitor_charge += integral(capacitor, m);
      out.link.capacitor_square += square(capacitor, m);
      if (shorted) {
        out.armature.short_charge += integral(shorting, m);
        out.armature.short_square += square(shorting, m);
        out.armature.short_time += length;
      }
      out.capacitor_end = value(capacitor, current, u);
    }
    // A piece ends before the step only where a diode's current has reached zero.
    remaining -= length;
    if (mode == Mode::first_path) break;
    if (piece == 0) first_on_bus = conducts && path.on_bus;
    if ((conducts && path.on_bus && remaining > 0.0) || (piece > 0 && conducts && path.on_bus != first_on_bus)) {
      out.path_changed = true;
    }
  }
  out.end_voltage = reference + u;
  if (full) {
    out.link.battery_loss = link_.battery_resistance() * battery_square;
    out.link.esr_loss = link_.esr() * out.link.capacitor_square;
    out.link.capacitor_energy =
        0.5 * capacitance * (out.end_voltage - start_voltage) * (out.end_voltage + start_voltage);
  }
  return out;
}

}  // namespace plant
