// Direct reads of the core's r0..r15 on Debian's Unicorn 2.0.1.
//
// uc_reg_read of a core register goes through four calls (uc_reg_read, the batch
// read, the architecture's reader and its switch) to load one word of the CPU
// state, whose first member is the array r0..r15 that the translated code works
// on. The board reads SP after every block that may lower it (the stack guard) and
// the address registers of every peripheral access (access timing), some millions
// of times per simulated second. The library rebuilds its cached CPU flags through
// its PLT with that CPU state as the argument: kelvara-vb exports its own
// arm_rebuild_hflags_arm (see CMakeLists.txt), which notes the state's address while
// the core asks for it and always forwards to the library's code. The core then
// checks the array against uc_reg_read with two patterns in r0..r12 and reads the
// registers from it; reading them is all it does there. KELVARA_VB_REGISTER_CALLS=1
// keeps uc_reg_read.
#include "register_view.hpp"

#include <unicorn/unicorn.h>

#include <initializer_list>

#include "library_function.hpp"

namespace vb {
namespace {

bool capturing = false;
void* captured = nullptr;

bool matches(uc_engine* uc, const std::uint32_t* registers) {
  for (int i = 0; i < 16; ++i) {
    const int reg = i < 13 ? UC_ARM_REG_R0 + i : i == 13 ? UC_ARM_REG_SP : i == 14 ? UC_ARM_REG_LR : UC_ARM_REG_PC;
    std::uint32_t value = 0;
    uc_reg_read(uc, reg, &value);
    if (registers[i] != value) return false;
  }
  return true;
}

}  // namespace

std::uint32_t* find_core_registers(uc_engine* uc) {
  unsigned major = 0, minor = 0;
  uc_version(&major, &minor);
  if (major != 2 || minor != 0) return nullptr;
  // Rewriting NZCV with its own value changes nothing and rebuilds the flags.
  std::uint32_t nzcv = 0;
  uc_reg_read(uc, UC_ARM_REG_APSR_NZCV, &nzcv);
  capturing = true;
  captured = nullptr;
  uc_reg_write(uc, UC_ARM_REG_APSR_NZCV, &nzcv);
  capturing = false;
  auto* registers = static_cast<std::uint32_t*>(captured);
  if (registers == nullptr) return nullptr;
  std::uint32_t saved[13];
  for (int i = 0; i < 13; ++i) uc_reg_read(uc, UC_ARM_REG_R0 + i, &saved[i]);
  bool same = true;
  for (std::uint32_t pattern : {0x5A5A0000u, 0xA5A50000u}) {
    for (int i = 0; i < 13; ++i) {
      const std::uint32_t value = pattern + static_cast<std::uint32_t>(i);
      uc_reg_write(uc, UC_ARM_REG_R0 + i, &value);
    }
    same = same && matches(uc, registers);
  }
  for (int i = 0; i < 13; ++i) uc_reg_write(uc, UC_ARM_REG_R0 + i, &saved[i]);
  return same && matches(uc, registers) ? registers : nullptr;
}

}  // namespace vb

namespace vb {
namespace {
using Rebuild = void (*)(void*);
Rebuild library_rebuild() {
  static const Rebuild real = library_function<Rebuild>("arm_rebuild_hflags_arm");
  return real;
}
}  // namespace

void rebuild_cached_flags(std::uint32_t* registers) { library_rebuild()(registers); }

}  // namespace vb

extern "C" void arm_rebuild_hflags_arm(void* env) {
  if (vb::capturing) vb::captured = env;
  vb::library_rebuild()(env);
}
