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
// The executable exports these symbols so that libunicorn binds to them.
constexpr const char* kFastStoreSymbols[] = {"page_collection_lock_arm", "page_collection_unlock_arm",
                                             "tb_invalidate_phys_page_fast_arm", "tlb_set_page_with_attrs_arm"};

}  // namespace vb
