// GDB's remote serial protocol as the board's server reads it: bytes from the
// debugger split into packets, interrupts and bad packets, and the decoders of
// hex numbers, registers, memory and binary data applied to every payload.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_input.hpp"
#include "gdb_packets.hpp"

using vb::gdb::PacketReader;

namespace {

std::vector<PacketReader::Event> read_all(const std::string& bytes, std::size_t chunk) {
  PacketReader reader;
  std::vector<PacketReader::Event> events;
  for (std::size_t i = 0; i < bytes.size(); i += chunk)
    reader.feed(bytes.data() + i, std::min(chunk, bytes.size() - i), events);
  return events;
}

void decode(const std::string& payload) {
  // The decoders the server applies to a packet's fields.
  const auto bytes = vb::gdb::from_hex(payload);
  if (bytes) FUZZ_CHECK(vb::gdb::to_hex(bytes->data(), bytes->size()).size() == payload.size());
  const auto value = vb::gdb::parse_register_hex(payload);
  if (value) FUZZ_CHECK(vb::gdb::parse_register_hex(vb::gdb::register_hex(*value)) == value);
  const auto number = vb::gdb::parse_number(payload);
  FUZZ_CHECK(!number || (payload.size() >= 1 && payload.size() <= 16));
  // qXfer's annex offset and length.
  static const std::string document(300, 'x');
  const std::string piece = vb::gdb::document_piece(document, payload);
  FUZZ_CHECK(piece == "E01" || piece[0] == 'm' || piece[0] == 'l');
  FUZZ_CHECK(piece.size() <= document.size() + 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes = fuzz::text(data, size);
  const auto events = read_all(bytes, bytes.size() + 1);
  // The bytes arrive in pieces of any size: the packets are the same.
  const std::size_t chunk = size > 0 ? 1 + data[0] % 7 : 1;
  const auto pieces = read_all(bytes, chunk);
  FUZZ_CHECK(pieces.size() == events.size());
  for (std::size_t i = 0; i < events.size(); ++i) {
    FUZZ_CHECK(pieces[i].kind == events[i].kind && pieces[i].payload == events[i].payload);
    if (events[i].kind != PacketReader::Event::kPacket) continue;
    const std::string& payload = events[i].payload;
    decode(payload);
    if (payload.size() > 1) decode(payload.substr(1));  // the fields after a command letter
    // A payload framed with its special characters escaped reads back as one
    // packet that unescapes to itself (the binary data of X and vFlashWrite).
    const std::vector<std::uint8_t> raw = vb::gdb::unescape_binary(payload);
    const std::string plain(raw.begin(), raw.end());
    const auto framed = read_all(vb::gdb::frame_packet(plain), 64);
    FUZZ_CHECK(framed.size() == 1 && framed[0].kind == PacketReader::Event::kPacket);
    const std::vector<std::uint8_t> back = vb::gdb::unescape_binary(framed[0].payload);
    FUZZ_CHECK(back == raw);
  }
  return 0;
}
