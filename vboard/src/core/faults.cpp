/*
 * Turns a fault cause or an SVC into an exception entry, an escalation to HardFault or the end of
 * the run, and holds the fault status registers. raise looks up the exception and its status bits,
 * records them and passes on to take, which supervisor_call uses directly. take weighs the
 * exception's enable and priority against the running priority, then hands over to
 * ExceptionModel::enter, unless the core locks up or the run is set to stop on faults. Firmware
 * reaches the same status through read and write, and the bits stay set until it clears them or a
 * reset does.
 */
#include "faults.hpp"

#include <cstdio>

#include "exceptions.hpp"
#include "nvic.hpp"

namespace vb {
namespace {

constexpr unsigned kHardFault = 3, kMemManage = 4, kBusFault = 5, kUsageFault = 6;

// CFSR: MMFSR in bits 0..7, BFSR 8..15, UFSR 16..31.
constexpr std::uint32_t kIaccviol = 1u << 0;  // no MPU: MMARVALID (data access violations) never set
constexpr std::uint32_t kIbusErr = 1u << 8, kPreciseErr = 1u << 9, kImpreciseErr = 1u << 10, kBfarValid = 1u << 15;
constexpr std::uint32_t kUndefInstr = 1u << 16, kInvState = 1u << 17, kUnaligned = 1u << 24, kDivByZero = 1u << 25;
// HFSR.
constexpr std::uint32_t kForced = 1u << 30, kDebugEvent = 1u << 31;
// DFSR.
constexpr std::uint32_t kDfsrBreakpoint = 1u << 1;
// SHCSR.
constexpr std::uint32_t kMemFaultEnable = 1u << 16, kBusFaultEnable = 1u << 17, kUsageFaultEnable = 1u << 18;

// Offsets from the start of the system control space, 0xE000E000.
enum class Reg : std::uint32_t {
  SHCSR = 0xD24,
  CFSR = 0xD28,
  HFSR = 0xD2C,
  DFSR = 0xD30,
  MMFAR = 0xD34,
  BFAR = 0xD38,
  AFSR = 0xD3C
};

const char* cause_text(FaultCause cause) {
  switch (cause) {
    case FaultCause::kUndefinedInstruction:
      return "undefined instruction";
    case FaultCause::kInvalidState:
      return "invalid state: execution with the Thumb bit clear";
    case FaultCause::kUnalignedAccess:
      return "unaligned access";
    case FaultCause::kDivideByZero:
      return "division by zero";
    case FaultCause::kInstructionBusError:
      return "bus error on an instruction fetch";
    case FaultCause::kPreciseBusError:
      return "bus error on a data access";
    case FaultCause::kImpreciseBusError:
      return "bus error on a buffered store";
    case FaultCause::kExecuteNever:
      return "instruction fetch from an execute-never region";
    case FaultCause::kBreakpoint:
      return "BKPT instruction with no debugger attached";
  }
  return "fault";
}

std::string hex(std::uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08x", value);
  return text;
}

}  // namespace

// BFARVALID comes only with a precise bus error, the one cause for which raise also stores BFAR. A
// breakpoint goes straight to HardFault with no CFSR bit, only HFSR's debug event and the DFSR bit
// that raise adds.
FaultModel::Target FaultModel::target_of(FaultCause cause) {
  switch (cause) {
    case FaultCause::kUndefinedInstruction:
      return {kUsageFault, kUndefInstr, 0};
    case FaultCause::kInvalidState:
      return {kUsageFault, kInvState, 0};
    case FaultCause::kUnalignedAccess:
      return {kUsageFault, kUnaligned, 0};
    case FaultCause::kDivideByZero:
      return {kUsageFault, kDivByZero, 0};
    case FaultCause::kInstructionBusError:
      return {kBusFault, kIbusErr, 0};
    case FaultCause::kPreciseBusError:
      return {kBusFault, kPreciseErr | kBfarValid, 0};
    case FaultCause::kImpreciseBusError:
      return {kBusFault, kImpreciseErr, 0};
    case FaultCause::kExecuteNever:
      return {kMemManage, kIaccviol, 0};
    case FaultCause::kBreakpoint:
      return {kHardFault, 0, kDebugEvent};
  }
  return {kHardFault, 0, 0};
}

// The execution priority as raised by the mask registers: FAULTMASK caps it at -1, PRIMASK at 0,
// BASEPRI at its group part. A handler at 0x80 with BASEPRI 0x50 and PRIGROUP 3 runs at 0x50, so a
// fault set to 0x50 or a higher number escalates.
int FaultModel::running_priority() const {
  int priority = parts_.nvic.execution_priority();
  if (parts_.read_core_register(CoreReg::kFaultmask) & 1u) return priority < -1 ? priority : -1;
  if ((parts_.read_core_register(CoreReg::kPrimask) & 1u) && priority > 0) priority = 0;
  const std::uint32_t basepri = parts_.read_core_register(CoreReg::kBasepri) & 0xF0u;
  if (basepri != 0) {
    const int group = static_cast<int>(basepri & (0xFFu << (parts_.nvic.prigroup + 1)) & 0xFFu);
    if (group < priority) priority = group;
  }
  return priority;
}

bool FaultModel::enabled(unsigned exception) const {
  switch (exception) {
    case kMemManage:
      return (shcsr_enables_ & kMemFaultEnable) != 0;
    case kBusFault:
      return (shcsr_enables_ & kBusFaultEnable) != 0;
    case kUsageFault:
      return (shcsr_enables_ & kUsageFaultEnable) != 0;
    // HardFault and SVCall have no enable bit.
    default:
      return true;
  }
}

void FaultModel::raise(FaultCause cause, std::uint32_t pc, std::uint32_t return_address, std::uint32_t address) {
  const Target target = target_of(cause);
  // Status is recorded before take decides, so it is there even for a lock-up or a stopped run,
  // and earlier causes keep their bits.
  cfsr_ |= target.cfsr_bits;
  hfsr_ |= target.hfsr_bits;
  if (cause == FaultCause::kPreciseBusError) bfar_ = address;
  if (cause == FaultCause::kBreakpoint) dfsr_ |= kDfsrBreakpoint;
  std::string what = exception_name(target.exception) + " (" + cause_text(cause);
  if (cause == FaultCause::kPreciseBusError || cause == FaultCause::kInstructionBusError ||
      cause == FaultCause::kExecuteNever) {
    what += " at " + hex(address);
  }
  what += ")";
  take(target.exception, what, pc, return_address, true);
}

// An SVC that can be entered is no fault: it is neither logged nor counted, and stop_on_fault_
// does not apply. One that escalates goes the way of a fault.
void FaultModel::supervisor_call(std::uint32_t pc, std::uint32_t return_address) {
  take(kSvCallException, "SVCall (SVC instruction)", pc, return_address, false);
}

void FaultModel::take(unsigned exception, const std::string& what, std::uint32_t pc, std::uint32_t return_address,
                      bool is_fault) {
  const Nvic& nvic = parts_.nvic;
  const int running = running_priority();
  unsigned target = exception;
  std::string escalation;
  // Equal priority does not pre-empt: a UsageFault at 0x40 raised by a handler running at 0x40
  // becomes a HardFault. PRIMASK brings the running priority to 0 or below, so a fault configured
  // at 0 or more escalates too.
  if (target != kHardFault && (!enabled(target) || nvic.priority_of(target) >= running)) {
    escalation = !enabled(target) ? exception_name(target) + " disabled in SHCSR"
                                  : "its priority is not above the running priority " + std::to_string(running);
    target = kHardFault;
    hfsr_ |= kForced;
  }
  const std::string where = " at PC " + parts_.reports.describe_address(pc);
  last_fault_ = what + where;
  // HardFault has priority -1, so it cannot interrupt itself, the NMI or code under FAULTMASK.
  // Nothing is entered, and entries_ does not count it.
  if (target == kHardFault && running <= -1) {
    const unsigned handler = nvic.active_top();
    parts_.reports.stop_run(
        "lock-up: " + what + where + " while the core runs at priority " + std::to_string(running) +
            (handler != 0 ? " in the " + exception_name(handler) + " handler" : " (FAULTMASK set)") +
            "; the core stops",
        true);
    return;
  }
  if (!is_fault && escalation.empty()) {
    parts_.exceptions.enter(target, return_address);
    return;
  }
  ++entries_;
  const std::string taken = escalation.empty() ? "" : ", escalated to HardFault (" + escalation + ")";
  std::fprintf(stderr, "kelvara-vb: fault at %.6f s: %s%s%s\n", seconds_from_cycles(parts_.time.now()), what.c_str(),
               where.c_str(), taken.c_str());
  // Stops before the entry, leaving registers and stack as the faulting code left them.
  if (stop_on_fault_) {
    parts_.reports.stop_run("fault: " + what + where + taken, true);
    return;
  }
  parts_.exceptions.enter(target, return_address);
}

std::uint32_t FaultModel::read(std::uint32_t offset) const {
  const Nvic& nvic = parts_.nvic;
  switch (static_cast<Reg>(offset)) {
    case Reg::SHCSR: {
      std::uint32_t value = shcsr_enables_;
      // SHCSR's active bits do not follow the exception numbers, hence the pairs.
      static constexpr struct {
        unsigned exception, bit;
      } kActive[] = {{kMemManage, 0}, {kBusFault, 1},         {kUsageFault, 3},       {kSvCallException, 7},
                     {12, 8},         {kPendSvException, 10}, {kSysTickException, 11}};
      for (const auto& a : kActive) {
        if (nvic.is_active(a.exception)) value |= 1u << a.bit;
      }
      // Of the pended bits only SVCall's is reported.
      if (nvic.is_pending(kSvCallException)) value |= 1u << 15;
      return value;
    }
    case Reg::CFSR:
      return cfsr_;
    case Reg::HFSR:
      return hfsr_;
    case Reg::DFSR:
      return dfsr_;
    case Reg::MMFAR:
      return mmfar_;
    case Reg::BFAR:
      return bfar_;
    case Reg::AFSR:
      return 0;
  }
  return 0;
}

void FaultModel::write(std::uint32_t offset, std::uint32_t value, std::uint32_t mask) {
  // Bits outside the accessed bytes become zero, which clears nothing in the write-1-to-clear
  // registers: 0xFFFFFFFF under mask 0x0000FF00 clears only the BusFault byte of CFSR.
  value &= mask;
  switch (static_cast<Reg>(offset)) {
    case Reg::SHCSR:
      // The active and pended bits are the NVIC's; a handler rewriting them is not modelled.
      shcsr_enables_ = merge(shcsr_enables_, value, mask) & (kMemFaultEnable | kBusFaultEnable | kUsageFaultEnable);
      break;
    case Reg::CFSR:  // write 1 to clear; the address registers stay valid while their flag is set
      cfsr_ &= ~value;
      break;
    case Reg::HFSR:
      hfsr_ &= ~value;
      break;
    case Reg::DFSR:
      dfsr_ &= ~value;
      break;
    case Reg::MMFAR:
      mmfar_ = merge(mmfar_, value, mask);
      break;
    case Reg::BFAR:
      bfar_ = merge(bfar_, value, mask);
      break;
    case Reg::AFSR:
      break;
  }
}

// stop_on_fault_ and the count in entries_ outlive a reset.
void FaultModel::reset() {
  shcsr_enables_ = 0;
  cfsr_ = hfsr_ = dfsr_ = mmfar_ = bfar_ = 0;
  last_fault_.clear();
}

}  // namespace vb
