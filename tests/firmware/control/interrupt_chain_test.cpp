#include <gtest/gtest.h>

#include "base/console_output.hpp"
#include "comm/event_messages.hpp"
#include "console_capture.hpp"
#include "control/chain_watch.hpp"
#include "control/interrupt_chain.hpp"
#include "controller_state.hpp"
#include "fake_device.hpp"
#include "stm32f10x.h"

namespace {

constexpr uint16_t kDir = 0x0010;
constexpr uint32_t kEndOfConversion = 0x0002;
constexpr uint16_t kBreakFlag = 0x0080;
constexpr uint16_t kBreakInterruptEnable = 0x0080;
constexpr char kBreakMessage[] = "\r\n\r\nDraku, shodili jsme menic break vstupem! \r\n \r\n";

class InterruptChain : public ::testing::Test {
 protected:
  InterruptChain() : console(device) {
    reset_controller_state();
    break_hold = 0;
    // Port A: the set/reset registers act on the output data register.
    device.on_write(GPIOA->BSRR, [](uint32_t v) {
      GPIOA->ODR.set_raw(static_cast<uint32_t>((GPIOA->ODR.raw() | (v & 0xFFFF)) & ~(v >> 16)));
    });
    device.on_write(GPIOA->BRR,
                    [](uint32_t v) { GPIOA->ODR.set_raw(static_cast<uint32_t>(GPIOA->ODR.raw() & ~(v & 0xFFFF))); });
    // TIM1 status: flags clear where 0 is written; the break flag stays set while
    // the break input is active.
    device.on_write(TIM1->SR, [this](uint32_t v) {
      status_ = static_cast<uint16_t>(status_ & v);
      if (break_input_) status_ |= kBreakFlag;
      TIM1->SR.set_raw(status_);
    });
    device.on_read(TIM1->SR, [this](uint32_t) { return uint32_t{status_}; });
    // Reading a converter's result clears its end-of-conversion flag.
    for (ADC_TypeDef* adc : {ADC1, ADC2}) {
      device.on_read(adc->DR, [adc](uint32_t stored) {
        adc->SR.set_raw(adc->SR.raw() & ~kEndOfConversion);
        return stored;
      });
    }
  }

  void top() {
    TIM1->CR1.set_raw(static_cast<uint16_t>(TIM1->CR1.raw() | kDir));
    TIM1_UP_IRQHandler();
  }
  // The chain's own watch expects a result in every period; the tests that
  // skip conversions stand for periods that had them.
  void bottom() {
    TIM1->CR1.set_raw(static_cast<uint16_t>(TIM1->CR1.raw() & ~kDir));
    phase_result_seen = 1;
    TIM1_UP_IRQHandler();
  }
  // Both conversions of the phase complete, then the handler runs.
  void convert(uint16_t raw_adc1, uint16_t raw_adc2) {
    ADC1->DR.set_raw(raw_adc1);
    ADC2->DR.set_raw(raw_adc2);
    ADC1->SR.set_raw(kEndOfConversion);
    ADC2->SR.set_raw(kEndOfConversion);
    ADC1_2_IRQHandler();
    run_pended_chain_tail();
  }
  // An armature phase begins with the regulator on, a reference it would act on and
  // CH1 at a marker value: a step that ran would change all three.
  void armature_phase_that_would_drive() {
    reg_kotva_en = 1;
    In_ref_kotva = 50000;
    TIM1->CCR1 = 700;
    bottom();
  }
  void break_event() {
    break_input_ = true;
    status_ |= kBreakFlag;
    TIM1_BRK_IRQHandler();
  }
  bool break_interrupt_enabled() const { return (TIM1->DIER.raw() & kBreakInterruptEnable) != 0; }

