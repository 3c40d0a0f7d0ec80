// Field regulator cascade: one step at a time from a known state, checking each
// stored quantity a case names, the H-bridge compare values, the order of the
// bridge writes and the timing snapshot.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "control/regulators.hpp"
#include "controller_state.hpp"
#include "fake_device.hpp"
#include "regulator_quantities.hpp"
#include "stm32f10x.h"

namespace {

namespace q {
REGULATOR_QUANTITY(Err);
REGULATOR_QUANTITY(U);
REGULATOR_QUANTITY(In_ref_buzeni);
REGULATOR_QUANTITY(Exc);
REGULATOR_QUANTITY(Sum);
REGULATOR_QUANTITY(Err_buzeni);
REGULATOR_QUANTITY(U_buzeni);
REGULATOR_QUANTITY(Exc_buzeni);
REGULATOR_QUANTITY(Sum_buzeni);
REGULATOR_QUANTITY(Out_buzeni);
const Quantity CCR3{"TIM3->CCR3", [] { return int64_t{TIM3->CCR3.raw()}; }};
const Quantity CCR4{"TIM3->CCR4", [] { return int64_t{TIM3->CCR4.raw()}; }};
}  // namespace q

// Power-on gains (Kp 21, Ki 5, Kp_buzeni 81, Ki_buzeni 10), buzeni_min 1000.
struct Step {
  int32_t armature_output = 0;  // Out_kotva
  int32_t field_current = 0;    // proud_buzeni
  int32_t sum = 0;              // Sum before the step
  int32_t current_sum = 0;      // Sum_buzeni before the step
  uint8_t reverse = 0;          // reverzace
  uint32_t upper = 10000;       // buzeni_max
  int16_t kp = 21;
  int16_t ki = 5;
};

// Every case runs twice: once as a plain step, once with the outer loop prepared
// ahead as the interrupt chain's update handler does; both must store the same.
class FieldRegulator : public RegulatorCases<Step> {
 protected:
  void run(const Step& s) override {
    Out_kotva = s.armature_output;
    proud_buzeni = s.field_current;
    Sum = s.sum;
    Sum_buzeni = s.current_sum;
    reverzace = s.reverse;
    buzeni_max = s.upper;
    Kp = s.kp;
    Ki = s.ki;
    if (prepared_ahead_) prepare_field_reference();
    Reg_buzeni();
  }

  void check_both_ways(const Case& c) {
    for (const bool prepared : {false, true}) {
      SCOPED_TRACE(prepared ? "reference prepared ahead" : "plain step");
      prepared_ahead_ = prepared;
      check(c);
    }
    prepared_ahead_ = false;
  }

