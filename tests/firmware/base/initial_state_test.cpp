/*
 * Checks the values the controller's global variables hold at start-up, before anything has run. A
 * namespace-scope object copies them while the program initialises, and the first test compares
 * that copy, not the live variables, so test order cannot affect it. The second test works on a
 * live variable and puts it back afterwards.
 */
#include <gtest/gtest.h>

#include "base/state.hpp"

namespace {

// Read during static initialisation, before any test can change the variables:
// what the run-time start-up code gives the controller.
struct PowerOnSnapshot {
  // Default member initialisers do the copying, so constructing the object is what takes the
  // snapshot.
  uint16_t uart_time = UART_time, vysilej_ = vysilej, kotva_l = kotva_L;
  uint32_t max_ref = buzeni_max_ref, max = buzeni_max;
  int32_t min = buzeni_min;
  // The order must match the expected array in the test, which compares by index: a failure
  // reported as gain 2 means Kp_buzeni.
  int16_t gains[6] = {Kp, Ki, Kp_buzeni, Ki_buzeni, Kp_kotva, Ki_kotva};
  // The int64_t elements hold signed and unsigned 32-bit values alike without change. Keep the
  // size equal to the number of entries, as a missing one would be filled with 0 and pass.
  int64_t others[47] = {SystemTicks,
                        proud_kotva,
                        proud_buzeni,
                        rad_paka_adc,
                        plyn_pedal,
                        ADC_kanal,
                        timer,
                        CAN_ref_kotva,
                        UART_ref_kotva,
                        In_ref_kotva,
                        In_ref_buzeni,
                        reverzace,
                        reg_kotva_en,
                        reg_buzeni_en,
                        Err_kotva,
                        U_kotva,
                        Out_kotva,
                        Exc_kotva,
                        Sum_kotva,
                        kotva_H,
                        Err,
                        U,
                        Exc,
                        Sum,
                        Err_buzeni,
                        U_buzeni,
                        Out_buzeni,
                        Exc_buzeni,
                        Sum_buzeni,
                        stav_FSM0,
                        stav,
                        rad_paka,
                        UART_paka,
                        pal_FSM,
                        UART_code_en,
                        UART_control_en,
                        CAN_err_tx,
                        cas_obnovy,
                        CAN_time,
                        cas_1ms,
                        flag_1ms,
                        cmd,
                        CAN_zprava,
                        TransmitMailbox,
                        can_data,
                        zaznam_strida,
                        i};
};
// Initialisation order across translation units is unspecified, so this relies on the variables
// having constant initialisers.
const PowerOnSnapshot power_on;

TEST(InitialState, OnlyTheDocumentedVariablesStartNonZero) {
  EXPECT_EQ(power_on.uart_time, 1);
  EXPECT_EQ(power_on.vysilej_, 20);
  EXPECT_EQ(power_on.kotva_l, 1600);
  EXPECT_EQ(power_on.max_ref, 10000u);
  EXPECT_EQ(power_on.max, 0u);
  EXPECT_EQ(power_on.min, 1000);
  const int16_t gains[6] = {21, 5, 81, 10, 90, 1};
  for (int n = 0; n < 6; ++n) EXPECT_EQ(power_on.gains[n], gains[n]) << "gain " << n;
  for (int64_t value : power_on.others) EXPECT_EQ(value, 0) << "every other variable starts at 0";
}

// Byte 255 is 0xFF, which reads as -1 in an int8_t; an unsigned type would keep 255 and fail here.
TEST(InitialState, RadPakaIsSignedSoAFrameByteOf255MatchesNoPosition) {
  const int8_t saved = rad_paka;
  rad_paka = static_cast<int8_t>(255);
  EXPECT_EQ(rad_paka, -1);
  rad_paka = saved;
}

}  // namespace
