// bxCAN's mailbox registers as the chip fills them, on the board's test image
// (the registers written directly, the controller in normal mode).
#include <gtest/gtest.h>

#include <initializer_list>
#include <utility>

#include "board.hpp"
#include "board_listener.hpp"
#include "bxcan.hpp"

namespace {

enum Offset : std::uint32_t {
  kMcr = 0x000,
  kTsr = 0x008,
  kRf0r = 0x00C,
  kTir0 = 0x180,
  kTdtr0 = 0x184,
  kRir0 = 0x1B0,
  kRdtr0 = 0x1B4,
  kRdlr0 = 0x1B8,
  kRdhr0 = 0x1BC,
  kFmr = 0x200,
  kFs1r = 0x20C,
  kFa1r = 0x21C,
  kFilter0 = 0x240
};
constexpr std::uint32_t kTxrq = 1, kTxfp = 1u << 2, kReleaseFifo = 1u << 5;

struct Can {
  vb::Board board{VBOARD_TEST_IMAGE};
  vb::BxCan& can = board.can();
  void write(std::uint32_t offset, std::uint32_t value) { can.write(offset, value, 0xFFFFFFFFu); }
  std::uint32_t read(std::uint32_t offset) { return can.read(offset); }
  // Normal mode; filter bank 0 takes every frame into FIFO 0.
  explicit Can(std::uint32_t mcr = 0) {
    write(kFs1r, 1);
    write(kFilter0, 0);
    write(kFilter0 + 4, 0);
    write(kFa1r, 1);
    write(kFmr, 0);
    write(kMcr, mcr);
    EXPECT_TRUE(board.run_for(0.0002).time_reached);
  }
  void request(unsigned mailbox, std::uint32_t id) {
    write(kTdtr0 + 16 * mailbox, 8);
    write(kTir0 + 16 * mailbox, (id << 21) | kTxrq);
  }
  void receive(std::uint32_t id, std::initializer_list<std::uint8_t> bytes, bool remote = false, std::uint8_t dlc = 0) {
    vb::CanFrame frame;
    frame.id = id;
    frame.rtr = remote;
    frame.dlc = remote ? dlc : static_cast<std::uint8_t>(bytes.size());
    std::uint8_t* out = frame.data;
    for (std::uint8_t byte : bytes) *out++ = byte;
    board.can_inject(frame);
    EXPECT_TRUE(board.run_for(0.0005).time_reached);
  }
};

struct TsrCase {
  const char* name;
  bool txfp;
  std::vector<std::pair<unsigned, std::uint32_t>> requests;  // mailbox, identifier, in request order
  unsigned code;
  std::uint32_t low;  // LOW0..2 as bits 0..2
};

TEST(BxCan, TsrCodeGivesTheNextFreeMailboxOrTheLowestPriorityPendingOne) {
  const TsrCase cases[] = {
      {"all free", false, {}, 0, 0},
      {"0 pending", false, {{0, 0x100}}, 1, 0},
      {"1 pending: 0 is free", false, {{1, 0x100}}, 0, 0},
      {"0 and 1 pending, 1 has the higher identifier", false, {{0, 0x100}, {1, 0x200}}, 2, 2},
      {"all pending, 1 has the highest identifier", false, {{0, 0x100}, {1, 0x300}, {2, 0x200}}, 1, 2},
      {"all pending, equal identifiers: the highest number goes last", false, {{0, 0x5}, {1, 0x5}, {2, 0x5}}, 2, 4},
      {"TXFP: the last request goes last", true, {{2, 0x100}, {0, 0x300}, {1, 0x200}}, 1, 2},
  };
  for (const TsrCase& c : cases) {
    Can bus(c.txfp ? kTxfp : 0);
    bus.board.set_can_peer(false);  // nobody acknowledges: every request stays pending
    for (const auto& [mailbox, id] : c.requests) bus.request(mailbox, id);
    const std::uint32_t tsr = bus.read(kTsr);
    EXPECT_EQ((tsr >> 24) & 3, c.code) << c.name;
    EXPECT_EQ(tsr >> 29, c.low) << c.name;
    for (unsigned i = 0; i < 3; ++i) {
      bool pending = false;
      for (const auto& request : c.requests) pending = pending || request.first == i;
      EXPECT_EQ(((tsr >> (26 + i)) & 1) != 0, !pending) << c.name << ": TME" << i;
    }
  }
}

TEST(BxCan, ShortAndRemoteFramesLeaveTheMailboxBytesBeyondTheirData) {
  Can bus;
  // The FIFO's three mailboxes in turn: 8-byte frames fill all of them.
  for (std::uint8_t first : {0x10, 0x20, 0x30}) {
    bus.receive(0x123,
                {std::uint8_t(first + 1), std::uint8_t(first + 2), std::uint8_t(first + 3), std::uint8_t(first + 4),
                 std::uint8_t(first + 5), std::uint8_t(first + 6), std::uint8_t(first + 7), std::uint8_t(first + 8)});
    ASSERT_EQ(bus.read(kRf0r) & 3, 1u);
    bus.write(kRf0r, kReleaseFifo);
  }
  // A 2-byte frame lands in the first mailbox again: bytes 2..7 are the first frame's.
  bus.receive(0x124, {0x41, 0x42});
  ASSERT_EQ(bus.read(kRf0r) & 3, 1u);
  EXPECT_EQ(bus.read(kRir0) >> 21, 0x124u);
  EXPECT_EQ(bus.read(kRdtr0) & 0xF, 2u);
  EXPECT_EQ(bus.read(kRdlr0), 0x14134241u);
  EXPECT_EQ(bus.read(kRdhr0), 0x18171615u);
  bus.write(kRf0r, kReleaseFifo);
  // A remote frame asking for 4 bytes: no data field, DLC reads 0, the second frame's bytes stay.
  bus.receive(0x125, {}, true, 4);
  ASSERT_EQ(bus.read(kRf0r) & 3, 1u);
  EXPECT_EQ(bus.read(kRir0) & 2, 2u) << "RTR";
  EXPECT_EQ(bus.read(kRdtr0) & 0xF, 0u);
  EXPECT_EQ(bus.read(kRdlr0), 0x24232221u);
  EXPECT_EQ(bus.read(kRdhr0), 0x28272625u);
}

TEST(BxCan, RemoteFrameSentCarriesNoData) {
  struct Sent : vb::BoardListener {
    std::vector<vb::CanFrame> frames;
    void on_can_frame(const vb::CanFrame& frame, vb::Cycle) override { frames.push_back(frame); }
  } sent;
  Can bus;
  bus.board.add_listener(&sent);
  bus.write(0x188, 0x44332211u);  // TDLR0
  bus.write(kTdtr0, 4);
  bus.write(kTir0, (0x321u << 21) | 2u | kTxrq);
  ASSERT_TRUE(bus.board.run_for(0.0005).time_reached);
  ASSERT_EQ(sent.frames.size(), 1u);
  EXPECT_TRUE(sent.frames[0].rtr);
  EXPECT_EQ(sent.frames[0].dlc, 4);
  for (std::uint8_t byte : sent.frames[0].data) EXPECT_EQ(byte, 0);
}

// Equal frames of two senders, queued together: each is reported with its own
// sender, in the order they were queued.
TEST(BxCan, PeersFramesCarryTheirSenderAcrossTheBus) {
  struct FromPeer : vb::BoardListener {
    std::vector<int> senders;
    void on_can_frame_from_peer(const vb::CanFrame&, const vb::CanSender& sender, vb::Cycle) override {
      senders.push_back(sender.link ? sender.client : 0);
    }
  } peer;
  Can bus;
  bus.board.add_listener(&peer);
  const int link = 0;
  vb::CanFrame frame;
  frame.id = 0x123;
  frame.dlc = 1;
  bus.board.can_inject(frame, {&link, 2});
  bus.board.can_inject(frame);
  bus.board.can_inject(frame, {&link, 1});
  ASSERT_TRUE(bus.board.run_for(0.001).time_reached);
  EXPECT_EQ(peer.senders, (std::vector<int>{2, 0, 1}));
}

}  // namespace
