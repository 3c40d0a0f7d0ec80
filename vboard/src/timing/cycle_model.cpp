/*
 * Prices a block of Thumb code in cycles by walking its bytes once, in address order, without
 * following branches. Each halfword or pair is decoded into a base cost plus the facts its
 * neighbours need: registers written, registers an address is formed from, and the data access.
 * The walk then adjusts that cost by the instruction before it and by when the flash line holding
 * it arrives. The result is a block summary, with the block's memory accesses appended to a vector
 * that the caller can share between blocks.
 */
#include "cycle_model.hpp"

#include <algorithm>

namespace vb {
namespace {

// Kinds exist for pricing, not for naming instructions. The three single-access kinds can overlap
// with one another, kMultiple never overlaps, and kIt and kIsb have their decoded cycles replaced
// in cost_of_block. Branches and unrecognised encodings stay kAlu.
enum class Kind : std::uint8_t { kAlu, kLoad, kStore, kFlashLoad, kMultiple, kIt, kIsb };

constexpr std::uint8_t kPc = 15;

// The defaults are the fallback: an encoding that no decoder branch matches counts as one cycle,
// touches no registers and makes no access.
struct Instruction {
  // Base cost, before flash waits and the effects of the previous instruction are applied.
  unsigned cycles = 1;
  Kind kind = Kind::kAlu;
  bool writes_sp = false;
  bool branch_to_self = false;
  bool wfi = false;
  bool hidden_state = false;  // the exclusive monitor or the event register
  bool has_access = false;
  unsigned words = 1;              // data phases of the access
  std::uint16_t alu_writes = 0;    // registers written by data processing
  std::uint16_t load_writes = 0;   // registers loaded by a single load
  std::uint16_t address_regs = 0;  // registers the address is formed from
  // The decoders leave its instruction offset and data cycle open; cost_of_block fills them in
  // once the start time is known.
  MemoryAccess access;
};

unsigned bit_count(unsigned value) { return static_cast<unsigned>(__builtin_popcount(value)); }
std::uint16_t reg_bit(unsigned reg) { return static_cast<std::uint16_t>(1u << (reg & 15)); }

// Takes the direction from in.kind, so the kind must be set before the call. kMultiple does not
// tell a load from a store, so those callers set access.write afterwards.
void set_access(Instruction& in, unsigned base, std::int32_t offset, unsigned bytes,
                std::uint8_t mode = MemoryAccess::kOffset, std::uint8_t index = MemoryAccess::kNoRegister,
                unsigned shift = 0) {
  in.address_regs = reg_bit(base);
  if (index != MemoryAccess::kNoRegister) in.address_regs |= reg_bit(index);
  in.has_access = true;
  in.access.write = in.kind == Kind::kStore;
  in.access.base = static_cast<std::uint8_t>(base);
  in.access.offset = offset;
  in.access.bytes = static_cast<std::uint8_t>(bytes);
  in.access.mode = mode;
  in.access.index = index;
  in.access.shift = static_cast<std::uint8_t>(shift);
}

// A store leaves load_writes at 0, so a single access that follows it never looks dependent on a
// loaded address.
void single(Instruction& in, bool load, unsigned rt) {
  in.kind = load ? Kind::kLoad : Kind::kStore;
  in.cycles = 2;
  if (load) in.load_writes = reg_bit(rt);
}

// One address cycle plus one per register: a list of two gives 3 cycles and an 8-byte access.
void multiple(Instruction& in, unsigned base, unsigned registers, bool decrement_before, bool write) {
  in.kind = Kind::kMultiple;
  in.words = bit_count(registers);
  in.cycles = 1 + in.words;
  set_access(in, base, 0, 4 * in.words, decrement_before ? MemoryAccess::kDecrementBefore : MemoryAccess::kOffset);
  in.access.write = write;
}

// The address serves only to recognise a branch to itself; costs here do not depend on it.
Instruction decode16(std::uint16_t hw, std::uint32_t address) {
  Instruction in;
  switch (hw >> 12) {
    case 0x0:
    case 0x1:  // shifts, ADD/SUB register or 3-bit immediate
      in.alu_writes = reg_bit(hw & 7);
      break;
    case 0x2:
    case 0x3:  // MOV/CMP/ADD/SUB 8-bit immediate
      // Operation 1 is CMP, which sets flags but no register, so it must not delay a following
      // address calculation.
      if (((hw >> 11) & 3) != 1) in.alu_writes = reg_bit((hw >> 8) & 7);
      break;
    case 0x4:
      if ((hw & 0xF800) == 0x4800) {  // LDR literal
        single(in, true, (hw >> 8) & 7);
        // Replaces the kLoad that single() set, so that the wait states of reading the literal
        // from flash are added later.
        in.kind = Kind::kFlashLoad;
        set_access(in, kPc, static_cast<std::int32_t>((hw & 0xFF) * 4), 4);
      } else if ((hw & 0xFC00) == 0x4000) {  // data processing, registers
        in.alu_writes = reg_bit(hw & 7);
      } else if ((hw & 0xFC00) == 0x4400) {  // ADD/CMP/MOV high registers, BX/BLX
        // The top bit of the register number sits apart, in bit 7. For 0x46BD (MOV SP, R7) that
        // bit gives 8 and the low three bits give 5, so rd is 13.
        const unsigned rd = ((hw >> 4) & 8) | (hw & 7);
        const unsigned op = (hw >> 8) & 3;
        if (op == 0 || op == 2) {
          in.alu_writes = reg_bit(rd);
          if (rd == 13) in.writes_sp = true;
        }
      }
      break;
    case 0x5: {  // load/store, register offset
      static constexpr std::uint8_t kSize[8] = {4, 2, 1, 1, 4, 2, 1, 2};
      const unsigned op = (hw >> 9) & 7;
      // Operations 0 to 2 are the stores; 3 to 7 are loads, including the sign-extending ones.
      single(in, op >= 3, hw & 7);
      set_access(in, (hw >> 3) & 7, 0, kSize[op], MemoryAccess::kOffset, static_cast<std::uint8_t>((hw >> 6) & 7));
      break;
    }
    case 0x6:
    case 0x7:
    case 0x8: {  // load/store word, byte, halfword, 5-bit immediate
      const unsigned size = (hw >> 12) == 0x6 ? 4 : (hw >> 12) == 0x7 ? 1 : 2;
      single(in, (hw & 0x0800) != 0, hw & 7);
      set_access(in, (hw >> 3) & 7, static_cast<std::int32_t>(((hw >> 6) & 31) * size), size);
      break;
    }
    case 0x9:  // load/store SP-relative
      single(in, (hw & 0x0800) != 0, (hw >> 8) & 7);
      set_access(in, 13, static_cast<std::int32_t>((hw & 0xFF) * 4), 4);
      break;
    case 0xA:  // ADR, ADD Rd, SP, #imm
      in.alu_writes = reg_bit((hw >> 8) & 7);
      break;
    case 0xB:
      if ((hw & 0xFF00) == 0xB000) {  // ADD/SUB SP, #imm
        in.alu_writes = reg_bit(13);
        if (hw & 0x0080) in.writes_sp = true;
      } else if ((hw & 0xFE00) == 0xB400) {  // PUSH
        // Bit 8 of the encoding stands for LR, bit 14 of a full register list. 0xB510 becomes
        // 0x4010: two registers, 3 cycles, 8 bytes. POP below maps the same bit to PC, bit 15.
        multiple(in, 13, (hw & 0xFF) | ((hw & 0x100) ? 0x4000 : 0), true, true);
        in.writes_sp = true;
      } else if ((hw & 0xFE00) == 0xBC00) {  // POP
        multiple(in, 13, (hw & 0xFF) | ((hw & 0x100) ? 0x8000 : 0), false, false);
      } else if ((hw & 0xFF00) == 0xBF00) {  // IT and hints
        // A nonzero low nibble is an IT mask; zero marks a hint such as NOP, which keeps the
        // default single cycle.
        if ((hw & 0x000F) != 0) in.kind = Kind::kIt;
        if (hw == 0xBF30) in.wfi = true;
        if (hw == 0xBF20 || hw == 0xBF40) in.hidden_state = true;       // WFE, SEV
      } else if ((hw & 0xF500) == 0xB000 || (hw & 0xFF00) == 0xBA00) {  // extend, reverse
        in.alu_writes = reg_bit(hw & 7);
      }
      break;
    case 0xC:  // LDM/STM
      multiple(in, (hw >> 8) & 7, hw & 0xFF, false, (hw & 0x0800) == 0);
      break;
    case 0xE:
      if ((hw & 0xF800) == 0xE000) {  // B
        // Shifting up by 21 and back by 20 sign-extends the 11-bit field and doubles it in one
        // step. 0xE7FE holds 0x7FE, which gives -4; added to the address plus 4, that is the
        // branch itself.
        std::int32_t offset = static_cast<std::int32_t>((hw & 0x7FF) << 21) >> 20;
        if (address + 4 + static_cast<std::uint32_t>(offset) == address) in.branch_to_self = true;
      }
      break;
    default:
      break;
  }
  return in;
}

Instruction decode32(std::uint16_t hw1, std::uint16_t hw2, std::uint32_t address, const FlashTiming& timing) {
  Instruction in;
  // Selects the upper figure for divides and long multiplies, whose time depends on the operands.
  const bool worst = timing.data_dependent == DataDependent::kWorst;
  const unsigned rn = hw1 & 0xF;
  const std::uint16_t rd_bit = reg_bit((hw2 >> 8) & 0xF);
  if ((hw1 & 0xFE40) == 0xE800) {  // LDM/STM (PUSH.W/POP.W)
    multiple(in, rn, hw2 & 0xDFFF, ((hw1 >> 7) & 3) == 2, (hw1 & 0x0010) == 0);
    if (rn == 13 && (hw1 & 0x0020) != 0) in.writes_sp = true;
  } else if ((hw1 & 0xFE40) == 0xE840) {                         // dual, exclusive, table branch
    // Shares its first halfword pattern with the byte and halfword exclusives, so the second
    // halfword has to be checked before falling through to them. A table addressed from PC is
    // priced as a flash read.
    if ((hw1 & 0xFFF0) == 0xE8D0 && (hw2 & 0xFFE0) == 0xF000) {  // TBB/TBH: table load and add
      in.kind = rn == kPc ? Kind::kFlashLoad : Kind::kLoad;
      in.cycles = 3;
      const unsigned halfword = (hw2 >> 4) & 1;
      set_access(in, rn, 0, 1 + halfword, MemoryAccess::kOffset, static_cast<std::uint8_t>(hw2 & 0xF), halfword);
    } else if ((hw1 & 0x0120) != 0) {  // LDRD/STRD
      in.kind = Kind::kMultiple;
      in.words = 2;
      in.cycles = 3;
      const std::int32_t imm = static_cast<std::int32_t>((hw2 & 0xFF) * 4);
      const bool pre = (hw1 & 0x0100) != 0;
      set_access(in, rn, (hw1 & 0x0080) ? imm : -imm, 8, pre ? MemoryAccess::kOffset : MemoryAccess::kPostIndexed);
      in.access.write = (hw1 & 0x0010) == 0;
      if (rn == 13 && (hw1 & 0x0020) != 0) in.writes_sp = true;
    } else {  // LDREX/STREX
      in.hidden_state = true;
      single(in, (hw1 & 0x0010) != 0, (hw2 >> 12) & 0xF);
      const bool word = (hw1 & 0x0080) == 0;
      set_access(in, rn, word ? static_cast<std::int32_t>((hw2 & 0xFF) * 4) : 0, word ? 4 : 1u << ((hw2 >> 4) & 3));
    }
  } else if ((hw1 & 0xFE00) == 0xEA00) {  // data processing, shifted register
    in.alu_writes = rd_bit;
    if (((hw2 >> 8) & 0xF) == 13) in.writes_sp = true;
  } else if ((hw1 & 0xF800) == 0xF000 && (hw2 & 0x8000) == 0) {  // data processing, immediate
    in.alu_writes = rd_bit;
    if (((hw2 >> 8) & 0xF) == 13) in.writes_sp = true;
  } else if ((hw1 & 0xF800) == 0xF000) {  // branches and miscellaneous control
    const bool conditional_form = (hw2 & 0x5000) == 0x0000;
    const unsigned cond = (hw1 >> 6) & 0xF;
    // Condition values 14 and 15 are not conditions in this form; they mark the system
    // instructions, told apart by op. A real conditional branch falls through with the default
    // cost.
    if (conditional_form && (cond & 0xE) == 0xE) {
      const unsigned op = (hw1 >> 4) & 0x7F;
      if (op == 0x38 || op == 0x39) in.cycles = 2;  // MSR
      if (op == 0x3E || op == 0x3F) {               // MRS
        in.cycles = 2;
        in.alu_writes = rd_bit;
      }
      if (op == 0x3B && ((hw2 >> 4) & 0xF) == 6) in.kind = Kind::kIsb;
      if (op == 0x3A && (hw2 & 0xFF) == 0x03) in.wfi = true;
      if (op == 0x3A && ((hw2 & 0xFF) == 0x02 || (hw2 & 0xFF) == 0x04)) in.hidden_state = true;  // WFE.W, SEV.W
      if (op == 0x3B && ((hw2 >> 4) & 0xF) == 2) in.hidden_state = true;                         // CLREX
    } else if ((hw2 & 0xD000) == 0x9000) {                                                       // B.W
      const std::uint32_t s = (hw1 >> 10) & 1;
      // The two upper offset bits are stored combined with the sign, so they are recovered as
      // NOT(J XOR S). For 0xF7FF 0xBFFE all three come out as 1, the 25-bit value is 0x1FFFFFC,
      // and sign extension makes it -4, a branch to itself.
      const std::uint32_t i1 = ~(((hw2 >> 13) & 1) ^ s) & 1;
      const std::uint32_t i2 = ~(((hw2 >> 11) & 1) ^ s) & 1;
      std::uint32_t imm = (s << 24) | (i1 << 23) | (i2 << 22) | ((hw1 & 0x3FFu) << 12) | ((hw2 & 0x7FFu) << 1);
      const std::int32_t offset = static_cast<std::int32_t>(imm << 7) >> 7;
      if (address + 4 + static_cast<std::uint32_t>(offset) == address) in.branch_to_self = true;
    }
  } else if ((hw1 & 0xFE00) == 0xF800) {  // load/store single
    static constexpr std::uint8_t kSize[4] = {1, 2, 4, 4};
    const bool load = (hw1 & 0x0010) != 0;
    const unsigned size = kSize[(hw1 >> 5) & 3];
    single(in, load, (hw2 >> 12) & 0xF);
    // Has to come before the test of bit 7: with PC as base that bit is the sign of a 12-bit
    // offset, not the choice of immediate form.
    if (rn == kPc) {
      in.kind = Kind::kFlashLoad;
      const std::int32_t imm = static_cast<std::int32_t>(hw2 & 0xFFF);
      set_access(in, kPc, (hw1 & 0x0080) ? imm : -imm, size);
    } else if (hw1 & 0x0080) {  // 12-bit immediate
      set_access(in, rn, static_cast<std::int32_t>(hw2 & 0xFFF), size);
    } else if (hw2 & 0x0800) {  // 8-bit immediate: offset, pre- or post-indexed
      const std::int32_t imm = static_cast<std::int32_t>(hw2 & 0xFF);
      const std::int32_t offset = (hw2 & 0x0200) ? imm : -imm;
      const bool pre = (hw2 & 0x0400) != 0;
      set_access(in, rn, pre ? offset : 0, size, pre ? MemoryAccess::kOffset : MemoryAccess::kPostIndexed);
      if (rn == 13 && (hw2 & 0x0100) != 0) in.writes_sp = true;
    } else {  // register offset, shifted
      set_access(in, rn, 0, size, MemoryAccess::kOffset, static_cast<std::uint8_t>(hw2 & 0xF), (hw2 >> 4) & 3);
    }
  } else if ((hw1 & 0xFF80) == 0xFB00) {  // MUL/MLA/MLS
    // An accumulator field of 15 means a plain multiply, one cycle; MLA and MLS take two.
    in.cycles = ((hw2 >> 12) & 0xF) == 0xF ? 1 : 2;
    in.alu_writes = rd_bit;
  } else if ((hw1 & 0xFF80) == 0xFB80) {  // long multiply and divide
    const unsigned op1 = (hw1 >> 4) & 7;
    if (op1 == 1 || op1 == 3) {  // SDIV/UDIV
      in.cycles = worst ? 12 : 7;
      in.alu_writes = rd_bit;
    } else {
      in.cycles = (op1 == 0 || op1 == 2) ? (worst ? 5 : 4) : (worst ? 7 : 6);
      // A long multiply writes two registers, and either can hold up an address formed right after
      // it.
      in.alu_writes = static_cast<std::uint16_t>(rd_bit | reg_bit(hw2 >> 12));
    }
  } else if ((hw1 & 0xFF00) == 0xFA00) {  // shifts by register, extend, reverse
    in.alu_writes = rd_bit;
  }
  return in;
}

}  // namespace

// Appends to accesses and, unless it is null, to starts; neither is cleared. The block's own
// accesses begin at first_access and run for cost.accesses entries. Offsets are kept in 16 bits,
// which bounds the block size.
BlockCost cost_of_block(const std::uint8_t* code, std::uint32_t address, std::uint32_t size, const FlashTiming& timing,
                        std::vector<MemoryAccess>& accesses, std::vector<InstructionStart>* starts) {
  BlockCost cost;
  cost.size = static_cast<std::uint16_t>(size);
  cost.first_access = static_cast<std::uint32_t>(accesses.size());
  const unsigned line_cycles = 1 + timing.wait_states;
  // Time to fetch the block's first line, reported separately: the walk below takes that line as
  // present at cycle 0.
  cost.refill = static_cast<std::uint16_t>(line_cycles);
  const unsigned line_start = address & 7u;
  unsigned now = 0;           // end of the previous instruction
  unsigned line = 0;          // flash line (64 bits) fetched last, from the block's first
  unsigned line_arrives = 0;  // when it was there
  // Starts true so that an IT opening the block is charged its full cycle, as nothing before it is
  // known to absorb it.
  bool previous_wide = true;
  bool previous_single = false;
  std::uint16_t previous_alu_writes = 0, previous_load_writes = 0;
  std::uint32_t offset = 0;
  unsigned it_left = 0;  // instructions still inside the IT block
  while (offset + 2 <= size) {
    const std::uint16_t hw1 = static_cast<std::uint16_t>(code[offset] | (code[offset + 1] << 8));
    if (starts != nullptr) {
      // Recorded before decoding, so the cycle is the end of the previous instruction and the
      // count is this instruction's zero-based index.
      starts->push_back(InstructionStart{static_cast<std::uint16_t>(offset),
                                         static_cast<std::uint16_t>(std::min(now, 0xFFFFu)), cost.instructions,
                                         it_left != 0});
    }
    // Top five bits of 0x1D or more announce a 32-bit encoding. If its second half lies beyond the
    // block, the first half goes to decode16, which gives it the default one cycle, and no byte
    // past size is read.
    const bool wide = (hw1 >> 11) >= 0x1D && offset + 4 <= size;
    const std::uint32_t at = offset;
    Instruction in;
    if (wide) {
      const std::uint16_t hw2 = static_cast<std::uint16_t>(code[offset + 2] | (code[offset + 3] << 8));
      in = decode32(hw1, hw2, address + offset, timing);
      offset += 4;
    } else {
      in = decode16(hw1, address + offset);
      offset += 2;
    }
    // Fetch: the instruction starts once its last halfword is in.
    const unsigned last_line = (line_start + offset - 1) / 8;
    while (line < last_line) {
      line_arrives = (timing.prefetch ? line_arrives : std::max(line_arrives, now)) + line_cycles;
      ++line;
    }
    const unsigned start = std::max(now, line_arrives);

    const bool single = in.kind == Kind::kLoad || in.kind == Kind::kStore || in.kind == Kind::kFlashLoad;
    unsigned c = in.cycles;
    if (in.kind == Kind::kIt) c = previous_wide ? 1 : 0;
    if (in.kind == Kind::kIsb) c = 1 + line_cycles;
    // Back-to-back single accesses overlap by a cycle, unless this address needs the value just
    // loaded. Two independent loads take 2 + 1 cycles; loading R0 and then reading through R0
    // takes 2 + 2.
    if (single && previous_single && (previous_load_writes & in.address_regs) == 0) c -= 1;
    // An address register computed by the instruction just before costs one extra cycle, so an ADD
    // to R1 followed by a load through R1 makes that load 3 cycles.
    if (in.address_regs != 0 && (previous_alu_writes & in.address_regs) != 0) c += 1;
    if (in.kind == Kind::kFlashLoad) c += timing.wait_states;
    if (in.has_access) {
      in.access.instruction = static_cast<std::uint16_t>(at);
      // Data phases are the last cycles of the instruction, so this is the first of them: a
      // two-register PUSH starting at cycle 10 costs 3 and has its first data at 11.
      in.access.data_cycle = static_cast<std::uint16_t>(std::min(start + c - in.words, 0xFFFFu));
      accesses.push_back(in.access);
      ++cost.accesses;
    }
    now = start + c;
    previous_wide = wide;
    previous_single = single;
    previous_alu_writes = in.alu_writes;
    previous_load_writes = in.load_writes;
    ++cost.instructions;
    if (it_left != 0) --it_left;
    // Set after the decrement above so that IT does not count itself. The lowest set mask bit ends
    // the block: mask 8 covers one instruction, mask 1 covers four. The mask is nonzero for kIt,
    // as __builtin_ctz requires.
    if (in.kind == Kind::kIt) it_left = 4u - static_cast<unsigned>(__builtin_ctz(hw1 & 0xFu));  // from the mask
    if (in.writes_sp) cost.flags |= kBlockWritesSp;
    if (in.wfi) cost.flags |= kBlockHasWfi;
    if (in.hidden_state) cost.flags |= kBlockHiddenState;
    // Set only when the branch is the entire block; a branch to itself after other instructions
    // does not qualify.
    if (in.branch_to_self && cost.instructions == 1 && offset == size) cost.flags |= kBlockSelfLoop;
  }
  // Saturates rather than wraps, so a very long block never appears cheap.
  cost.cycles = static_cast<std::uint16_t>(std::min(now, 0xFFFFu));
  return cost;
}

}  // namespace vb
