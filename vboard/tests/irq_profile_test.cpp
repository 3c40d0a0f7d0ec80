// The interrupt profile (--irq-profile): exact percentiles, and on the firmware
// image one update and one ADC handler run per phase, the chain covering both
// handlers and split into them, and a phase without its ADC handler counted as dropped.
#include <gtest/gtest.h>

#include <fstream>

#include "board.hpp"
#include "irq_profile_wiring.hpp"
#include "nvic.hpp"

namespace {

TEST(CycleHistogram, PercentilesAreSampleValues) {
  vb::CycleHistogram empty;
  EXPECT_EQ(empty.percentile(0.5), 0u);

  vb::CycleHistogram histogram;
  for (vb::Cycle value = 100; value >= 1; --value) histogram.add(value);
  histogram.add(100000);  // beyond the bins: still the maximum
  EXPECT_EQ(histogram.count(), 101u);
  EXPECT_EQ(histogram.percentile(0.50), 51u);
  EXPECT_EQ(histogram.percentile(0.99), 100u);
  EXPECT_EQ(histogram.percentile(1.0), 100000u);
  EXPECT_EQ(histogram.max(), 100000u);
}

class IrqProfileOnFirmware : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(std::ifstream(KELVARA_ELF).good()) << KELVARA_ELF << " is missing: build the target first";
    board = std::make_unique<vb::Board>(KELVARA_ELF);
    profile = std::make_unique<vb::IrqProfile>(vb::irq_profile_wiring(*board), 1600);
  }
  void run_to(double seconds) { ASSERT_TRUE(board->run_until(vb::cycles_from_seconds(seconds)).time_reached); }
  std::unique_ptr<vb::Board> board;
  std::unique_ptr<vb::IrqProfile> profile;
};

TEST_F(IrqProfileOnFirmware, OneAdcRunPerPhaseWithinTheHalfPeriod) {
  run_to(0.3);
  const auto& update = profile->handler(vb::IrqProfile::kUpdateException);
  const auto& adc = profile->handler(vb::IrqProfile::kAdcException);
  // 20 kHz of each phase once TIM1 runs (from early in the start-up).
  EXPECT_GT(update.count(), 0.25 * 40000);
  EXPECT_NEAR(static_cast<double>(adc.count()), static_cast<double>(update.count()), 1.0);
  for (auto phase : {vb::IrqProfile::kField, vb::IrqProfile::kArmature}) {
    const auto& figures = profile->phase(phase);
    EXPECT_NEAR(static_cast<double>(figures.phases), update.count() / 2.0, 1.0);
    EXPECT_EQ(figures.dropped, 0u);
    EXPECT_EQ(figures.reruns, 0u);
    EXPECT_EQ(figures.over_budget, 0u);
    // The chain runs from the update entry through the conversions to the ADC return
    // (the ADC handler tail-chained at once where the update handler outlasts the
    // conversions, as the armature phase's stage checks may while the drive is idle).
    EXPECT_GE(figures.chain.percentile(0.5), figures.update.percentile(0.5) + figures.adc.percentile(0.5));
    EXPECT_LE(figures.chain.percentile(0.5), figures.chain.percentile(0.99));
    EXPECT_LE(figures.chain.percentile(0.99), figures.chain.max());
    EXPECT_LT(figures.chain.max(), profile->half_period());
  }
}

TEST_F(IrqProfileOnFirmware, EachPhaseIsSplitIntoItsUpdateRunAdcEntryAndAdcRun) {
  run_to(0.3);
  for (auto phase : {vb::IrqProfile::kField, vb::IrqProfile::kArmature}) {
    const auto& figures = profile->phase(phase);
    // A phase counts its chain once the next update ends it: when the run stops
    // between the last phase's ADC entry and that update, its entry and run are in
    // and its chain is not yet.
    EXPECT_NEAR(static_cast<double>(figures.adc_entry.count()), static_cast<double>(figures.chain.count()), 1.0);
    EXPECT_NEAR(static_cast<double>(figures.adc.count()), static_cast<double>(figures.chain.count()), 1.0);
    EXPECT_NEAR(static_cast<double>(figures.update.count()), static_cast<double>(figures.phases), 1.0);
    // The ADC handler is entered once the update handler is done (same priority),
    // and with one run per phase the chain ends with that run's return.
    EXPECT_GE(figures.adc_entry.percentile(0.5), figures.update.percentile(0.5));
    EXPECT_GT(figures.chain.max(), figures.adc_entry.max());
    EXPECT_LE(figures.adc_entry.percentile(0.5) + figures.adc.percentile(0.5), figures.chain.max());
  }
  // The armature phase's update handler runs the stages' checks while its
  // conversions run: with the drive idle (as here) it returns at most some 50
  // cycles after the results are in.
  const auto& armature = profile->phase(vb::IrqProfile::kArmature);
  EXPECT_GT(armature.adc_entry.percentile(0.5) + 50, armature.update.percentile(0.99));
}

TEST_F(IrqProfileOnFirmware, PhasesWithoutTheAdcHandlerAreDropped) {
  run_to(0.2);
  const auto before = profile->phase(vb::IrqProfile::kField);
  // ADC1_2 (IRQ 18) disabled in the NVIC (ICER0): no phase runs its handler any more.
  bool known = false;
  board->nvic().write(0x180, 1u << 18, 0xFFFFFFFFu, known);
  ASSERT_TRUE(known);
  run_to(0.3);
  const auto& after = profile->phase(vb::IrqProfile::kField);
  EXPECT_NEAR(static_cast<double>(after.dropped - before.dropped), 0.1 * 20000, 2.0);
  EXPECT_EQ(after.chain.count(),
            before.chain.count() + (after.phases - before.phases) - (after.dropped - before.dropped));
}

}  // namespace
