// What the board asks of its CPU engine, here Debian's Unicorn 2.0.1: a
// Cortex-M3 with the board's memory map (host buffers and I/O callbacks), run
// and stop, registers, memory, hooks. Nothing of the library shows here: the
// registers are the core's own names, the hooks the engine's own function types,
// and what the library reports (why a run ended, an invalid access, an
// exception) comes back in the core's terms. The fast paths that reach into this
// library version (fast_paths.hpp) are installed around the memory map. Another
// engine or version would replace this folder.
#pragma once

#include <cstddef>
#include <cstdint>

#include "fast_paths.hpp"

struct uc_struct;  // the library's handle, opaque outside this folder

namespace vb {

// The Cortex-M3's registers the core reads and writes; r0..r15 are 0..15.
enum class CoreReg : std::uint8_t {
  kR0,
  kR1,
  kR2,
  kR3,
  kR4,
  kR5,
  kR6,
  kR7,
  kR8,
  kR9,
  kR10,
  kR11,
  kR12,
  kSp,
  kLr,
  kPc,
  kXpsr,
  kApsrNzcv,
  kMsp,
  kPsp,
  kPrimask,
  kBasepri,
  kFaultmask,
  kControl,
};
constexpr CoreReg core_register(unsigned index) { return static_cast<CoreReg>(index); }  // r0..r15
// Index of r0..r15 in the engine's own array of them (register_view.hpp), or -1.
constexpr int core_register_index(CoreReg reg) { return reg <= CoreReg::kPc ? static_cast<int>(reg) : -1; }

// An access the memory map does not allow, as the invalid-access hook reports it.
enum class InvalidAccess : std::uint8_t {
  kReadUnmapped,
  kWriteUnmapped,
  kFetchUnmapped,
  kReadProtected,
  kWriteProtected,
  kFetchProtected,
  kOther
};

// An exception the engine's core raises, as the interrupt hook reports it.
enum class CoreException : std::uint8_t {
  kExceptionReturn,  // the handler's EXC_RETURN branch
  kPrefetchAbort,    // among them a branch to an EXC_RETURN value
  kSupervisorCall,
  kBreakpoint,
  kUndefinedInstruction,
  kInvalidState,
  kUnalignedAccess,
  kOther,
};

class Engine {
 public:
  // The hooks are called by the library itself (the block hook is the board's
  // hottest call and takes no trampoline); the first argument is the library's
  // handle, which the hooks do not use.
  using BlockHook = void (*)(void* engine, std::uint64_t address, std::uint32_t size, void* user);
  using CodeHook = BlockHook;  // before the instruction at `address`
  using InterruptHook = void (*)(void* engine, std::uint32_t number, void* user);
  // `type`: access_kind() tells which; false ends the run.
  using InvalidAccessHook = bool (*)(void* engine, int type, std::uint64_t address, int size, std::int64_t value,
                                     void* user);
  // After a store to [begin, end] (`type` as for the invalid-access hook).
  using StoreHook = void (*)(void* engine, int type, std::uint64_t address, int size, std::int64_t value, void* user);
  using IoRead = std::uint64_t (*)(void* engine, std::uint64_t offset, unsigned size, void* user);
  using IoWrite = void (*)(void* engine, std::uint64_t offset, unsigned size, std::uint64_t value, void* user);
  using HookId = std::size_t;

  // Why a run ended.
  enum class End : std::uint8_t { kStopped, kInvalidInstruction, kError };
  struct Status {
    End end = End::kStopped;
    int code = 0;  // the library's error (describe())
  };

  // A Cortex-M3 with nothing mapped yet.
  explicit Engine(const FastPaths& paths);
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // The memory map. Host buffers are read and written in place by the core.
  void map_host(std::uint32_t base, std::uint32_t size, bool writable, std::uint8_t* bytes, const char* what);
  void map_io(std::uint32_t base, std::uint32_t size, IoRead read, IoWrite write, void* user, const char* what);
  // The map is whole and stays so while the engine lives: the fast paths that
  // depend on it. Returns the engine's own array of r0..r15, or nullptr.
  std::uint32_t* complete_map(std::uint32_t ram_base, std::uint32_t ram_size);

  void add_block_hook(BlockHook hook, void* user);
  void add_interrupt_hook(InterruptHook hook, void* user);
  void add_invalid_access_hook(InvalidAccessHook hook, void* user);
  // Before each instruction in [begin, end], or every instruction with begin > end
  // (a debugger's breakpoints and steps): translations made before must be dropped
  // for it to be called there. 0 when the engine refuses it.
  HookId add_code_hook(CodeHook hook, void* user, std::uint64_t begin, std::uint64_t end);
  // After each store to [begin, end] (probes of the firmware's variables). 0 when refused.
  HookId add_store_hook(StoreHook hook, void* user, std::uint64_t begin, std::uint64_t end);
  void remove_hook(HookId hook);
  static InvalidAccess access_kind(int type);
  static CoreException exception_kind(std::uint32_t number);

  // Runs from `begin` (bit 0: Thumb) until `until` is about to run or stop().
  Status run(std::uint32_t begin, std::uint64_t until);
  void stop();
  static const char* describe(const Status& status);

  std::uint32_t read_register(CoreReg reg);
  void write_register(CoreReg reg, std::uint32_t value);
  // `count` registers at once, each value through its pointer.
  void read_registers(const CoreReg* regs, void** values, int count);
  void write_registers(const CoreReg* regs, void** values, int count);

  bool read_memory(std::uint64_t address, void* bytes, std::size_t count);
  bool write_memory(std::uint64_t address, const void* bytes, std::size_t count);
  // Translations of code in [begin, end) are dropped (the next run translates anew).
  void drop_translations(std::uint64_t begin, std::uint64_t end);
  void flush_tlb();

  // The library's handle, for this folder's own parts (pass skip, split points)
  // and for probes that hook the library themselves.
  uc_struct* handle() const { return uc_; }

 private:
  const FastPaths& paths_;
  uc_struct* uc_ = nullptr;
};

}  // namespace vb
