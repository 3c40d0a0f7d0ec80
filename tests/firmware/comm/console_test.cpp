// Service console: the byte-pair protocol, the access code, the manual-mode
// commands with their exact replies, and the periodic status line.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

#include "comm/can_link.hpp"
#include "comm/console.hpp"
#include "console_capture.hpp"
#include "controller_state.hpp"
#include "base/standstill_window.hpp"
#include "base/state.hpp"
#include "fake_device.hpp"
#include "stm32f10x.h"
#include "supervision/state_machines.hpp"

namespace {

const std::string kDataReply = "\r\nData mam, zadej prikaz\r\n";
const std::string kCodeAccepted = "\r\nManualni rezim povolen Gryfiku!!\r\n";
const std::string kCodeRequired = "\r\nZadej kod pro vstup do manualniho rezimu\r\n";
const std::string kHelp =
    "\r\nDraku, neznamy prikaz! Zadej jeden z nasledujicich:\r\n\r\n 0 - proud kotvy\r\n 1 - max buzeni v "
    "100mA\r\n 2 - min buzeni v 100mA\r\n"
    " 3 - Kp\r\n 4 - Ki\r\n 5 - Kp_buzeni\r\n 6 - Ki_buzeni\r\n 7 - Kp_kotva\r\n 8 - Ki_kotva\r\n 9 - "
    "vysilani dat v 10ms\r\n 10 - poloha rad paky 0123 => PRND\r\n"
    " 11 - Strida zaznamu buzeni %\r\n 12 - Strida zaznamu kotvy %\r\n 13 - Uroven pribuzeni zaznamu "
    "%\r\n\r\n";

// Everything a console command may change.
struct Settings {
  int64_t values[16];
  static Settings now() {
    return {{UART_ref_kotva, buzeni_max_ref, buzeni_min, Kp, Ki, Kp_buzeni, Ki_buzeni, Kp_kotva, Ki_kotva, vysilej,
             UART_paka, zaznam_strida, UART_time, UART_code_en, UART_control_en, cmd}};
  }
  bool operator==(const Settings& other) const {
    for (int n = 0; n < 16; ++n)
      if (values[n] != other.values[n]) return false;
    return true;
  }
};

class ConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override { reset_controller_state(); }

  // One main-loop pass of the console step with a byte waiting.
  void pass_with(uint8_t byte) {
    console.receive(byte);
    UART_prikaz(uart_data);
    EXPECT_FALSE(console.receive_pending());
  }
  // The data byte, then the command byte; returns everything printed.
  std::string send_pair(uint8_t data, uint8_t command) {
    pass_with(data);
    pass_with(command);
    EXPECT_EQ(cmd, 0);
    return console.take();
  }

  FakeDevice device;
  ConsoleCapture console{device};
  uint32_t uart_data = 0;
};

TEST_F(ConsoleTest, NothingHappensWithoutAReceivedByte) {
  const Settings before = Settings::now();
  UART_prikaz(uart_data);
  EXPECT_EQ(console.text(), "");
  EXPECT_TRUE(Settings::now() == before);
}

TEST_F(ConsoleTest, DataByteIsHeldUntilTheCommandByteArrives) {
  pass_with(77);
  EXPECT_EQ(console.take(), kDataReply);
  EXPECT_EQ(uart_data, 77u);
  EXPECT_EQ(cmd, 10);

  pass_with(9);  // the period command is accepted before manual mode
  EXPECT_EQ(console.take(), "\r\nZmena nastaveni vysilani na   77\r\n");
  EXPECT_EQ(cmd, 0);
  EXPECT_EQ(uart_data, 77u);  // kept until the next data byte replaces it
}

struct PairCase {
  const char* name;
  uint8_t data;
  uint8_t command;
  bool manual;
  int64_t (*stored)();
  int64_t expected;
  std::string reply;
};

int64_t reference() { return UART_ref_kotva; }
int64_t field_max() { return buzeni_max_ref; }
int64_t field_min() { return buzeni_min; }
int64_t period() { return vysilej; }
int64_t step() { return zaznam_strida; }
int64_t lever() { return UART_paka; }

