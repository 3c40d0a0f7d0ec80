/*
 * Reads the switches once into a plain FastPaths value, then applies it in steps around an
 * engine's life: before opening, before mapping, after mapping and before closing. The installers
 * set process-wide state rather than fields of an engine, so the order of these calls matters. The
 * library check stays a separate flag, which each step combines with the switches that need it.
 */
#include "fast_paths.hpp"

#include <unicorn/unicorn.h>

#include <cstdlib>

#include "fast_stores.hpp"
#include "mmio_dispatch.hpp"
#include "region_cache.hpp"
#include "register_view.hpp"

namespace vb {
namespace {
// Only presence counts: a variable set to 0 or to nothing still turns its path off.
bool unset(const char* name) { return std::getenv(name) == nullptr; }
}  // namespace

FastPaths FastPaths::from_environment() {
  unsigned major = 0, minor = 0;
  uc_version(&major, &minor);
  FastPaths paths;
  paths.library_matches = major == 2 && minor == 0;
  paths.direct_mmio = unset("KELVARA_VB_MMIO_DISPATCH");
  paths.fast_stores = unset("KELVARA_VB_SLOW_STORES");
  paths.direct_stores = unset("KELVARA_VB_STORE_HELPER");
  paths.region_cache = unset("KELVARA_VB_SLOW_REGION_LOOKUP");
  paths.section_cache = unset("KELVARA_VB_SLOW_SECTION_LOOKUP");
  paths.register_view = unset("KELVARA_VB_REGISTER_CALLS");
  paths.pass_skip = unset("KELVARA_VB_NO_PASS_SKIP");
  paths.special_registers_by_code = unset("KELVARA_VB_READ_SPECIAL_REGISTERS");
  paths.skip_across_events = unset("KELVARA_VB_SKIP_TO_NEXT_EVENT");
  paths.split_points = unset("KELVARA_VB_NO_SPLIT_POINTS");
  paths.split_direct_calls = unset("KELVARA_VB_SPLIT_HOOK_LIST");
  paths.inlined_block_hook = unset("KELVARA_VB_OUTLINED_BLOCK_HOOK");
  paths.quick_block_step = unset("KELVARA_VB_FULL_BLOCK_STEP");
  paths.batched_exceptions = unset("KELVARA_VB_SLOW_EXCEPTIONS");
  paths.flags_rebuilt_directly = unset("KELVARA_VB_NZCV_WRITES");
  paths.masks_cached = unset("KELVARA_VB_READ_MASKS");
  paths.earliest_event_kept = unset("KELVARA_VB_SCHEDULER_SCAN");
  return paths;
}

void before_engine_opens() { cache_sections(false); }  // until the engine's memory map is complete

void before_memory_map(const FastPaths& paths) { enable_direct_mmio(paths.library_matches && paths.direct_mmio); }

std::uint32_t* after_memory_map(uc_engine* uc, const FastPaths& paths, std::uint32_t ram_base, std::uint32_t ram_size) {
  // RAM is not executable and flash not writable: stores never meet translated code.
  enable_fast_stores(paths.library_matches && paths.fast_stores);
  // Size 0 turns direct stores off. The version needs no test here, because the TLB hook also
  // requires fast stores, which a mismatch leaves off.
  enable_direct_stores(ram_base, paths.direct_stores ? ram_size : 0);
  if (paths.library_matches && paths.region_cache) cache_regions_of(uc);
  cache_sections(paths.library_matches && paths.section_cache);
  std::uint32_t* const registers = paths.register_view ? find_core_registers(uc) : nullptr;
  // Unicorn 2.0.1 fills every TLB entry through the function fast_stores.cpp exports.
  track_ram_pages(ram_base);
  return registers;
}

void before_engine_closes(uc_engine* uc) {
  forget_regions_of(uc);
  // Dispatch finds a region by its address alone, so an entry left behind could match a later
  // engine's region at a reused address and call the old callbacks.
  forget_mmio_regions_of(uc);
  cache_sections(false);
}

}  // namespace vb
