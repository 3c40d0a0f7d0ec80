// See mmio_dispatch.cpp: peripheral and system-space accesses handed to the board's
// callbacks without the library's dispatch around them.
#pragma once

#include <unicorn/unicorn.h>

#include <cstddef>

namespace vb {

// On for every engine (only with Unicorn 2.0.x).
void enable_direct_mmio(bool on);
// The regions of `uc` mapped with uc_mmio_map and noted for direct dispatch.
std::size_t direct_mmio_regions(uc_engine* uc);
// Forgets them (before the engine is closed).
void forget_mmio_regions_of(uc_engine* uc);

}  // namespace vb