TEST_F(ConsoleTest, PairsStoreTheirValueAndConfirmIt) {
  const PairCase cases[] = {
      {"reference a=0", 0, 0, true, reference, -100000, "\r\nZadany proud kotvy nastaven na -100000mA\r\n"},
      {"reference a=127", 127, 0, true, reference, -393, "\r\nZadany proud kotvy nastaven na -393mA\r\n"},
      {"reference a=128", 128, 0, true, reference, 392, "\r\nZadany proud kotvy nastaven na  392mA\r\n"},
      {"reference a=255", 255, 0, true, reference, 100000, "\r\nZadany proud kotvy nastaven na 100000mA\r\n"},
      // The field limits clamped to 10.5 A, the confirmation showing the value in force.
      {"field max a=255 clamped", 255, 1, true, field_max, 10500, "\r\nMaximalni budici proud nastaven na 10500mA\r\n"},
      {"field max a=105", 105, 1, true, field_max, 10500, "\r\nMaximalni budici proud nastaven na 10500mA\r\n"},
      {"field max a=106 clamped", 106, 1, true, field_max, 10500, "\r\nMaximalni budici proud nastaven na 10500mA\r\n"},
      {"field max a=104", 104, 1, true, field_max, 10400, "\r\nMaximalni budici proud nastaven na 10400mA\r\n"},
      {"field min a=200 clamped", 200, 2, true, field_min, 10500, "\r\nMinimalni budici proud nastaven na 10500mA\r\n"},
      {"field max a=0", 0, 1, true, field_max, 0, "\r\nMaximalni budici proud nastaven na    0mA\r\n"},
      {"field min a=5", 5, 2, true, field_min, 500, "\r\nMinimalni budici proud nastaven na  500mA\r\n"},
      {"Kp", 255, 3, true, [] { return int64_t{Kp}; }, 255,
       "\r\nKp regulatoru zadane hodnoty buzeni nastavena na 255\r\n"},
      {"Ki", 7, 4, true, [] { return int64_t{Ki}; }, 7,
       "\r\nKi regulatoru zadane hodnoty buzeni nastavena na   7%\r\n"},
      {"Kp_buzeni", 0, 5, true, [] { return int64_t{Kp_buzeni}; }, 0,
       "\r\nKp regulatoru proudu buzeni nastavena na   0%\r\n"},
      {"Ki_buzeni 0 with Kp_buzeni 81", 0, 6, true, [] { return int64_t{Ki_buzeni}; }, 0,
       "\r\nKi regulatoru proudu buzeni nastavena na   0*0,1%\r\n"},
      {"Ki_buzeni", 200, 6, true, [] { return int64_t{Ki_buzeni}; }, 200,
       "\r\nKi regulatoru proudu buzeni nastavena na 200*0,1%\r\n"},
      {"Kp_kotva", 128, 7, true, [] { return int64_t{Kp_kotva}; }, 128,
       "\r\nKp regulatoru proudu kotvy nastavena na 128%\r\n"},
      {"Ki_kotva", 42, 8, true, [] { return int64_t{Ki_kotva}; }, 42,
       "\r\nKi regulatoru proudu kotvy nastavena na  42*0,1%\r\n"},
      {"period in manual mode doubles", 200, 9, true, period, 400, "\r\nZmena nastaveni vysilani na  200\r\n"},
      {"period 0 in manual mode", 0, 9, true, period, 0, "\r\nZmena nastaveni vysilani na    0\r\n"},
      {"period 0 before manual mode", 0, 9, false, period, 0, "\r\nZmena nastaveni vysilani na    0\r\n"},
      {"period 255 before manual mode", 255, 9, false, period, 255, "\r\nZmena nastaveni vysilani na  255\r\n"},
      {"reference refused before manual mode", 200, 0, false, reference, 0, kCodeRequired},
      {"record refused before manual mode", 255, 11, false, step, 0, kCodeRequired},
      {"lever refused before manual mode", 3, 10, false, lever, 0, kCodeRequired},
  };
  for (const PairCase& c : cases) {
    SCOPED_TRACE(c.name);
    reset_controller_state();
    UART_control_en = c.manual ? 1 : 0;
    UART_time = 13;
    const uint16_t period_before = vysilej;

    EXPECT_EQ(send_pair(c.data, c.command), kDataReply + c.reply);
    EXPECT_EQ(c.stored(), c.expected);
    const bool period_set = c.command == 9;
    EXPECT_EQ(UART_time, period_set ? 1 : 13);
    if (!period_set) {
      EXPECT_EQ(vysilej, period_before);
    }
    EXPECT_EQ(UART_code_en, 0);
  }
}

