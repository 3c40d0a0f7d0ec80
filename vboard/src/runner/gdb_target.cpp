/*
 * Turns the emulated chip's constants into the two XML documents a GDB server hands to its
 * debugger, and holds the table that maps GDB's register numbers to core registers. GDB numbers
 * registers in the order the description lists them, so the table and the XML have to change
 * together. Each document is built on the first call and kept for the life of the program, so the
 * references handed out stay valid.
 */
#include "gdb_target.hpp"

#include <cstdio>
#include <string>

#include "cpu.hpp"
#include "dbgmcu.hpp"

namespace vb::gdb {

// The index is the GDB register number: 0 to 12 are r0 to r12, 13 is sp, 14 lr, 15 pc (kPcRegister
// relies on it), 16 xpsr, and 17 to 22 the special registers from msp to control.
const CoreReg kRegisters[] = {
    CoreReg::kR0,  CoreReg::kR1,      CoreReg::kR2,      CoreReg::kR3,        CoreReg::kR4,     CoreReg::kR5,
    CoreReg::kR6,  CoreReg::kR7,      CoreReg::kR8,      CoreReg::kR9,        CoreReg::kR10,    CoreReg::kR11,
    CoreReg::kR12, CoreReg::kSp,      CoreReg::kLr,      CoreReg::kPc,        CoreReg::kXpsr,   CoreReg::kMsp,
    CoreReg::kPsp, CoreReg::kPrimask, CoreReg::kBasepri, CoreReg::kFaultmask, CoreReg::kControl};
const std::size_t kRegisterCount = sizeof kRegisters / sizeof kRegisters[0];

const std::string& target_description() {
  static const std::string text = [] {
    std::string xml =
        "<?xml version=\"1.0\"?>\n<!DOCTYPE target SYSTEM \"gdb-target.dtd\">\n<target version=\"1.0\">\n"
        "<architecture>arm</architecture>\n<feature name=\"org.gnu.gdb.arm.m-profile\">\n";
    for (int n = 0; n <= 12; ++n) xml += "<reg name=\"r" + std::to_string(n) + "\" bitsize=\"32\" type=\"uint32\"/>\n";
    xml +=
        "<reg name=\"sp\" bitsize=\"32\" type=\"data_ptr\"/>\n<reg name=\"lr\" bitsize=\"32\" type=\"uint32\"/>\n"
        "<reg name=\"pc\" bitsize=\"32\" type=\"code_ptr\"/>\n<reg name=\"xpsr\" bitsize=\"32\" type=\"uint32\"/>\n"
        "</feature>\n<feature name=\"org.gnu.gdb.arm.m-system\">\n";
    for (const char* name : {"msp", "psp"}) {
      xml += std::string("<reg name=\"") + name + "\" bitsize=\"32\" type=\"data_ptr\" group=\"system\"/>\n";
    }
    for (const char* name : {"primask", "basepri", "faultmask", "control"}) {
      xml += std::string("<reg name=\"") + name + "\" bitsize=\"32\" type=\"uint32\" group=\"system\"/>\n";
    }
    return xml + "</feature>\n</target>\n";
  }();
  return text;
}

const std::string& memory_map() {
  static const std::string text = [] {
    auto hex = [](std::uint32_t value) {
      char buffer[16];
      std::snprintf(buffer, sizeof buffer, "0x%x", value);
      return std::string(buffer);
    };
    // Leaves the tag open: plain regions are closed with "/>" by the caller, while flash needs ">"
    // and a blocksize property inside, which GDB takes as its erase unit.
    auto region = [&](const char* type, std::uint32_t start, std::uint32_t length) {
      return std::string("<memory type=\"") + type + "\" start=\"" + hex(start) + "\" length=\"" + hex(length) + "\"";
    };
    return "<?xml version=\"1.0\"?>\n<!DOCTYPE memory-map PUBLIC \"+//IDN gnu.org//DTD GDB Memory Map V1.0//EN\" "
           "\"http://sourceware.org/gdb/gdb-memory-map.dtd\">\n<memory-map>\n" +
           region("rom", 0, kFlashSize) + "/>\n" + region("flash", kFlashBase, kFlashSize) +
           ">\n<property name=\"blocksize\">" + hex(kFlashPage) + "</property>\n</memory>\n" +
           region("ram", kRamBase, kRamSize) + "/>\n" + region("ram", kPeripheralBase, kPeripheralSize) + "/>\n" +
           region("ram", kScsBase, 0x1000) + "/>\n" + region("ram", kDbgMcuBase, 0x1000) + "/>\n</memory-map>\n";
  }();
  return text;
}

}  // namespace vb::gdb
