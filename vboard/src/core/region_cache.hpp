// See region_cache.cpp: remembering which mapped region holds a guest page.
#pragma once

#include <unicorn/unicorn.h>

namespace vb {

// Remembers region lookups for `uc`, whose memory map is complete and stays as
// it is (one engine at a time: a new one replaces the old).
void cache_regions_of(uc_engine* uc);
// Forgets them, if `uc` is the engine they are for (before it is closed).
void forget_regions_of(uc_engine* uc);

}  // namespace vb
