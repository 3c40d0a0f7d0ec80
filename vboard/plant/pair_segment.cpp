/*
 * Solves a linear circuit with two states over one interval in closed form. PairSystem holds what
 * depends on the matrix alone, PairPropagator what also depends on the length, so that a segment
 * with a new start and drive costs only a few products. The solvers work on the offset d from the
 * settled state and form changes rather than new values, which keeps the digits of short steps.
 * PairCache keeps both objects; its system() must be called before propagator(), which uses the
 * matrix set last.
 */
#include "pair_segment.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace plant {

// The matrix must be regular, as both inverses divide by a determinant. Example: a11 = -1, a22 =
// -3 and no coupling give sigma -2, discriminant 1 and root 1, so the eigenvalues are -1 and -3.
PairSystem::PairSystem(double a11, double a12, double a21, double a22) : a11_(a11), a12_(a12), a21_(a21), a22_(a22) {
  const double determinant = a11 * a22 - a12 * a21;
  inverse11_ = a22 / determinant;
  inverse12_ = -a12 / determinant;
  inverse21_ = -a21 / determinant;
  inverse22_ = a11 / determinant;
  sigma_ = 0.5 * (a11 + a22);
  const double half_difference = 0.5 * (a11 - a22);
  discriminant_ = half_difference * half_difference + a12 * a21;
  root_ = std::sqrt(std::fabs(discriminant_));
  // The Lyapunov operator on (w11, w12, w22), inverted by its adjugate.
  const double m[3][3] = {{2.0 * a11, 2.0 * a12, 0.0}, {a21, a11 + a22, a12}, {0.0, 2.0 * a21, 2.0 * a22}};
  const double c00 = m[1][1] * m[2][2] - m[1][2] * m[2][1];
  const double c01 = m[1][2] * m[2][0] - m[1][0] * m[2][2];
  const double c02 = m[1][0] * m[2][1] - m[1][1] * m[2][0];
  const double operator_determinant = m[0][0] * c00 + m[0][1] * c01 + m[0][2] * c02;
  const double adjugate[3][3] = {{c00, m[0][2] * m[2][1] - m[0][1] * m[2][2], m[0][1] * m[1][2] - m[0][2] * m[1][1]},
                                 {c01, m[0][0] * m[2][2] - m[0][2] * m[2][0], m[0][2] * m[1][0] - m[0][0] * m[1][2]},
                                 {c02, m[0][1] * m[2][0] - m[0][0] * m[2][1], m[0][0] * m[1][1] - m[0][1] * m[1][0]}};
  for (int row = 0; row < 3; ++row) {
    for (int column = 0; column < 3; ++column) {
      lyapunov_inverse_[row][column] = adjugate[row][column] / operator_determinant;
    }
  }
}

PairSystem::Factors PairSystem::factors(double t) const {
  Factors f;
  // expm1 keeps the digits that exp(x) - 1 loses when the step is short against the time constant.
  f.exp_sigma_minus_one = std::expm1(sigma_ * t);
  const double angle = root_ * t;
  if (discriminant_ > 0.0) {
    const double half = std::sinh(0.5 * angle);
    f.c_minus_one = 2.0 * half * half;  // cosh - 1 without cancellation
    f.s = std::sinh(angle) / root_;
  } else if (discriminant_ < 0.0) {
    const double half = std::sin(0.5 * angle);
    f.c_minus_one = -2.0 * half * half;
    f.s = std::sin(angle) / root_;
  } else {
    // The limits of the two cases above as the root goes to zero, where S would be 0/0.
    f.c_minus_one = 0.0;
    f.s = t;
  }
  return f;
}

PairVector PairSystem::transition_change(const Factors& f, const PairVector& x) const {
  const double exp_sigma = 1.0 + f.exp_sigma_minus_one;
  // Split as (e - 1) C + (C - 1), so that no two numbers near one are subtracted: e = 0.5 and C =
  // 1.2 give -0.6 + 0.2 = -0.4.
  const double diagonal = f.exp_sigma_minus_one * (1.0 + f.c_minus_one) + f.c_minus_one;  // e^(sigma t) C - 1
  const double off = exp_sigma * f.s;
  return {diagonal * x.first + off * ((a11_ - sigma_) * x.first + a12_ * x.second),
          diagonal * x.second + off * (a21_ * x.first + (a22_ - sigma_) * x.second)};
}

void PairSystem::lyapunov(const PairVector& d, const PairVector& change, double w[3]) const {
  // e^(AT) d d^T e^(A^T T) - d d^T = c d^T + d c^T + c c^T with c = e^(AT) d - d.
  const double r[3] = {change.first * (2.0 * d.first + change.first),
                       change.first * d.second + d.first * change.second + change.first * change.second,
                       change.second * (2.0 * d.second + change.second)};
  for (int row = 0; row < 3; ++row) {
    w[row] = lyapunov_inverse_[row][0] * r[0] + lyapunov_inverse_[row][1] * r[1] + lyapunov_inverse_[row][2] * r[2];
  }
}

