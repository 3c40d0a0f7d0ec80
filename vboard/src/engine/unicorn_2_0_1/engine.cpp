/*
 * Turns the board's requests into calls of Unicorn's C interface and its answers into the core's
 * own types. Construction opens the library and selects the CPU; the regions are mapped next, and
 * complete_map() then installs the fast paths that need the finished map. Failures while setting
 * up throw, whereas the optional code and store hooks return 0 and memory transfers return false.
 * run() reports its outcome as a Status.
 */
#include "engine.hpp"

#include <unicorn/unicorn.h>

#include <stdexcept>
#include <string>

namespace vb {
namespace {

// Makes a library error an exception naming the step that failed, for calls the board cannot work
// without.
void check(uc_err err, const char* what) {
  if (err != UC_ERR_OK) throw std::runtime_error(std::string("Unicorn: ") + what + ": " + uc_strerror(err));
}

// The library's id of each CoreReg.
constexpr int kIds[] = {UC_ARM_REG_R0,      UC_ARM_REG_R1,      UC_ARM_REG_R2,        UC_ARM_REG_R3,     UC_ARM_REG_R4,
                        UC_ARM_REG_R5,      UC_ARM_REG_R6,      UC_ARM_REG_R7,        UC_ARM_REG_R8,     UC_ARM_REG_R9,
                        UC_ARM_REG_R10,     UC_ARM_REG_R11,     UC_ARM_REG_R12,       UC_ARM_REG_SP,     UC_ARM_REG_LR,
                        UC_ARM_REG_PC,      UC_ARM_REG_XPSR,    UC_ARM_REG_APSR_NZCV, UC_ARM_REG_MSP,    UC_ARM_REG_PSP,
                        UC_ARM_REG_PRIMASK, UC_ARM_REG_BASEPRI, UC_ARM_REG_FAULTMASK, UC_ARM_REG_CONTROL};
// Checks only the number of entries. Their order must follow CoreReg by hand, since id() indexes
// the table with the enum's value.
static_assert(sizeof kIds / sizeof kIds[0] == static_cast<unsigned>(CoreReg::kControl) + 1, "one id per register");
constexpr int id(CoreReg reg) { return kIds[static_cast<unsigned>(reg)]; }

constexpr int kLongestBatch = 16;

// The hook types as the library declares them: the engine's own types differ only
// in naming the handle `void*`, which the hooks do not use.
static_assert(sizeof(void*) == sizeof(uc_engine*), "the hooks' first argument");
// The library calls the hook with its enum where the engine's function type has an int, so the two
// must have the same size.
static_assert(sizeof(int) == sizeof(uc_mem_type), "the invalid-access hook's type argument");

}  // namespace

// The order matters: the CPU model has to be chosen before the library first uses its core, and
// before_memory_map() must run before any region is added. Only a reference to `paths` is kept and
// complete_map() uses it again, so the object must outlive the engine.
Engine::Engine(const FastPaths& paths) : paths_(paths) {
  before_engine_opens();
  check(uc_open(UC_ARCH_ARM, UC_MODE_THUMB, &uc_), "open");
  check(uc_ctl_set_cpu_model(uc_, UC_CPU_ARM_CORTEX_M3), "select Cortex-M3");
  before_memory_map(paths_);
}

Engine::~Engine() {
  // Runs while the handle is still valid, so what is tied to it can be released before it goes.
  before_engine_closes(uc_);
  uc_close(uc_);
}

// A region is either writable or executable, never both: code cannot be fetched from one mapped
// writable. The library uses `bytes` in place, so the buffer must live as long as the mapping, and
// base and size must be whole guest pages.
void Engine::map_host(std::uint32_t base, std::uint32_t size, bool writable, std::uint8_t* bytes, const char* what) {
  check(uc_mem_map_ptr(uc_, base, size, writable ? UC_PROT_READ | UC_PROT_WRITE : UC_PROT_READ | UC_PROT_EXEC, bytes),
        what);
}

// Both callbacks get the same `user`, and an offset from `base` rather than an address.
void Engine::map_io(std::uint32_t base, std::uint32_t size, IoRead read, IoWrite write, void* user, const char* what) {
  check(uc_mmio_map(uc_, base, size, reinterpret_cast<uc_cb_mmio_read_t>(read), user,
                    reinterpret_cast<uc_cb_mmio_write_t>(write), user),
        what);
}

// Call it once every map_host() and map_io() is done, as the fast paths rely on a map that no
// longer changes.
std::uint32_t* Engine::complete_map(std::uint32_t ram_base, std::uint32_t ram_size) {
  return after_memory_map(uc_, paths_, ram_base, ram_size);
}

void Engine::add_block_hook(BlockHook hook, void* user) {
  uc_hook handle;
  // The range 1 to 0 has begin above end, which Unicorn takes as every address; the interrupt and
  // invalid-access hooks use the same form.
  check(uc_hook_add(uc_, &handle, UC_HOOK_BLOCK, reinterpret_cast<void*>(hook), user, 1, 0), "block hook");
}

void Engine::add_interrupt_hook(InterruptHook hook, void* user) {
  uc_hook handle;
  check(uc_hook_add(uc_, &handle, UC_HOOK_INTR, reinterpret_cast<void*>(hook), user, 1, 0), "interrupt hook");
}

void Engine::add_invalid_access_hook(InvalidAccessHook hook, void* user) {
  uc_hook handle;
  check(uc_hook_add(uc_, &handle, UC_HOOK_MEM_INVALID, reinterpret_cast<void*>(hook), user, 1, 0),
        "invalid access hook");
}

Engine::HookId Engine::add_code_hook(CodeHook hook, void* user, std::uint64_t begin, std::uint64_t end) {
  uc_hook handle = 0;
  // A refused hook is reported rather than thrown, so the caller can carry on without it; the 0
  // must not be passed to remove_hook().
  if (uc_hook_add(uc_, &handle, UC_HOOK_CODE, reinterpret_cast<void*>(hook), user, begin, end) != UC_ERR_OK) return 0;
  return handle;
}

Engine::HookId Engine::add_store_hook(StoreHook hook, void* user, std::uint64_t begin, std::uint64_t end) {
  uc_hook handle = 0;
  if (uc_hook_add(uc_, &handle, UC_HOOK_MEM_WRITE, reinterpret_cast<void*>(hook), user, begin, end) != UC_ERR_OK) {
    return 0;
  }
  return handle;
}

void Engine::remove_hook(HookId hook) { uc_hook_del(uc_, hook); }

InvalidAccess Engine::access_kind(int type) {
  switch (static_cast<uc_mem_type>(type)) {
    case UC_MEM_READ_UNMAPPED:
      return InvalidAccess::kReadUnmapped;
    case UC_MEM_WRITE_UNMAPPED:
      return InvalidAccess::kWriteUnmapped;
    case UC_MEM_FETCH_UNMAPPED:
      return InvalidAccess::kFetchUnmapped;
    case UC_MEM_READ_PROT:
      return InvalidAccess::kReadProtected;
    case UC_MEM_WRITE_PROT:
      return InvalidAccess::kWriteProtected;
    case UC_MEM_FETCH_PROT:
      return InvalidAccess::kFetchProtected;
    default:
      return InvalidAccess::kOther;
  }
}

CoreException Engine::exception_kind(std::uint32_t number) {
  // QEMU's EXCP_* numbers for Arm, which Unicorn's interrupt hook passes on.
  switch (number) {
    case 8:
      return CoreException::kExceptionReturn;  // EXCP_EXCEPTION_EXIT
    case 3:
      return CoreException::kPrefetchAbort;  // EXCP_PREFETCH_ABORT
    case 2:
      return CoreException::kSupervisorCall;  // EXCP_SWI
    case 7:
      return CoreException::kBreakpoint;  // EXCP_BKPT
    case 1:
      return CoreException::kUndefinedInstruction;  // EXCP_UDEF
    case 18:
      return CoreException::kInvalidState;  // EXCP_INVSTATE
    case 22:
      return CoreException::kUnalignedAccess;  // EXCP_UNALIGNED
    // Other numbers become kOther, for example 4, QEMU's data abort.
    default:
      return CoreException::kOther;
  }
}

Engine::Status Engine::run(std::uint32_t begin, std::uint64_t until) {
  // The two zeros mean no time limit and no instruction limit, so the run ends at `until`, by
  // stop() or on an error.
  const uc_err err = uc_emu_start(uc_, begin, until, 0, 0);
  Status status;
  status.code = err;
  // Reaching `until` and being stopped both return UC_ERR_OK, so kStopped covers both. An invalid
  // instruction gets its own end, and the raw code stays in the status for describe().
  status.end = err == UC_ERR_OK ? End::kStopped : err == UC_ERR_INSN_INVALID ? End::kInvalidInstruction : End::kError;
  return status;
}

void Engine::stop() { uc_emu_stop(uc_); }

const char* Engine::describe(const Status& status) { return uc_strerror(static_cast<uc_err>(status.code)); }

std::uint32_t Engine::read_register(CoreReg reg) {
  std::uint32_t value = 0;
  uc_reg_read(uc_, id(reg), &value);
  return value;
}

void Engine::write_register(CoreReg reg, std::uint32_t value) { uc_reg_write(uc_, id(reg), &value); }

// `count` may be at most kLongestBatch, the size of the local id array. values[i] must point to a
// 32-bit variable for regs[i].
void Engine::read_registers(const CoreReg* regs, void** values, int count) {
  int ids[kLongestBatch];
  for (int i = 0; i < count; ++i) ids[i] = id(regs[i]);
  uc_reg_read_batch(uc_, ids, values, count);
}

// The pointers are only read through here, with the same limit on `count` and the same pairing as
// in read_registers().
void Engine::write_registers(const CoreReg* regs, void** values, int count) {
  int ids[kLongestBatch];
  for (int i = 0; i < count; ++i) ids[i] = id(regs[i]);
  uc_reg_write_batch(uc_, ids, values, count);
}

// False means the library refused the transfer, for instance because part of the range is
// unmapped; the buffer must not be used then.
bool Engine::read_memory(std::uint64_t address, void* bytes, std::size_t count) {
  return uc_mem_read(uc_, address, bytes, count) == UC_ERR_OK;
}

bool Engine::write_memory(std::uint64_t address, const void* bytes, std::size_t count) {
  return uc_mem_write(uc_, address, bytes, count) == UC_ERR_OK;
}

// `end` is exclusive here but inclusive for the code and store hooks, so covering a hook on
// [begin, end] takes end + 1.
void Engine::drop_translations(std::uint64_t begin, std::uint64_t end) { uc_ctl_remove_cache(uc_, begin, end); }

void Engine::flush_tlb() { uc_ctl_flush_tlb(uc_); }

}  // namespace vb
