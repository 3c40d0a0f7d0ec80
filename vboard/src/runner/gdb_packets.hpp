// The framing of GDB's remote serial protocol: `$payload#checksum` packets,
// acknowledgements, the interrupt byte 0x03, the escapes of binary data, and
// the hexadecimal encodings of numbers, registers and memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vb::gdb {

// "$payload#cs" with '#', '$', '}' and '*' escaped.
std::string frame_packet(std::string_view payload);

// Bytes as two lower-case hex digits each, and back.
std::string to_hex(const std::uint8_t* bytes, std::size_t count);
std::string to_hex(std::string_view text);
std::optional<std::vector<std::uint8_t>> from_hex(std::string_view hex);
// A 32-bit register in the target's (little-endian) byte order, and back.
std::string register_hex(std::uint32_t value);
std::optional<std::uint32_t> parse_register_hex(std::string_view hex);
// A plain hexadecimal number ("8000134"); empty or non-hex text gives nothing.
std::optional<std::uint64_t> parse_number(std::string_view hex);
// The binary data of X and vFlashWrite: '}' escapes the next byte (xor 0x20).
std::vector<std::uint8_t> unescape_binary(std::string_view data);

// One piece of an XML document for `qXfer:...:read:ANNEX:OFFSET,LENGTH`:
// "m" and the piece when more follows, "l" and the rest at the end.
std::string document_piece(const std::string& document, std::string_view offset_and_length);

// Splits the bytes from GDB into packets, interrupts and acknowledgements.
class PacketReader {
 public:
  struct Event {
    enum Kind { kPacket, kInterrupt, kBadPacket } kind;
    std::string payload;
  };
  void feed(const char* bytes, std::size_t count, std::vector<Event>& events);

 private:
  enum class State { kIdle, kPayload, kChecksum1, kChecksum2 } state_ = State::kIdle;
  std::string payload_;
  unsigned checksum_ = 0;
  unsigned received_ = 0;
};

}  // namespace vb::gdb
