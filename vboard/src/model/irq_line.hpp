// A device's interrupt request line, wired when the chip is built to one input of
// whatever receives it: an NVIC line, or one input of a wired-OR in front of one.
// The models know only this, not the interrupt controller.
#pragma once

#include <cstdint>

namespace vb {

// What a request line ends in: input `index` is now at `level`.
class RequestSink {
 public:
  virtual void set_line(unsigned index, bool level) = 0;

 protected:
  ~RequestSink() = default;
};

class IrqLine {
 public:
  IrqLine(RequestSink& sink, unsigned index) : sink_(&sink), index_(index) {}
  void set(bool level) const { sink_->set_line(index_, level); }

 private:
  RequestSink* sink_;
  unsigned index_;
};

// Several devices' requests on one line (ADC1 and ADC2 share theirs): the line
// is high while any of them is.
class WiredOrLine final : public RequestSink {
 public:
  explicit WiredOrLine(IrqLine line) : line_(line) {}
  // The request of device `input` (0..7) is now `level`.
  void set_line(unsigned input, bool level) override {
    const std::uint8_t bit_mask = static_cast<std::uint8_t>(1u << input);
    requests_ = static_cast<std::uint8_t>(level ? requests_ | bit_mask : requests_ & ~bit_mask);
    line_.set(requests_ != 0);
  }
  // One device's end of the line.
  using Input = IrqLine;

 private:
  IrqLine line_;
  std::uint8_t requests_ = 0;
};

}  // namespace vb
