// The firmware's console byte handler on the host, as the unit tests link it:
// every input byte arrives at USART1 and one main-loop pass takes it (the byte
// handler, the status line, and manual mode entered once the code is accepted,
// as the operating-mode step does). Outside manual mode nothing but the status
// period can change; every value set stays in its command's range; what the
// firmware prints is plain text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <tuple>

#include "base/state.hpp"
#include "comm/console.hpp"
#include "console_capture.hpp"
#include "controller_state.hpp"
#include "diag/recorders.hpp"
#include "fake_device.hpp"
#include "fuzz_input.hpp"
#include "hw/pwm_timing.hpp"

namespace {

constexpr uint8_t kAccessCode = 173;
int recordings = 0;

}  // namespace

// The recorders block the main loop for seconds of system ticks: here each one
// only checks the step it was given, which the console stored first.
void Zaznam_buzeni() {
  FUZZ_CHECK(zaznam_strida <= kFieldDutyLimitCounts);  // the field stage's largest duty
  ++recordings;
}
void Zaznam_kotvy() {
  FUZZ_CHECK(zaznam_strida <= kPwmPeriodCounts);
  ++recordings;
}
void Zaznam_odbuzovani() {
  FUZZ_CHECK(zaznam_strida <= 100);  // percent
  ++recordings;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  reset_controller_state();
  FakeDevice device;
  ConsoleCapture console(device);
  uint32_t uart_data = 0;
  uint8_t previous = 0;
  for (std::size_t n = 0; n < size; ++n) {
    const bool manual = UART_control_en != 0;
    const bool command_byte = cmd != 0;
    const auto gains = std::make_tuple(int16_t{Kp}, int16_t{Ki}, int16_t{Kp_buzeni}, int16_t{Ki_buzeni},
                                       int16_t{Kp_kotva}, int16_t{Ki_kotva});
    const auto limits = std::make_tuple(int32_t{UART_ref_kotva}, uint32_t{buzeni_max_ref}, int32_t{buzeni_min},
                                        uint8_t{UART_paka}, uint16_t{zaznam_strida});
    const int recordings_before = recordings;

    console.receive(data[n]);
    UART_prikaz(uart_data);
    FUZZ_CHECK(!console.receive_pending());
    FUZZ_CHECK(cmd == 0 || cmd == 10);
    if (command_byte && previous == kAccessCode && data[n] == kAccessCode) FUZZ_CHECK(UART_code_en == 1);
    if (!manual) {
      FUZZ_CHECK(gains == std::make_tuple(int16_t{Kp}, int16_t{Ki}, int16_t{Kp_buzeni}, int16_t{Ki_buzeni},
                                          int16_t{Kp_kotva}, int16_t{Ki_kotva}));
      FUZZ_CHECK(limits == std::make_tuple(int32_t{UART_ref_kotva}, uint32_t{buzeni_max_ref}, int32_t{buzeni_min},
                                           uint8_t{UART_paka}, uint16_t{zaznam_strida}));
      FUZZ_CHECK(recordings == recordings_before);
    }
    FUZZ_CHECK(UART_ref_kotva >= -100000 && UART_ref_kotva <= 100000);
    FUZZ_CHECK(buzeni_max_ref <= 25500 && buzeni_min >= 0 && buzeni_min <= 25500);
    previous = data[n];

    UART_time = static_cast<uint16_t>(UART_time + 1);
    UART_stav();
    if (UART_code_en != 0) UART_control_en = 1;
  }
  for (char c : console.text()) {
    const auto byte = static_cast<unsigned char>(c);
    FUZZ_CHECK(byte == '\r' || byte == '\n' || (byte >= 0x20 && byte < 0x7F));
  }
  return 0;
}
