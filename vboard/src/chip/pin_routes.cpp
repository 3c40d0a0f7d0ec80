#include "pin_routes.hpp"

#include <cstdint>

#include "gpio.hpp"
#include "timer.hpp"
#include "usart.hpp"

namespace vb {
namespace {

// A row: the pin, the remap condition that routes the signal there, the signal.
// Rows are tried in order; the first whose condition holds drives the pin.
struct PinRoute {
  char port;
  unsigned pin;
  bool (*routed)(const PinSignals&);
  Drive (*signal)(const PinSignals&);
};

// CH1..CH4 on PA8..PA11 without a remap or with the partial one.
bool tim1_channels_on_port_a(const PinSignals& s) { return s.afio.tim1_remap() != 3; }
// CH1N..CH3N on PB13..PB15 without a remap.
bool tim1_complements_on_port_b(const PinSignals& s) { return s.afio.tim1_remap() == 0; }
// CH3/CH4 on PB0/PB1 without a remap or with the partial one (remap 2).
bool tim3_channels_on_port_b(const PinSignals& s) { return s.afio.tim3_remap() == 0 || s.afio.tim3_remap() == 2; }
Drive recessive(const PinSignals&) { return Drive::high; }  // a TX line at rest: CAN recessive, USART idle

constexpr PinRoute kPinRoutes[] = {
    {'A', 8, tim1_channels_on_port_a, [](const PinSignals& s) { return s.tim1.output(0); }},
    // PA9 is shared by TIM1 CH2 and (without its remap) USART1 TX, which idles high:
    // an enabled timer channel wins, then an enabled transmitter, then the timer's idle output.
    {'A', 9, [](const PinSignals& s) { return tim1_channels_on_port_a(s) && s.tim1.channel_enabled(1); },
     [](const PinSignals& s) { return s.tim1.output(1); }},
    {'A', 9, [](const PinSignals& s) { return !s.afio.usart1_remapped() && s.usart1.transmitter_enabled(); },
     recessive},
    {'A', 9, tim1_channels_on_port_a, [](const PinSignals& s) { return s.tim1.output(1); }},
    {'A', 10, tim1_channels_on_port_a, [](const PinSignals& s) { return s.tim1.output(2); }},
    {'A', 11, tim1_channels_on_port_a, [](const PinSignals& s) { return s.tim1.output(3); }},
    {'A', 12, [](const PinSignals& s) { return s.afio.can_remap() == 0; }, recessive},  // CAN TX
    {'B', 0, tim3_channels_on_port_b, [](const PinSignals& s) { return s.tim3.output(2); }},
    {'B', 1, tim3_channels_on_port_b, [](const PinSignals& s) { return s.tim3.output(3); }},
    {'B', 6, [](const PinSignals& s) { return s.afio.usart1_remapped(); }, recessive},  // USART1 TX remapped
    {'B', 9, [](const PinSignals& s) { return s.afio.can_remap() == 2; }, recessive},   // CAN TX remapped
    {'B', 13, tim1_complements_on_port_b, [](const PinSignals& s) { return s.tim1.complementary_output(0); }},
    {'B', 14, tim1_complements_on_port_b, [](const PinSignals& s) { return s.tim1.complementary_output(1); }},
    {'B', 15, tim1_complements_on_port_b, [](const PinSignals& s) { return s.tim1.complementary_output(2); }},
};

constexpr unsigned kRouteCount = sizeof kPinRoutes / sizeof kPinRoutes[0];
constexpr unsigned pin_index(char port, unsigned pin) { return (port == 'A' ? 0u : 16u) + pin; }

// Each pin's rows (the table keeps a pin's rows together): asked at every look at
// an alternate-function pin, so the rows are found without a search.
struct RowRange {
  std::uint8_t first = 0, end = 0;
};
struct RowIndex {
  RowRange pins[32];
};
constexpr RowIndex index_rows() {
  RowIndex index{};
  for (unsigned row = kRouteCount; row-- > 0;) {
    RowRange& range = index.pins[pin_index(kPinRoutes[row].port, kPinRoutes[row].pin)];
    if (range.end == 0) range.end = static_cast<std::uint8_t>(row + 1);
    range.first = static_cast<std::uint8_t>(row);
  }
  return index;
}
constexpr RowIndex kRows = index_rows();

}  // namespace

Drive alternate_function_drive(const PinSignals& signals, char port, unsigned pin) {
  const RowRange range = kRows.pins[pin_index(port, pin) & 31u];
  for (unsigned row = range.first; row < range.end; ++row) {
    if (kPinRoutes[row].routed(signals)) return kPinRoutes[row].signal(signals);
  }
  return Drive::undriven;
}

bool tim1_break_on_pb12(const Afio& afio) { return afio.tim1_remap() == 0; }
char usart1_tx_port(const Afio& afio) { return afio.usart1_remapped() ? 'B' : 'A'; }
unsigned usart1_tx_pin(const Afio& afio) { return afio.usart1_remapped() ? 6 : 9; }

}  // namespace vb
