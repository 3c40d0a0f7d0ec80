// Skipping loop passes that change nothing (core/pass_skip.hpp) must change no
// result: the same image run with and without the skip reaches every interrupt and
// every received byte at the same cycle and with the same state, and the skip
// happens only over passes whose reads the models promise to repeat.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "board.hpp"
#include "fast_stores.hpp"
#include "pass_skip.hpp"
#include "cpu.hpp"
#include "exceptions.hpp"
#include "usart.hpp"

namespace {

struct Outcome {
  std::vector<std::int64_t> values;  // what the image recorded, by DWT_CYCCNT
  std::uint64_t instructions = 0;
  std::uint64_t exception_entries = 0;
  std::uint64_t skipped = 0;
  std::uint64_t fired_ahead = 0;
};

// Test image mode 41: a loop polling USART1 SR between TIM1 update interrupts (every
// 1000 core cycles at 8 MHz) until a byte arrives, sent `send_at` cycles into the run.
Outcome poll_for_a_byte(bool skip, vb::Cycle send_at) {
  vb::Board board{VBOARD_TEST_IMAGE};
  board.core().set_pass_skip(skip);
  Outcome outcome;
  if (!board.run_for(0.0002).time_reached) return outcome;
  board.write("test_mode", 41);
  board.at(board.now() + send_at, [&](vb::Cycle) { board.console_input("K"); });
  if (!board.run_for(0.004).time_reached) return outcome;
  for (const char* name : {"byte_seen", "byte_seen_at", "ticks", "done"}) outcome.values.push_back(board.read(name));
  for (int i = 0; i < 8; ++i) outcome.values.push_back(board.read("tick_cycles[" + std::to_string(i) + "]"));
  outcome.instructions = board.core().instructions();
  outcome.exception_entries = board.exceptions().entries();
  outcome.skipped = board.core().skipped_passes();
  return outcome;
}

class PassSkipByteArrival : public ::testing::TestWithParam<vb::Cycle> {};

TEST_P(PassSkipByteArrival, LandsOnTheSameCycleWithAndWithoutTheSkip) {
  const Outcome skipped = poll_for_a_byte(true, GetParam());
  const Outcome full = poll_for_a_byte(false, GetParam());
  ASSERT_EQ(full.values.size(), 12u);
  EXPECT_EQ(full.values[0], 'K');
  EXPECT_EQ(full.values[3], 1) << "the image finished";
  EXPECT_GT(full.values[2], 8) << "update interrupts landed in the polling loop";
  EXPECT_EQ(skipped.values, full.values) << "byte, its cycle, ticks and the cycle of each tick's handler";
  EXPECT_EQ(skipped.instructions, full.instructions);
  EXPECT_EQ(skipped.exception_entries, full.exception_entries);
  EXPECT_GT(skipped.skipped, 100u) << "the polling passes between the interrupts were skipped";
  EXPECT_EQ(full.skipped, 0u);
}

// The byte's end lands at every point of the loop's pass (a few core cycles of 8
// board cycles each) and next to an update interrupt.
INSTANTIATE_TEST_SUITE_P(TestImage, PassSkipByteArrival,
                         ::testing::Values(vb::Cycle{120000}, vb::Cycle{120008}, vb::Cycle{120016}, vb::Cycle{120024},
                                           vb::Cycle{120032}, vb::Cycle{120040}, vb::Cycle{128000 - 8},
                                           vb::Cycle{128000}, vb::Cycle{128000 + 8}));

// Test image mode 48: mode 41's polling loop among TIM1's PWM edges on PA8 (each an
// event that a skip fires ahead of the core), its update interrupts and the break
// interrupts that the floating break input's random levels raise, until a byte
// arrives `send_at` cycles into the run.
struct AcrossEvents {
  std::uint64_t seed;
  vb::Cycle send_at;
};

Outcome poll_among_edges(bool skip, const AcrossEvents& run) {
  vb::Board board{VBOARD_TEST_IMAGE};
  board.core().set_pass_skip(skip);
  board.set_floating_inputs(vb::FloatingInputs::random, run.seed);
  Outcome outcome;
  if (!board.run_for(0.0002).time_reached) return outcome;
  board.write("test_mode", 48);
  board.at(board.now() + run.send_at, [&](vb::Cycle) { board.console_input("K"); });
  if (!board.run_for(0.06).time_reached) return outcome;
  for (const char* name : {"byte_seen", "byte_seen_at", "ticks", "breaks", "done"}) {
    outcome.values.push_back(board.read(name));
  }
  for (int i = 0; i < 8; ++i) {
    outcome.values.push_back(board.read("tick_cycles[" + std::to_string(i) + "]"));
    outcome.values.push_back(board.read("break_cycles[" + std::to_string(i) + "]"));
  }
  outcome.instructions = board.core().instructions();
  outcome.exception_entries = board.exceptions().entries();
  outcome.skipped = board.core().skipped_passes();
  outcome.fired_ahead = board.core().events_fired_ahead();
  return outcome;
}

class PassSkipAcrossEvents : public ::testing::TestWithParam<AcrossEvents> {};

// A skip goes on across the PWM edges and ends where an event makes an interrupt
// pending (an update, a break from the floating input) or the byte arrives: each
// lands at the cycle and in the state it lands in without the skip.
TEST_P(PassSkipAcrossEvents, InterruptsBreaksAndTheByteLandWhereTheyWouldWithoutTheSkip) {
  const Outcome skipped = poll_among_edges(true, GetParam());
  const Outcome full = poll_among_edges(false, GetParam());
  ASSERT_EQ(full.values.size(), 21u);
  EXPECT_EQ(full.values[0], 'K');
  EXPECT_EQ(full.values[4], 1) << "the image finished";
  EXPECT_GT(full.values[2], 100) << "update interrupts landed in the polling loop";
  EXPECT_GT(full.values[3], 0) << "the floating break input raised break interrupts";
  EXPECT_EQ(skipped.values, full.values) << "byte, its cycle, ticks, breaks and the cycle of each handler";
  EXPECT_EQ(skipped.instructions, full.instructions);
  EXPECT_EQ(skipped.exception_entries, full.exception_entries);
  EXPECT_GT(skipped.fired_ahead, 1000u) << "PWM edges were fired ahead of the core";
  EXPECT_GT(skipped.skipped, 10000u) << "the polling passes across the edges were skipped";
  EXPECT_EQ(full.fired_ahead, 0u);
}

// Three seeds of the floating input; the byte's end at three points of the loop's pass.
INSTANTIATE_TEST_SUITE_P(TestImage, PassSkipAcrossEvents,
                         ::testing::Values(AcrossEvents{1, 3000000}, AcrossEvents{2, 3000008}, AcrossEvents{3, 3000016},
                                           AcrossEvents{1, 3000024}, AcrossEvents{4, 3000000}));

struct LoopCase {
  int mode;
  const char* loop;
  bool skipped;
};

class PassSkipLoops : public ::testing::TestWithParam<LoopCase> {};

// Only passes whose peripheral reads the models promise to repeat are skipped; passes
// with CPS are, once the proof compares the special registers too.
TEST_P(PassSkipLoops, SkipsOnlyWhatTheModelsPromise) {
  vb::Board board{VBOARD_TEST_IMAGE};
  ASSERT_TRUE(board.run_for(0.0002).time_reached);
  const std::uint64_t while_waiting = board.core().skipped_passes();
  EXPECT_GT(while_waiting, 0u) << "the wait for test_mode reads only RAM";
  board.write("test_mode", GetParam().mode);
  ASSERT_TRUE(board.run_for(0.0002).time_reached);  // into the case's endless loop
  const std::uint64_t before = board.core().skipped_passes();
  ASSERT_TRUE(board.run_for(0.002).time_reached);
  EXPECT_EQ(board.core().skipped_passes() > before, GetParam().skipped) << GetParam().loop;
}

INSTANTIATE_TEST_SUITE_P(TestImage, PassSkipLoops,
                         ::testing::Values(LoopCase{11, "an idle loop while the watchdog counts", true},
                                           LoopCase{12, "PWR_CSR, whose model promises nothing", false},
                                           LoopCase{22, "TIM1_BDTR, whose model promises nothing", false},
                                           LoopCase{42, "CPSID and CPSIE in every pass: the special registers repeat",
                                                    true}));

// The blocks whose passes are compared with the special registers other than xPSR
// (pass_skip.hpp): MSR and CPS are found among the block's instructions.
TEST(PassSkipSpecialRegisters, BlocksWithMsrOrCpsAreFoundInTheirCode) {
  struct Code {
    std::vector<std::uint16_t> halfwords;
    bool writes;
    const char* what;
  };
  const Code table[] = {
      {{0xB672}, true, "CPSID i"},
      {{0xB662}, true, "CPSIE i"},
      {{0xB671}, true, "CPSID f"},
      {{0xF380, 0x8811}, true, "MSR BASEPRI, r0"},
      {{0xF38C, 0x8808}, true, "MSR MSP, r12"},
      {{0xF3EF, 0x8011}, false, "MRS r0, BASEPRI"},
      {{0xF8D0, 0xB662}, false, "LDR.W r11, [r0, #0x662]: CPS's pattern in a second halfword"},
      {{0x4770}, false, "BX lr"},
      {{0x2000, 0xBF00, 0xF000, 0xF800, 0xB672}, true, "CPSID i after a 32-bit BL"},
  };
  for (const Code& code : table) {
    std::vector<std::uint8_t> bytes;
    for (std::uint16_t halfword : code.halfwords) {
      bytes.push_back(static_cast<std::uint8_t>(halfword));
      bytes.push_back(static_cast<std::uint8_t>(halfword >> 8));
    }
    EXPECT_EQ(vb::writes_special_registers(bytes.data(), static_cast<std::uint32_t>(bytes.size())), code.writes)
        << code.what;
  }
}

// USART1's promises: SR and the configuration registers repeat (SR's note of the
// error flags for their clearing sequence is made by its first read); DR does not
// (its read clears RXNE).
TEST(PassSkipPromises, UsartStatusRepeatsItsDataRegisterDoesNot) {
  vb::Board board{VBOARD_TEST_IMAGE};
  vb::Usart& usart = board.usart1();
  usart.write(0x08, 69, 0xFFFF);
  usart.write(0x0C, (1u << 13) | (1u << 2), 0xFFFF);  // UE, RE
  board.console_input("AB");                          // the second is lost: ORE
  ASSERT_TRUE(board.run_for(0.0005).time_reached);
  const std::uint32_t status = usart.read(0x00);
  ASSERT_EQ(status & 0x28u, 0x28u) << "RXNE and ORE";
  for (std::uint32_t offset : {0x00u, 0x08u, 0x0Cu, 0x10u, 0x14u, 0x18u}) {
    const std::uint32_t first = usart.read(offset);
    EXPECT_EQ(usart.read_repeats_until(offset), vb::kNever) << offset;
    EXPECT_EQ(usart.read(offset), first) << offset;
    EXPECT_EQ(usart.read(0x00), status) << "after reading " << offset;
  }
  EXPECT_EQ(usart.read_repeats_until(0x04), 0u);
  EXPECT_EQ(usart.read(0x04), static_cast<std::uint32_t>('A'));
  EXPECT_EQ(usart.read(0x00) & 0x28u, 0u) << "the DR read after SR cleared RXNE and ORE";
}

// The proof compares the RAM pages the core has touched, as the library's TLB fills
// report them: the pages of the image's variables and of its stack are among them.
TEST(PassSkipPromises, TheRamPagesTheCoreUsesAreSeenTouched) {
  vb::Board board{VBOARD_TEST_IMAGE};
  ASSERT_TRUE(board.run_for(0.0002).time_reached);
  const vb::TouchedRam& touched = vb::touched_ram();
  EXPECT_GT(touched.fills, 0u);
  auto page_of = [](std::uint32_t address) {
    return std::uint64_t{1} << ((address - vb::kRamBase) / vb::kTouchedPageBytes);
  };
  EXPECT_NE(touched.pages & page_of(board.find_variable("test_mode")->address), 0u);
  EXPECT_NE(touched.pages & page_of(board.core().read_register(vb::CoreReg::kSp)), 0u);
}

}  // namespace
