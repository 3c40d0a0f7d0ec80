#include "engine.hpp"

#include <stdexcept>
#include <string>

namespace vb {
namespace {

void check(uc_err err, const char* what) {
  if (err != UC_ERR_OK) throw std::runtime_error(std::string("Unicorn: ") + what + ": " + uc_strerror(err));
}

}  // namespace

Engine::Engine(const FastPaths& paths) : paths_(paths) {
  before_engine_opens();
  check(uc_open(UC_ARCH_ARM, UC_MODE_THUMB, &uc_), "open");
  check(uc_ctl_set_cpu_model(uc_, UC_CPU_ARM_CORTEX_M3), "select Cortex-M3");
  before_memory_map(paths_);
}

Engine::~Engine() {
  before_engine_closes(uc_);
  uc_close(uc_);
}

void Engine::map_host(std::uint32_t base, std::uint32_t size, bool writable, std::uint8_t* bytes, const char* what) {
  check(uc_mem_map_ptr(uc_, base, size, writable ? UC_PROT_READ | UC_PROT_WRITE : UC_PROT_READ | UC_PROT_EXEC, bytes),
        what);
}

void Engine::map_io(std::uint32_t base, std::uint32_t size, IoRead read, IoWrite write, void* user, const char* what) {
  check(uc_mmio_map(uc_, base, size, read, user, write, user), what);
}

std::uint32_t* Engine::complete_map(std::uint32_t ram_base, std::uint32_t ram_size) {
  return after_memory_map(uc_, paths_, ram_base, ram_size);
}

void Engine::add_block_hook(BlockHook hook, void* user) {
  uc_hook handle;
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

}  // namespace vb
