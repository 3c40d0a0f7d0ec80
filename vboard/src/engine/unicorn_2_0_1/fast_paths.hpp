// The board's fast paths through Debian's Unicorn 2.0.1, in one place: which are
// on (each unless its environment switch is set, so that the byte-identical test
// can turn each off in turn), whether the loaded library is the version they
// were written for (checked when an engine is built: other versions get the
// library's own paths), and their installation around an engine's memory map.
#pragma once

#include <cstdint>

struct uc_struct;  // the library's handle (engine.hpp)

namespace vb {

struct FastPaths {
  bool library_matches = false;           // libunicorn 2.0.x, whose internals the paths below use
  bool direct_mmio = true;                // KELVARA_VB_MMIO_DISPATCH (mmio_dispatch.cpp)
  bool fast_stores = true;                // KELVARA_VB_SLOW_STORES (fast_stores.cpp)
  bool direct_stores = true;              // KELVARA_VB_STORE_HELPER (fast_stores.cpp)
  bool region_cache = true;               // KELVARA_VB_SLOW_REGION_LOOKUP (region_cache.cpp)
  bool section_cache = true;              // KELVARA_VB_SLOW_SECTION_LOOKUP (region_cache.cpp)
  bool register_view = true;              // KELVARA_VB_REGISTER_CALLS (register_view.cpp)
  bool pass_skip = true;                  // KELVARA_VB_NO_PASS_SKIP (pass_skip.cpp)
  bool special_registers_by_code = true;  // KELVARA_VB_READ_SPECIAL_REGISTERS (pass_skip.cpp)
  bool skip_across_events = true;         // KELVARA_VB_SKIP_TO_NEXT_EVENT (pass_skip.cpp)
  bool split_points = true;               // KELVARA_VB_NO_SPLIT_POINTS (split_points.cpp)
  bool split_direct_calls = true;         // KELVARA_VB_SPLIT_HOOK_LIST (split_points.cpp)
  bool inlined_block_hook = true;         // KELVARA_VB_OUTLINED_BLOCK_HOOK (core/cpu.cpp)
  bool quick_block_step = true;           // KELVARA_VB_FULL_BLOCK_STEP (core/cpu.cpp)
  bool batched_exceptions = true;         // KELVARA_VB_SLOW_EXCEPTIONS (core/exceptions.cpp)
  bool flags_rebuilt_directly = true;     // KELVARA_VB_NZCV_WRITES (core/exceptions.cpp)
  bool masks_cached = true;               // KELVARA_VB_READ_MASKS (core/exceptions.cpp)
  bool earliest_event_kept = true;        // KELVARA_VB_SCHEDULER_SCAN (model/scheduler.hpp)

  // The switches as the environment sets them now, and the library's version.
  static FastPaths from_environment();
};

// Before an engine is opened: nothing remembered from an earlier one.
void before_engine_opens();
// After it is opened, before its memory is mapped.
void before_memory_map(const FastPaths& paths);
// After the engine's whole memory map (it never changes while the engine lives):
// the paths that depend on it. Returns Unicorn's own array of r0..r15 for the
// register view, or nullptr (off, or not found).
std::uint32_t* after_memory_map(uc_struct* uc, const FastPaths& paths, std::uint32_t ram_base, std::uint32_t ram_size);
// Before the engine is closed.
void before_engine_closes(uc_struct* uc);

}  // namespace vb
