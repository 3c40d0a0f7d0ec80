// Interrupts taken inside long translated blocks (src/core/split_points.hpp).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdint>
#include <vector>

#include "board.hpp"
#include "split_points.hpp"
#include "cpu.hpp"

namespace {

constexpr unsigned kLongest = vb::SplitPoints::kLongestStretch;

// Test image mode 44: IRQ7 pended by a store inside one block of 40 ADDS to r4.
// With split points the handler is entered at the first split point after the
// store, finds r4 counting the ADDS before its return address, and the block goes
// on from there after it; without, it is entered after the whole block.
TEST(SplitPoints, AnInterruptRequestedInsideALongBlockIsEnteredAtTheNextSplitPoint) {
  for (const bool split : {true, false}) {
    vb::Board board{VBOARD_TEST_IMAGE};
    board.core().set_split_points(split);
    ASSERT_TRUE(board.run_for(0.0002).time_reached);
    board.write("test_mode", 44);
    ASSERT_TRUE(board.run_for(0.001).time_reached);
    ASSERT_EQ(board.read("done"), 1);
    const auto r4_in_handler = static_cast<std::uint32_t>(board.read("split_seen[0]"));
    const auto return_address = static_cast<std::uint32_t>(board.read("split_seen[1]"));
    const auto first_adds = static_cast<std::uint32_t>(board.read("split_seen[2]"));
    EXPECT_EQ(board.read("split_seen[3]"), 40) << "the block completes (split points " << split << ")";
    if (split) {
      ASSERT_GT(return_address, first_adds);
      ASSERT_LT(return_address, first_adds + 80) << "inside the ADDS";
      EXPECT_EQ(r4_in_handler, (return_address - first_adds) / 2) << "only the ADDS before it ran";
      EXPECT_LE(r4_in_handler, kLongest);
      EXPECT_GE(board.core().split_points().splits_taken(), 1u);
    } else {
      EXPECT_EQ(r4_in_handler, 40u) << "entered at the block's end";
    }
  }
}

// The firmware's interrupts land in its long main-loop blocks: the longest delay
// from a request to its entry is shorter with split points than without.
TEST(SplitPoints, TheLongestEntryDelayOfTheFirmwareDrops) {
  std::uint64_t delay[2] = {};
  for (const bool split : {false, true}) {
    vb::Board board{KELVARA_ELF};
    board.core().set_split_points(split);
    ASSERT_TRUE(board.run_for(1.2).time_reached);
    delay[split] = board.core().max_entry_delay();
    if (split) {
      EXPECT_GT(board.core().split_points().splits_taken(), 100u);
    }
  }
  EXPECT_LT(delay[1], delay[0]);
  std::printf("longest entry delay: %llu core cycles without split points, %llu with\n",
              static_cast<unsigned long long>(delay[0]), static_cast<unsigned long long>(delay[1]));
}

// Thumb halfwords of a synthetic block, costed by the cycle model.
struct Block {
  std::vector<std::uint8_t> bytes;
  void add(std::uint16_t halfword, unsigned times = 1) {
    for (unsigned i = 0; i < times; ++i) {
      bytes.push_back(static_cast<std::uint8_t>(halfword));
      bytes.push_back(static_cast<std::uint8_t>(halfword >> 8));
    }
  }
};

constexpr std::uint16_t kAdds = 0x3001;                    // ADDS r0, #1: one cycle
constexpr std::uint16_t kIttt = 0xBF02;                    // ITTT EQ (firstcond 0000, mask 0010): three instructions
constexpr std::uint16_t kAddeq = 0x3101;                   // ADDS r1, #1 inside the IT block
constexpr std::uint16_t kLdmHi = 0xE890, kLdmLo = 0x5FFE;  // LDM.W r0, {r1-r12, lr}: 14 cycles

struct PlanCase {
  const char* name;
  Block block;
};

TEST(SplitPoints, NoStretchIsLongerThanTheLimitUnlessOneInstructionIsAndNoneIsInsideAnItBlock) {
  std::vector<PlanCase> cases;
  {
    PlanCase c{"straight", {}};
    c.block.add(kAdds, 40);
    cases.push_back(c);
  }
  {
    PlanCase c{"IT block where a split would fall", {}};
    c.block.add(kAdds, kLongest - 1);
    c.block.add(kIttt);
    c.block.add(kAddeq, 3);
    c.block.add(kAdds, 20);
    cases.push_back(c);
  }
  {
    PlanCase c{"a load multiple longer than the limit", {}};
    c.block.add(kAdds, 5);
    c.block.add(kLdmHi);
    c.block.add(kLdmLo);
    c.block.add(kAdds, 20);
    cases.push_back(c);
  }
  constexpr std::uint32_t kAt = 0x08000100u;
  for (const PlanCase& c : cases) {
    std::vector<vb::MemoryAccess> accesses;
    std::vector<vb::InstructionStart> starts;
    const vb::BlockCost cost =
        vb::cost_of_block(c.block.bytes.data(), kAt, static_cast<std::uint32_t>(c.block.bytes.size()),
                          vb::FlashTiming{}, accesses, &starts);
    ASSERT_GT(cost.cycles, kLongest) << c.name;
    const std::vector<vb::SplitPoint> points = vb::choose_split_points(kAt, cost, starts, kLongest);
    ASSERT_FALSE(points.empty()) << c.name;
    // Boundaries: the block's start, each split point, the block's end.
    std::vector<unsigned> cuts{0};
    for (const vb::SplitPoint& point : points) {
      const auto start = std::find_if(starts.begin(), starts.end(),
                                      [&](const vb::InstructionStart& s) { return kAt + s.offset == point.address; });
      ASSERT_NE(start, starts.end()) << c.name << ": a split point on an instruction boundary";
      EXPECT_FALSE(start->in_it_block) << c.name << ": split point inside an IT block";
      EXPECT_EQ(point.cycles_before, start->cycles_before) << c.name;
      EXPECT_EQ(point.instructions_before, start->instructions_before) << c.name;
      cuts.push_back(point.cycles_before);
    }
    cuts.push_back(cost.cycles);
    for (std::size_t i = 1; i < cuts.size(); ++i) {
      ASSERT_GT(cuts[i], cuts[i - 1]) << c.name;
      if (cuts[i] - cuts[i - 1] <= kLongest) continue;
      // Longer only when one instruction spans it.
      const auto inside = std::count_if(starts.begin(), starts.end(), [&](const vb::InstructionStart& s) {
        return s.cycles_before > cuts[i - 1] && s.cycles_before < cuts[i];
      });
      EXPECT_EQ(inside, 0) << c.name << ": stretch " << cuts[i - 1] << ".." << cuts[i];
    }
  }
}

}  // namespace
