// Fault exceptions of the Cortex-M3 as the core takes them: the fault status
// registers (CFSR, HFSR, MMFAR, BFAR), SHCSR's enables, and the choice of the
// exception that handles a fault.
//
// A fault first records its cause in CFSR (BFAR/MMFAR with their valid bits
// where the core captures an address) or HFSR. It goes to its own handler
// (MemManage, BusFault, UsageFault) when that is enabled in SHCSR and its
// priority is higher than the priority the core runs at (active exceptions,
// PRIMASK, FAULTMASK, BASEPRI); otherwise it escalates to HardFault with
// HFSR.FORCED. A fault while the core runs at HardFault's priority or higher
// (in the HardFault or NMI handler, or with FAULTMASK set) is a lock-up and
// stops the run. BKPT without a debugger is a HardFault with HFSR.DEBUGEVT. SVC
// takes SVCall when its priority allows, otherwise it escalates the same way.
// Each fault entry is reported on stderr; with stop_on_fault the first fault
// stops the run instead.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "engine.hpp"
#include "peripheral.hpp"

namespace vb {

class ExceptionModel;
class Nvic;

enum class FaultCause {
  kUndefinedInstruction,  // UsageFault UNDEFINSTR
  kInvalidState,          // UsageFault INVSTATE: execution with EPSR.T clear
  kUnalignedAccess,       // UsageFault UNALIGNED (CCR.UNALIGN_TRP, LDM/STM/LDRD/STRD)
  kDivideByZero,          // UsageFault DIVBYZERO (CCR.DIV_0_TRP)
  kInstructionBusError,   // BusFault IBUSERR: fetch from an address nothing answers
  kPreciseBusError,       // BusFault PRECISERR with BFAR: a load (or store with DISDEFWBUF)
  kImpreciseBusError,     // BusFault IMPRECISERR: a buffered store
  kExecuteNever,          // MemManage IACCVIOL: fetch from an execute-never region
  kBreakpoint,            // HardFault DEBUGEVT: BKPT with no debugger
};

class FaultModel {
 public:
  // The core's units a fault involves.
  struct Parts {
    Nvic& nvic;
    ExceptionModel& exceptions;  // enters the handler
    RunReports& reports;
    const Scheduler& time;
    std::function<std::uint32_t(CoreReg reg)> read_core_register;  // FAULTMASK, PRIMASK, BASEPRI
  };
  explicit FaultModel(Parts parts) : parts_(std::move(parts)) {}

  // The instruction at `pc` faulted; `return_address` is what the frame holds
  // (the faulting instruction, or the next one for an imprecise bus error);
  // `address` is the data or fetch address where the cause has one.
  void raise(FaultCause cause, std::uint32_t pc, std::uint32_t return_address, std::uint32_t address = 0);
  // SVC at `pc`; the frame returns to the next instruction.
  void supervisor_call(std::uint32_t pc, std::uint32_t return_address);

  // SCB registers 0xE000ED24..0xE000ED3C (SHCSR, CFSR, HFSR, DFSR, MMFAR, BFAR, AFSR).
  bool owns(std::uint32_t offset) const { return offset >= 0xD24 && offset <= 0xD3C; }
  std::uint32_t read(std::uint32_t offset) const;
  void write(std::uint32_t offset, std::uint32_t value, std::uint32_t mask);

  void reset();
  void set_stop_on_fault(bool stop) { stop_on_fault_ = stop; }
  std::uint64_t fault_entries() const { return entries_; }
  // What the last fault was, for reports of a core stuck in its handler.
  const std::string& last_fault() const { return last_fault_; }

 private:
  struct Target {
    unsigned exception;
    std::uint32_t cfsr_bits;
    std::uint32_t hfsr_bits;
  };
  static Target target_of(FaultCause cause);
  int running_priority() const;
  bool enabled(unsigned exception) const;
  // Enters `exception` (or HardFault, or locks up); `what` names the cause.
  void take(unsigned exception, const std::string& what, std::uint32_t pc, std::uint32_t return_address, bool is_fault);

  Parts parts_;
  std::uint32_t shcsr_enables_ = 0;  // MEMFAULTENA, BUSFAULTENA, USGFAULTENA
  std::uint32_t cfsr_ = 0, hfsr_ = 0, dfsr_ = 0, mmfar_ = 0, bfar_ = 0;
  bool stop_on_fault_ = false;
  std::uint64_t entries_ = 0;
  std::string last_fault_;
};

}  // namespace vb
