// M-profile exception entry and return, which Unicorn 2.0.1 leaves to us.
//
// Entry: push the 8-word frame (r0-r3, r12, lr, return address, xPSR) on the
// main stack, 8-byte aligned when CCR.STKALIGN is set (xPSR bit 9 in the frame
// records the padding word); LR = EXC_RETURN (0xFFFFFFF9 from thread mode,
// 0xFFFFFFF1 from a handler); IPSR = exception number, IT bits clear; PC = the
// vector. Writing APSR_NZCV afterwards makes Unicorn recompute its handler-mode
// flag, so that the handler's BX LR / POP {pc} with an EXC_RETURN value raises
// the exception-exit interrupt (intno 8).
// Return: if a pending exception may pre-empt the context being returned to,
// tail-chain into it without unstacking; otherwise pop the frame and resume.
// Costs: exception_timing.hpp.
#pragma once

#include <cstdint>

#include "board_io.hpp"

namespace vb {

class Board;

// Told when a handler starts (its entry or the tail-chain into it begins) and ends
// (its return or the tail-chain out of it completes), in core cycles.
class ExceptionObserver {
 public:
  virtual ~ExceptionObserver() = default;
  virtual void on_exception_entry(unsigned exception, Cycle cycle) = 0;
  virtual void on_exception_exit(unsigned exception, Cycle cycle) = 0;
};

class ExceptionModel {
 public:
  explicit ExceptionModel(Board& board) : board_(board) {}
  // Takes the best pending exception if it may pre-empt now; `return_address` is
  // where the interrupted code goes on. False if masked (PRIMASK, BASEPRI).
  bool try_enter(std::uint32_t return_address);
  // Enters `exception` now (faults and SVC, which do not wait in the NVIC).
  void enter(unsigned exception, std::uint32_t return_address);
  // The core branched to an EXC_RETURN value.
  void exception_return();
  std::uint64_t entries() const { return entries_; }
  std::uint64_t tail_chains() const { return tail_chains_; }
  // One observer at a time (nullptr: none).
  void set_observer(ExceptionObserver* observer) { observer_ = observer; }

 private:
  bool masked(int priority);
  std::uint32_t vector(unsigned exception);
  void jump_to_handler(unsigned exception);

  Board& board_;
  std::uint64_t entries_ = 0;
  std::uint64_t tail_chains_ = 0;
  ExceptionObserver* observer_ = nullptr;
};

}  // namespace vb
