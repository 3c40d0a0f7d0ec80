// Armature current regulator: one step at a time from a known state, checking
// each stored quantity a case names, the chopper compare values and the order of
// the two register writes.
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
REGULATOR_QUANTITY(Err_kotva);
REGULATOR_QUANTITY(U_kotva);
REGULATOR_QUANTITY(Out_kotva);
REGULATOR_QUANTITY(Exc_kotva);
REGULATOR_QUANTITY(Sum_kotva);
REGULATOR_QUANTITY(kotva_H);
REGULATOR_QUANTITY(kotva_L);
}  // namespace q

struct Step {
  int32_t reference;  // In_ref_kotva
  int32_t current;    // proud_kotva
  int32_t sum;        // Sum_kotva before the step
  int16_t kp = 90;    // power-on gains
  int16_t ki = 1;
};

class ArmatureRegulator : public RegulatorCases<Step> {
 protected:
  void run(const Step& s) override {
    In_ref_kotva = s.reference;
    proud_kotva = s.current;
    Sum_kotva = s.sum;
    Kp_kotva = s.kp;
    Ki_kotva = s.ki;
    Reg_kotva();
  }

  // The compare registers always receive the stored compare values.
  void check_always() override {
    EXPECT_EQ(TIM1->CCR1.raw(), kotva_H);
    EXPECT_EQ(TIM1->CCR2.raw(), kotva_L);
  }
};

TEST_F(ArmatureRegulator, EdgeCasesWithPowerOnGains) {
  const Case cases[] = {
      {"positive reference",
       {10000, 0, 0},
       {{q::U_kotva, 9000},
        {q::Out_kotva, 9000},
        {q::Exc_kotva, 0},
        {q::Sum_kotva, 10},
        {q::kotva_H, 90},
        {q::kotva_L, 1600}}},
      {"negative reference drives CH2",
       {-10000, 0, 0},
       {{q::Out_kotva, -9000}, {q::Sum_kotva, -10}, {q::kotva_H, 0}, {q::kotva_L, 1510}}},
      {"proportional term beyond the limit",
       {200000, 0, 0},
       {{q::U_kotva, 180000}, {q::Out_kotva, 160000}, {q::Exc_kotva, -20000}, {q::Sum_kotva, 180}, {q::kotva_H, 1600}}},
      {"integrator beyond the limit",
       {50000, 0, 150000},
       {{q::U_kotva, 195000}, {q::Out_kotva, 160000}, {q::Exc_kotva, -35000}, {q::Sum_kotva, 150015}}},
      {"wound-up integrator at the top unwinds", {0, 0, 200000}, {{q::Out_kotva, 160000}, {q::Sum_kotva, 199960}}},
      {"wound-up integrator at the bottom unwinds",
       {0, 0, -300000},
       {{q::Out_kotva, -160000}, {q::Sum_kotva, -299860}, {q::kotva_L, 0}}},
      {"error 999 adds nothing", {999, 0, 0}, {{q::Sum_kotva, 0}}},
      {"error -999 adds nothing", {-999, 0, 0}, {{q::Sum_kotva, 0}}},
      {"error 1000 adds 1", {1000, 0, 0}, {{q::Sum_kotva, 1}}},
      {"error -1999 adds -1", {-1999, 0, 0}, {{q::Sum_kotva, -1}}},
      {"proportional term truncates toward zero", {0, 7, 0}, {{q::Err_kotva, -7}, {q::U_kotva, -6}}},
      // With no error the output is the integrator: the chopper map at its edges.
      {"output 0: both legs off", {0, 0, 0}, {{q::kotva_H, 0}, {q::kotva_L, 1600}}},
      {"output 6099: pulse too short", {0, 0, 6099}, {{q::kotva_H, 0}, {q::kotva_L, 1600}}},
      {"output 6100: shortest pulse", {0, 0, 6100}, {{q::kotva_H, 61}, {q::kotva_L, 1600}}},
      {"output 153999: longest pulse", {0, 0, 153999}, {{q::kotva_H, 1539}, {q::kotva_L, 1600}}},
      {"output 154000: full on", {0, 0, 154000}, {{q::kotva_H, 1600}, {q::kotva_L, 1600}}},
      {"output -99: CH2 off", {0, 0, -99}, {{q::kotva_H, 0}, {q::kotva_L, 1600}}},
      {"output -6099: CH2 pulse too short", {0, 0, -6099}, {{q::kotva_H, 0}, {q::kotva_L, 1600}}},
      {"output -6100: shortest CH2 pulse", {0, 0, -6100}, {{q::kotva_H, 0}, {q::kotva_L, 1539}}},
      {"output -153999: longest CH2 pulse", {0, 0, -153999}, {{q::kotva_H, 0}, {q::kotva_L, 61}}},
      {"output -154000: CH2 full on", {0, 0, -154000}, {{q::kotva_H, 0}, {q::kotva_L, 0}}},
  };
  for (const auto& c : cases) check(c);
}

