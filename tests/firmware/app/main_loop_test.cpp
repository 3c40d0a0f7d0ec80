// Start-up sequence and main-loop pass: the order in which main brings the
// controller up, the one-second wait before the break line, and the order and
// conditions of the four duties of a pass.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "console_capture.hpp"
#include "control/chain_watch.hpp"
#include "control/interrupt_chain.hpp"
#include "controller_state.hpp"
#include "app/main_loop.hpp"
#include "base/state.hpp"
#include "base/time_base.hpp"
#include "base/event_reports.hpp"
#include "core_cm3.h"
#include "fake_device.hpp"
#include "stm32f10x.h"

namespace {

constexpr char kBanner[] = "\r\n\r\nDRAGONS EAT SKUNK CABBAGES, OSTRICH FERNS AND TANGERINE PEELINGS!\r\n \r\n";
constexpr uint16_t kCounterEnable = 0x0001;  // TIMx_CR1 CEN
constexpr uint16_t kDirectionDown = 0x0010;  // TIMx_CR1 DIR
constexpr uint16_t kMainOutputEnable = 0x8000;
constexpr uint16_t kBdtrAfterInit = 0x793D;
constexpr uint32_t kTxRequest = 0x1;  // CAN TIxR TXRQ

struct Event {
  std::string what;
  uint32_t ticks;       // SystemTicks when it happened
  std::string console;  // everything printed before it
};

// Records the first write of each step of the start-up sequence, and stands in
// for SysTick and the TIM1 update interrupt on a second thread once they run:
// each tick is 20 PWM periods, a top and a bottom each.
class StartUp : public ::testing::Test {
 protected:
  StartUp() : console(device) {
    reset_controller_state();
    // Calibration steps finish as soon as they are looked at.
    for (ADC_TypeDef* adc : {ADC1, ADC2}) {
      device.on_read(adc->CR2, [adc](uint32_t stored) {
        const uint32_t done = stored & ~((1u << 2) | (1u << 3));
        adc->CR2.set_raw(done);
        return done;
      });
    }
    first_write(GPIOB->CRL, "Init_GPIO");
    first_write(USART1->BRR, "Init_USART1");
    first_write(ADC1->CR1, "Init_ADC1");
    first_write(ADC2->CR1, "Init_ADC2");
    first_write(TIM3->CCER, "Init_TIM3");
    first_write(CAN1->MCR, "Init_CAN");
    device.on_write(TIM1->BDTR, [this](uint32_t v) {
      record((v & kMainOutputEnable) != 0 ? "main output enable" : "Init_TIM1");
      bdtr_writes.push_back(static_cast<uint16_t>(v));
    });
    device.on_write(SysTick->LOAD, [this](uint32_t v) {
      record("SysTick reload " + std::to_string(v));
      ticking = true;
    });
    device.on_write(TIM1->CR1, [this](uint32_t v) {
      if ((v & kCounterEnable) != 0) record("TIM1 started");
    });
    device.on_write(TIM3->CR1, [this](uint32_t v) {
      if ((v & kCounterEnable) != 0) record("TIM3 started");
    });
    device.on_write(NVIC->ISER[0], [this](uint32_t v) {
      // Time stands still from the break line on, so the rest of start-up is
      // seen at the tick of the line's opening.
      if ((v & (1u << TIM1_BRK_IRQn)) != 0) stop_interrupts();
      for (unsigned line = 0; line < 32; ++line) {
        if ((v & (1u << line)) != 0) record("line " + std::to_string(line));
      }
      if ((v & (1u << TIM1_UP_IRQn)) != 0) chain_running = true;
    });
  }
  ~StartUp() override { stop_interrupts(); }

  template <typename T>
  void first_write(const HostRegister<T>& reg, const char* what) {
    device.on_write(reg, [this, what](uint32_t) { record(what); });
  }

  void record(const std::string& what) {
    for (const Event& e : events) {
      if (e.what == what) return;
    }
    events.push_back({what, SystemTicks, console.text()});
  }

  const Event& event(const std::string& what) const {
    for (const Event& e : events) {
      if (e.what == what) return e;
    }
    static const Event missing{"missing", 0, ""};
    return missing;
  }

  void stop_interrupts() {
    stop = true;
    if (interrupts.joinable()) interrupts.join();
  }

  // The chain counts at most kChainTicks ticks' worth of periods: a main thread
  // slowed by the host can take more ticks than the chip would for the start-up
  // sequence, and the 16-bit period counter must not wrap meanwhile.
  static constexpr uint32_t kChainTicks = 1100;

  void run_interrupts() {
    uint32_t chain_ticks = 0;
    while (!stop) {
      if (chain_running && chain_ticks < kChainTicks) {
        ++chain_ticks;
        for (int period = 0; period < 20; ++period) {
          TIM1->CR1.set_raw(static_cast<uint16_t>(TIM1->CR1.raw() | kDirectionDown));
          TIM1_UP_IRQHandler();
          TIM1->CR1.set_raw(static_cast<uint16_t>(TIM1->CR1.raw() & ~kDirectionDown));
          phase_result_seen = 1;  // the phases' results, which no ADC handler here takes
          TIM1_UP_IRQHandler();
        }
      }
      if (ticking) SysTick_Handler();
      std::this_thread::yield();
    }
  }