PairPropagator pair_propagator(const PairSystem& system, double length) {
  PairPropagator p;
  p.length = length;
  const PairSystem::Factors f = system.factors(length);
  const PairVector column1 = system.transition_change(f, {1.0, 0.0});
  const PairVector column2 = system.transition_change(f, {0.0, 1.0});
  p.change[0] = column1.first;
  p.change[1] = column2.first;
  p.change[2] = column1.second;
  p.change[3] = column2.second;
  const PairVector integral1 = system.inverse_times(column1);
  const PairVector integral2 = system.inverse_times(column2);
  p.integral[0] = integral1.first;
  p.integral[1] = integral2.first;
  p.integral[2] = integral1.second;
  p.integral[3] = integral2.second;
  return p;
}

namespace {

PairVector apply(const double m[4], const PairVector& x) {
  return {m[0] * x.first + m[1] * x.second, m[2] * x.first + m[3] * x.second};
}

double dot(const PairVector& a, const PairVector& b) { return a.first * b.first + a.second * b.second; }

PairVector settled(const PairSystem& system, const PairVector& drive) {
  const PairVector x = system.inverse_times(drive);
  return {-x.first, -x.second};
}

}  // namespace

PairSegment pair_segment(const PairSystem& system, const PairPropagator& propagator, const PairVector& start,
                         const PairVector& drive, bool with_squares) {
  const PairVector final_state = settled(system, drive);
  const PairVector d{start.first - final_state.first, start.second - final_state.second};
  const PairVector change = apply(propagator.change, d);
  const PairVector offset_integral = apply(propagator.integral, d);
  const double t = propagator.length;
  PairSegment s;
  // Adding the change to the start, not the decayed offset to the settled state, keeps a tiny
  // step's digits when the settled state is large.
  s.end = {start.first + change.first, start.second + change.second};
  s.integral = {final_state.first * t + offset_integral.first, final_state.second * t + offset_integral.second};
  // The squares stay unset on this return, so a caller that passes false must not read them.
  if (!with_squares) return s;
  double w[3];
  system.lyapunov(d, change, w);
  // With x = x_inf + y the square integrates to x_inf^2 T, plus 2 x_inf times the integral of y,
  // plus the integral of y^2, which is w.
  s.square[0] = final_state.first * (final_state.first * t + 2.0 * offset_integral.first) + w[0];
  s.square[1] = final_state.first * final_state.second * t + final_state.first * offset_integral.second +
                final_state.second * offset_integral.first + w[1];
  s.square[2] = final_state.second * (final_state.second * t + 2.0 * offset_integral.second) + w[2];
  return s;
}

double pair_value_at(const PairSystem& system, const PairVector& start, const PairVector& drive, const PairVector& g,
                     double t) {
  const PairVector final_state = settled(system, drive);
  const PairVector d{start.first - final_state.first, start.second - final_state.second};
  const PairVector change = system.transition_change(system.factors(t), d);
  return dot(g, {start.first + change.first, start.second + change.second});
}

namespace {

// What the derivative of g^T x needs of d = x0 - x_inf, for any g: w = A d,
// A w and e^(AT) w - w.
struct Slopes {
  PairVector w, aw, w_change;
};

Slopes slopes(const PairSystem& system, const PairPropagator& propagator, const PairVector& d) {
  const PairVector w = system.times(d);
  return {w, system.times(w), apply(propagator.change, w)};
}

// The times inside (0, length) where the derivative of g^T x, g^T e^(At) w, is
// zero: e^(sigma t) (C(t) p + S(t) r) = 0, p = g^T w, r = g^T (A - sigma I) w.
// Real eigenvalues give at most one such time, found where the derivative
// changes sign; ringing gives one each half turn.
unsigned stationary_times(const PairSystem& system, double length, const Slopes& slope, const PairVector& g,
                          double times[], unsigned capacity) {
  const double p = dot(g, slope.w);
  const double r = dot(g, slope.aw) - system.sigma() * p;
  const double q = system.discriminant();
  const double root = system.root();
  unsigned count = 0;
  const auto take = [&](double t) {
    if (t > 0.0 && t < length && count < capacity) times[count++] = t;
  };
  // From half a turn on, the derivative can change sign twice and end with the sign it began with.
  // The end test below would miss that, so the zeros are listed instead.
  if (q < 0.0 && root * length >= M_PI) {
    // The zeros have tan(angle) = -p root / r and repeat every half turn, so any solution will do;
    // the loop moves it to the first one above zero.
    double angle = std::atan2(p, -r / root);
    while (angle <= 0.0) angle += M_PI;
    for (; angle < root * length && count < capacity; angle += M_PI) take(angle / root);
    return count;
  }
  // What is left has at most one zero inside, so slopes of opposite sign at the two ends show
  // whether it exists.
  const double slope_end = p + dot(g, slope.w_change);
  if (!((p < 0.0 && slope_end > 0.0) || (p > 0.0 && slope_end < 0.0))) return 0;
  if (q > 0.0) {
    // The sign change puts the argument between 0 and 1, where atanh is defined.
    take(std::atanh(-p * root / r) / root);
  } else if (q < 0.0) {
    double angle = std::atan2(p, -r / root);
    while (angle <= 0.0) angle += M_PI;
    take(angle / root);
  } else {
    // Apart from the exponential the derivative is p + r t here: p = 2 and r = -4 give t = 0.5.
    take(-p / r);
  }
  return count;
}

// Each later extreme of a decaying oscillation lies nearer the settled value than the one before,
// so for a stable matrix the first few already hold the outermost values.
constexpr unsigned max_stationary = 8;

}  // namespace

