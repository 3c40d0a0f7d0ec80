// Text forms of a CAN frame shared by the candump log and the socketcand link:
// the identifier in hex (3 digits standard, 8 extended) and the data bytes as
// one run of hex digits.
#pragma once

#include <cstdio>
#include <string>

#include "../board_signals.hpp"

namespace vb::links {

inline std::string can_id_text(const CanFrame& frame) {
  char text[16];
  std::snprintf(text, sizeof(text), frame.ide ? "%08X" : "%03X",
                frame.ide ? (frame.id & 0x1FFFFFFFu) : (frame.id & 0x7FFu));
  return text;
}

inline std::string can_data_text(const CanFrame& frame) {
  std::string text;
  char byte[4];
  for (unsigned i = 0; i < frame.dlc && i < 8; ++i) {
    std::snprintf(byte, sizeof(byte), "%02X", frame.data[i]);
    text += byte;
  }
  return text;
}

// Seconds with microseconds, "12.345678".
inline std::string seconds_text(double seconds) {
  if (seconds < 0) seconds = 0;
  const auto micros = static_cast<unsigned long long>(seconds * 1e6 + 0.5);
  char text[32];
  std::snprintf(text, sizeof(text), "%llu.%06llu", micros / 1000000ull, micros % 1000000ull);
  return text;
}

}  // namespace vb::links