  FakeDevice device;
  ConsoleCapture console;
  std::vector<Event> events;
  std::vector<uint16_t> bdtr_writes;
  std::atomic<bool> ticking{false};
  std::atomic<bool> chain_running{false};
  std::atomic<bool> stop{false};
  std::thread interrupts{[this] { run_interrupts(); }};  // last: starts once the rest exists
};

TEST_F(StartUp, BringsTheControllerUpInItsFixedOrder) {
  start_up();
  stop_interrupts();

  const std::vector<std::string> order = {"Init_GPIO",    "Init_USART1",  "Init_ADC1",         "Init_ADC2",
                                          "Init_TIM1",    "Init_TIM3",    "Init_CAN",          "SysTick reload 63998",
                                          "TIM1 started", "TIM3 started", "line 18",           "line 25",
                                          "line 20",      "line 24",      "main output enable"};
  std::vector<std::string> seen;
  for (const Event& e : events) seen.push_back(e.what);
  EXPECT_EQ(seen, order);

  EXPECT_EQ(event("SysTick reload 63998").console, "") << "the tick runs before the banner";
  EXPECT_EQ(event("TIM1 started").console, kBanner) << "the banner is out before the timers start";
  EXPECT_EQ(console.text(), kBanner);

  // The break line opens only after the one-second wait with the chain running.
  EXPECT_GE(event("line 24").ticks - event("line 20").ticks, 1000u);
  EXPECT_EQ(event("main output enable").ticks, event("line 24").ticks);

  // The main output enable is ORed into the register as Init_TIM1 left it.
  const std::vector<uint16_t> bdtr = {kBdtrAfterInit, kBdtrAfterInit | kMainOutputEnable};
  EXPECT_EQ(bdtr_writes, bdtr);
  EXPECT_EQ(reg_kotva_en, 0);
  EXPECT_EQ(reg_buzeni_en, 0);
}

TEST_F(StartUp, FirstPassServesATransmitSlotAtOnce) {
  start_up();
  stop_interrupts();
  // About 20000 PWM periods were counted during the one-second wait.
  ASSERT_GE(CAN_time, 20u * 999u);

  uint32_t uart_data = 0;
  main_loop_pass(uart_data);
  EXPECT_EQ(CAN_time, 0);
  EXPECT_EQ(UART_time, 2);
  EXPECT_EQ(CAN1->sTxMailBox[0].TIR.raw(), (4u << 21) | kTxRequest) << "frame 4 first";
  EXPECT_EQ(console.text(), kBanner) << "the first status line is not yet due";
}

class MainLoopPass : public ::testing::Test {
 protected:
  MainLoopPass() : console(device) { reset_controller_state(); }

  FakeDevice device;
  ConsoleCapture console;
  uint32_t uart_data = 0;
};

TEST_F(MainLoopPass, WithoutAByteOrASlotOnlyTheStatusTestAndTheModeStepRun) {
  CAN_time = 999;
  UART_time = 19;
  pal_FSM = 3;  // the idle pass of the mode step leaves for CAN mode
  rad_paka_adc = 4095;
  main_loop_pass(uart_data);
  EXPECT_EQ(console.text(), "");
  EXPECT_EQ(CAN_time, 999);
  EXPECT_EQ(UART_time, 19);
  EXPECT_EQ(CAN1->sTxMailBox[0].TIR.raw(), 0u) << "no frame sent";
  EXPECT_EQ(cmd, 0);
  EXPECT_EQ(stav_FSM0, 1);
}

// Status line, console, transmit slot, mode step: each sees what the ones
// before it in the pass did, and none of what the later ones do.
TEST_F(MainLoopPass, DutiesRunInTheirFixedOrder) {
  std::string console_at_send;
  device.on_write(CAN1->sTxMailBox[0].TIR, [&](uint32_t) { console_at_send = console.text(); });
  CAN_time = 1000;
  UART_time = 19;  // the slot makes it 20: due on the next pass, not this one
  CAN_zprava = 3;  // the slot sends frame 7 with the operating-mode state
  pal_FSM = 3;
  rad_paka_adc = 4095;
  console.receive(0);  // a data byte
  main_loop_pass(uart_data);

  const std::string reply = "\r\nData mam, zadej prikaz\r\n";
  EXPECT_EQ(console.text(), reply) << "no status line in this pass";
  EXPECT_EQ(console_at_send, reply) << "the console step runs before the transmit step";
  EXPECT_EQ(CAN1->sTxMailBox[0].TIR.raw(), (7u << 21) | kTxRequest);
  EXPECT_EQ(CAN1->sTxMailBox[0].TDLR.raw() & 0xFF, 0u) << "frame 7 sent before the mode step";
  EXPECT_EQ(stav_FSM0, 1);
  EXPECT_EQ(UART_time, 20);

  // Next pass: the status line is due and the command byte 9 (period 0) arrives.
  console.clear();
  console.receive(9);
  main_loop_pass(uart_data);
  const std::string text = console.text();
  EXPECT_EQ(text.rfind("If ", 0), 0u) << "the status line comes before the console step: " << text;
  const std::string period_reply = "\r\nZmena nastaveni vysilani na    0\r\n";
  ASSERT_GE(text.size(), period_reply.size());
  EXPECT_EQ(text.substr(text.size() - period_reply.size()), period_reply);
  EXPECT_EQ(UART_time, 1) << "the status line cleared it, then the new period restarted it";
}

// The break handler only notes its event: the pass prints the message first,
// ahead of a status line that is due, and once.
TEST_F(MainLoopPass, ANotedBreakIsPrintedOnceAtTheStartOfThePass) {
  const std::string message = "\r\n\r\nDraku, shodili jsme menic break vstupem! \r\n \r\n";
  break_report_pending = 1;
  UART_time = 20;
  main_loop_pass(uart_data);
  const std::string text = console.text();
  EXPECT_EQ(text.rfind(message + "If ", 0), 0u) << text;
  EXPECT_EQ(break_report_pending, 0);
  console.clear();
  main_loop_pass(uart_data);
  EXPECT_EQ(console.text().find("Draku"), std::string::npos);
}

}  // namespace
