// The bus by which the core reaches the chip's memory-mapped models: the
// peripheral space's models by address (1-KB slots), whether the RCC clocks
// each, the system spaces (SCS, DWT, DBGMCU) and the write buffer's state. Filled
// by whoever builds the chip, again whenever it rebuilds the models (a reset).
#pragma once

#include <cstdint>
#include <vector>

#include "peripheral.hpp"
#include "rcc.hpp"
#include "scb.hpp"
#include "stm32f103.hpp"

namespace vb {

class PeripheralBus {
 public:
  static constexpr std::uint32_t kBase = stm32f103::kPeripheralSpaceBase;
  static constexpr std::uint32_t kSize = stm32f103::kPeripheralSpaceSize;
  static constexpr std::uint32_t kSlot = 0x400;

  PeripheralBus() : slots_(kSize / kSlot, nullptr) {}

  // The model owning a peripheral-space address, or nullptr. Inline: asked at every access.
  Peripheral* at(std::uint32_t address) const {
    if (address < kBase || address >= kBase + kSize) return nullptr;
    return slots_[(address - kBase) / kSlot];
  }
  // The peripheral space's models, each once (the ones placed since the last clear).
  const std::vector<Peripheral*>& models() const { return models_; }

  void clear() {
    slots_.assign(kSize / kSlot, nullptr);
    models_.clear();
  }
  void place(Peripheral& model) {
    slots_[(model.base() - kBase) / kSlot] = &model;
    models_.push_back(&model);
  }
  void set_clock_gates(const Rcc& rcc) { rcc_ = &rcc; }
  bool clocked(const Peripheral& model) const { return rcc_->clock_enabled(model.gate()); }

  // The system control space (the SCB with the NVIC and SysTick behind it), the
  // DWT and DBGMCU.
  void set_system_spaces(Scb& scs, Peripheral& dwt, Peripheral& dbgmcu) {
    scs_ = &scs;
    dwt_ = &dwt;
    dbgmcu_ = &dbgmcu;
  }
  Peripheral& system_space(std::uint32_t address) const {
    if (address >= stm32f103::kScs.base && address < stm32f103::kScs.base + 0x1000) return *scs_;
    if (address >= stm32f103::kDbgMcu.base) return *dbgmcu_;
    return *dwt_;
  }
  // ACTLR.DISDEFWBUF: stores are not buffered, so a bus fault on one is precise.
  bool write_buffer_disabled() const { return scs_->write_buffer_disabled(); }

 private:
  std::vector<Peripheral*> slots_;
  std::vector<Peripheral*> models_;
  const Rcc* rcc_ = nullptr;
  Scb* scs_ = nullptr;
  Peripheral* dwt_ = nullptr;
  Peripheral* dbgmcu_ = nullptr;
};

}  // namespace vb
