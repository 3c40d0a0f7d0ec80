#include "split_points.hpp"

#include <unicorn/unicorn.h>

#include <stdexcept>

#include "library_function.hpp"

namespace vb {
namespace {
// What the exported helper needs to call the split points' callback of one
// engine directly: the addresses with a split point's hook, by halfword offset
// from `base` (`count` 0: call none directly).
struct Route {
  const void* owner = nullptr;
  const void* uc = nullptr;
  const std::uint8_t* hooked = nullptr;
  std::uint64_t base = 0;
  std::uint64_t count = 0;
  uc_cb_hookcode_t callback = nullptr;
  void* user = nullptr;
};
Route direct_route;
}  // namespace

SplitPoints::~SplitPoints() {
  if (direct_route.owner == this) direct_route = Route{};
}

void SplitPoints::route() {
  if (uc_ == nullptr) return;  // not attached: the last engine attached keeps the route
  Route r;
  r.owner = this;
  r.uc = uc_;
  r.hooked = hooked_.data();
  r.base = flash_base_;
  r.count = direct_ && !others_ ? hooked_.size() : 0;
  r.callback = reinterpret_cast<uc_cb_hookcode_t>(callback_);
  r.user = user_;
  direct_route = r;
}

void SplitPoints::attach(uc_engine* uc, void* callback, void* user, std::uint32_t flash_base,
                         std::uint32_t flash_size) {
  uc_ = uc;
  callback_ = callback;
  user_ = user;
  flash_base_ = flash_base;
  plans_.assign(flash_size / 2, Plan{});
  hooked_.assign(flash_size / 2, 0);
  route();
}

std::vector<SplitPoint> choose_split_points(std::uint32_t address, const BlockCost& cost,
                                            const std::vector<InstructionStart>& starts, unsigned longest) {
  // Greedy: each split point as late as the stretch before it allows.
  std::vector<SplitPoint> points;
  unsigned last = 0;  // cycles at the last split point (the block's start)
  const InstructionStart* candidate = nullptr;
  for (std::size_t i = 1; i <= starts.size(); ++i) {
    const unsigned at = i < starts.size() ? starts[i].cycles_before : cost.cycles;
    if (at - last > longest && candidate != nullptr) {
      points.push_back(
          SplitPoint{address + candidate->offset, candidate->cycles_before, candidate->instructions_before});
      last = candidate->cycles_before;
      candidate = nullptr;
    }
    if (i < starts.size() && !starts[i].in_it_block && starts[i].cycles_before > last) candidate = &starts[i];
  }
  return points;
}

void SplitPoints::plan(std::uint32_t address, std::uint32_t size, const BlockCost& cost,
                       const std::vector<InstructionStart>& starts) {
  if (!enabled_ || cost.cycles <= kLongestStretch) return;
  const std::uint32_t offset = address >= flash_base_ ? address - flash_base_ : address;
  if (offset / 2 >= plans_.size()) return;
  const std::vector<SplitPoint> chosen = choose_split_points(address, cost, starts, kLongestStretch);
  if (chosen.empty()) return;
  Plan plan;
  plan.first = static_cast<std::uint32_t>(points_.size());
  plan.count = static_cast<std::uint16_t>(chosen.size());
  plan.size = static_cast<std::uint16_t>(size);
  points_.insert(points_.end(), chosen.begin(), chosen.end());
  plans_[offset / 2] = plan;
  for (const SplitPoint& point : chosen) hook(point.address);
  stale_.push_back(Range{address, address + size});
}

void SplitPoints::hook(std::uint32_t at) {
  const std::uint64_t at_offset = (std::uint64_t{at} - flash_base_) / 2;
  if (at_offset < hooked_.size()) {
    if (hooked_[at_offset] != 0) return;
    hooked_[at_offset] = 1;
  }
  ++hooks_;
  uc_hook handle;
  if (uc_hook_add(uc_, &handle, UC_HOOK_CODE, callback_, user_, at, at) != UC_ERR_OK) {
    throw std::runtime_error("cannot add a split point's code hook");
  }
  // Every translation through it must call the hook (another block's may hold it).
  stale_.push_back(Range{at, at + 2});
}

void SplitPoints::forget_plans() {
  for (Plan& plan : plans_) plan = Plan{};
  points_.clear();
}

const SplitPoint* SplitPoints::find(std::uint32_t block, std::uint32_t size, std::uint32_t address) const {
  const std::uint32_t offset = block >= flash_base_ ? block - flash_base_ : block;
  if (offset / 2 >= plans_.size()) return nullptr;
  const Plan& plan = plans_[offset / 2];
  if (plan.size != size) return nullptr;
  for (std::uint32_t i = plan.first; i < plan.first + plan.count; ++i) {
    if (points_[i].address == address) return &points_[i];
  }
  return nullptr;
}

void SplitPoints::drop_stale(std::uint32_t here, std::uint32_t size) {
  std::vector<Range> keep;
  for (const Range& range : stale_) {
    if (here < range.end && here + size > range.begin) {
      keep.push_back(range);
    } else {
      uc_ctl_remove_cache(uc_, range.begin, range.end);
    }
  }
  stale_.swap(keep);
}

// Unicorn 2.0.1's helper for code and block hooks: (size, hook index with flags,
// engine, address); Unicorn's index of its code hooks is 2 (UC_HOOK_CODE_IDX).
namespace {
constexpr int kCodeHookIndex = 2;
using Helper = void (*)(std::int32_t, int, void*, std::int64_t);

[[gnu::noinline]] void forward(std::int32_t size, int index, void* uc, std::int64_t address) {
  static const Helper library = library_function<Helper>("helper_uc_tracecode");
  library(size, index, uc, address);
}
}  // namespace
}  // namespace vb

extern "C" void helper_uc_tracecode(std::int32_t size, int index, void* uc, std::int64_t address) {
  const vb::Route& r = vb::direct_route;
  const std::uint64_t offset = (static_cast<std::uint64_t>(address) - r.base) / 2;
  if (uc == r.uc && index == vb::kCodeHookIndex && size != 0 && offset < r.count && r.hooked[offset] != 0) {
    r.callback(static_cast<uc_engine*>(uc), static_cast<std::uint64_t>(address), static_cast<std::uint32_t>(size),
               r.user);
    return;
  }
  vb::forward(size, index, uc, address);
}