void pair_ranges(const PairSystem& system, const PairPropagator& propagator, const PairVector& start,
                 const PairVector& drive, const PairVector g[], unsigned count, double low[], double high[]) {
  const PairVector final_state = settled(system, drive);
  const PairVector d{start.first - final_state.first, start.second - final_state.second};
  const PairVector change = apply(propagator.change, d);
  const PairVector end{start.first + change.first, start.second + change.second};
  const Slopes slope = slopes(system, propagator, d);
  for (unsigned k = 0; k < count; ++k) {
    const double at_start = dot(g[k], start), at_end = dot(g[k], end);
    low[k] = std::min(low[k], std::min(at_start, at_end));
    high[k] = std::max(high[k], std::max(at_start, at_end));
    double times[max_stationary];
    const unsigned stationary = stationary_times(system, propagator.length, slope, g[k], times, max_stationary);
    for (unsigned n = 0; n < stationary; ++n) {
      const double value = pair_value_at(system, start, drive, g[k], times[n]);
      low[k] = std::min(low[k], value);
      high[k] = std::max(high[k], value);
    }
  }
}

double pair_first_zero(const PairSystem& system, const PairPropagator& propagator, const PairVector& start,
                       const PairVector& drive, const PairVector& g) {
  const double at_start = dot(g, start);
  // A start exactly on zero has no side to cross from and reports no crossing.
  if (at_start == 0.0) return -1.0;
  const auto value = [&](double t) { return pair_value_at(system, start, drive, g, t); };
  const auto crossed = [at_start](double v) { return at_start < 0.0 ? v >= 0.0 : v <= 0.0; };
  // The bracket's far end: the first stationary point beyond zero, else the segment's end.
  double far = -1.0;
  const PairVector final_state = settled(system, drive);
  const PairVector d{start.first - final_state.first, start.second - final_state.second};
  double times[max_stationary];
  const unsigned count =
      stationary_times(system, propagator.length, slopes(system, propagator, d), g, times, max_stationary);
  // Between stationary points the value is monotonic, so up to the first one beyond zero there is
  // a single crossing, even if the value is back on its first side at the segment's end.
  for (unsigned n = 0; n < count && far < 0.0; ++n) {
    if (crossed(value(times[n]))) far = times[n];
  }
  if (far < 0.0) {
    const PairVector change = apply(propagator.change, d);
    if (!crossed(dot(g, {start.first + change.first, start.second + change.second}))) return -1.0;
    far = propagator.length;
  }
  // Regula falsi with the Illinois modification: superlinear, and never leaves the bracket.
  double near = 0.0, near_value = at_start, far_value = value(far);
  int side = 0;
  for (int iteration = 0; iteration < 100 && far - near > 1e-15 * far; ++iteration) {
    double t = (near * far_value - far * near_value) / (far_value - near_value);
    // Written as a negation so that a NaN also falls back to halving. So does a far value of
    // exactly zero, for which the secant lands on far itself.
    if (!(t > near && t < far)) t = 0.5 * (near + far);
    const double v = value(t);
    if (crossed(v)) {
      far = t;
      far_value = v;
      // The same end moved twice in a row: halving the other end's stored value pulls the next
      // secant towards that end, so that it moves too.
      if (side == -1) near_value *= 0.5;
      side = -1;
    } else {
      near = t;
      near_value = v;
      if (side == 1) far_value *= 0.5;
      side = 1;
    }
  }
  // The far end is the one that tested as crossed, so the answer is the later side of the bracket,
  // not a point just short of zero.
  return far;
}

const PairSystem& PairCache::system(double a11, double a12, double a21, double a22) {
  // The comparison is exact, so any changed entry clears the table. Length -1 marks an empty slot,
  // so the lengths asked for must not be negative.
  if (!has_system_ || !system_.same_matrix(a11, a12, a21, a22)) {
    system_ = PairSystem(a11, a12, a21, a22);
    has_system_ = true;
    for (PairPropagator& entry : entries_) entry.length = -1.0;
  }
  return system_;
}

const PairPropagator& PairCache::propagator(double length) {
  PairPropagator& entry = entries_[slot(length)];
  // Another length in the same slot replaces the entry, so a returned reference holds its contents
  // only until the next call.
  if (entry.length != length) entry = pair_propagator(system_, length);
  return entry;
}

unsigned PairCache::slot(double length) {
  std::uint64_t bits;
  std::memcpy(&bits, &length, sizeof bits);
  // The shift leaves the top 6 bits, 0 to 63, one value for each of the 64 slots.
  return static_cast<unsigned>((bits * 0x9E3779B97F4A7C15ull) >> 58) % slots;
}

}  // namespace plant
