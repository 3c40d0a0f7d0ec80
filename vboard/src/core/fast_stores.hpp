// See fast_stores.cpp: skipping Unicorn 2.0.1's code-invalidation work on stores.
#pragma once

namespace vb {

// Only valid while no writable memory is executable.
void enable_fast_stores(bool enable);
bool fast_stores_enabled();
// The executable exports these symbols so that libunicorn binds to them.
constexpr const char* kFastStoreSymbols[] = {"page_collection_lock_arm", "page_collection_unlock_arm",
                                             "tb_invalidate_phys_page_fast_arm"};

}  // namespace vb
