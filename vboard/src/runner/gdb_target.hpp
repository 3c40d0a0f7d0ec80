// What GDB is told about the emulated STM32F103: the Cortex-M3's registers (the
// M-profile core registers and the special registers, in the order of the `g`
// packet) and the memory map (flash with its 1-KB pages, so `load` erases and
// writes it and breakpoints there are hardware breakpoints; RAM; peripherals).
#pragma once

#include <cstddef>
#include <string>

#include "engine.hpp"

namespace vb::gdb {

// The core's registers by GDB register number.
extern const CoreReg kRegisters[];
extern const std::size_t kRegisterCount;
constexpr std::size_t kPcRegister = 15;

const std::string& target_description();
const std::string& memory_map();

constexpr unsigned kFlashPage = 1024;

}  // namespace vb::gdb