// A current loop with both gains at 0 is open: its output freezes wherever it
// stood. The setting that would leave both at 0 is refused and nothing stored;
// the field-weakening loop's gains are not a current loop's.
TEST_F(ConsoleTest, ASettingThatLeavesBothGainsOfACurrentLoopAtZeroIsRefused) {
  const std::string refused = "\r\nNastaveni odmitnuto, Kp i Ki regulatoru proudu by byly 0\r\n";
  struct Case {
    uint8_t first, second;  // commands: the first sets 0, the second then tries 0
    volatile int16_t* second_gain;
    int16_t second_before;
  };
  const Case cases[] = {{5, 6, &Ki_buzeni, 10}, {6, 5, &Kp_buzeni, 81}, {7, 8, &Ki_kotva, 1}, {8, 7, &Kp_kotva, 90}};
  for (const Case& c : cases) {
    SCOPED_TRACE(int{c.first});
    reset_controller_state();
    UART_control_en = 1;
    send_pair(0, c.first);
    EXPECT_EQ(send_pair(0, c.second), kDataReply + refused);
    EXPECT_EQ(*c.second_gain, c.second_before);
    EXPECT_NE(send_pair(1, c.second), kDataReply + refused) << "a non-zero gain is taken";
    EXPECT_EQ(*c.second_gain, 1);
  }
  reset_controller_state();
  UART_control_en = 1;
  send_pair(0, 3);
  EXPECT_NE(send_pair(0, 4), kDataReply + refused);
  EXPECT_EQ(Ki, 0);
}

TEST_F(ConsoleTest, LeverCommandEchoesTheLeverInForceAsItsBitPattern) {
  UART_control_en = 1;
  rad_paka = 2;
  stav_FSM0 = 5;
  EXPECT_EQ(send_pair(3, 10), kDataReply + "\r\nReverzace = 2\r\n");
  EXPECT_EQ(UART_paka, 3);
  FSM0();  // the manual-mode pass of the same main-loop pass takes the new lever
  UART_time = vysilej;
  UART_stav();
  EXPECT_NE(console.take().find(" R 3 P "), std::string::npos);

  rad_paka = -1;  // a lever byte 255 from CAN, or a console byte of 128 or more
  EXPECT_EQ(send_pair(200, 10), kDataReply + "\r\nReverzace =4294967295\r\n");
  EXPECT_EQ(UART_paka, 200);
}

TEST_F(ConsoleTest, UnknownManualCommandPrintsTheHelpAndStoresNothing) {
  for (uint8_t command : {14, 127, 128, 255}) {
    SCOPED_TRACE(int{command});
    UART_control_en = 1;
    const Settings before = Settings::now();
    EXPECT_EQ(send_pair(99, command), kDataReply + kHelp);
    EXPECT_TRUE(Settings::now() == before);
  }
}

TEST_F(ConsoleTest, AccessCodeIsCheckedBeforeTheModeAndAlsoDispatched) {
  EXPECT_EQ(send_pair(173, 173), kDataReply + kCodeAccepted + kCodeRequired);
  EXPECT_EQ(UART_code_en, 1);

  UART_control_en = 1;  // the operating-mode machine has made its first manual pass
  EXPECT_EQ(send_pair(173, 173), kDataReply + kCodeAccepted + kHelp);
  EXPECT_EQ(UART_code_en, 1);
}

