// Cycle cost of a translated block of Thumb-2 code on the STM32F103's Cortex-M3,
// instruction by instruction, and where in the block each memory access has its
// data phase (so peripheral accesses happen at their own cycle).
//
// The model (also in docs/virtual-board.md, "Cycle model"), after the Cortex-M3 TRM's instruction
// timings (zero-wait-state figures) and its load/store timing notes:
//   - Data processing, MOV, compare, shifts, MUL, saturate: 1. IT: 0 when it
//     follows a 16-bit instruction (folded), else 1. MLA/MLS 2.
//   - Data-dependent instructions (early termination) at their worst case:
//     UMULL/SMULL 5 (3..5), UMLAL/SMLAL 7 (4..7), SDIV/UDIV 12 (2..12); with
//     `DataDependent::kMean` 4, 6 and 7.
//   - Single loads and stores 2; 1 when they follow another load or store whose
//     loaded register is not an address register of this one (pipelined). One
//     more when an address register was written by the instruction just before
//     (no forwarding to the address generator). LDRD/STRD 3; LDM/STM/PUSH/POP
//     1 + registers; a load from flash (literal pool, TBB/TBH table) pays the
//     wait states on top. TBB/TBH 3 (load and add) + refill. MRS/MSR 2, CPS 1,
//     DMB/DSB 1, ISB 1 + refill, branches 1 (+ refill when taken).
//   - Instruction fetch: 64-bit flash lines, 1 + wait states cycles each. With the
//     prefetch buffer (FLASH_ACR PRFTBE) the next line streams in while the core
//     executes: line k of a block is there k x (1 + wait states) after its start.
//     Without it a line is requested only when the core starts on the line before.
//     An instruction starts once its last halfword has arrived.
//   - Pipeline refill: a change of flow (taken branch, BL, BX, POP/LDR into PC, ADD/
//     MOV to PC, table branch) costs 1 + wait states: the first line of the target
//     (the TRM's P; an unaligned wide target waits for its second line as above).
//     The core adds it when the next block does not start where this one ended.
//   - Exceptions: exception_timing.hpp.
// The block's cost is charged in core clock cycles, scaled to 64-MHz cycles while
// the core runs from a slower clock.
#pragma once

#include <cstdint>
#include <vector>

namespace vb {

enum BlockFlags : std::uint8_t {
  kBlockWritesSp = 1,  // may lower SP: the stack guard checks after the block
  kBlockSelfLoop = 2,  // a branch to itself: the core spins
  kBlockHasWfi = 4,
  kBlockHiddenState = 8,  // uses the exclusive monitor or the event register (LDREX, STREX, CLREX, WFE, SEV)
};

// Multiply and divide, whose cycles depend on the operands.
enum class DataDependent : std::uint8_t { kWorst, kMean };

struct FlashTiming {
  unsigned wait_states = 0;
  bool prefetch = true;
  DataDependent data_dependent = DataDependent::kWorst;
  bool operator==(const FlashTiming& other) const {
    return wait_states == other.wait_states && prefetch == other.prefetch && data_dependent == other.data_dependent;
  }
};

// One load or store of a block: how its address is formed from the registers
// (read when the access reaches the bus, before the instruction's write-back; a
// PC-relative one from the instruction's address) and the cycle of its first data
// phase; each further word comes one cycle later.
struct MemoryAccess {
  enum Mode : std::uint8_t { kOffset, kPostIndexed, kDecrementBefore };
  static constexpr std::uint8_t kNoRegister = 0xFF;
  static constexpr std::uint8_t kPc = 15;
  std::int32_t offset = 0;
  std::uint16_t data_cycle = 0;   // core cycles from the block's start
  std::uint16_t instruction = 0;  // its instruction's offset in the block
  std::uint8_t base = 0;
  std::uint8_t index = kNoRegister;
  std::uint8_t shift = 0;
  std::uint8_t mode = kOffset;
  std::uint8_t bytes = 4;  // access size x words
  bool write = false;
  // First address it touches, from the registers r0..r14 (`registers[n]`) and the
  // block's address.
  template <typename Registers>
  std::uint32_t first_address(Registers& registers, std::uint32_t block_address) const {
    std::uint32_t start = base == kPc ? ((block_address + instruction + 4) & ~3u) : registers[base];
    if (mode == kOffset) {
      start += static_cast<std::uint32_t>(offset);
      if (index != kNoRegister) start += registers[index] << shift;
    } else if (mode == kDecrementBefore) {
      start -= bytes;
    }
    return start;
  }
};

struct BlockCost {
  std::uint32_t first_access = 0;  // into the core's table of accesses
  std::uint16_t cycles = 0;        // core cycles at the timing it was decoded for
  std::uint16_t refill = 0;        // added when the block is entered by a change of flow
  std::uint16_t accesses = 0;
  std::uint16_t instructions = 0;
  std::uint16_t size = 0;  // bytes decoded (the core's cache checks it)
  std::uint8_t flags = 0;
};

// Where an instruction of a block starts: its offset, the core cycles and the
// instructions of the block before it (what a block cut short there costs), and
// whether it lies in an IT block (Unicorn never stops there).
struct InstructionStart {
  std::uint16_t offset = 0;
  std::uint16_t cycles_before = 0;
  std::uint16_t instructions_before = 0;
  bool in_it_block = false;
};

// `code` points at the block's bytes (little-endian halfwords), `address` is
// where they are, `size` their length in bytes. The block's loads and stores
// are appended to `accesses`, and with `starts` where each instruction starts.
BlockCost cost_of_block(const std::uint8_t* code, std::uint32_t address, std::uint32_t size, const FlashTiming& timing,
                        std::vector<MemoryAccess>& accesses, std::vector<InstructionStart>* starts = nullptr);

}  // namespace vb
