/*
 * Derives the cycle counter on demand instead of ticking it: the object stores a base count with
 * the time it was taken, and a read adds the core clock periods elapsed since. Each change to the
 * enables, the count or the clock folds the elapsed part into the base first, so clock_changed has
 * to run while the old period still applies.
 */
#include "dwt.hpp"

namespace vb {
namespace {
constexpr std::uint32_t kCycCntEna = 1u << 0;
constexpr std::uint32_t kTrcEna = 1u << 24;
constexpr std::uint32_t kNumComp = 4u << 28;           // DWT_CTRL reads four comparators
constexpr std::uint32_t kCtrlWritable = 0x007FFFFFu;   // event enables, taps, POSTCNT/POSTINIT
constexpr std::uint32_t kDemcrWritable = 0x010F07F1u;  // TRCENA, MON_*, VC_*
enum class Reg : std::uint32_t { kCtrl = 0x000, kCycCnt = 0x004 };
}  // namespace

Dwt::Dwt(const ModelContext& context, const Placement& place, std::function<Cycle()> core_clock_period)
    : Peripheral(context, place), core_clock_period_(std::move(core_clock_period)) {}

bool Dwt::counting() const { return (demcr_ & kTrcEna) != 0 && (ctrl_ & kCycCntEna) != 0; }

std::uint32_t Dwt::cycle_count() const {
  if (!counting()) return count_;
  const Cycle elapsed = scheduler_.now() - since_;
  // The cast and the 32-bit sum give the wrap: a base of 0xFFFFFFF0 and 0x20 elapsed periods read
  // as 0x10.
  return count_ + static_cast<std::uint32_t>(elapsed / core_clock_period_());
}

void Dwt::restart(std::uint32_t count) {
  count_ = count;
  since_ = scheduler_.now();
}

void Dwt::clock_changed() { restart(cycle_count()); }

std::uint32_t Dwt::read(std::uint32_t offset) {
  switch (static_cast<Reg>(offset)) {
    case Reg::kCtrl:
      return kNumComp | ctrl_;
    case Reg::kCycCnt:
      return cycle_count();
    default:
      unmodelled(offset, false);
      return 0;
  }
}

void Dwt::write(std::uint32_t offset, std::uint32_t value, std::uint32_t mask) {
  switch (static_cast<Reg>(offset)) {
    case Reg::kCtrl: {
      // Taken under the old enables; after the change, setting CYCCNTENA would count the time
      // spent stopped as well.
      const std::uint32_t count = cycle_count();
      ctrl_ = merge(ctrl_, value, mask) & kCtrlWritable;
      restart(count);
      break;
    }
    case Reg::kCycCnt:
      restart(merge(cycle_count(), value, mask));
      break;
    default:
      unmodelled(offset, true);
      break;
  }
}

void Dwt::write_demcr(std::uint32_t value, std::uint32_t mask) {
  const std::uint32_t count = cycle_count();
  demcr_ = merge(demcr_, value, mask) & kDemcrWritable;
  restart(count);
}

}  // namespace vb
