// See fast_stores.cpp: skipping Unicorn 2.0.1's code-invalidation work on stores.
#pragma once

#include <cstdint>

namespace vb {

// Only valid while no writable memory is executable.
void enable_fast_stores(bool enable);
bool fast_stores_enabled();
// Stores to [base, base + size) (RAM, no code) take the translated code's own
// path, without a call into the library; only together with fast stores.
void enable_direct_stores(std::uint32_t base, std::uint32_t size);
// RAM pages the core has accessed: every access of the translated code or the
// library's helpers goes through a TLB entry, and every entry is filled through
// tlb_set_page_with_attrs (seen here), so a page never filled was never read or
// written by the core. In 1-KB units of [base, base + 64 KB); `fills` counts the
// fills of entries for that RAM (a new one means a page may have been touched
// for the first time).
struct TouchedRam {
  std::uint64_t pages = 0;
  std::uint64_t fills = 0;
};
void track_ram_pages(std::uint32_t base);
const TouchedRam& touched_ram();
constexpr std::uint32_t kTouchedPageBytes = 1024;

// The executable exports these symbols so that libunicorn binds to them.
constexpr const char* kFastStoreSymbols[] = {"page_collection_lock_arm", "page_collection_unlock_arm",
                                             "tb_invalidate_phys_page_fast_arm", "tlb_set_page_with_attrs_arm"};

}  // namespace vb
