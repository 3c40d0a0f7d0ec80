// Exact solution of a linear circuit with two states over one interval with
// constant drive: x' = A x + b, so x(t) = x_inf + e^(At) (x0 - x_inf) with
// x_inf = -A^-1 b. The integrals of x and of the products x_j x_k over the
// interval are closed forms too (the energy accounts need them), and so are the
// extremes of any affine function of x inside the interval.
//
// A 2x2 matrix has the eigenvalues sigma +- sqrt(q) (sigma half its trace, q the
// discriminant), and
//   e^(At) = e^(sigma t) (C(t) I + S(t) (A - sigma I)),
// with C = cosh(mu t), S = sinh(mu t)/mu for real eigenvalues (q = mu^2 > 0),
// C = cos(w t), S = sin(w t)/w for complex ones (q = -w^2 < 0), and C = 1,
// S = t where they coincide. e^(AT) - I is formed from expm1 and C - 1 without
// cancellation, the integral of e^(At) as A^-1 (e^(AT) - I), and the integral
// of e^(At) d d^T e^(A^T t) from the Lyapunov equation
//   A W + W A^T = e^(AT) d d^T e^(A^T T) - d d^T,
// whose operator is inverted once per matrix. A must be stable (both
// eigenvalues with a negative real part): then A and that operator are regular.
#pragma once

namespace plant {

struct PairVector {
  double first = 0.0, second = 0.0;
};

// The matrix and what the closed form needs of it, computed once per matrix.
class PairSystem {
 public:
  PairSystem() = default;
  PairSystem(double a11, double a12, double a21, double a22);

  bool same_matrix(double a11, double a12, double a21, double a22) const {
    return a11 == a11_ && a12 == a12_ && a21 == a21_ && a22 == a22_;
  }
  PairVector times(const PairVector& x) const {
    return {a11_ * x.first + a12_ * x.second, a21_ * x.first + a22_ * x.second};
  }
  PairVector inverse_times(const PairVector& x) const {
    return {inverse11_ * x.first + inverse12_ * x.second, inverse21_ * x.first + inverse22_ * x.second};
  }
  // The eigenvalues are sigma +- sqrt(discriminant).
  double sigma() const { return sigma_; }
  double discriminant() const { return discriminant_; }
  double root() const { return root_; }  // sqrt(|discriminant|)

  // The scalar factors of e^(At) = exp_sigma * (c * I + s * (A - sigma I)).
  struct Factors {
    double exp_sigma_minus_one;  // e^(sigma t) - 1
    double c_minus_one;          // C(t) - 1
    double s;                    // S(t)
  };
  Factors factors(double t) const;
  // e^(At) x - x.
  PairVector transition_change(const Factors& f, const PairVector& x) const;
  // The integral W of e^(At) d d^T e^(A^T t) from e^(AT) d - d = change:
  // its entries 11, 12, 22.
  void lyapunov(const PairVector& d, const PairVector& change, double w[3]) const;

 private:
  double a11_ = -1.0, a12_ = 0.0, a21_ = 0.0, a22_ = -1.0;
  double inverse11_ = -1.0, inverse12_ = 0.0, inverse21_ = 0.0, inverse22_ = -1.0;
  double sigma_ = -1.0, discriminant_ = 0.0, root_ = 0.0;  // root: sqrt(|discriminant|)
  double lyapunov_inverse_[3][3] = {};
};

// What one interval's length gives: e^(AT) - I and the integral of e^(At) dt,
// both as 2x2 matrices (row by row).
struct PairPropagator {
  double length = -1.0;
  double change[4] = {};    // e^(AT) - I
  double integral[4] = {};  // A^-1 (e^(AT) - I)
};
PairPropagator pair_propagator(const PairSystem& system, double length);

struct PairSegment {
  PairVector end;
  PairVector integral;  // integral of x dt
  double square[3];     // integrals of x1^2, x1*x2, x2^2 dt
};

// The segment from `start` with drive b, or only its end and integral when
// `with_squares` is false.
PairSegment pair_segment(const PairSystem& system, const PairPropagator& propagator, const PairVector& start,
                         const PairVector& drive, bool with_squares = true);

// The value of g^T x at time t of the segment from `start` with drive b.
double pair_value_at(const PairSystem& system, const PairVector& start, const PairVector& drive, const PairVector& g,
                     double t);

// The extremes of g_k^T x over the segment (k < count), its ends included, added
// to [low_k, high_k]: an interior extreme lies where the derivative
// g^T e^(At) A d changes sign, d = x0 - x_inf, and is found in closed form.
void pair_ranges(const PairSystem& system, const PairPropagator& propagator, const PairVector& start,
                 const PairVector& drive, const PairVector g[], unsigned count, double low[], double high[]);

// The first time in (0, length] at which g^T x reaches zero from the side it
// starts on (at it or beyond), or -1 if it does not.
double pair_first_zero(const PairSystem& system, const PairPropagator& propagator, const PairVector& start,
                       const PairVector& drive, const PairVector& g);

// The remembered propagators of one matrix by length: the board advances the
// model at the PWM edges, in whole clock cycles, so the same lengths come back
// period after period. A changed matrix forgets them all.
class PairCache {
 public:
  const PairSystem& system(double a11, double a12, double a21, double a22);
  const PairPropagator& propagator(double length);

 private:
  static constexpr unsigned slots = 64;
  static unsigned slot(double length);
  PairSystem system_;
  bool has_system_ = false;
  PairPropagator entries_[slots];
};

}  // namespace plant