 private:
  bool prepared_ahead_ = false;
};

TEST_F(FieldRegulator, EdgeCasesWithPowerOnGains) {
  const Case cases[] = {
      {"start of build-up",
       {},
       {{q::Err, 160000},
        {q::U, 336000},
        {q::In_ref_buzeni, 10000},
        {q::Exc, -326000},
        {q::Sum, -830},
        {q::Err_buzeni, 10000},
        {q::U_buzeni, 8100},
        {q::Sum_buzeni, 100},
        {q::Out_buzeni, 810},
        {q::CCR3, 0},
        {q::CCR4, 810}}},
      {"start of build-up, reverse",
       {0, 0, 0, 0, 1},
       {{q::In_ref_buzeni, -10000},
        {q::Out_buzeni, -810},
        {q::Sum_buzeni, -100},
        {q::CCR4, 0},
        {q::CCR3, 810},
        {q::Sum, -830}}},
      {"field current far below the reference",
       {0, -10000},
       {{q::Err_buzeni, 20000},
        {q::U_buzeni, 16200},
        {q::Exc_buzeni, -520},
        {q::Sum_buzeni, 195},
        {q::Out_buzeni, 1568},
        {q::CCR4, 1568}}},
      {"headroom 4000: reference between the limits",
       {156000},
       {{q::U, 8400}, {q::In_ref_buzeni, 8400}, {q::Exc, 0}, {q::Sum, 20}, {q::Out_buzeni, 680}}},
      {"no headroom, negative integrator: held at buzeni_min",
       {160000, 0, -830},
       {{q::U, -830}, {q::In_ref_buzeni, 1000}, {q::Exc, 1830}, {q::Sum, -820}, {q::Out_buzeni, 81}}},
      {"U equal to buzeni_min passes",
       {160000, 0, 1000},
       {{q::U, 1000}, {q::In_ref_buzeni, 1000}, {q::Exc, 0}, {q::Sum, 999}}},
      {"leak takes a lone 1 off", {160000, 0, 1}, {{q::Sum, 4}}},
      {"leak of a negative integrator", {160000, 0, -1500}, {{q::Sum, -1486}}},
      {"buzeni_max below buzeni_min, U above both", {0, 0, 0, 0, 0, 500}, {{q::U, 336000}, {q::In_ref_buzeni, 500}}},
      {"buzeni_max below buzeni_min, U between", {160000, 0, 700, 0, 0, 500}, {{q::U, 700}, {q::In_ref_buzeni, 500}}},
      {"buzeni_max below buzeni_min, U below both",
       {160000, 0, 300, 0, 0, 500},
       {{q::U, 300}, {q::In_ref_buzeni, 1000}}},
      {"full regenerating output: largest headroom", {-160000}, {{q::Err, 320000}, {q::In_ref_buzeni, 10000}}},
      {"small field error: duty below one count",
       {0, 10009},
       {{q::Err_buzeni, -9}, {q::U_buzeni, -7}, {q::Out_buzeni, 0}, {q::CCR3, 0}, {q::CCR4, 0}}},
      {"duty of one count", {0, 10000, 0, 10}, {{q::U_buzeni, 10}, {q::Out_buzeni, 1}, {q::CCR3, 0}, {q::CCR4, 1}}},
  };
  for (const auto& c : cases) check_both_ways(c);
}

// Products and sums that no longer fit in 32 bits: the stored value is the exact
// result clamped to the 32-bit range, never a wrapped one.
TEST_F(FieldRegulator, OutOfRangeInputsGiveBoundedSignCorrectResults) {
  const Case cases[] = {
      // Sum x 999 no longer fits in 32 bits; wrapped, the leak would flip the sign.
      {"leak of an integrator past 2149633",
       {160000, 0, 3000000},
       {{q::U, 3000000}, {q::In_ref_buzeni, 10000}, {q::Exc, -2990000}, {q::Sum, 2982050}}},
      // Reachable with console gains: integrator charged with Kp 0, then Kp set to
      // 255 at full regenerating duty; Exc x Ki is about -2.16e9.
      {"console gains at full headroom",
       {-160000, 0, 344148, 0, 0, 25500, 255, 255},
       {{q::Err, 320000},
        {q::U, 8504148},
        {q::In_ref_buzeni, 25500},
        {q::Exc, -8478648},
        {q::Sum, -1736652},
        {q::Out_buzeni, 1568}}},
      // buzeni_max 0x80000000 reads as the most negative limit; its negation clamps.
      {"reverse of the most negative reference",
       {0, 0, 0, 0, 1, 0x80000000u},
       {{q::U, 336000},
        {q::Exc, kMin},
        {q::Sum, -10736618},
        {q::In_ref_buzeni, kMax},
        {q::Err_buzeni, kMax},
        {q::U_buzeni, 1739461754},
        {q::Exc_buzeni, -1739446074},
        {q::Sum_buzeni, 4080376},
        {q::Out_buzeni, 1568},
        {q::CCR3, 0},
        {q::CCR4, 1568}}},
      {"armature output far outside its limits",
       {kMin},
       {{q::Err, kMax}, {q::U, kMax}, {q::In_ref_buzeni, 10000}, {q::Exc, -2147473647}, {q::Sum, 50}}},
  };
  for (const auto& c : cases) check_both_ways(c);
}

// A prepared outer loop is taken by the next step only; a discarded one by none.
TEST_F(FieldRegulator, PreparedReferenceServesOneStepAndADiscardedOneNone) {
  const auto step = [] {
    Reg_buzeni();
    return std::vector<int32_t>{Err, U, In_ref_buzeni, Exc, Sum, Err_buzeni, U_buzeni, Sum_buzeni, Out_buzeni};
  };
  // Plain steps from the power-on state: headroom 160000, then 4000.
  Out_kotva = 0;
  const auto full_headroom = step();
  Out_kotva = 156000;
  const auto then_little_headroom = step();

  reset_controller_state();
  Out_kotva = 0;
  prepare_field_reference();
  Out_kotva = 156000;  // changed after the preparation
  EXPECT_EQ(step(), full_headroom) << "the step uses the outer loop as prepared";
  EXPECT_EQ(step(), then_little_headroom) << "the next step computes its own outer loop";

  reset_controller_state();
  Out_kotva = 156000;
  prepare_field_reference();
  discard_field_reference();
  Out_kotva = 0;
  EXPECT_EQ(step(), full_headroom) << "a discarded outer loop is not used";
}

class FieldBridge : public FieldRegulator {
 protected:
  FieldBridge() {
    device.on_write(TIM3->CCR3, [this](uint32_t v) { accesses.push_back({"CCR3", v}); });
    device.on_write(TIM3->CCR4, [this](uint32_t v) { accesses.push_back({"CCR4", v}); });
    device.on_read(TIM1->CNT, [this](uint32_t) {
      accesses.push_back({"read CNT", kCount});
      return uint32_t{kCount};
    });
  }
  static constexpr uint16_t kCount = 1234;
  std::vector<RegisterAccess> accesses;
};

// The undriven side is zeroed first, the driven side written second, and the
// TIM1 count is taken after both.
TEST_F(FieldBridge, ZeroesTheUndrivenSideFirstAndTakesTheCountLast) {
  struct Sequence {
    const char* name;
    Step step;
    std::vector<RegisterAccess> accesses;
  };
  const Sequence sequences[] = {
      {"forward", {}, {{"CCR3", 0}, {"CCR4", 810}, {"read CNT", kCount}}},
      {"reverse", {0, 0, 0, 0, 1}, {{"CCR4", 0}, {"CCR3", 810}, {"read CNT", kCount}}},
      {"duty 0", {0, 10009}, {{"CCR4", 0}, {"CCR3", 0}, {"read CNT", kCount}}},
      {"duty 1", {0, 10000, 0, 10}, {{"CCR3", 0}, {"CCR4", 1}, {"read CNT", kCount}}},
  };
  for (const auto& s : sequences) {
    SCOPED_TRACE(s.name);
    reset_controller_state();
    accesses.clear();
    run(s.step);
    EXPECT_EQ(accesses, s.accesses);
    EXPECT_EQ(timer, kCount);
  }
}

}  // namespace
