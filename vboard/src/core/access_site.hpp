// Which instruction of a translated block made a data access. Unicorn 2.0.1
// reports an access that nothing answers with the PC of the block's start, but
// with the registers as they were just before the faulting instruction; the
// faulting instruction is the first load (or store) of the block whose address,
// computed from those registers, covers the access. Literal loads, SP-relative
// accesses, LDM/STM/PUSH/POP, LDRD/STRD, exclusives and table branches included.
#pragma once

#include <cstdint>
#include <optional>

namespace vb {

struct AccessQuery {
  const std::uint8_t* code;  // the block's bytes
  std::uint32_t block_address;
  std::uint32_t block_size;
  const std::uint32_t* registers;  // r0..r15 (r15: anything, PC-relative forms use the instruction's address)
  std::uint32_t address;           // the access that faulted
  bool write;
};

// Address of the instruction, or nothing when no instruction of the block matches.
std::optional<std::uint32_t> find_access_site(const AccessQuery& query);

}  // namespace vb
