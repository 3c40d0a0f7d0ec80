// Instruction-exact timing on the board's own test image (tests/image/timing.S),
// against cycle counts worked out by hand from the Cortex-M3 TRM's timings and
// the board's cycle model (docs/virtual-board.md, "Cycle model"). The image runs at 8 MHz, so
// one core cycle is one DWT_CYCCNT count, one SysTick count (HCLK) and one TIM3
// count.
#include <gtest/gtest.h>

#include "board.hpp"
#include "test_image_fixture.hpp"
#include "cpu.hpp"
#include "exceptions.hpp"

namespace {

struct Probe {
  unsigned wait_states;
  vb::DataDependent divide;
  // From the first DWT_CYCCNT read's data phase to the second's: the rest of that
  // LDR 1, LDR (pipelined) 1, ADDS 1, MULS 1, MLA 2, UDIV 12 worst / 7 mean, NOP 1,
  // LDR 2 (after a data-processing instruction: not pipelined), the pipelined
  // LDR's data phase is its first cycle. No fetch stall: one 64-bit line carries
  // at least 4 cycles of this code, which needs at most 3 to fetch.
  std::uint32_t cyccnt_span;
  // From the first SysTick VAL read to the second: the same without the first
  // LDR's second cycle and with only the address phase of the last LDR.
  std::uint32_t systick_span;
  // Entry: the reference LDR's second cycle 1, the pipelined STR that pends the
  // IRQ 1, B 1 (the block ends), refill 1 + ws, entry 12 + ws, then the handler's
  // literal LDR 2 + ws and its LDR's address phase 1.
  std::uint32_t entry;
  // Return: the handler's last LDR's data phase is 1 cycle before the pipelined
  // STR 1 and BX LR 1; return 10 + ws; the literal LDR 2 + ws and the LDR's
  // address phase 1.
  std::uint32_t exit;
  // Tail-chain: the same up to the BX LR, tail-chain 6 + 2 ws, handler to its read.
  std::uint32_t tail_chain;
};

class Timing : public ::testing::TestWithParam<Probe> {
 protected:
  vb::Board board{VBOARD_TEST_IMAGE};
  void run_probes() {
    board.core().set_data_dependent_cycles(GetParam().divide);
    ASSERT_TRUE(board.run_for(0.0002).time_reached);
    board.write("flash_wait_states", GetParam().wait_states);
    board.write("test_mode", 14);
    for (int i = 0; i < 100 && board.read("done") == 0; ++i) ASSERT_TRUE(board.run_for(0.0001).time_reached);
    ASSERT_EQ(board.read("done"), 1);
  }
  std::uint32_t word(const char* name) { return static_cast<std::uint32_t>(board.read(name)); }
};

TEST_P(Timing, CountersReadInsideABlockDifferByTheSequenceBetween) {
  run_probes();
  EXPECT_EQ(word("sequence[3]") - word("sequence[0]"), GetParam().cyccnt_span);
  EXPECT_EQ(word("sequence[1]") - word("sequence[2]"), GetParam().systick_span) << "VAL counts down";
}

TEST_P(Timing, AFlagIsClearOneCycleBeforeItSetsAndSetAtThatCycle) {
  // TIM3 with ARR 20 started by a STR: the update event (UIF) comes 21 counts
  // after the STR's data phase. The SR read's data phase is 20 (18 NOPs) or 21
  // (19 NOPs) cycles after it: the NOPs, the STR's second cycle and the LDR's first.
  run_probes();
  EXPECT_EQ(word("flag_before") & 1u, 0u);
  EXPECT_EQ(word("flag_at") & 1u, 1u);
}

TEST_P(Timing, ExceptionEntryReturnAndTailChainCostWhatTheModelSays) {
  run_probes();
  EXPECT_EQ(word("handler_reads[0]") - word("entry_return[0]"), GetParam().entry);
  EXPECT_EQ(word("entry_return[1]") - word("handler_reads[1]"), GetParam().exit);
  EXPECT_EQ(word("exception_cycles[2]") - word("exception_cycles[1]"), GetParam().tail_chain);
}

TEST_P(Timing, TimerInterruptIsTakenWithinTheBlockBound) {
  // The update event lands in a loop of blocks of 9 one-cycle instructions and a
  // taken branch (refill 1 + ws): the handler starts 12 + ws (entry) to that plus
  // one block and its refill after the event. Its first LDR reads TIM3 CNT, the
  // cycles since the event, at the handler's cycle 3 + ws.
  run_probes();
  const unsigned ws = GetParam().wait_states;
  const std::uint32_t latency = word("exception_cycles[3]") - (3 + ws);
  EXPECT_GE(latency, 12 + ws);
  EXPECT_LE(latency, 12 + ws + 9 + 1 + ws);
}

INSTANTIATE_TEST_SUITE_P(TestImage, Timing,
                         ::testing::Values(Probe{0, vb::DataDependent::kWorst, 21, 19, 19, 16, 12},
                                           Probe{0, vb::DataDependent::kMean, 16, 14, 19, 16, 12},
                                           Probe{2, vb::DataDependent::kWorst, 21, 19, 25, 20, 18}));

// Without the prefetch buffer a 64-bit line is read only when the core needs it,
// 1 + 2 wait states after the end of the instruction before: the fixed sequence of
// the first probe (aligned to a line) waits 3 cycles at each of the lines starting
// with MOVS, ADDS, UDIV and the last LDR. First CYCCNT read at 20 (PUSH 6, literal
// LDRs 4 and 3, MOV 1, the stall 3, MOVS, NOP, LDR's address phase), VAL at 21, VAL
// at 46, CYCCNT at 50.
TEST(TestImageCore, WithoutThePrefetchBufferEachLineWaitsForTheCore) {
  vb::Board board{VBOARD_TEST_IMAGE};
  ASSERT_TRUE(board.run_for(0.0002).time_reached);
  board.write("flash_wait_states", 2);
  board.write("prefetch_off", 1);
  board.write("test_mode", 14);
  ASSERT_TRUE(board.run_for(0.001).time_reached);
  EXPECT_EQ(board.read("sequence[3]") - board.read("sequence[0]"), 30);
  EXPECT_EQ(board.read("sequence[1]") - board.read("sequence[2]"), 25);
}

// Test image mode 45: TIM3's update event falls in IRQ8's last block of 14 ADDS,
// which ends with the return: the return, at that block's end, finds TIM3's
// interrupt pending and tail-chains into its handler (6 cycles, where a return and
// an entry take 10 and 12). That handler's first read of CNT counts the cycles since
// the update: at most the 14 ADDS, the tail-chain and its literal and CNT loads (3).
TEST_F(TestImage, AnEventDuringAHandlersLastBlockTailChainsAtItsReturn) {
  start(45);
  ASSERT_TRUE(run_until_done(0.001).time_reached);
  ASSERT_EQ(board.read("done"), 1);
  EXPECT_EQ(board.exceptions().tail_chains(), 1u);
  EXPECT_LE(board.read("exception_cycles[3]"), 14 + 6 + 3);
}

TEST(TestImageCore, IsCortexM3r1p1WithStackAlignmentOffAtReset) {
  vb::Board board{VBOARD_TEST_IMAGE};
  ASSERT_TRUE(board.run_for(0.0002).time_reached);
  board.write("test_mode", 14);
  ASSERT_TRUE(board.run_for(0.001).time_reached);
  EXPECT_EQ(board.read("cpuid"), 0x411FC231);
  EXPECT_EQ(board.read("ccr_at_reset") & (1 << 9), 0) << "STKALIGN";
}

// An exception taken with SP at 4 modulo 8: without STKALIGN the frame goes right
// below it (32 bytes, 4-byte aligned); with it the core pads one word to an
// 8-byte boundary and records that in bit 9 of the stacked xPSR.
TEST(TestImageCore, ExceptionFrameAlignmentFollowsStkalign) {
  struct Case {
    int stkalign;
    std::uint32_t frame_bytes;
    std::uint32_t xpsr_bit9;
  };
  for (const Case& c : {Case{0, 32, 0}, Case{1, 36, 1}}) {
    vb::Board board{VBOARD_TEST_IMAGE};
    ASSERT_TRUE(board.run_for(0.0002).time_reached);
    board.write("stack_align_8", c.stkalign);
    board.write("test_mode", 13);
    ASSERT_TRUE(board.run_for(0.001).time_reached);
    ASSERT_EQ(board.read("done"), 1);
    const auto before = static_cast<std::uint32_t>(board.read("stack_frame[0]"));
    const auto in_handler = static_cast<std::uint32_t>(board.read("stack_frame[1]"));
    EXPECT_EQ(before % 8, 4u);
    EXPECT_EQ(before - in_handler, c.frame_bytes) << "STKALIGN " << c.stkalign;
    EXPECT_EQ((board.read("stack_frame[2]") >> 9) & 1, c.xpsr_bit9) << "STKALIGN " << c.stkalign;
  }
}

}  // namespace
