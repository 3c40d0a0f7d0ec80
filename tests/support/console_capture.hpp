// A console on USART1 for tests: the transmitter is always ready and every byte
// written to the data register is collected; received bytes can be offered one at
// a time (RXNE set until the data register is read).
#pragma once

#include <cstdint>
#include <deque>
#include <string>

#include "fake_device.hpp"
#include "stm32f10x.h"

class ConsoleCapture {
 public:
  static constexpr uint16_t kTxe = 0x0080;
  static constexpr uint16_t kTc = 0x0040;
  static constexpr uint16_t kRxne = 0x0020;

  explicit ConsoleCapture(FakeDevice& device) {
    device.on_read(USART1->SR, [this](uint32_t stored) {
      uint32_t sr = (stored & ~uint32_t{kRxne}) | kTxe | kTc;
      if (!received_.empty()) sr |= kRxne;
      return sr;
    });
    device.on_read(USART1->DR, [this](uint32_t stored) {
      if (received_.empty()) return stored;
      const uint8_t byte = received_.front();
      received_.pop_front();
      return uint32_t{byte};
    });
    device.on_write(USART1->DR, [this](uint32_t value) { sent_.push_back(static_cast<char>(value & 0xFF)); });
  }

  void receive(uint8_t byte) { received_.push_back(byte); }
  bool receive_pending() const { return !received_.empty(); }
  const std::string& text() const { return sent_; }
  std::string take() {
    std::string out;
    out.swap(sent_);
    return out;
  }
  void clear() { sent_.clear(); }

 private:
  std::deque<uint8_t> received_;
  std::string sent_;
};
