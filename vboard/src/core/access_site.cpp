/*
 * Finds which instruction of a Thumb code block makes a given memory access. The search walks the
 * block from its start, works out the address range each load or store touches, and returns the
 * first instruction whose direction and range fit the query. One set of register values serves the
 * whole block.
 */
#include "access_site.hpp"

namespace vb {
namespace {

// The default value, with memory false, stands for an instruction that yields no range to match.
struct Access {
  bool memory = false;
  bool write = false;
  std::uint32_t first = 0;  // lowest address touched
  std::uint32_t bytes = 0;  // length of the touched range
};

std::uint32_t bit_count(std::uint32_t value) { return static_cast<std::uint32_t>(__builtin_popcount(value)); }

Access range(bool write, std::uint32_t first, std::uint32_t bytes) { return Access{true, write, first, bytes}; }

Access decode16(std::uint16_t hw, std::uint32_t pc, const std::uint32_t* r) {
  const std::uint32_t rn = (hw >> 3) & 7, imm5 = (hw >> 6) & 0x1F;
  switch (hw >> 12) {
    case 0x4:
      // PC reads as the instruction's address plus 4, rounded down to a word: at 0x08000102 the
      // base is 0x08000104.
      if ((hw & 0xF800) == 0x4800) return range(false, ((pc + 4) & ~3u) + 4 * (hw & 0xFF), 4);  // LDR literal
      break;
    case 0x5: {  // register offset
      // Indexed by the opcode field: 0 to 2 are the stores, 3 to 7 the loads, signed ones
      // included.
      static constexpr std::uint32_t kBytes[8] = {4, 2, 1, 1, 4, 2, 1, 2};
      const std::uint32_t op = (hw >> 9) & 7;
      return range(op < 3, r[rn] + r[(hw >> 6) & 7], kBytes[op]);
    }
    case 0x6: return range((hw & 0x0800) == 0, r[rn] + 4 * imm5, 4);
    case 0x7: return range((hw & 0x0800) == 0, r[rn] + imm5, 1);
    case 0x8: return range((hw & 0x0800) == 0, r[rn] + 2 * imm5, 2);
    case 0x9: return range((hw & 0x0800) == 0, r[13] + 4 * (hw & 0xFF), 4);
    case 0xB:
      if ((hw & 0xFE00) == 0xB400) {  // PUSH
        // Bit 8 adds LR to the eight low registers, so PUSH {r4, lr} covers the 8 bytes below SP.
        const std::uint32_t n = bit_count(hw & 0x1FF);
        return range(true, r[13] - 4 * n, 4 * n);
      }
      if ((hw & 0xFE00) == 0xBC00) return range(false, r[13], 4 * bit_count(hw & 0x1FF));  // POP
      break;
    case 0xC: return range((hw & 0x0800) == 0, r[(hw >> 8) & 7], 4 * bit_count(hw & 0xFF));  // LDM/STM
    default: break;
  }
  return {};
}

Access decode32(std::uint16_t hw1, std::uint16_t hw2, std::uint32_t pc, const std::uint32_t* r) {
  const std::uint32_t rn = hw1 & 0xF;
  const std::uint32_t base = rn == 15 ? (pc + 4) & ~3u : r[rn];
  const bool load = (hw1 & 0x0010) != 0;
  if ((hw1 & 0xFE40) == 0xE800) {  // LDM/STM: IA from Rn, DB below it
    const std::uint32_t n = 4 * bit_count(hw2);
    return range(!load, (hw1 & 0x0180) == 0x0100 ? base - n : base, n);
  }
  if ((hw1 & 0xFE40) == 0xE840) {
    if ((hw1 & 0xFFF0) == 0xE8D0 && (hw2 & 0xFFE0) == 0xF000) {  // TBB/TBH
      const bool half = (hw2 & 0x10) != 0;
      return range(false, base + (half ? 2 : 1) * r[hw2 & 0xF], half ? 2 : 1);
    }
    if ((hw1 & 0x0120) != 0) {  // LDRD/STRD
      const std::uint32_t offset = 4 * (hw2 & 0xFF);
      const std::uint32_t indexed = (hw1 & 0x0080) ? base + offset : base - offset;
      // Without bit 8 the access is post-indexed: it uses the old base, and the offset only
      // updates the register.
      return range(!load, (hw1 & 0x0100) ? indexed : base, 8);
    }
    return range(!load, base + ((hw1 & 0xFFE0) == 0xE840 ? 4 * (hw2 & 0xFF) : 0), 4);  // exclusives
  }
  if ((hw1 & 0xFE00) == 0xF800) {  // load/store single
    const std::uint32_t bytes = 1u << ((hw1 >> 5) & 3);
    // A word load into PC is a real load (a branch), hence the size test.
    if (load && ((hw2 >> 12) & 0xF) == 15 && bytes < 4) return {};  // PLD/PLI and other hints
    // Literal loads have a 12-bit offset in both directions, so they must be handled before the
    // forms below.
    if (rn == 15) return range(false, (hw1 & 0x0080) ? base + (hw2 & 0xFFF) : base - (hw2 & 0xFFF), bytes);
    if (hw1 & 0x0080) return range(!load, base + (hw2 & 0xFFF), bytes);
    if (hw2 & 0x0800) {  // imm8, pre- or post-indexed
      const std::uint32_t offset = hw2 & 0xFF;
      const std::uint32_t indexed = (hw2 & 0x0200) ? base + offset : base - offset;
      return range(!load, (hw2 & 0x0400) ? indexed : base, bytes);
    }
    if ((hw2 & 0x0FC0) == 0) return range(!load, base + (r[hw2 & 0xF] << ((hw2 >> 4) & 3)), bytes);
  }
  return {};
}

}  // namespace

std::optional<std::uint32_t> find_access_site(const AccessQuery& q) {
  std::uint32_t offset = 0;
  while (offset + 2 <= q.block_size) {
    const std::uint32_t pc = q.block_address + offset;
    const std::uint16_t hw1 = static_cast<std::uint16_t>(q.code[offset] | (q.code[offset + 1] << 8));
    Access access;
    // A first halfword whose top five bits are 0x1D to 0x1F starts a 32-bit instruction; if cut
    // off by the block's end, it goes to decode16, which yields no range.
    if ((hw1 >> 11) >= 0x1D && offset + 4 <= q.block_size) {
      const std::uint16_t hw2 = static_cast<std::uint16_t>(q.code[offset + 2] | (q.code[offset + 3] << 8));
      access = decode32(hw1, hw2, pc, q.registers);
      offset += 4;
    } else {
      access = decode16(hw1, pc, q.registers);
      offset += 2;
    }
    // The unsigned difference checks both ends at once: an address below the range wraps to a huge
    // value, and an empty range matches nothing.
    if (access.memory && access.write == q.write && q.address - access.first < access.bytes) return pc;
  }
  return std::nullopt;
}

}  // namespace vb
