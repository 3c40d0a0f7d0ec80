// Faults on the board's test image: each enters the image's handler as on the
// Cortex-M3, with the fault status the core records, and the board reports it.
#include <gtest/gtest.h>

#include <string>

#include "board.hpp"
#include "elf_image.hpp"
#include "test_image_fixture.hpp"
#include "exceptions.hpp"
#include "faults.hpp"

namespace {

// Runs the test image into faults and other exception entries and checks both sides: what the
// image's handlers stored in RAM, and what the board printed or returned as the run's result. A
// test picks its case through the image's test_mode, lets the board run, then reads the image's
// variables by symbol name. The parameter table holds faults whose handler returns, so that the
// image goes on to set done; the separate tests cover short runs, SVC, NMI and runs that a fault
// stops.
constexpr std::uint32_t kUndefInstr = 1u << 16, kInvState = 1u << 17, kPreciseErr = 1u << 9, kImpreciseErr = 1u << 10,
                        kBfarValid = 1u << 15;
// These are HFSR bits; those above belong to CFSR, where the BusFault byte starts at bit 8 and the
// UsageFault half at bit 16.
constexpr std::uint32_t kForced = 1u << 30, kDebugEvent = 1u << 31;

struct FaultCase {
  const char* name;
  int mode;
  unsigned handler;  // IPSR in the handler
  // Compared as whole registers, so an extra status bit fails the test too.
  std::uint32_t cfsr, hfsr;
  const char* site;    // symbol of the faulting instruction
  // 0 when the core stacks the faulting instruction itself, 2 when it stacks the next one, as
  // after the 16-bit STR and SVC.
  int pc_offset;       // stacked PC relative to it
  std::uint32_t bfar;  // when BFARVALID
  const char* report;  // in the board's line on stderr
};

class Faults : public TestImage, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(Faults, EnterTheImagesHandlerWithTheCoresFaultStatus) {
  const FaultCase& c = GetParam();
  start(c.mode);
  ::testing::internal::CaptureStderr();
  const vb::RunResult result = run_until_done(0.002);
  const std::string report = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(result.time_reached) << result.reason;
  // A count of 1 also shows that the return did not run into the same fault again; at udf_site
  // that takes fault_skip, which moves the stacked PC on by 2.
  ASSERT_EQ(board.read("fault_count"), 1);
  EXPECT_EQ(board.read("fault_ipsr"), c.handler);
  EXPECT_EQ(board.read("fault_cfsr"), c.cfsr);
  EXPECT_EQ(board.read("fault_hfsr"), c.hfsr);
  const vb::Symbol* site = board.image().find(c.site);
  ASSERT_NE(site, nullptr);
  // A function symbol such as invstate_target carries the Thumb bit in bit 0, while the stacked PC
  // has it clear.
  EXPECT_EQ(board.read("fault_pc"), (site->address & ~1u) + c.pc_offset);
  if (c.cfsr & kBfarValid) {
    EXPECT_EQ(board.read("fault_bfar"), c.bfar);
  }
  EXPECT_NE(report.find("fault at"), std::string::npos) << report;
  EXPECT_NE(report.find(c.report), std::string::npos) << report;
  char pc[16];
  // The report names the faulting instruction itself, also where the stacked PC is 2 bytes past
  // it.
  std::snprintf(pc, sizeof pc, "PC 0x%08x", site->address & ~1u);
  EXPECT_NE(report.find(pc), std::string::npos) << report;
}

INSTANTIATE_TEST_SUITE_P(
    TestImage, Faults,
    ::testing::Values(FaultCase{"UndefinedInstruction", 31, 6, kUndefInstr, 0, "udf_site", 0, 0,
                                "UsageFault (undefined instruction)"},
                      FaultCase{"DisabledUsageFaultEscalates", 32, 3, kUndefInstr, kForced, "udf_site_2", 0, 0,
                                "escalated to HardFault (UsageFault disabled in SHCSR)"},
                      FaultCase{"LoadBusErrorIsPrecise", 33, 5, kPreciseErr | kBfarValid, 0, "load_site", 0,
                                0x60000010u, "BusFault (bus error on a data access at 0x60000010)"},
                      FaultCase{"StoreBusErrorIsImprecise", 34, 5, kImpreciseErr, 0, "store_site", 2, 0,
                                "BusFault (bus error on a buffered store)"},
                      FaultCase{"BreakpointWithoutDebugger", 35, 3, 0, kDebugEvent, "bkpt_site", 0, 0,
                                "HardFault (BKPT"},
                      FaultCase{"SvcThatCannotBeTakenEscalates", 36, 3, 0, kForced, "svc_site", 2, 0,
                                "escalated to HardFault (its priority is not above the running priority 0)"},
                      FaultCase{"BranchWithTheThumbBitClear", 37, 6, kInvState, 0, "invstate_target", 0, 0,
                                "UsageFault (invalid state"}),
    [](const ::testing::TestParamInfo<FaultCase>& test) { return std::string(test.param.name); });

// A run that ends inside the block of the faulting load (the end of the run is an
// event that the block's earlier access to SHCSR meets) takes the fault all the
// same, once, and the next run goes on in the handler: runs of 1 to 96 cycles.
TEST(FaultsInShortRuns, ABusFaultInTheBlockWhereARunEndsIsTakenOnce) {
  for (vb::Cycle step = 1; step <= 96; ++step) {
    vb::Board board{VBOARD_TEST_IMAGE};
    ::testing::internal::CaptureStderr();
    // The image's start-up clears test_mode with the rest of .bss, so it has to finish before the
    // mode is written.
    ASSERT_TRUE(board.run_for(0.0002).time_reached);
    board.write("test_mode", 33);
    for (int i = 0; i < 100000 && board.read("done") == 0; ++i) {
      ASSERT_TRUE(board.run_until(board.now() + step).time_reached) << "runs of " << step;
    }
    ::testing::internal::GetCapturedStderr();
    // 0 would mean that the fault was lost at the end of a run, 2 that it was taken again in the
    // next one.
    EXPECT_EQ(board.read("fault_count"), 1) << "runs of " << step << " cycles";
    EXPECT_EQ(board.read("fault_pc"), board.image().find("load_site")->address & ~1u) << "runs of " << step;
  }
}

TEST_F(TestImage, SupervisorCallRunsItsHandler) {
  start(36);
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(run_until_done(0.002).time_reached);
  const std::string report = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(board.read("svc_count"), 1) << "the first SVC runs its handler; the second escalates";
  // The searches from the front and from the back meet at one position unless the text occurs more
  // than once.
  EXPECT_EQ(report.find("SVCall (SVC instruction) at PC"), report.rfind("SVCall (SVC instruction) at PC"))
      << "only the escalated SVC is reported: " << report;
}

TEST_F(TestImage, NmiPendedBySoftwareRunsItsHandler) {
  start(39);
  ASSERT_TRUE(run_until_done(0.002).time_reached);
  EXPECT_EQ(board.read("nmi_count"), 1);
  EXPECT_EQ(board.read("fault_count"), 0);
}

TEST_F(TestImage, FaultInTheHardFaultHandlerLocksUpAndStops) {
  // Mode 6 disables UsageFault, so its undefined instruction escalates to HardFault, and
  // fault_again makes the handler execute another one, which cannot escalate any further.
  start(6);
  ::testing::internal::CaptureStderr();
  const vb::RunResult result = board.run_for(0.01);
  ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(result.fault);
  EXPECT_NE(result.reason.find("lock-up: UsageFault (undefined instruction)"), std::string::npos) << result.reason;
  EXPECT_NE(result.reason.find("in the HardFault handler"), std::string::npos) << result.reason;
  // record_fault counts before it executes the second undefined instruction.
  EXPECT_EQ(board.read("fault_count"), 1) << "the first fault reached the handler";
}

// An exception entry whose frame cannot go on the stack stops the run (the core
// has no memory there, or the frame would leave the image's stack).
TEST(TestImageCore, EntryWithABadStackPointerStopsTheRun) {
  struct Case {
    int mode;
    const char* message;
  };
  // The frame is 8 words, 0x20 bytes: from SP 0x30000000 it starts at 0x2fffffe0. Mode 16 sets SP
  // to 0x20004c00 + 16, and 0x20004c10 - 0x20 = 0x20004bf0 lies below the stack. Exception 22 is
  // IRQ6: 16 + 6.
  for (const Case& c : {Case{15, "exception entry cannot push its frame at 0x2fffffe0"},
                        Case{16,
                             "stack overflow: exception 22 entry pushes its frame at 0x20004bf0, below the stack "
                             "(0x20004c00..0x20005000)"}}) {
    vb::Board board{VBOARD_TEST_IMAGE};
    ASSERT_TRUE(board.run_for(0.0002).time_reached);
    board.write("test_mode", c.mode);
    const vb::RunResult result = board.run_for(0.001);
    EXPECT_TRUE(result.fault) << "mode " << c.mode;
    EXPECT_NE(result.reason.find(c.message), std::string::npos) << result.reason;
    EXPECT_EQ(board.exceptions().entries(), 0u) << "mode " << c.mode;
  }
}

TEST_F(TestImage, StopOnFaultStopsAtTheFaultInstead) {
  board.faults().set_stop_on_fault(true);
  start(31);
  ::testing::internal::CaptureStderr();
  const vb::RunResult result = board.run_for(0.01);
  ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(result.fault);
  EXPECT_NE(result.reason.find("fault: UsageFault (undefined instruction) at PC 0x08"), std::string::npos)
      << result.reason;
  EXPECT_EQ(board.read("fault_count"), 0);
}

}  // namespace