// Each byte is one main-loop pass: the console step, then the operating-mode step.
class ConsoleWithModeMachineTest : public ConsoleTest {
 protected:
  std::string send_pair_in_passes(uint8_t data, uint8_t command) {
    pass_with(data);
    FSM0();
    pass_with(command);
    FSM0();
    return console.take();
  }
  const std::string kFieldMax500 = kDataReply + "\r\nMaximalni budici proud nastaven na  500mA\r\n";
};

TEST_F(ConsoleWithModeMachineTest, FromIdleOrCanModeThePairAfterTheCodeIsAManualCommand) {
  const struct {
    const char* mode;
    uint8_t state;
  } cases[] = {{"idle", 0}, {"CAN mode", 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    reset_controller_state();
    rad_paka_adc = 4095;  // local inputs outside their entry window
    stav_FSM0 = c.state;

    EXPECT_EQ(send_pair_in_passes(173, 173), kDataReply + kCodeAccepted + kCodeRequired);
    EXPECT_EQ(stav_FSM0, 5);
    EXPECT_EQ(send_pair_in_passes(5, 1), kFieldMax500);
    EXPECT_EQ(buzeni_max_ref, 500u);
  }
}

TEST_F(ConsoleWithModeMachineTest, InLocalModeTheCodeIsKeptButCommandsWaitForManualMode) {
  stav_FSM0 = 6;
  rad_paka_adc = 1000;  // lever at P inside local mode
  plyn_pedal = 2000;

  EXPECT_EQ(send_pair_in_passes(173, 173), kDataReply + kCodeAccepted + kCodeRequired);
  EXPECT_EQ(UART_code_en, 1);
  EXPECT_EQ(send_pair_in_passes(5, 1), kDataReply + kCodeRequired);
  EXPECT_EQ(buzeni_max_ref, 10000u);
  EXPECT_EQ(stav_FSM0, 6);

  rad_paka_adc = 2201;  // the lever leaves local mode: idle, then manual mode
  FSM0();
  FSM0();
  ASSERT_EQ(stav_FSM0, 5);
  EXPECT_EQ(send_pair_in_passes(5, 1), kFieldMax500);
  EXPECT_EQ(buzeni_max_ref, 500u);
}

TEST_F(ConsoleTest, OnlyTheFullCodePairUnlocks) {
  const struct {
    uint8_t data;
    uint8_t command;
  } near_misses[] = {{173, 172}, {173, 9}, {172, 173}, {0, 173}, {45, 173}};
  for (const auto& pair : near_misses) {
    SCOPED_TRACE(testing::Message() << int{pair.data} << ", " << int{pair.command});
    send_pair(pair.data, pair.command);
    EXPECT_EQ(UART_code_en, 0);
  }
}

TEST_F(ConsoleTest, LostByteShiftsThePairing) {
  UART_control_en = 1;
  pass_with(5);    // data
  pass_with(255);  // taken as the command: help
  pass_with(1);    // now a data byte
  EXPECT_EQ(console.take(), kDataReply + kHelp + kDataReply);
  EXPECT_EQ(buzeni_max_ref, 10000u);
  EXPECT_EQ(cmd, 10);
}

// ---------------------------------------------------------------------------
// Recorder commands

// A recording waits on the system tick and on ADC1: here a second thread stands
// in for SysTick and every conversion is complete at once.
class ConsoleRecorderTest : public ConsoleTest {
 protected:
  static constexpr uint32_t kEndOfConversion = 0x02;  // ADC_SR EOC

  void SetUp() override {
    ConsoleTest::SetUp();
    UART_control_en = 1;
    device.on_read(ADC1->SR, [](uint32_t stored) { return stored | kEndOfConversion; });
    // The tick, and the interrupt chain as the open-loop recorders' standstill
    // check sees it: the field built, the window finding the motor standing.
    ticks = std::thread([this] {
      while (!stop) {
        if (reg_buzeni_en != 0) proud_buzeni = static_cast<int32_t>(buzeni_max);
        // Only a request still standing is answered, in one step (a second thread,
        // not an interrupt between two instructions).
        uint8_t requested = kWindowRequested;
        __atomic_compare_exchange_n(const_cast<uint8_t*>(&standstill_window), &requested, kWindowFoundStandstill, false,
                                    __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
        SystemTicks = SystemTicks + 1;
        std::this_thread::yield();
      }
    });
  }
  void TearDown() override {
    stop = true;
    ticks.join();
  }

  std::atomic<bool> stop{false};
  std::thread ticks;
};

TEST_F(ConsoleRecorderTest, StepIsStoredAndAnnouncedBeforeTheRecorderRuns) {
  const struct {
    uint8_t data;
    uint8_t command;
    uint16_t step;
    std::string announcement;
  } cases[] = {
      {249, 11, 1562, "\r\nZahajen zaznam proudu buzeni pri stride 97%\r\n"},
      {250, 11, 1568, "\r\nZahajen zaznam proudu buzeni pri stride 98%\r\n"},
      {255, 11, 1568, "\r\nZahajen zaznam proudu buzeni pri stride 98%\r\n"},
      {255, 12, 1600, "\r\nZahajen zaznam proudu kotvy pri stride 100%\r\n"},
      {1, 12, 6, "\r\nZahajen zaznam proudu kotvy pri stride  0%\r\n"},
      {255, 13, 100, "\r\nZahajen zaznam proudu kotvy pri pribuzeni motoru o 100%\r\n"},
      {128, 13, 50, "\r\nZahajen zaznam proudu kotvy pri pribuzeni motoru o 50%\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << int{c.data} << ", " << int{c.command});
    vysilej = 20;
    const std::string out = send_pair(c.data, c.command);
    EXPECT_EQ(zaznam_strida, c.step);
    const std::string head = kDataReply + c.announcement;
    EXPECT_EQ(out.substr(0, head.size()), head);
    // The recorder ran to its end: its table follows and the status line is off.
    EXPECT_NE(out.find("Cas [", head.size()), std::string::npos);
    EXPECT_EQ(vysilej, 0);
  }
}

// ---------------------------------------------------------------------------
// Status line

class ConsoleStatusLineTest : public ConsoleTest {};

TEST_F(ConsoleStatusLineTest, FirstLineComesAfter19SlotsThenEvery20) {
  proud_buzeni = -1000;
  proud_kotva = 123456;
  In_ref_buzeni = 5000;
  Out_buzeni = -1568;
  Out_kotva = 160000;
  stav_FSM0 = 5;
  stav = 3;
  rad_paka = -1;
  CAN_ref_kotva = -393;
  timer = 800;
  const std::string line =
      "If -1000mA  Iq 123456mA  If_z  5000mA  s_f -1568  s_q 160000 FSM0 5 FSM1 3 R 4294967295 P -393 t  800\r\n";

  int lines_at[2] = {0, 0};
  int printed = 0;
  for (int slot = 1; slot <= 39 && printed < 2; ++slot) {
    CAN_time = 1000;
    CAN_vysilani();
    UART_stav();
    const std::string out = console.take();
    if (out.empty()) continue;
    EXPECT_EQ(out, line);
    EXPECT_EQ(UART_time, 0);
    lines_at[printed++] = slot;
  }
  EXPECT_EQ(lines_at[0], 19);
  EXPECT_EQ(lines_at[1], 39);
}

TEST_F(ConsoleStatusLineTest, PeriodZeroSwitchesTheLineOff) {
  vysilej = 0;
  UART_time = 0xFFFF;
  UART_stav();
  EXPECT_EQ(console.text(), "");
  EXPECT_EQ(UART_time, 0xFFFF);
}

TEST_F(ConsoleStatusLineTest, PeriodOfOneSlotPrintsOnTheNextPassAndEverySlot) {
  send_pair(1, 9);
  EXPECT_EQ(vysilej, 1);
  UART_stav();
  EXPECT_EQ(console.take().rfind("If ", 0), 0u);
  UART_stav();
  EXPECT_EQ(console.take(), "");  // nothing until the next slot
  CAN_time = 1000;
  CAN_vysilani();
  UART_stav();
  EXPECT_EQ(console.take().rfind("If ", 0), 0u);
}

}  // namespace
