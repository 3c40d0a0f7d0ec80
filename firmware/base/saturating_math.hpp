// Overflow-free arithmetic of the current regulators.
//
// The regulators compute in signed 32 bits: multiply first, then divide,
// truncating toward zero. The CAN link and the console keep the reference within
// +-100000 mA, but every stored quantity is a 32-bit variable that a debugger or a
// fault can set to anything, and a gain any 16-bit value; even with console gains
// the field-weakening integrator can
// outgrow Sum x 999, and at full headroom Exc x Ki can pass 2^31. Signed overflow
// must never happen, so every stored quantity is its formula evaluated exactly
// (in 64 bits) from the values stored before it, then clamped to the 32-bit range.
// Wherever the plain 32-bit formula does not overflow this is the same value, bit
// for bit; beyond that the result is bounded and has the sign of the true value.
//
// Cost (Cortex-M3, 64 MHz, inside the interrupt chain): in normal operation one
// range test per step and a MUL and a reciprocal multiply per product; outside it
// one SMULL per product and two reciprocal multiplies; no division instruction,
// no library call.
#pragma once

#include <cstdint>

namespace regulator_math {

constexpr int64_t kInt32Max = INT32_MAX;
constexpr int64_t kInt32Min = INT32_MIN;

// In range when the upper word is the sign of the lower one: one compare.
constexpr int32_t saturate(int64_t value) {
  const auto lower = static_cast<int32_t>(value);
  if (lower == value) return lower;
  return value < 0 ? INT32_MIN : INT32_MAX;
}

// |value|, with INT32_MIN's magnitude taken as INT32_MAX.
constexpr int32_t magnitude(int32_t value) {
  if (value == INT32_MIN) return INT32_MAX;
  return value < 0 ? -value : value;
}

// a - b clamped to the 32-bit range: the value of saturate(int64_t{a} - b), from
// one SUBS and its overflow flag instead of a 64-bit difference and two compares.
// An overflowed difference has the wrong sign: its sign bit spread and the top bit
// flipped is the bound of the true sign, two instructions under the flag, no branch.
constexpr int32_t saturating_difference(int32_t a, int32_t b) {
  int32_t difference = 0;
  if (__builtin_sub_overflow(a, b, &difference)) difference = (difference >> 31) ^ INT32_MIN;
  return difference;
}

// Multiplier and shift of a signed division by a constant through its scaled
// reciprocal: value / d == (high word of value x multiplier) >> shift, plus one
// for a negative value, for every 32-bit value (the method of Granlund and
// Montgomery as Hacker's Delight gives it).
struct Reciprocal {
  int64_t multiplier;
  unsigned shift;
};

constexpr Reciprocal reciprocal_of(uint32_t divisor) {
  constexpr uint32_t kTwo31 = 0x80000000u;
  const uint32_t largest_multiple = kTwo31 - 1 - kTwo31 % divisor;
  unsigned power = 31;
  uint32_t q1 = kTwo31 / largest_multiple;
  uint32_t r1 = kTwo31 - q1 * largest_multiple;
  uint32_t q2 = kTwo31 / divisor;
  uint32_t r2 = kTwo31 - q2 * divisor;
  uint32_t delta = 0;
  do {
    ++power;
    q1 *= 2;
    r1 *= 2;
    if (r1 >= largest_multiple) {
      ++q1;
      r1 -= largest_multiple;
    }
    q2 *= 2;
    r2 *= 2;
    if (r2 >= divisor) {
      ++q2;
      r2 -= divisor;
    }
    delta = divisor - r2;
  } while (q1 < delta || (q1 == delta && r1 == 0));
  return {int64_t{q2} + 1, power - 32};
}

// value / Divisor, truncated toward zero, for every 32-bit value: one SMULL (at
// most 5 cycles) where SDIV takes up to 12.
template <uint16_t Divisor>
[[gnu::always_inline]] constexpr int32_t divide(int32_t value) {
  static_assert(Divisor >= 2, "a divisor that divides");
  constexpr Reciprocal r = reciprocal_of(Divisor);
  static_assert(r.multiplier > 0 && r.multiplier <= INT32_MAX, "a multiplier that needs no correction");
  const auto high = static_cast<int32_t>((int64_t{value} * r.multiplier) >> 32);
  return (high >> r.shift) - (value >> 31);
}

// value / Divisor for 0 <= value < 2^31: the reciprocal multiply of divide<>
// without its correction for negative values.
template <uint16_t Divisor>
[[gnu::always_inline]] constexpr uint32_t divide_non_negative(uint32_t value) {
  constexpr Reciprocal r = reciprocal_of(Divisor);
  return static_cast<uint32_t>((uint64_t{value} * static_cast<uint32_t>(r.multiplier)) >> 32) >> r.shift;
}

// Multiplier and shift of a division by a constant for values within +-Bound
// only: value / d == ((value x multiplier) >> shift) plus one for a negative value,
// with the product inside 32 bits, so one MUL (1 cycle) instead of SMULL (5) and
// the multiplier a 16-bit immediate instead of a literal. The multiplier is
// 2^shift / d rounded up; its excess over 2^shift / d, times Bound, stays below
// one step of 2^shift, so no quotient moves.
struct SmallReciprocal {
  int32_t multiplier;
  unsigned shift;
};

constexpr SmallReciprocal small_reciprocal_of(uint32_t divisor, int32_t bound) {
  for (unsigned shift = 1; shift < 31; ++shift) {
    const int64_t power = int64_t{1} << shift;
    const int64_t multiplier = power / divisor + 1;
    const int64_t excess = multiplier * divisor - power;
    if (int64_t{bound} * excess < power && int64_t{bound} * multiplier <= INT32_MAX) {
      return {static_cast<int32_t>(multiplier), shift};
    }
  }
  return {0, 0};
}

// value / Divisor, truncated toward zero, for -Bound <= value <= Bound.
template <uint16_t Divisor, int32_t Bound>
[[gnu::always_inline]] constexpr int32_t divide_bounded(int32_t value) {
  constexpr SmallReciprocal r = small_reciprocal_of(Divisor, Bound);
  static_assert(r.multiplier > 0, "a bound small enough for a 32-bit product");
  static_assert((Divisor & (Divisor - 1)) != 0, "a divisor that is no power of two");
  return ((value * r.multiplier) >> r.shift) - (value >> 31);
}

// Exact quotient of a 64-bit product, truncated toward zero,
// for |product| <= 2^46 (an int32 times an int16). A negative product is first
// raised by Divisor - 1, so that rounding down gives the truncated quotient; then
// long division rounding down in two 32-bit steps: the upper part (product >> 16,
// within +-2^31) divided as ~(~upper / Divisor) when negative, so both steps divide
// non-negative values by the constant with one multiply by its reciprocal, and
// remainder:low16 stays below Divisor x 2^16 <= 2^30. No 64-bit negation, no
// branch. Inline at each product: a call and its register moves cost as much.
template <uint16_t Divisor>
[[gnu::always_inline]] constexpr int64_t divide_wide(int64_t product) {
  static_assert(Divisor <= (1u << 14), "remainder:low16 inside 31 bits");
  const int64_t raised = product < 0 ? product + (Divisor - 1) : product;
  const auto upper = static_cast<int32_t>(raised >> 16);
  const uint32_t lower = static_cast<uint32_t>(raised) & 0xFFFFu;
  const int32_t sign = upper >> 31;  // 0 or -1: ~x is x ^ -1
  const auto upper_quotient = static_cast<int32_t>(divide_non_negative<Divisor>(static_cast<uint32_t>(upper ^ sign)) ^
                                                   static_cast<uint32_t>(sign));
  const uint32_t carried = static_cast<uint32_t>(upper - upper_quotient * Divisor) << 16 | lower;
  // upper_quotient x 2^16 + the lower quotient (below 2^16), word by word: the
  // upper word is upper_quotient >> 16, the lower one its low half moved up.
  const uint64_t upper_word = static_cast<uint32_t>(upper_quotient >> 16);
  const uint32_t lower_word = static_cast<uint32_t>(upper_quotient) << 16 | divide_non_negative<Divisor>(carried);
  return static_cast<int64_t>(upper_word << 32 | lower_word);
}

// value x (Divisor - 1) / Divisor, truncated toward zero, for every 32-bit value,
// in 32 bits: value - value / Divisor is the exact quotient plus the remainder's
// share (below one, with the value's sign), so the truncated one lies one step
// closer to zero whenever the division leaves a remainder. |result| <= |value|.
// One reciprocal multiply where the product with Divisor - 1 would need 64 bits.
template <uint16_t Divisor>
[[gnu::always_inline]] constexpr int32_t scaled_by_one_less(int32_t value) {
  const int32_t quotient = divide<Divisor>(value);
  const int32_t remainder = value - quotient * Divisor;
  const int32_t remainder_sign = static_cast<int32_t>(remainder > 0) - static_cast<int32_t>(remainder < 0);
  return value - quotient - remainder_sign;
}

// Low <= value < High, from one add and one unsigned compare (with bounds the
// instructions hold as immediates, no literal load).
template <int32_t Low, int32_t High>
constexpr bool in_range(int32_t value) {
  static_assert(Low < High, "a range");
  return static_cast<uint32_t>(value) - static_cast<uint32_t>(Low) <
         static_cast<uint32_t>(High) - static_cast<uint32_t>(Low);
}

// value x gain fits in 32 bits for every 16-bit gain: -65535 <= value <= 65536
// (65536 x -32768 is INT32_MIN itself; -65536 x -32768 would be 2^31).
constexpr bool product_with_any_gain_fits(int32_t value) { return in_range<-65535, 65537>(value); }

constexpr int32_t limit(int32_t value, int32_t bound) {
  if (value > bound) return bound;
  if (value < -bound) return -bound;
  return value;
}

// value x gain / Divisor, truncated toward zero, exact for every 32-bit value and
// 16-bit gain (|value x gain| <= 2^46): the exact quotient of the 64-bit product,
// which wherever the plain 32-bit formula does not overflow is that formula's
// value. Returned wide so that the sum it enters is exact too; the caller clamps
// the stored result with saturate().
//
// Used only outside normal operation (the checked steps), where as a
// rule every product is wide: one SMULL and the wide quotient for each, the same
// straight code whatever the product; a test whether it fits in 32 bits, to divide
// it in one step, measured slower there (a branch and, when wide, a second SMULL).
template <uint16_t Divisor>
[[gnu::always_inline]] constexpr int64_t scaled(int32_t value, int16_t gain) {
  static_assert(Divisor > 0, "divisor of a gain");
  return divide_wide<Divisor>(static_cast<int64_t>(value) * gain);
}

}  // namespace regulator_math
