// Watchdog, reset, debug component and supply supervisor on the board's test image.
#include <gtest/gtest.h>

#include "board.hpp"
#include "board_listener.hpp"
#include "test_image_fixture.hpp"
#include "dbgmcu.hpp"
#include "iwdg.hpp"
#include "timer.hpp"

namespace {

// Bits of the value the image stores in csr_at_boot, which tell what caused the reset.
constexpr std::uint32_t kPinResetFlag = 1u << 26, kPowerOnResetFlag = 1u << 27, kSoftwareResetFlag = 1u << 28,
                        kIwdgResetFlag = 1u << 29;
// /4 prescaler, reload 99: 100 x 4 periods of the 40-kHz LSI.
constexpr vb::Cycle kWatchdogTimeout = vb::kCoreHz / 100;

TEST_F(TestImage, IndependentWatchdogRestartsTheImageWithRamKeptAndItsResetFlag) {
  start(11);
  const std::int64_t boots = board.read("boots");
  EXPECT_EQ(board.read("csr_at_boot") & kIwdgResetFlag, 0);
  vb::Cycle started = 0, reset_at = 0;
  // Both moments are latched the first time they are seen, with 0 meaning not yet. Polling every
  // 16 cycles places each of them within 16 cycles, which the tolerance of 64 below allows for.
  board.every(16, [&](vb::Cycle cycle) {
    if (started == 0 && board.read("iwdg_started") != 0) started = cycle;
    if (reset_at == 0 && board.resets() != 0) reset_at = cycle;
  });
  // Leaves 2 ms beyond the 10 ms timeout for the image to start the watchdog and to boot again
  // after the reset.
  ASSERT_TRUE(board.run_for(0.012).time_reached);
  ASSERT_NE(started, 0u);
  ASSERT_NE(reset_at, 0u) << "the counter ran out without reloads";
  EXPECT_NEAR(static_cast<double>(reset_at - started), static_cast<double>(kWatchdogTimeout), 64.0);
  EXPECT_EQ(board.read("boots"), boots + 1) << "RAM outside what the start-up code clears is kept";
  EXPECT_EQ(board.read("test_mode"), 0) << "the image ran its start-up code again";
  const std::int64_t csr = board.read("csr_at_boot");
  EXPECT_NE(csr & kIwdgResetFlag, 0);
  EXPECT_EQ(csr & (kPinResetFlag | kPowerOnResetFlag), kPinResetFlag | kPowerOnResetFlag)
      << "earlier flags stay until RMVF";
  EXPECT_FALSE(board.iwdg().running()) << "a reset stops the software-started watchdog";
  EXPECT_EQ(board.debug_freezes(vb::DebugFreeze::kIwdg), true) << "DBGMCU_CR survives a system reset";
  // Three times the timeout: a watchdog still running after the reset would have raised the count
  // of resets again.
  ASSERT_TRUE(board.run_for(0.03).time_reached);
  EXPECT_EQ(board.resets(), 1u);
}

TEST_F(TestImage, ResetPinRestartsTheImageWithRamAsAtPowerUp) {
  start(11);
  ASSERT_TRUE(board.run_for(0.001).time_reached);
  const std::int64_t boots_at_power_up = board.read("boots");
  // A value the boot counter would not reach by itself. If the pin reset kept RAM, the next boot
  // would count on from it instead of arriving at the power-up value.
  board.write("boots", 1234);
  board.pulse_reset_pin();
  ASSERT_TRUE(board.run_for(0.001).time_reached);
  EXPECT_EQ(board.resets(), 1u);
  EXPECT_EQ(board.read("boots"), boots_at_power_up) << "RAM the start-up code leaves alone holds the power-up fill";
  EXPECT_NE(board.read("csr_at_boot") & kPinResetFlag, 0);
  EXPECT_EQ(board.read("test_mode"), 0) << "the image ran its start-up code again";
}

TEST_F(TestImage, SoftwareResetRestartsTheImageWithItsResetFlag) {
  start(40);
  ASSERT_TRUE(board.run_for(0.001).time_reached);
  EXPECT_EQ(board.resets(), 1u);
  // The start-up code clears the mode, so the image doesn't ask for the reset again and the count
  // above stays at one.
  EXPECT_EQ(board.read("test_mode"), 0);
  EXPECT_NE(board.read("csr_at_boot") & kSoftwareResetFlag, 0);
  EXPECT_EQ(board.read("csr_at_boot") & kIwdgResetFlag, 0);
}

TEST_F(TestImage, WatchdogFrozenByDebugHaltResumesWithWhatWasLeft) {
  start(11);
  // The timeout is counted from the moment the image reports the watchdog started, so the run
  // stops there first.
  ASSERT_TRUE(run_until_set("iwdg_started", 0.001).time_reached);
  ASSERT_TRUE(board.run_for(0.004).time_reached);
  board.set_debug_halt(true);  // DBG_IWDG_STOP is set by the image
  // Five timeouts long: without the freeze the watchdog would have fired during the halt.
  ASSERT_TRUE(board.run_for(0.05).time_reached);
  EXPECT_EQ(board.resets(), 0u);
  board.set_debug_halt(false);
  // 4 ms before the halt and 5.8 ms after it make 9.8 ms, just short of the 10 ms timeout. The
  // next 0.4 ms takes the total to 10.2 ms. A counter reloaded by the halt would still have
  // several milliseconds left then.
  ASSERT_TRUE(board.run_for(0.0058).time_reached);
  EXPECT_EQ(board.resets(), 0u);
  ASSERT_TRUE(board.run_for(0.0004).time_reached);
  EXPECT_EQ(board.resets(), 1u);
}

// TIM1 PWM of mode 10 and TIM3 counting edge-aligned with CH3 in PWM1 at half duty.
TEST_F(TestImage, DebugHaltFreezesTheTimersWhoseStopBitsAreSet) {
  struct Periods : vb::BoardListener {
    unsigned tim1 = 0;
    // The comparison adds 1 for a period of the armature motoring output and 0 for any other, so
    // other outputs don't disturb the count.
    void on_pwm_period(const vb::PwmPeriod& period) override { tim1 += period.output == vb::kArmatureMotoring; }
  } periods;
  board.add_listener(&periods);
  start(10);
  vb::Timer& tim3 = board.tim3();
  for (const auto& [offset, value] :
       {std::pair{0x2Cu, 100u}, {0x1Cu, 6u << 4}, {0x3Cu, 50u}, {0x20u, 1u << 8}, {0x00u, 1u}}) {
    // The order matters: the period of 0 to 100, the PWM mode, the compare value of 50 and the
    // output enable go in first, and the counter is started by the last write.
    tim3.write(offset, value, 0xFFFFFFFFu);
  }
  ASSERT_TRUE(board.run_for(0.0005).time_reached);
  constexpr std::uint32_t kTim1Stop = 1u << 10, kTim3Stop = 1u << 12;

  // Without its stop bit a timer counts on through the halt.
  board.dbgmcu().write(4, kTim3Stop, 0xFFFFFFFFu);
  board.set_debug_halt(true);
  EXPECT_FALSE(board.tim1().frozen());
  EXPECT_TRUE(tim3.frozen());
  // The reference values are taken after the halt begins, so the comparisons below cover only
  // halted time.
  const unsigned counted = periods.tim1;
  const std::uint16_t tim3_count = tim3.counter();
  const vb::Drive tim3_output = tim3.output(2);
  // Requires a driven pin, as an undriven one would make the check that the output is kept prove
  // nothing.
  ASSERT_NE(tim3_output, vb::Drive::undriven);
  ASSERT_TRUE(board.run_for(0.0003).time_reached);
  EXPECT_GT(periods.tim1, counted);
  EXPECT_EQ(tim3.counter(), tim3_count);
  EXPECT_EQ(tim3.output(2), tim3_output) << "a frozen general-purpose timer keeps its outputs";
  board.set_debug_halt(false);

  // TIM1 frozen: no periods, and its outputs as with MOE clear while MOE stays set:
  // OSSI is clear in the image, so the timer drives neither pin.
  board.dbgmcu().write(4, kTim1Stop, 0xFFFFFFFFu);
  // The write above replaced the whole register, so TIM3's stop bit is gone and this halt freezes
  // TIM1 alone, the reverse of the first one.
  board.set_debug_halt(true);
  const std::uint16_t tim1_count = board.tim1().counter();
  const unsigned frozen_at = periods.tim1;
  ASSERT_TRUE(board.run_for(0.0003).time_reached);
  EXPECT_EQ(board.tim1().counter(), tim1_count);
  EXPECT_EQ(periods.tim1, frozen_at);
  EXPECT_EQ(board.tim1().output(0), vb::Drive::undriven);
  EXPECT_EQ(board.tim1().output(1), vb::Drive::undriven);
  EXPECT_TRUE(board.tim1().main_output_enabled());
  EXPECT_NE(tim3.counter(), tim3_count) << "TIM3 counts again: its stop bit is clear now";
  board.set_debug_halt(false);
  ASSERT_TRUE(board.run_for(0.0003).time_reached);
  // Asks for at least three new periods, so a single event left over from the halt isn't taken for
  // a running timer.
  EXPECT_GT(periods.tim1, frozen_at + 2);
}

TEST_F(TestImage, VoltageDetectorFollowsTheSupplyWithHysteresis) {
  start(12);
  ASSERT_TRUE(run_until_done(0.001).time_reached);
  EXPECT_EQ(board.read("idcode"), 0x20036410);
  // PLS 7: VDD falling below 2.78 V sets PVDO, rising above 2.88 V clears it.
  struct Step {
    double vdd;
    bool below;
  };
  // The order of the steps is the test. 2.85 V comes after 2.75 V and still reads as below, since
  // it has not passed 2.88 V; 2.8 V comes after 2.9 V and still reads as above, since it has not
  // fallen to 2.78 V.
  for (const Step& step :
       {Step{3.3, false}, Step{2.75, true}, Step{2.85, true}, Step{2.9, false}, Step{2.8, false}, Step{2.77, true}}) {
    board.set_supply_voltage(step.vdd);
    ASSERT_TRUE(board.run_for(0.0001).time_reached);
    // Bit 2 of the image's copy of the register is PVDO. The run before it gives the image time to
    // refresh that copy.
    EXPECT_EQ((board.read("pwr_csr") & 4) != 0, step.below) << step.vdd << " V on VDD";
  }
  // The lowest step, 2.75 V, trips the detector but stays above the power-down threshold.
  EXPECT_EQ(board.power_resets(), 0u);
}

// VDD dips to `low` for 5 ms, then is back at 3.3 V.
struct Dip {
  double low;
  // Whether the dip goes below the power-down threshold and so causes a power reset.
  bool resets;
};

TEST_F(TestImage, BrownOutBelowThePowerDownThresholdHoldsTheChipInResetUntilVddIsBack) {
  // The two voltages lie close on either side of the threshold, so a small shift of it fails one
  // of them.
  for (const Dip& dip : {Dip{1.90, false}, Dip{1.87, true}}) {
    // A board of its own for each dip, so the reset count starts from zero and the boot count
    // isn't carried over.
    vb::Board chip{VBOARD_TEST_IMAGE};
    ASSERT_TRUE(chip.run_for(0.0002).time_reached);
    chip.write("test_mode", 12);
    ASSERT_TRUE(chip.run_for(0.001).time_reached);
    const std::int64_t boots = chip.read("boots");
    chip.set_supply_voltage(dip.low);
    ASSERT_TRUE(chip.run_for(0.005).time_reached);
    EXPECT_EQ(chip.power_resets(), dip.resets ? 1u : 0u) << dip.low << " V";
    EXPECT_EQ(chip.held_in_reset(), dip.resets);
    EXPECT_EQ(chip.read("boots"), boots) << "held in reset, the core runs nothing";
    if (!dip.resets) continue;
    EXPECT_EQ(chip.tim1().counter(), 0u) << "the peripherals stand in their reset state";
    chip.set_supply_voltage(1.91);  // above the PDR, below the POR threshold: still held
    ASSERT_TRUE(chip.run_for(0.005).time_reached);
    EXPECT_TRUE(chip.held_in_reset());
    chip.set_supply_voltage(3.3);
    // 2.4 ms is just inside the 2.5 ms delay, and the next 0.5 ms goes past it. The time at 1.91 V
    // must not count towards the delay, or the chip would already be running here.
    ASSERT_TRUE(chip.run_for(0.0024).time_reached);
    EXPECT_TRUE(chip.held_in_reset()) << "t_RSTTEMPO: 2.5 ms after VDD rose above the POR threshold";
    ASSERT_TRUE(chip.run_for(0.0005).time_reached);
    EXPECT_FALSE(chip.held_in_reset());
    // One more than before the dip: the counter in RAM survives this reset, whereas the reset pin
    // puts it back to its power-up value.
    EXPECT_EQ(chip.read("boots"), boots + 1) << "the image starts from its reset vector";
    // The mask keeps bits 26 to 31, and the equality also rules out the software and watchdog
    // flags among them.
    EXPECT_EQ(chip.read("csr_at_boot") & 0xFC000000, kPinResetFlag | kPowerOnResetFlag) << "a power reset's flags";
  }
}

}  // namespace