  FakeDevice device;
  ConsoleCapture console;
  bool break_input_ = false;
  uint16_t status_ = 0;
};

struct ScalingCase {
  uint16_t raw;
  int32_t milliamps;
};

TEST_F(InterruptChain, ArmaturePhaseScalesCurrentAndKeepsPedalRaw) {
  const ScalingCase cases[] = {{3110, 0}, {3109, 193}, {3111, -193}, {0, 600230}, {4095, -190105}};
  for (const auto& c : cases) {
    bottom();
    convert(c.raw, 4095);
    EXPECT_EQ(proud_kotva, c.milliamps) << "raw " << c.raw;
    EXPECT_EQ(plyn_pedal, 4095u);
  }
}

TEST_F(InterruptChain, FieldPhaseScalesCurrentAndKeepsLeverRaw) {
  const ScalingCase cases[] = {{3107, 0}, {3108, 13}, {0, -40391}, {4095, 12844}};
  for (const auto& c : cases) {
    top();
    convert(c.raw, 4095);
    EXPECT_EQ(proud_buzeni, c.milliamps) << "raw " << c.raw;
    EXPECT_EQ(rad_paka_adc, 4095u);
  }
}

TEST_F(InterruptChain, DisabledRegulatorsHoldEveryStageOffWhileMeasuring) {
  TIM1->CCR1 = 700;
  TIM1->CCR2 = 900;
  TIM3->CCR3 = 300;
  TIM3->CCR4 = 400;
  bottom();
  convert(3000, 1234);
  EXPECT_EQ(TIM1->CCR1, 0);
  EXPECT_EQ(TIM1->CCR2, 1600);
  EXPECT_EQ(TIM3->CCR3, 300) << "the armature phase leaves the field stage alone";
  EXPECT_EQ(proud_kotva, 193 * 110);
  top();
  convert(3200, 2222);
  EXPECT_EQ(TIM3->CCR3, 0);
  EXPECT_EQ(TIM3->CCR4, 0);
  EXPECT_EQ(proud_buzeni, 13 * 93);
  EXPECT_EQ(rad_paka_adc, 2222);
}

// Each enable switches only its own phase: the enabled regulator drives its stage
// in every period while the other stage is held at its off values.
TEST_F(InterruptChain, OneEnabledRegulatorRunsWhileTheOtherStageIsHeldOff) {
  struct Case {
    uint8_t armature_enable;
    uint8_t field_enable;
  };
  for (const Case& c : {Case{1, 0}, Case{0, 1}}) {
    reset_controller_state();
    reg_kotva_en = c.armature_enable;
    reg_buzeni_en = c.field_enable;
    In_ref_kotva = 10000;  // 90 duty counts on CH1 with the power-on gains
    buzeni_max = 10000;    // 810 duty counts on CH4 at the first field step
    TIM1->CCR1 = 700;
    TIM1->CCR2 = 900;
    TIM3->CCR3 = 300;
    TIM3->CCR4 = 400;
    for (int period = 0; period < 3; ++period) {
      SCOPED_TRACE(::testing::Message() << "armature " << int{c.armature_enable} << " field " << int{c.field_enable}
                                        << " period " << period);
      bottom();
      convert(3110, 2000);
      EXPECT_EQ(TIM1->CCR1, c.armature_enable != 0 ? 90 : 0);
      EXPECT_EQ(TIM1->CCR2, 1600);
      top();
      convert(3107, 50);
      EXPECT_EQ(TIM3->CCR3, 0);
      if (c.field_enable != 0) {
        EXPECT_EQ(TIM3->CCR4, Out_buzeni);
        EXPECT_GT(Out_buzeni, 0);
      } else {
        EXPECT_EQ(TIM3->CCR4, 0);
      }
    }
    EXPECT_EQ(Sum_kotva, c.armature_enable != 0 ? 30 : 0) << "the armature regulator ran once per period";
    EXPECT_EQ(Sum_buzeni != 0, c.field_enable != 0) << "the field regulator ran only when enabled";
    EXPECT_EQ(plyn_pedal, 2000u);
    EXPECT_EQ(rad_paka_adc, 50);
  }
}

// The armature phase's tail computes the field cascade's outer loop for the
// coming field phase, enabled or not; only an enabled field step stores it, and
// only in the period it was prepared for.
TEST_F(InterruptChain, FieldReferenceIsPreparedAfterEveryArmaturePhaseAndStoredOnlyByAnEnabledStep) {
  buzeni_max = 10000;
  bottom();
  convert(3110, 0);  // the tail: field limits, then the outer loop
  EXPECT_EQ(SCB->ICSR.raw(), 0u);
  reg_buzeni_en = 0;
  top();
  convert(3107, 50);
  EXPECT_EQ(Err, 0) << "disabled: nothing stored";
  EXPECT_EQ(U, 0);
  EXPECT_EQ(In_ref_buzeni, 0);
  EXPECT_EQ(Sum, 0);
  EXPECT_EQ(TIM3->CCR4, 0);

  bottom();
  convert(3110, 0);    // prepared for this period
  reg_buzeni_en = 1;   // enabled before the field phase
  Out_kotva = 156000;  // changed after the preparation
  top();
  convert(3107, 50);
  EXPECT_EQ(Err, 160000) << "the outer loop prepared after the armature phase";
  EXPECT_EQ(U, 336000);
  EXPECT_EQ(In_ref_buzeni, 10000);
  EXPECT_EQ(Sum, -830);

  Out_kotva = 0;
  top();  // a second field phase without an armature phase: computed by the step
  convert(3107, 50);
  // -830 x 999/1000 + 160000 x 5/1000 + (10000 - 335170) x 5/1000, each truncated
  EXPECT_EQ(Sum, -829 + 800 - 1625) << "prepared and stored once";
}

// An outer loop prepared in one period but finished only after that period's
// field phase had computed its own (the chain interrupted the tail) is not used
// by a later field phase.
TEST_F(InterruptChain, AnOuterLoopPreparedForAnEarlierPeriodIsNotUsed) {
  buzeni_max = 10000;
  reg_buzeni_en = 1;
  prepare_field_reference();  // for period 0, from Sum 0
  bottom();                   // period 1: its tail has not run
  top();
  convert(3107, 50);
  EXPECT_EQ(Sum, -830) << "computed by the step from Sum 0";
  top();
  convert(3107, 50);
  EXPECT_EQ(Sum, -829 + 800 - 1625) << "the step again, not the old preparation";
}

// Only ADC2, whose conversion ends last, raises the phase's interrupt. Its handler
// reads no result before ADC1's is in as well, so no later end of conversion can
// pend the vector again for a second step.
TEST_F(InterruptChain, ResultsAreReadOnlyOnceBothConversionsAreComplete) {
  for (int polls_until_adc1 : {0, 1, 5}) {
    SCOPED_TRACE(polls_until_adc1);
    int polls = 0;
    device.on_read(ADC1->SR, [&polls, polls_until_adc1](uint32_t stored) {
      if (polls++ >= polls_until_adc1) stored |= kEndOfConversion;
      ADC1->SR.set_raw(stored);
      return stored;
    });
    bool both_in_at_first_read = false;
    int results_read = 0;
    device.on_read(ADC1->DR, [&](uint32_t stored) {
      if (results_read++ == 0) both_in_at_first_read = (ADC2->SR.raw() & kEndOfConversion) != 0;
      ADC1->SR.set_raw(ADC1->SR.raw() & ~kEndOfConversion);
      return stored;
    });
    ADC1->SQR3 = 6;  // the armature channels, as the field phase before leaves them
    ADC2->SQR3 = 4;
    bottom();
    ADC1->DR.set_raw(3109);
    ADC2->DR.set_raw(77);
    ADC1->SR.set_raw(0);
    ADC2->SR.set_raw(kEndOfConversion);
    ADC1_2_IRQHandler();
    EXPECT_TRUE(both_in_at_first_read);
    EXPECT_EQ(results_read, 1);
    EXPECT_EQ(proud_kotva, 193);
    EXPECT_EQ(plyn_pedal, 77u);
  }
}

// A pair restarted before its results were read can leave ADC2's end with no
// ADC1 result to come (that read cleared ADC1's flag). The handler must not wait
// for it: it skips the phase and clears ADC2's request, so it returns at once and
// is not entered again for the same end of conversion.
TEST_F(InterruptChain, AnEndOfConversionWithoutAdc1sResultSkipsThePhaseAndReturns) {
  armature_phase_that_would_drive();
  ADC1->SR.set_raw(0);
  ADC2->DR.set_raw(77);
  ADC2->SR.set_raw(kEndOfConversion);
  ADC1_2_IRQHandler();
  EXPECT_EQ(ADC2->SR.raw() & kEndOfConversion, 0u) << "ADC2's request cleared";
  EXPECT_EQ(Sum_kotva, 0);
  EXPECT_EQ(plyn_pedal, 0u);
  EXPECT_EQ(TIM1->CCR1, 700);
}

// A request left pending after its result was read (a recorder polls the converters
// and reads their results) finds no conversion of a phase: nothing is measured or written.
TEST_F(InterruptChain, EntryWithoutAConversionRunsNoPhase) {
  armature_phase_that_would_drive();
  ADC1->DR.set_raw(0);
  ADC1_2_IRQHandler();
  EXPECT_EQ(proud_kotva, 0);
  EXPECT_EQ(Sum_kotva, 0);
  EXPECT_EQ(TIM1->CCR1, 700);
}

TEST_F(InterruptChain, EachPhaseStartsItsOwnChannelsAndRecordsThePhase) {
  top();
  EXPECT_EQ(ADC_kanal, 0);
  EXPECT_EQ(ADC1->SQR3 & 0x1F, 5u);
  EXPECT_EQ(ADC2->SQR3 & 0x1F, 3u);
  bottom();
  EXPECT_EQ(ADC_kanal, 1);
  EXPECT_EQ(ADC1->SQR3 & 0x1F, 6u);
  EXPECT_EQ(ADC2->SQR3 & 0x1F, 4u);
  EXPECT_EQ(CAN_time, 1);
}

// Each phase's results in, its handler sets the next phase's channels, so the
// next update handler starts the conversions at once. Channels left by anything
// else (the first phase, a recorder, a phase without results) are found, and
// that phase's own conversions started after the others' results are dropped.
TEST_F(InterruptChain, TheNextPhasesChannelsAreSetWithTheResultsAndWrongOnesRedone) {
  int adc1_starts = 0;
  device.on_write(ADC1->CR2, [&adc1_starts](uint32_t v) {
    if ((v & ADC_CR2_SWSTART) != 0) ++adc1_starts;
  });
  top();
  convert(3107, 0);
  EXPECT_EQ(ADC1->SQR3 & 0x1F, 6u) << "armature channels set by the field phase";
  EXPECT_EQ(ADC2->SQR3 & 0x1F, 4u);
  adc1_starts = 0;
  bottom();
  EXPECT_EQ(adc1_starts, 1) << "started once, on the channels set before";
  convert(3110, 0);
  EXPECT_EQ(ADC1->SQR3 & 0x1F, 5u) << "field channels set by the armature phase";
  EXPECT_EQ(ADC2->SQR3 & 0x1F, 3u);

  // A recorder converted channel 6 on ADC1 meanwhile.
  ADC1->SQR3 = 6;
  adc1_starts = 0;
  ADC2->SR.set_raw(kEndOfConversion);  // the wrong pair's results
  top();
  EXPECT_EQ(adc1_starts, 2) << "the wrong pair, then the phase's own";
  EXPECT_EQ(ADC1->SQR3 & 0x1F, 5u);
  EXPECT_EQ(ADC2->SQR3 & 0x1F, 3u);
  EXPECT_EQ(ADC2->SR & kEndOfConversion, 0u) << "the wrong results dropped";
}

TEST_F(InterruptChain, MillisecondFlagIn21stAnd41stFieldPhase) {
  for (int phase = 1; phase <= 20; ++phase) top();
  EXPECT_EQ(flag_1ms, 0u);
  top();
  EXPECT_EQ(flag_1ms, 1u);
  EXPECT_EQ(cas_1ms, 1u);
  flag_1ms = 0;
  for (int phase = 22; phase <= 40; ++phase) top();
  EXPECT_EQ(flag_1ms, 0u);
  top();
  EXPECT_EQ(flag_1ms, 1u);
}

TEST_F(InterruptChain, CanTimeWrapsAndCountsOnlyArmaturePhases) {
  CAN_time = 65535;
  top();
  EXPECT_EQ(CAN_time, 65535);
  bottom();
  EXPECT_EQ(CAN_time, 0);
}

TEST_F(InterruptChain, PeriodIndicatorTogglesOncePerPeriodWithoutTouchingOtherPins) {
  GPIOA->ODR.set_raw(1u << 11);  // the CAN indicator is on
  top();
  EXPECT_EQ(GPIOA->ODR.raw(), (1u << 10) | (1u << 11));
  bottom();
  EXPECT_EQ(GPIOA->ODR.raw(), (1u << 10) | (1u << 11));
  top();
  EXPECT_EQ(GPIOA->ODR.raw(), 1u << 11);
}

TEST_F(InterruptChain, BreakForcesOffValuesClearsEnablesAndReportsOnce) {
  for (uint8_t can_error : {0, 1}) {
    console.clear();
    TIM1->CCR1 = 800;
    TIM1->CCR2 = 1000;
    TIM3->CCR3 = 0;
    TIM3->CCR4 = 900;
    reg_kotva_en = 1;
    reg_buzeni_en = 1;
    Sum_kotva = 1234;
    Out_kotva = 5678;
    CAN_err_tx = can_error;
    break_event();
    break_input_ = false;  // a short pulse
    EXPECT_EQ(TIM1->CCR1, 0);
    EXPECT_EQ(TIM1->CCR2, 1600);
    EXPECT_EQ(TIM3->CCR3, 0);
    EXPECT_EQ(TIM3->CCR4, 0);
    EXPECT_EQ(reg_kotva_en, 0);
    EXPECT_EQ(reg_buzeni_en, 0);
    EXPECT_EQ(Sum_kotva, 1234) << "integrators are kept";
    EXPECT_EQ(Out_kotva, 5678);
    EXPECT_EQ(console.text(), "") << "the handler only notes the break";
    EXPECT_EQ(break_report_pending, can_error == 0 ? 1 : 0);
    report_noted_events();
    report_noted_events();
    EXPECT_EQ(console.text(), can_error == 0 ? kBreakMessage : "") << "printed once by the main loop";
    // Released before the next update event: the interrupt is armed again and the
    // state machine may enable the regulators from then on.
    bottom();
    EXPECT_TRUE(break_interrupt_enabled());
    EXPECT_EQ(break_hold, 0);
    reg_kotva_en = 1;
    top();
    EXPECT_EQ(reg_kotva_en, 1);
  }
}

// A disabled armature regulator (a break, the stopped state) starts again from
// zero: with its old integral sum a release after the vehicle was braked to a
// standstill drove 170 A and more for a reference of 30 A.
TEST_F(InterruptChain, ArmatureRegulatorRestartsFromZeroAfterABreak) {
  reg_kotva_en = 1;
  reg_buzeni_en = 1;
  Sum_kotva = 153000;
  Out_kotva = 153000;
  kotva_H = 1530;
  break_event();
  EXPECT_EQ(Sum_kotva, 153000) << "the handler itself keeps them";
  bottom();
  convert(3110, 0);
  EXPECT_EQ(Sum_kotva, 0);
  EXPECT_EQ(Out_kotva, 0);
  EXPECT_EQ(kotva_H, 0) << "the legs' variables follow the outputs";
  EXPECT_EQ(kotva_L, 1600);
  break_input_ = false;
  bottom();
  reg_kotva_en = 1;  // the running state enables it again
  In_ref_kotva = 30000;
  convert(3110, 0);
  EXPECT_EQ(Out_kotva, 27000) << "the proportional term alone";
  EXPECT_EQ(TIM1->CCR1, 270);
}

TEST_F(InterruptChain, HeldBreakKeepsOutputsOffAndChainRunningUntilReleased) {
  TIM1->DIER = kBreakInterruptEnable;
  break_event();
  EXPECT_FALSE(break_interrupt_enabled()) << "masked in the timer while the input is held";
  EXPECT_EQ(status_ & kBreakFlag, kBreakFlag);

  for (int half_period = 0; half_period < 50; ++half_period) {
    // The main loop tries to drive again while the input is still active.
    // references that would drive both stages if a regulator ran.
    reg_kotva_en = 1;
    reg_buzeni_en = 1;
    In_ref_kotva = 50000;
    buzeni_max = 10000;
    if (half_period % 2 == 0) bottom();
    else top();
    convert(3105, 3000);  // readings near zero: no trip of the chain's checks
    EXPECT_EQ(reg_kotva_en, 0);
    EXPECT_EQ(reg_buzeni_en, 0);
    EXPECT_EQ(TIM1->CCR1, 0);
    EXPECT_EQ(TIM1->CCR2, 1600);
    EXPECT_EQ(TIM3->CCR3, 0);
    EXPECT_EQ(TIM3->CCR4, 0);
    EXPECT_FALSE(break_interrupt_enabled());
  }
  report_noted_events();
  EXPECT_EQ(console.text(), kBreakMessage) << "one message per break event";
  EXPECT_GT(CAN_time, 0) << "the chain kept counting";

  break_input_ = false;
  bottom();
  EXPECT_TRUE(break_interrupt_enabled());
  EXPECT_EQ(status_ & kBreakFlag, 0);
  reg_buzeni_en = 1;
  top();
  EXPECT_EQ(reg_buzeni_en, 1) << "released: the regulators may run again";
}

// The armature phase's ADC handler pends the phase's tail (the field phase's does
// not); the tail checks the reading just measured, so a reading beyond the trip
// level switches both stages off in the period it was measured in.
TEST_F(InterruptChain, TheArmaturePhasesTailChecksTheReadingJustMeasured) {
  reg_kotva_en = 1;
  reg_buzeni_en = 1;
  top();
  ADC1->DR.set_raw(3107);
  ADC2->DR.set_raw(0);
  ADC1->SR.set_raw(kEndOfConversion);
  ADC2->SR.set_raw(kEndOfConversion);
  ADC1_2_IRQHandler();
  EXPECT_EQ(SCB->ICSR.raw() & SCB_ICSR_PENDSVSET_Msk, 0u) << "no tail after the field phase";

  bottom();
  ADC1->DR.set_raw(1556);  // 193 x (3110 - 1556) = 299922 mA, beyond the 250-A trip level
  ADC2->DR.set_raw(0);
  ADC1->SR.set_raw(kEndOfConversion);
  ADC2->SR.set_raw(kEndOfConversion);
  ADC1_2_IRQHandler();
  EXPECT_EQ(trip_code, kTripNone) << "the step itself does not check";
  EXPECT_NE(SCB->ICSR.raw() & SCB_ICSR_PENDSVSET_Msk, 0u) << "the tail pended";
  run_pended_chain_tail();
  EXPECT_EQ(trip_code, kTripArmatureOvercurrent);
  EXPECT_EQ(break_hold, 1);
  EXPECT_EQ(reg_kotva_en, 0);
  EXPECT_EQ(reg_buzeni_en, 0);
  EXPECT_EQ(TIM1->CCR1, 0);
  EXPECT_EQ(TIM1->CCR2, 1600);
}

// A trip keeps the first cause latched; a later one only holds the stages again.
TEST_F(InterruptChain, ATripKeepsTheFirstCause) {
  trip_stages(kTripConversionsLost);
  trip_stages(kTripArmatureOvercurrent);
  EXPECT_EQ(trip_code, kTripConversionsLost);
  EXPECT_EQ(trip_report_pending, 1);
  EXPECT_EQ(break_hold, 1);
}

// Two phases in a row without a result (a conversion lost or stuck): the next
// armature phase's update handler trips both stages; one missing result does not.
TEST_F(InterruptChain, TwoPhasesWithoutAResultTripBothStages) {
  reg_kotva_en = 1;
  bottom();
  convert(3110, 0);
  top();  // the field phase's result never comes
  TIM1->CR1.set_raw(static_cast<uint16_t>(TIM1->CR1.raw() & ~kDir));
  TIM1_UP_IRQHandler();
  EXPECT_EQ(trip_code, 0) << "the armature phase had its result";
  // Neither phase of this period has one.
  top();
  TIM1->CR1.set_raw(static_cast<uint16_t>(TIM1->CR1.raw() & ~kDir));
  TIM1_UP_IRQHandler();
  EXPECT_EQ(trip_code, kTripConversionsLost);
  EXPECT_EQ(TIM1->CCMR1.raw(), 0x4848u) << "armature outputs forced inactive";
  EXPECT_EQ(TIM3->CCMR2.raw(), 0x4040u) << "field outputs forced inactive";
  EXPECT_EQ(break_hold, 1);
}

}  // namespace
