// Cheaper stores to RAM on Debian's Unicorn 2.0.1.
//
// Unicorn 2.0.1 keeps no dirty-page bitmap, so every guest store to RAM takes the
// "page may hold translated code" path: page_collection_lock() (which allocates
// a tree and frees it again), tb_invalidate_phys_page_fast() and
// page_collection_unlock(). On this board no translated code can live in a
// writable page (RAM is mapped without execute permission, flash is read-only),
// so that path never finds anything to invalidate. The library calls these three
// functions through its PLT; kelvara-vb exports its own versions (see
// CMakeLists.txt) that skip the work once the core has checked the library
// version and its memory map (enable_fast_stores), and otherwise forward to the
// library's own code.
//
// The check runs at all because the TLB entry of every RAM page carries the
// "not dirty" flag (with no bitmap, a page is never marked dirty), which sends
// each store out of the translated code into the store helper. With direct
// stores on, a TLB entry for a page of RAM has that flag cleared as soon as the
// library fills it in (tlb_set_dirty, what the helper itself does once a page is
// dirty): the store then writes the host buffer from the translated code, as it
// would after the helper's checks, which find nothing to do for mapped, writable
// RAM without memory hooks.
#include <cstdint>

#include "fast_stores.hpp"
#include "library_function.hpp"

namespace vb {
namespace {
bool fast_stores = false;
bool direct_stores = false;
std::uint32_t direct_base = 0, direct_size = 0;
std::uint32_t tracked_base = 0;
TouchedRam touched;
constexpr std::uint32_t kTrackedBytes = 64 * kTouchedPageBytes;
}  // namespace

void enable_fast_stores(bool enable) { fast_stores = enable; }
bool fast_stores_enabled() { return fast_stores; }
void enable_direct_stores(std::uint32_t base, std::uint32_t size) {
  direct_stores = size != 0;
  direct_base = base;
  direct_size = size;
}

void track_ram_pages(std::uint32_t base) { tracked_base = base; }
const TouchedRam& touched_ram() { return touched; }

}  // namespace vb

extern "C" {

void* page_collection_lock_arm(void* uc, std::uint64_t start, std::uint64_t end) {
  if (vb::fast_stores) return nullptr;
  using Lock = void* (*)(void*, std::uint64_t, std::uint64_t);
  static const Lock real = vb::library_function<Lock>("page_collection_lock_arm");
  return real(uc, start, end);
}

void page_collection_unlock_arm(void* set) {
  if (vb::fast_stores && set == nullptr) return;
  using Unlock = void (*)(void*);
  static const Unlock real = vb::library_function<Unlock>("page_collection_unlock_arm");
  real(set);
}

void tb_invalidate_phys_page_fast_arm(void* uc, void* pages, std::uint64_t start, int length,
                                      std::uintptr_t return_address) {
  if (vb::fast_stores) return;
  using Invalidate = void (*)(void*, void*, std::uint64_t, int, std::uintptr_t);
  static const Invalidate real = vb::library_function<Invalidate>("tb_invalidate_phys_page_fast_arm");
  real(uc, pages, start, length, return_address);
}

// The integer arguments are passed through as the library's caller gave them
// (MemTxAttrs is one 32-bit word of flags).
void tlb_set_page_with_attrs_arm(void* cpu, std::uint64_t vaddr, std::uint64_t paddr, std::uint64_t attrs, int prot,
                                 int mmu_idx, std::uint64_t size) {
  using SetPage = void (*)(void*, std::uint64_t, std::uint64_t, std::uint64_t, int, int, std::uint64_t);
  using SetDirty = void (*)(void*, std::uint64_t);
  static const SetPage real = vb::library_function<SetPage>("tlb_set_page_with_attrs_arm");
  static const SetDirty set_dirty = vb::library_function<SetDirty>("tlb_set_dirty_arm");
  real(cpu, vaddr, paddr, attrs, prot, mmu_idx, size);
  const std::uint64_t offset = (paddr & ~(size - 1)) - vb::tracked_base;
  if (offset < vb::kTrackedBytes) {
    ++vb::touched.fills;
    for (std::uint64_t page = offset / vb::kTouchedPageBytes; page < 64 && page * vb::kTouchedPageBytes < offset + size;
         ++page) {
      vb::touched.pages |= std::uint64_t{1} << page;
    }
  }
  if (vb::direct_stores && vb::fast_stores && paddr - vb::direct_base < vb::direct_size) set_dirty(cpu, vaddr);
}

}  // extern "C"
