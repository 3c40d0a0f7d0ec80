// See region_cache.cpp: remembering which mapped region holds a guest page.
#pragma once

#include <unicorn/unicorn.h>

namespace vb {

// Remembers region lookups for `uc`, whose memory map is complete and stays as
// it is (one engine at a time: a new one replaces the old).
void cache_regions_of(uc_engine* uc);
// Forgets them, if `uc` is the engine they are for (before it is closed).
void forget_regions_of(uc_engine* uc);
// Remembers the sections of I/O TLB entries (on: the engines' memory maps are
// complete; off while one is built or after one is closed). Forgets those
// remembered so far either way. KELVARA_VB_SLOW_SECTION_LOOKUP=1 keeps it off.
void cache_sections(bool on);

}  // namespace vb
