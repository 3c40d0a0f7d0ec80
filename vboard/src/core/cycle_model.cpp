#include "cycle_model.hpp"

#include <algorithm>

namespace vb {
namespace {

enum class Kind { kAlu, kLoad, kStore, kLiteralLoad, kOther };

struct Instruction {
  unsigned cycles = 1;
  Kind kind = Kind::kAlu;
  bool writes_sp = false;
  bool branch_to_self = false;
  bool wfi = false;
};

unsigned bit_count(unsigned value) { return static_cast<unsigned>(__builtin_popcount(value)); }

Instruction decode16(std::uint16_t hw, std::uint32_t address) {
  Instruction in;
  switch (hw >> 12) {
    case 0x4:
      if ((hw & 0xF800) == 0x4800) {
        in.kind = Kind::kLiteralLoad;
        in.cycles = 2;
      } else if ((hw & 0xFC00) == 0x4400) {  // ADD/CMP/MOV high registers, BX/BLX
        const unsigned rd = ((hw >> 4) & 8) | (hw & 7);
        const unsigned op = (hw >> 8) & 3;
        if (op != 1 && op != 3 && rd == 13) in.writes_sp = true;
      }
      break;
    case 0x5: case 0x6: case 0x7: case 0x8: case 0x9: {
      const bool load = (hw >> 12) == 0x5 ? ((hw >> 9) & 7) >= 3 : (hw & 0x0800) != 0;
      in.kind = load ? Kind::kLoad : Kind::kStore;
      in.cycles = 2;
      break;
    }
    case 0xB:
      if ((hw & 0xFF80) == 0xB080) in.writes_sp = true;  // SUB SP, #imm
      if ((hw & 0xFE00) == 0xB400) {                     // PUSH
        in.kind = Kind::kOther;
        in.cycles = 1 + bit_count(hw & 0x1FF);
        in.writes_sp = true;
      } else if ((hw & 0xFE00) == 0xBC00) {  // POP
        in.kind = Kind::kOther;
        in.cycles = 1 + bit_count(hw & 0x1FF);
      } else if ((hw & 0xFF00) == 0xBF00) {  // IT (folded) and hints
        if ((hw & 0x000F) != 0) in.cycles = 0;
        if (hw == 0xBF30) in.wfi = true;
      }
      break;
    case 0xC:
      in.kind = Kind::kOther;
      in.cycles = 1 + bit_count(hw & 0xFF);
      break;
    case 0xE:
      if ((hw & 0xF800) == 0xE000) {  // B
        std::int32_t offset = static_cast<std::int32_t>((hw & 0x7FF) << 21) >> 20;
        if (address + 4 + static_cast<std::uint32_t>(offset) == address) in.branch_to_self = true;
      }
      break;
    default:
      break;
  }
  return in;
}

Instruction decode32(std::uint16_t hw1, std::uint16_t hw2, std::uint32_t address) {
  Instruction in;
  const unsigned rn = hw1 & 0xF;
  if ((hw1 & 0xFE40) == 0xE800) {  // LDM/STM (PUSH.W/POP.W)
    in.kind = Kind::kOther;
    in.cycles = 1 + bit_count(hw2 & 0xDFFF);
    if (rn == 13 && (hw1 & 0x0020) != 0) in.writes_sp = true;
  } else if ((hw1 & 0xFE40) == 0xE840) {  // dual, exclusive, table branch
    in.kind = Kind::kOther;
    if ((hw1 & 0xFFF0) == 0xE8D0 && (hw2 & 0xFFE0) == 0xF000) {
      in.cycles = 3;
    } else if ((hw1 & 0x0120) != 0) {
      in.cycles = 3;  // LDRD/STRD
      if (rn == 13 && (hw1 & 0x0020) != 0) in.writes_sp = true;
    } else {
      in.cycles = 2;
    }
  } else if ((hw1 & 0xFE00) == 0xEA00) {  // data processing, shifted register
    if (((hw2 >> 8) & 0xF) == 13) in.writes_sp = true;
  } else if ((hw1 & 0xF800) == 0xF000 && (hw2 & 0x8000) == 0) {  // data processing, immediate
    if (((hw2 >> 8) & 0xF) == 13) in.writes_sp = true;
  } else if ((hw1 & 0xF800) == 0xF000) {  // branches and miscellaneous control
    const bool conditional_form = (hw2 & 0x5000) == 0x0000;
    const unsigned cond = (hw1 >> 6) & 0xF;
    if (conditional_form && (cond & 0xE) == 0xE) {
      const unsigned op = (hw1 >> 4) & 0x7F;
      if (op == 0x38 || op == 0x39 || op == 0x3E || op == 0x3F) in.cycles = 2;  // MSR, MRS
      if (op == 0x3B) in.cycles = 3;                                          // DSB/DMB/ISB
      if (op == 0x3A && (hw2 & 0xFF) == 0x03) in.wfi = true;
    } else if ((hw2 & 0xD000) == 0x9000) {  // B.W
      const std::uint32_t s = (hw1 >> 10) & 1;
      const std::uint32_t i1 = ~(((hw2 >> 13) & 1) ^ s) & 1;
      const std::uint32_t i2 = ~(((hw2 >> 11) & 1) ^ s) & 1;
      std::uint32_t imm = (s << 24) | (i1 << 23) | (i2 << 22) | ((hw1 & 0x3FFu) << 12) | ((hw2 & 0x7FFu) << 1);
      const std::int32_t offset = static_cast<std::int32_t>(imm << 7) >> 7;
      if (address + 4 + static_cast<std::uint32_t>(offset) == address) in.branch_to_self = true;
    }
  } else if ((hw1 & 0xFE00) == 0xF800) {  // load/store single
    const bool load = (hw1 & 0x0010) != 0;
    in.cycles = 2;
    if (load && rn == 15) {
      in.kind = Kind::kLiteralLoad;
    } else {
      in.kind = load ? Kind::kLoad : Kind::kStore;
    }
    const bool imm8_form = (hw1 & 0x0080) == 0 && (hw2 & 0x0800) != 0;
    if (rn == 13 && imm8_form && (hw2 & 0x0100) != 0) in.writes_sp = true;
  } else if ((hw1 & 0xFF80) == 0xFB00) {  // MUL/MLA/MLS
    in.cycles = ((hw2 >> 12) & 0xF) == 0xF ? 1 : 2;
  } else if ((hw1 & 0xFF80) == 0xFB80) {  // long multiply and divide
    const unsigned op1 = (hw1 >> 4) & 7;
    if (op1 == 1 || op1 == 3) {
      in.cycles = 7;
    } else if (op1 == 0 || op1 == 2) {
      in.cycles = 4;
    } else {
      in.cycles = 5;
    }
  }
  return in;
}

}  // namespace

BlockCost cost_of_block(const std::uint8_t* code, std::uint32_t address, std::uint32_t size) {
  BlockCost cost;
  cost.size = static_cast<std::uint16_t>(size);
  unsigned cycles = 0;
  unsigned literal_loads = 0;
  bool previous_was_memory = false;
  std::uint32_t offset = 0;
  while (offset + 2 <= size) {
    const std::uint16_t hw1 = static_cast<std::uint16_t>(code[offset] | (code[offset + 1] << 8));
    const bool wide = (hw1 >> 11) >= 0x1D;
    Instruction in;
    if (wide && offset + 4 <= size) {
      const std::uint16_t hw2 = static_cast<std::uint16_t>(code[offset + 2] | (code[offset + 3] << 8));
      in = decode32(hw1, hw2, address + offset);
      offset += 4;
    } else {
      in = decode16(hw1, address + offset);
      offset += 2;
    }
    const bool memory = in.kind == Kind::kLoad || in.kind == Kind::kStore || in.kind == Kind::kLiteralLoad;
    unsigned c = in.cycles;
    if (memory && previous_was_memory && c > 1) c -= 1;
    if (in.kind == Kind::kLiteralLoad) ++literal_loads;
    previous_was_memory = memory;
    cycles += c;
    ++cost.instructions;
    if (in.writes_sp) cost.flags |= kBlockWritesSp;
    if (in.wfi) cost.flags |= kBlockHasWfi;
    if (in.branch_to_self && cost.instructions == 1 && offset == size) cost.flags |= kBlockSelfLoop;
  }
  for (unsigned ws = 0; ws < 3; ++ws) {
    const unsigned fetch = (size * (1 + ws) + 7) / 8;
    const unsigned total = std::max(cycles + literal_loads * ws, fetch);
    cost.cycles[ws] = static_cast<std::uint16_t>(std::min(total, 0xFFFFu));
  }
  return cost;
}

}  // namespace vb
