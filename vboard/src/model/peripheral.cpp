/*
 * Ends the run as a fault when the firmware uses a register or feature a model lacks, with the PC
 * in the message to locate the code.
 */
#include "peripheral.hpp"

#include <cstdio>

namespace vb {

void Peripheral::unmodelled(std::uint32_t offset, bool is_write) {
  char text[200];
  std::snprintf(text, sizeof text, "unmodelled register %s+0x%03x (0x%08x) %s", name_.c_str(), offset, base_ + offset,
                is_write ? "written" : "read");
  reports_.stop_run(std::string(text) + " at PC " + reports_.describe_pc(), true);
}

void Peripheral::unsupported(const std::string& what) {
  reports_.stop_run("the board does not model " + what + "; used at PC " + reports_.describe_pc(), true);
}

}  // namespace vb
