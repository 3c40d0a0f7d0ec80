// Direct dispatch of peripheral and system-space accesses on Debian's Unicorn 2.0.1.
//
// A load or store that reaches a region mapped with uc_mmio_map goes from the
// library's I/O helper through memory_region_dispatch_read (or _write), which
// checks the access against the region's operations (Unicorn leaves them all zero:
// any size from 1 to 8 bytes, aligned only, little-endian like the target), calls
// the access splitter (sizes up to 4 bytes in one piece), its accessor and
// Unicorn's wrapper, which calls the board's callback with the offset, the size and
// the user data the region was mapped with; about 150 host instructions around
// every peripheral access. The library calls both dispatchers through its PLT, and
// creates each such region in memory_map_io, which uc_mmio_map reaches through a
// pointer to it: kelvara-vb exports its own versions (see CMakeLists.txt). Its
// memory_map_io notes the region the library's own one returns with the callbacks
// and user data; its dispatchers call the callback straight away for an aligned
// access of 1, 2 or 4 bytes to such a region (the value masked to its size, as the
// accessor does; result MEMTX_OK) and forward everything else to the library's
// code. KELVARA_VB_MMIO_DISPATCH=1 forwards every access.
#include "mmio_dispatch.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "library_function.hpp"

namespace vb {
namespace {

using ReadCallback = std::uint64_t (*)(uc_engine*, std::uint64_t, unsigned, void*);
using WriteCallback = void (*)(uc_engine*, std::uint64_t, unsigned, std::uint64_t, void*);

struct Region {
  void* region;  // the library's MemoryRegion
  uc_engine* uc;
  ReadCallback read;
  WriteCallback write;
  void* user_read;
  void* user_write;
};

std::vector<Region> regions;  // the peripherals' region first, as the core maps it
bool direct = false;

const Region* region_of(const void* region) {
  for (const Region& r : regions) {
    if (r.region == region) return &r;
  }
  return nullptr;
}

// An access the library would hand to the callback in one piece, unchanged: 1, 2
// or 4 bytes (MemOp's size bits, nothing else set: no sign, no byte swap),
// aligned to its size.
constexpr bool one_piece(std::uint64_t offset, unsigned op) { return op <= 2 && (offset & ((1u << op) - 1)) == 0; }

constexpr std::uint64_t size_mask(unsigned op) { return (std::uint64_t{1} << (8u << op)) - 1; }

using MapIo = void* (*)(uc_engine*, std::uint64_t, std::size_t, ReadCallback, WriteCallback, void*, void*);
using DispatchRead = std::uint32_t (*)(uc_engine*, void*, std::uint64_t, std::uint64_t*, unsigned, std::uint32_t);
using DispatchWrite = std::uint32_t (*)(uc_engine*, void*, std::uint64_t, std::uint64_t, unsigned, std::uint32_t);

}  // namespace

void enable_direct_mmio(bool on) { direct = on; }

std::size_t direct_mmio_regions(uc_engine* uc) {
  return static_cast<std::size_t>(
      std::count_if(regions.begin(), regions.end(), [uc](const Region& r) { return r.uc == uc; }));
}

void forget_mmio_regions_of(uc_engine* uc) {
  regions.erase(std::remove_if(regions.begin(), regions.end(), [uc](const Region& r) { return r.uc == uc; }),
                regions.end());
}

}  // namespace vb

extern "C" void* memory_map_io_arm(uc_engine* uc, std::uint64_t begin, std::size_t size, vb::ReadCallback read,
                                   vb::WriteCallback write, void* user_read, void* user_write) {
  static const vb::MapIo real = vb::library_function<vb::MapIo>("memory_map_io_arm");
  void* const region = real(uc, begin, size, read, write, user_read, user_write);
  if (region != nullptr) vb::regions.push_back(vb::Region{region, uc, read, write, user_read, user_write});
  return region;
}

// MemTxAttrs is 32 bits of bit fields, passed like a 32-bit integer. The direct
// path calls nothing but the callback; the forwarding is out of line.
namespace vb {
namespace {

[[gnu::noinline]] std::uint32_t forward_read(uc_engine* uc, void* region, std::uint64_t offset, std::uint64_t* value,
                                             unsigned op, std::uint32_t attrs) {
  static const DispatchRead real = library_function<DispatchRead>("memory_region_dispatch_read_arm");
  return real(uc, region, offset, value, op, attrs);
}

[[gnu::noinline]] std::uint32_t forward_write(uc_engine* uc, void* region, std::uint64_t offset, std::uint64_t value,
                                              unsigned op, std::uint32_t attrs) {
  static const DispatchWrite real = library_function<DispatchWrite>("memory_region_dispatch_write_arm");
  return real(uc, region, offset, value, op, attrs);
}

}  // namespace
}  // namespace vb

extern "C" std::uint32_t memory_region_dispatch_read_arm(uc_engine* uc, void* region, std::uint64_t offset,
                                                         std::uint64_t* value, unsigned op, std::uint32_t attrs) {
  if (vb::direct && vb::one_piece(offset, op)) {
    if (const vb::Region* r = vb::region_of(region); r != nullptr && r->read != nullptr) {
      *value = r->read(uc, static_cast<std::uint32_t>(offset), 1u << op, r->user_read) & vb::size_mask(op);
      return 0;
    }
  }
  return vb::forward_read(uc, region, offset, value, op, attrs);
}

extern "C" std::uint32_t memory_region_dispatch_write_arm(uc_engine* uc, void* region, std::uint64_t offset,
                                                          std::uint64_t value, unsigned op, std::uint32_t attrs) {
  if (vb::direct && vb::one_piece(offset, op)) {
    if (const vb::Region* r = vb::region_of(region); r != nullptr && r->write != nullptr) {
      r->write(uc, static_cast<std::uint32_t>(offset), 1u << op, value & vb::size_mask(op), r->user_write);
      return 0;
    }
  }
  return vb::forward_write(uc, region, offset, value, op, attrs);
}
