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
//
// Host cost: r0-r3, r12, SP and LR are loaded and stored in the core's register
// array where it has one (register_view.hpp); the rest of an entry's reads (xPSR
// and the masks) go through one call into Unicorn and its writes (xPSR, PC)
// through one more, with a call of Unicorn's flag rebuild instead of a write of
// NZCV (write_mode); a return likewise; the vector comes from the board's host copy
// of flash or RAM. With KELVARA_VB_SLOW_EXCEPTIONS=1 each register Unicorn handles
// goes through its own call and the vector through Unicorn's memory read, for
// comparison.
#pragma once

#include <cstdint>

#include <memory>

#include "board_signals.hpp"
#include "engine.hpp"
#include "fast_paths.hpp"
#include "peripheral.hpp"

namespace vb {

class Core;
class FaultModel;
class Nvic;
class Scb;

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
  // The units entry and return act on. The core is attached once it is built
  // (attach_core), before the first instruction; the SCB is asked for as it is
  // now (a system reset replaces it).
  struct Parts {
    Nvic& nvic;
    FaultModel& faults;  // a handler address without the Thumb bit
    RunReports& reports;
    const std::unique_ptr<Scb>& scb;  // VTOR, CCR.STKALIGN: the one built now
    const FastPaths& paths;
  };
  explicit ExceptionModel(Parts parts);
  void attach_core(Core& core) { core_ = &core; }
  // Takes the best pending exception if it may pre-empt now; `return_address` is
  // where the interrupted code goes on. False if masked (PRIMASK, BASEPRI).
  bool try_enter(std::uint32_t return_address);
  // Enters `exception` now (faults and SVC, which do not wait in the NVIC).
  void enter(unsigned exception, std::uint32_t return_address);
  // The core branched to an EXC_RETURN value.
  void exception_return();
  // FAULTMASK, PRIMASK and BASEPRI as read last are kept (while the core is
  // privileged, CONTROL.nPRIV clear: then they read the same in either mode) until
  // they may have changed: MSR and CPS (kBlockWritesSpecialRegisters, from the
  // block's code; no other instruction writes them), or any register written by the
  // board or a debugger (Core::write_register: reset, GDB). Exception entry and
  // return write neither them nor CONTROL. KELVARA_VB_READ_MASKS=1 reads them at
  // every entry.
  void masks_may_change() { masks_known_ = false; }
  std::uint64_t entries() const { return entries_; }
  std::uint64_t tail_chains() const { return tail_chains_; }
  // One observer at a time (nullptr: none).
  void set_observer(ExceptionObserver* observer) { observer_ = observer; }

 private:
  struct Masks {
    std::uint32_t faultmask, primask, basepri;
  };
  // Registers to write at the end of an entry, return or tail-chain, in order.
  struct Writes {
    CoreReg ids[10];
    std::uint32_t values[10];
    unsigned count = 0;
    void add(CoreReg id, std::uint32_t value) {
      ids[count] = id;
      values[count++] = value;
    }
  };
  void read_registers(const CoreReg* ids, std::uint32_t* values, unsigned count);
  void write_registers(const CoreReg* ids, std::uint32_t* values, unsigned count);  // in the order given
  bool masked(int priority, const Masks& masks) const;
  bool masked(int priority);
  void note_masks(const Masks& masks);
  std::uint32_t vector(unsigned exception);
  // `values`: r0-r3, r12, lr, xPSR, SP as the interrupted code left them.
  void push_frame(unsigned exception, std::uint32_t return_address, const std::uint32_t* values);
  // Adds xPSR and PC to `writes`, writes them all, and has Unicorn recompute its
  // cached flags (handler mode): through a write of APSR_NZCV with xPSR's flags
  // (which sets them as the xPSR write did) or, where the core has found its
  // register array, by calling the rebuild that write ends with, after the PC
  // write (the flags do not depend on PC). KELVARA_VB_NZCV_WRITES=1 writes NZCV.
  void write_mode(std::uint32_t xpsr, std::uint32_t pc, Writes& writes);
  // Adds xPSR and PC for the handler of `exception` to `writes` and writes them all.
  void jump_to_handler(unsigned exception, std::uint32_t xpsr, Writes& writes);

  Parts parts_;
  Core* core_ = nullptr;
  bool batched_ = true;       // register accesses batched into one call each
  bool host_vectors_ = true;  // vectors read from the host buffers
  bool flags_rebuilt_directly_ = true;
  bool masks_cached_ = true;
  bool masks_known_ = false;
  Masks masks_{};
  std::uint64_t entries_ = 0;
  std::uint64_t tail_chains_ = 0;
  ExceptionObserver* observer_ = nullptr;
};

}  // namespace vb
