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
#include <dlfcn.h>

#include <cstdint>

#include "fast_stores.hpp"

namespace vb {
namespace {
bool fast_stores = false;

template <typename Function>
Function library(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}
}  // namespace

void enable_fast_stores(bool enable) { fast_stores = enable; }
bool fast_stores_enabled() { return fast_stores; }

}  // namespace vb

extern "C" {

void* page_collection_lock_arm(void* uc, std::uint64_t start, std::uint64_t end) {
  if (vb::fast_stores) return nullptr;
  using Lock = void* (*)(void*, std::uint64_t, std::uint64_t);
  static const Lock real = vb::library<Lock>("page_collection_lock_arm");
  return real(uc, start, end);
}

void page_collection_unlock_arm(void* set) {
  if (vb::fast_stores && set == nullptr) return;
  using Unlock = void (*)(void*);
  static const Unlock real = vb::library<Unlock>("page_collection_unlock_arm");
  real(set);
}

void tb_invalidate_phys_page_fast_arm(void* uc, void* pages, std::uint64_t start, int length,
                                      std::uintptr_t return_address) {
  if (vb::fast_stores) return;
  using Invalidate = void (*)(void*, void*, std::uint64_t, int, std::uintptr_t);
  static const Invalidate real = vb::library<Invalidate>("tb_invalidate_phys_page_fast_arm");
  real(uc, pages, start, length, return_address);
}

}  // extern "C"