TEST_F(ArmatureRegulator, ErrorsBelowAThousandNeverReachTheIntegrator) {
  for (int32_t error = -999; error <= 999; ++error) {
    reset_controller_state();
    run({error, 0, 0});
    ASSERT_EQ(Sum_kotva, 0) << "error " << error;
  }
}

// Products and sums that no longer fit in 32 bits: the stored value is the exact
// result clamped to the 32-bit range, never a wrapped one.
TEST_F(ArmatureRegulator, OutOfRangeInputsGiveBoundedSignCorrectResults) {
  const Case cases[] = {
      {"largest reference: error clamped, product exact",
       {kMax, -190105, 0},
       {{q::Err_kotva, kMax},
        {q::U_kotva, 1932735282},
        {q::Out_kotva, 160000},
        {q::Exc_kotva, -1932575282},
        {q::Sum_kotva, 214908},
        {q::kotva_H, 1600}}},
      {"smallest reference",
       {kMin, 600230, 0},
       {{q::Err_kotva, kMin},
        {q::U_kotva, -1932735283},
        {q::Out_kotva, -160000},
        {q::Exc_kotva, 1932575283},
        {q::Sum_kotva, -214908},
        {q::kotva_L, 0}}},
      {"largest gains: output and integrator clamp",
       {100000, 0, 2147000000, INT16_MAX, INT16_MAX},
       {{q::U_kotva, kMax}, {q::Out_kotva, 160000}, {q::Exc_kotva, -2147323647}, {q::Sum_kotva, kMin}}},
      {"negative gains keep the sign of the products",
       {100000, 0, 0, INT16_MIN, INT16_MIN},
       {{q::U_kotva, -32768000},
        {q::Out_kotva, -160000},
        {q::Exc_kotva, 32608000},
        {q::Sum_kotva, -1071775744},
        {q::kotva_H, 0},
        {q::kotva_L, 0}}},
  };
  for (const auto& c : cases) check(c);
}

// A change of leg from or to a leg on for the whole period gives one period with
// both legs off (a full-on leg switches at the update event where the other one
// would); the output and the integrator go on as the regulator computes them.
TEST_F(ArmatureRegulator, ChangeOfLegAtFullOnHoldsBothLegsOffForOnePeriod) {
  struct Sequence {
    const char* name;
    int32_t before, after;    // Sum_kotva of two steps without error or gains: the output
    uint16_t h_then, l_then;  // compare values of the second step
  };
  const Sequence sequences[] = {
      {"CH1 full on to CH2", 160000, -9000, 0, 1600},
      {"CH1 full on to CH2 full on", 154000, -154000, 0, 1600},
      {"CH1 pulse to CH2 full on", 9000, -160000, 0, 1600},
      {"CH2 full on to CH1", -160000, 9000, 0, 1600},
      {"CH2 pulse to CH1 full on", -9000, 160000, 0, 1600},
      {"CH1 pulse to CH2 pulse: 61 counts apart already", 153999, -153999, 0, 61},
      {"CH2 pulse to CH1 pulse", -9000, 9000, 90, 1600},
      {"CH1 full on to off", 160000, 0, 0, 1600},
      {"off to CH2 full on", 0, -160000, 0, 0},
  };
  for (const auto& s : sequences) {
    SCOPED_TRACE(s.name);
    reset_controller_state();
    run({0, 0, s.after, 0, 0});
    const uint16_t h_mapped = kotva_H, l_mapped = kotva_L;  // from both legs off

    reset_controller_state();
    run({0, 0, s.before, 0, 0});
    run({0, 0, s.after, 0, 0});
    EXPECT_EQ(Out_kotva, s.after);
    EXPECT_EQ(Sum_kotva, s.after);
    EXPECT_EQ(kotva_H, s.h_then);
    EXPECT_EQ(kotva_L, s.l_then);
    check_always();
    run({0, 0, s.after, 0, 0});  // the period after: the new leg as the map gives it
    EXPECT_EQ(kotva_H, h_mapped);
    EXPECT_EQ(kotva_L, l_mapped);
  }
}

TEST_F(ArmatureRegulator, WritesCh1BeforeCh2) {
  std::vector<RegisterAccess> writes;
  device.on_write(TIM1->CCR1, [&](uint32_t v) { writes.push_back({"CCR1", v}); });
  device.on_write(TIM1->CCR2, [&](uint32_t v) { writes.push_back({"CCR2", v}); });

  run({10000, 0, 0});
  run({-10000, 0, 0});

  const std::vector<RegisterAccess> expected = {{"CCR1", 90}, {"CCR2", 1600}, {"CCR1", 0}, {"CCR2", 1510}};
  EXPECT_EQ(writes, expected);
}

}  // namespace
