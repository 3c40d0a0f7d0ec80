// The GDB remote protocol's framing as the board's server speaks it.
#include "gdb_packets.hpp"

#include <gtest/gtest.h>

#include <string>

namespace vb::gdb {
namespace {

// Checks the packet layer on plain strings, without a connection: bytes fed to a reader come out
// as events, replies are framed with checksum and escapes, and hex fields and document requests
// are parsed, malformed ones included.
TEST(GdbPackets, ReaderSplitsPacketsInterruptsAndBadChecksums) {
  // An acknowledgement, a packet split over two reads, Ctrl-C, a corrupted packet.
  const std::string first = "+$m8000000,4#";
  const std::string second = "25\x03$g#00$qC#b4";
  PacketReader reader;
  std::vector<PacketReader::Event> events;
  reader.feed(first.data(), first.size(), events);
  // The packet still lacks its checksum digits, so the reader has to keep it until the next feed;
  // the lone + gives no event.
  EXPECT_TRUE(events.empty());
  reader.feed(second.data(), second.size(), events);
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[0].kind, PacketReader::Event::kPacket);
  EXPECT_EQ(events[0].payload, "m8000000,4");
  EXPECT_EQ(events[1].kind, PacketReader::Event::kInterrupt);
  EXPECT_EQ(events[2].kind, PacketReader::Event::kBadPacket);  // g's checksum is 67
  EXPECT_EQ(events[3].kind, PacketReader::Event::kPacket);
  EXPECT_EQ(events[3].payload, "qC");
}

TEST(GdbPackets, FramingEscapesWhatTheProtocolReserves) {
  EXPECT_EQ(frame_packet("OK"), "$OK#9a");
  // '#', '$', '}' and '*' go as '}' and the byte xor 0x20; the checksum covers the escapes.
  const std::string framed = frame_packet("a#$}*");
  // The xor turns 0x23 into 0x03, 0x24 into 0x04, 0x7d into 0x5d, which prints as ], and 0x2a into
  // 0x0a.
  EXPECT_EQ(framed.substr(0, 10), "$a}\x03}\x04}]}\x0a");
  // Drops the leading $ and the trailing # with its two checksum digits, 4 characters in all.
  const auto bytes = unescape_binary(framed.substr(1, framed.size() - 4));
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "a#$}*");
}

TEST(GdbPackets, RegistersAndNumbersInTargetOrder) {
  // The lowest byte goes first, whereas parse_number below takes the highest digit first.
  EXPECT_EQ(register_hex(0x0800242Cu), "2c240008");
  EXPECT_EQ(parse_register_hex("2c240008"), 0x0800242Cu);
  EXPECT_FALSE(parse_register_hex("2c2400"));
  EXPECT_EQ(parse_number("40021004"), 0x40021004u);
  EXPECT_FALSE(parse_number(""));
  EXPECT_FALSE(parse_number("12x"));
  EXPECT_FALSE(from_hex("abc"));
}

TEST(GdbPackets, DocumentIsReadInPiecesThatAddUp) {
  const std::string document = "<target><architecture>arm</architecture></target>";
  // The document has 49 characters: 7 divides that exactly, and 64 takes it in one piece.
  for (std::size_t length : {1u, 7u, 64u}) {
    std::string read;
    // The offset moves by the length asked for, so a short piece marked m would leave a gap that
    // the final comparison catches.
    for (std::size_t offset = 0;; offset += length) {
      char request[32];
      std::snprintf(request, sizeof request, "%zx,%zx", offset, length);
      const std::string piece = document_piece(document, request);
      ASSERT_FALSE(piece.empty());
      read += piece.substr(1);
      if (piece[0] == 'l') break;
      ASSERT_EQ(piece[0], 'm');
    }
    EXPECT_EQ(read, document) << "pieces of " << length;
  }
  EXPECT_EQ(document_piece(document, "1000,10"), "l");
  EXPECT_EQ(document_piece(document, "zz"), "E01");
}

}  // namespace
}  // namespace vb::gdb
