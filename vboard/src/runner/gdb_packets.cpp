/*
 * Turns payloads into framed packets and incoming bytes back into payloads, and converts the hex
 * and binary encodings inside them. Sending needs one call, because framing escapes and sums the
 * text in one go. Receiving is a state machine that hands out events as packets complete, and it
 * leaves escapes in the payload for the command that expects binary data. The parsers report
 * malformed text as an empty optional, so the caller chooses the error reply.
 */
#include "gdb_packets.hpp"

#include <cstdio>

namespace vb::gdb {
namespace {

// Gives 0 to 15 for either letter case and -1 for any other character.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

constexpr char kDigits[] = "0123456789abcdef";

}  // namespace

std::string frame_packet(std::string_view payload) {
  std::string body;
  for (char c : payload) {
    // A '#' (0x23) goes out as '}' and 0x03, so a raw '#' can only end the payload. A bare '*'
    // would be read by GDB as run-length encoding.
    if (c == '#' || c == '$' || c == '}' || c == '*') {
      body += '}';
      body += static_cast<char>(c ^ 0x20);
    } else {
      body += c;
    }
  }
  // The sum covers the escaped bytes as sent, modulo 256: "OK" is 0x4F + 0x4B = 0x9A, framed as
  // $OK#9a.
  unsigned sum = 0;
  for (char c : body) sum += static_cast<unsigned char>(c);
  return "$" + body + "#" + kDigits[(sum >> 4) & 0xF] + kDigits[sum & 0xF];
}

std::string to_hex(const std::uint8_t* bytes, std::size_t count) {
  std::string text;
  text.reserve(2 * count);
  for (std::size_t i = 0; i < count; ++i) {
    text += kDigits[bytes[i] >> 4];
    text += kDigits[bytes[i] & 0xF];
  }
  return text;
}

std::string to_hex(std::string_view text) {
  return to_hex(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

std::optional<std::vector<std::uint8_t>> from_hex(std::string_view hex) {
  // An odd digit count is an error, but empty text is valid and gives an empty vector.
  if (hex.size() % 2 != 0) return std::nullopt;
  std::vector<std::uint8_t> bytes;
  bytes.reserve(hex.size() / 2);
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    const int high = hex_digit(hex[i]), low = hex_digit(hex[i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    bytes.push_back(static_cast<std::uint8_t>(high << 4 | low));
  }
  return bytes;
}

// Lowest byte first: 0x08000134 becomes "34010008".
std::string register_hex(std::uint32_t value) {
  const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
                                 static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
  return to_hex(bytes, 4);
}

std::optional<std::uint32_t> parse_register_hex(std::string_view hex) {
  const auto bytes = from_hex(hex);
  if (!bytes || bytes->size() != 4) return std::nullopt;
  return static_cast<std::uint32_t>((*bytes)[0]) | static_cast<std::uint32_t>((*bytes)[1]) << 8 |
         static_cast<std::uint32_t>((*bytes)[2]) << 16 | static_cast<std::uint32_t>((*bytes)[3]) << 24;
}

std::optional<std::uint64_t> parse_number(std::string_view hex) {
  // Sixteen digits fill the 64 bits; a longer text would shift its first digits out.
  if (hex.empty() || hex.size() > 16) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : hex) {
    const int digit = hex_digit(c);
    if (digit < 0) return std::nullopt;
    value = value << 4 | static_cast<unsigned>(digit);
  }
  return value;
}

std::vector<std::uint8_t> unescape_binary(std::string_view data) {
  std::vector<std::uint8_t> bytes;
  bytes.reserve(data.size());
  for (std::size_t i = 0; i < data.size(); ++i) {
    // A '}' as the very last byte has nothing to escape and is kept as it is.
    if (data[i] == '}' && i + 1 < data.size()) {
      bytes.push_back(static_cast<std::uint8_t>(data[++i] ^ 0x20));
    } else {
      bytes.push_back(static_cast<std::uint8_t>(data[i]));
    }
  }
  return bytes;
}

std::string document_piece(const std::string& document, std::string_view offset_and_length) {
  const auto comma = offset_and_length.find(',');
  if (comma == std::string_view::npos) return "E01";
  const auto offset = parse_number(offset_and_length.substr(0, comma));
  const auto length = parse_number(offset_and_length.substr(comma + 1));
  if (!offset || !length) return "E01";
  if (*offset >= document.size()) return "l";
  const std::string piece = document.substr(*offset, *length);
  // With a 10-byte document, "0,4" gives "m" and 4 bytes, and "8,4" gives "l" and the last 2,
  // since substr stops at the end.
  return (*offset + piece.size() < document.size() ? "m" : "l") + piece;
}

// The state outlives the call, so a packet may be split over several reads. Events are appended;
// clearing the vector is up to the caller.
void PacketReader::feed(const char* bytes, std::size_t count, std::vector<Event>& events) {
  for (std::size_t i = 0; i < count; ++i) {
    const char c = bytes[i];
    switch (state_) {
      case State::kIdle:
        if (c == '$') {
          state_ = State::kPayload;
          payload_.clear();
          checksum_ = 0;
        } else if (c == 0x03) {
          events.push_back({Event::kInterrupt, {}});
        }  // '+' and '-' acknowledgements need no action: every reply is sent once
        break;
      case State::kPayload:
        if (c == '#') {
          state_ = State::kChecksum1;
        } else {
          payload_ += c;
          checksum_ += static_cast<unsigned char>(c);
        }
        break;
      case State::kChecksum1:
        // A non-hex character's -1 sets the high bits of received_, which then cannot equal an
        // 8-bit checksum, so the packet ends as a bad one.
        received_ = static_cast<unsigned>(hex_digit(c)) << 4;
        state_ = State::kChecksum2;
        break;
      case State::kChecksum2: {
        received_ |= static_cast<unsigned>(hex_digit(c)) & 0xF;
        state_ = State::kIdle;
        // The mask above turns a non-hex second digit into 0xF, so the character itself is tested
        // again here.
        const bool good = hex_digit(c) >= 0 && received_ == (checksum_ & 0xFF);
        events.push_back({good ? Event::kPacket : Event::kBadPacket, good ? payload_ : std::string()});
        break;
      }
    }
  }
}

}  // namespace vb::gdb
