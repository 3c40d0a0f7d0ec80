// What the board asks of its CPU engine, here Debian's Unicorn 2.0.1: a
// Cortex-M3 with the board's memory map (host buffers and I/O callbacks), run
// and stop, registers, memory, hooks. The fast paths that reach into this
// library version (fast_paths.hpp) are installed around the memory map. Another
// engine or version would replace this folder. The hooks keep the library's own
// callback types: the block hook is the board's hottest call and takes no
// trampoline.
#pragma once

#include <unicorn/unicorn.h>

#include <cstddef>
#include <cstdint>

#include "fast_paths.hpp"

namespace vb {

class Engine {
 public:
  using BlockHook = void (*)(uc_engine* uc, std::uint64_t address, std::uint32_t size, void* user);
  using InterruptHook = void (*)(uc_engine* uc, std::uint32_t intno, void* user);
  using InvalidAccessHook = bool (*)(uc_engine* uc, uc_mem_type type, std::uint64_t address, int size,
                                     std::int64_t value, void* user);
  using IoRead = uc_cb_mmio_read_t;
  using IoWrite = uc_cb_mmio_write_t;
  using Status = uc_err;
  static constexpr Status kOk = UC_ERR_OK;
  static constexpr Status kInvalidInstruction = UC_ERR_INSN_INVALID;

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

  // Runs from `begin` (bit 0: Thumb) until `until` is about to run or stop().
  Status run(std::uint32_t begin, std::uint64_t until) { return uc_emu_start(uc_, begin, until, 0, 0); }
  void stop() { uc_emu_stop(uc_); }
  static const char* describe(Status status) { return uc_strerror(status); }

  // Registers by the library's ids (UC_ARM_REG_*).
  std::uint32_t read_register(int reg) {
    std::uint32_t value = 0;
    uc_reg_read(uc_, reg, &value);
    return value;
  }
  void write_register(int reg, std::uint32_t value) { uc_reg_write(uc_, reg, &value); }
  void read_registers(int* ids, void** values, int count) { uc_reg_read_batch(uc_, ids, values, count); }
  void write_registers(int* ids, void** values, int count) { uc_reg_write_batch(uc_, ids, values, count); }

  bool read_memory(std::uint64_t address, void* bytes, std::size_t count) {
    return uc_mem_read(uc_, address, bytes, count) == UC_ERR_OK;
  }
  // Translations of code in [begin, end) are dropped (the next run translates anew).
  void drop_translations(std::uint64_t begin, std::uint64_t end) { uc_ctl_remove_cache(uc_, begin, end); }
  void flush_tlb() { uc_ctl_flush_tlb(uc_); }

  // The library's handle, for this folder's own parts (pass skip, split points)
  // and the debugger's code hooks.
  uc_engine* handle() const { return uc_; }

 private:
  const FastPaths& paths_;
  uc_engine* uc_ = nullptr;
};

}  // namespace vb
