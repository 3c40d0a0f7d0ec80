// Cheaper region lookups on Debian's Unicorn 2.0.1.
//
// Every load or store that leaves the translated code's fast path (each store to
// RAM, each peripheral access) asks memory_mapping() which mapped region holds
// the address: a binary search of the region list whose one-entry cache misses
// whenever RAM, flash and peripheral accesses alternate, as they do all the time.
// The answer depends only on the memory map, and every region starts and ends on
// a guest page (Unicorn maps whole pages), so a page's answer is the answer for
// every address in it. The library calls memory_mapping through its PLT;
// kelvara-vb exports its own version (see CMakeLists.txt) that remembers the
// answer per page once the core's memory map is complete, and otherwise forwards
// to the library's own code. The core maps its memory once, when it is built,
// and forgets the remembered pages when it closes the engine.
#include "region_cache.hpp"

#include <dlfcn.h>

#include <cstddef>
#include <cstdint>

namespace vb {
namespace {

struct Page {
  const void* uc = nullptr;  // no engine: the slot is empty
  std::uint64_t page = 0;
  void* region = nullptr;    // nullptr: nothing is mapped there
};

constexpr std::size_t kSlots = 1024;  // direct-mapped by page number
Page pages[kSlots];
uc_engine* cached_uc = nullptr;
unsigned page_shift = 10;

using Lookup = void* (*)(void*, std::uint64_t);

Lookup library_lookup() {
  static const Lookup real = reinterpret_cast<Lookup>(dlsym(RTLD_NEXT, "memory_mapping"));
  return real;
}

}  // namespace

void forget_regions_of(uc_engine* uc) {
  if (uc != cached_uc) return;
  for (Page& page : pages) page = Page{};
  cached_uc = nullptr;
}

void cache_regions_of(uc_engine* uc) {
  forget_regions_of(cached_uc);
  std::size_t page_size = 0;
  if (uc_query(uc, UC_QUERY_PAGE_SIZE, &page_size) != UC_ERR_OK || page_size == 0 ||
      (page_size & (page_size - 1)) != 0) {
    return;
  }
  page_shift = 0;
  while ((std::size_t{1} << page_shift) < page_size) ++page_shift;
  cached_uc = uc;
}

}  // namespace vb

extern "C" void* memory_mapping(void* uc, std::uint64_t address) {
  if (uc != vb::cached_uc || uc == nullptr) return vb::library_lookup()(uc, address);
  const std::uint64_t number = address >> vb::page_shift;
  vb::Page& page = vb::pages[number % vb::kSlots];
  if (page.uc != uc || page.page != number) {
    page.region = vb::library_lookup()(uc, address);
    page.page = number;
    page.uc = uc;
  }
  return page.region;
}
