// Power control: CR (LPDS, PDDS, CWUF, CSBF, PVDE, PLS, DBP) and CSR (WUF, SBF,
// PVDO, EWUP). The programmable voltage detector compares VDD with the level PLS
// selects (rising thresholds 2.18 V + 0.1 V x PLS, falling ones 100 mV lower: the
// datasheet's typical values) while PVDE is set; PVDO reads 1 while VDD is
// below. VDD is the supply rail the board keeps (the bus voltage through the
// supply divider, or 3.3 V without a plant). The PVD's EXTI line 16 is not
// modelled (no EXTI), so PVDO is polled. Stop and standby modes are not
// modelled: the wake-up and standby flags stay 0.
#pragma once

#include <cstdint>

#include "peripheral.hpp"

namespace vb {

class Pwr : public Peripheral {
 public:
  // `vdd_volts`: the chip's supply as it is now.
  Pwr(const ModelContext& context, const Placement& place, const double& vdd_volts);
  std::uint32_t read(std::uint32_t offset) override;
  void write(std::uint32_t offset, std::uint32_t value, std::uint32_t mask) override;

  // VDD changed (or may have): re-evaluates the detector with its hysteresis.
  void supply_changed(double vdd_volts);
  // Thresholds of a PLS level.
  static double rising_threshold(unsigned pls) { return 2.18 + 0.1 * pls; }
  static double falling_threshold(unsigned pls) { return rising_threshold(pls) - 0.1; }

 private:
  enum class Reg : std::uint32_t { CR = 0x00, CSR = 0x04 };
  static constexpr std::uint32_t kCrPvde = 1u << 4, kCrCwuf = 1u << 2, kCrCsbf = 1u << 3;
  static constexpr std::uint32_t kCsrPvdo = 1u << 2, kCsrEwup = 1u << 8;
  unsigned level() const { return (cr_ >> 5) & 7; }

  const double& vdd_volts_;
  std::uint32_t cr_ = 0, csr_ = 0;
  bool below_ = false;  // detector output with its hysteresis
};

}  // namespace vb
