// ADC1 / ADC2 in independent mode: power-on with ADON, reset calibration and
// calibration whose bits clear after 4 and 83 ADC clocks, single regular
// conversions of the channel in SQR3's first rank, started by SWSTART (with
// EXTTRIG and EXTSEL = SWSTART) or by writing ADON = 1 again. A conversion
// samples its input at the end of the sampling time (SMPR1/2) and ends 12.5 ADC
// clocks later with the result in DR and EOC set; reading DR clears EOC. EOC with
// EOCIE requests the shared ADC1_2 interrupt (vector 18). Continuous mode
// repeats the conversion; scan, injected, dual, watchdog and DMA are not modelled.
//
// Faults (AdcFaults, set by the board and kept over chip resets): a fault on an
// input changes what the conversion samples; with its end of conversion lost a
// converter's conversion never ends (DR keeps its last result, EOC stays clear,
// no interrupt, continuous mode stalls) until restored, when a conversion held at
// its end ends then. A new start meanwhile begins a conversion anew.
#pragma once

#include <cstdint>
#include <functional>

#include "irq_line.hpp"
#include "peripheral.hpp"
#include "scheduler.hpp"

namespace vb {

struct AdcFaults {
  AdcInputFault inputs[18];
  bool end_of_conversion_lost[2] = {false, false};  // ADC1, ADC2
};

class Adc : public Peripheral, public Timed {
 public:
  struct Wiring {
    ClockInput clock;        // ADCCLK
    WiredOrLine::Input irq;  // this converter's end of the shared ADC1_2 line
    // The level at analogue input `channel` (0..17) at `cycle`, as a raw reading 0..4095.
    std::function<std::uint16_t(unsigned channel, Cycle cycle)> sample;
  };
  Adc(const ModelContext& context, const Placement& place, unsigned number, const AdcFaults& faults, Wiring wiring);
  std::uint32_t read(std::uint32_t offset) override;
  void write(std::uint32_t offset, std::uint32_t value, std::uint32_t mask) override;
  void fire(Cycle due) override;
  // This converter's request on the shared interrupt line.
  bool interrupt_request() const { return (sr_ & 2u) && (cr1_ & (1u << 5)); }
  unsigned number() const { return number_; }
  // The end of conversion is no longer lost: a conversion held at its end ends now.
  void end_of_conversion_restored();

 private:
  void start_conversion(Cycle now);
  void end_conversion(Cycle now);
  void reschedule();
  unsigned sample_half_clocks(unsigned channel) const;

  unsigned number_;
  const AdcFaults& faults_;
  Wiring wiring_;
  bool end_held_ = false;  // a conversion reached its end while the end was lost
  std::uint32_t sr_ = 0, cr1_ = 0, cr2_ = 0, smpr_[2] = {}, jofr_[4] = {}, htr_ = 0xFFF, ltr_ = 0;
  std::uint32_t sqr_[3] = {}, jsqr_ = 0, dr_ = 0;
  Cycle calibration_reset_done_ = kNever;
  Cycle calibration_done_ = kNever;
  Cycle sample_at_ = kNever;
  Cycle convert_done_ = kNever;
  unsigned converting_channel_ = 0;
  std::uint16_t sampled_ = 0;
};

}  // namespace vb
