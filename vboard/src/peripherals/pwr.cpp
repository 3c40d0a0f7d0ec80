/*
 * Keeps the power control registers and evaluates the voltage detector. Its output is refreshed on
 * CR writes, on CSR reads and through supply_changed(), with the previous output deciding between
 * the two thresholds.
 */
#include "pwr.hpp"

namespace vb {

Pwr::Pwr(const ModelContext& context, const Placement& place, const double& vdd_volts)
    : Peripheral(context, place), vdd_volts_(vdd_volts) {}

void Pwr::supply_changed(double vdd_volts) {
  if (!(cr_ & kCrPvde)) {
    below_ = false;
    return;
  }
  // Between the thresholds the output holds. At PLS 0 these are 2.18 V and 2.08 V, so 2.1 V keeps
  // whichever state came before.
  if (below_ && vdd_volts > rising_threshold(level())) below_ = false;
  if (!below_ && vdd_volts < falling_threshold(level())) below_ = true;
}

std::uint32_t Pwr::read(std::uint32_t offset) {
  switch (static_cast<Reg>(offset)) {
    case Reg::CR:
      return cr_;
    case Reg::CSR:
      supply_changed(vdd_volts_);
      return (csr_ & ~kCsrPvdo) | (below_ ? kCsrPvdo : 0);
    default:
      unmodelled(offset, false);
      return 0;
  }
}

void Pwr::write(std::uint32_t offset, std::uint32_t value, std::uint32_t mask) {
  switch (static_cast<Reg>(offset)) {
    case Reg::CR: {
      const bool was_enabled = (cr_ & kCrPvde) != 0;
      // CWUF and CSBF clear flags that stay 0 here; they read back as 0.
      cr_ = merge(cr_, value, mask) & 0x1FFu & ~(kCrCwuf | kCrCsbf);
      // On enabling there is no earlier output to hold, so the rising threshold decides: 2.1 V at
      // PLS 0 starts as below.
      if (!was_enabled && (cr_ & kCrPvde)) below_ = vdd_volts_ < rising_threshold(level());
      supply_changed(vdd_volts_);
      break;
    }
    case Reg::CSR:
      csr_ = merge(csr_, value, mask) & kCsrEwup;
      break;
    default:
      unmodelled(offset, true);
      break;
  }
}

}  // namespace vb
