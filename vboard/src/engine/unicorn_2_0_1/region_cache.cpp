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
// and forgets the remembered pages when it closes the engine. Its I/O accesses
// likewise ask iotlb_to_section for their TLB entry's section: remembered too, with
// a switch of its own (cache_sections).
#include "region_cache.hpp"

#include <cstddef>
#include <cstdint>

#include "library_function.hpp"

namespace vb {
namespace {

struct Page {
  std::uint64_t page = ~std::uint64_t{0};  // none: the slot is empty
  void* region = nullptr;                  // nullptr: nothing is mapped there
};

// Slots by the 128-MB area of the memory map and the page's low bits within it,
// so that the board's boot alias, flash, RAM, peripherals and system space
// never share a slot.
constexpr unsigned kAreaShift = 27, kSlotsPerArea = 256;
Page pages[32 * kSlotsPerArea];
uc_engine* cached_uc = nullptr;
unsigned page_shift = 10;

using Lookup = void* (*)(void*, std::uint64_t);

Lookup library_lookup() {
  static const Lookup real = library_function<Lookup>("memory_mapping");
  return real;
}

// Out of line, so that a remembered page costs no register saves.
[[gnu::noinline]] void* forward(void* uc, std::uint64_t address) { return library_lookup()(uc, address); }

[[gnu::noinline]] void* look_up(Page& page, std::uint64_t number, void* uc, std::uint64_t address) {
  page.region = library_lookup()(uc, address);
  page.page = number;
  return page.region;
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

namespace {

// The section an I/O TLB entry points to (iotlb_to_section): the library finds the
// address space from the access's attributes through the CPU class and indexes its
// dispatch's sections; the answer depends on the CPU, the entry's index and the
// attributes only, while the memory map stays as it is. Remembered in a small
// table from when the core's map is complete until an engine goes away.
struct Section {
  void* cpu = nullptr;  // nullptr: the slot is empty
  std::uint64_t index = 0;
  std::uint32_t attributes = 0;
  void* section = nullptr;
};
constexpr unsigned kSectionSlots = 256;
Section sections[kSectionSlots];
bool sections_cached = false;

using SectionLookup = void* (*)(void*, std::uint64_t, std::uint32_t);

[[gnu::noinline]] void* look_up_section(Section* slot, void* cpu, std::uint64_t index, std::uint32_t attributes) {
  static const SectionLookup real = library_function<SectionLookup>("iotlb_to_section_arm");
  void* const section = real(cpu, index, attributes);
  if (slot != nullptr) *slot = Section{cpu, index, attributes, section};
  return section;
}

}  // namespace

void cache_sections(bool on) {
  for (Section& slot : sections) slot = Section{};
  sections_cached = on;
}

}  // namespace vb

// MemTxAttrs is 32 bits of bit fields, passed like a 32-bit integer.
extern "C" void* iotlb_to_section_arm(void* cpu, std::uint64_t index, std::uint32_t attributes) {
  if (!vb::sections_cached) return vb::look_up_section(nullptr, cpu, index, attributes);
  vb::Section& slot = vb::sections[(index ^ (index >> 10) ^ (index >> 20)) % vb::kSectionSlots];
  if (slot.cpu == cpu && slot.index == index && slot.attributes == attributes) return slot.section;
  return vb::look_up_section(&slot, cpu, index, attributes);
}

extern "C" void* memory_mapping(void* uc, std::uint64_t address) {
  if (uc != vb::cached_uc || uc == nullptr || (address >> 32) != 0) return vb::forward(uc, address);
  const std::uint64_t number = address >> vb::page_shift;
  vb::Page& page = vb::pages[(address >> vb::kAreaShift) * vb::kSlotsPerArea + number % vb::kSlotsPerArea];
  if (page.page != number) return vb::look_up(page, number, uc, address);
  return page.region;
}
