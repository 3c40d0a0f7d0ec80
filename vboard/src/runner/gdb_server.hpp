// The virtual board's GDB server (`kelvara-vb --gdb PORT`): GDB's remote serial
// protocol on 127.0.0.1, one debugger at a time.
//
// Halting. Attaching, a breakpoint, a finished step, a watchpoint and Ctrl-C halt
// the core between two instructions; while it is halted no simulated time passes
// for any peripheral, the plant or the links, and wall-clock pacing starts afresh
// when the core runs again.
//
// Breakpoints (Z0 and Z1 alike) are Unicorn code hooks on their addresses only,
// so the core runs at full speed without them; an interrupt due at the start of
// a block that holds one is taken one block later (Unicorn 2.0.1 would run the
// block before the entry took effect). A step runs one instruction with
// interrupts masked (DHCSR.C_MASKINTS, as OpenOCD masks them for the stepped
// instruction): it ends at the next instruction of the halted context, and what
// became pending is taken once the core runs again.
//
// Watchpoints. On RAM a write watchpoint (Z2) compares the watched bytes at
// every block boundary while it is set, so it sees each write that changes them,
// which is what GDB's `watch` reports; read and access watchpoints on RAM are
// refused (Unicorn 2.0.1's memory hooks change how this firmware runs: with one
// set, the default drive ends in an overcurrent). On peripheral and system
// registers the board's register path reports the firmware's reads and writes
// (Z2, Z3, Z4). As with the Cortex-M3's DWT, the halt comes after the access has
// completed: at the end of the translated block that made it (a few
// instructions later at most).
//
// Memory. Reads and writes of peripheral registers go through the models and
// have the same side effects as the firmware's accesses, as on the chip through
// its debug port (reading USART1 DR clears RXNE, ADC DR clears EOC, SysTick CTRL
// clears COUNTFLAG). Flash is written by `load` (vFlashErase, vFlashWrite) or M.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "board.hpp"
#include "debug_agent.hpp"
#include "engine.hpp"
#include "gdb_packets.hpp"

namespace vb::gdb {

class Server final : public DebugAgent {
 public:
  // Listens on 127.0.0.1:port (0: a free port) and names the port on stderr; with
  // `wait` the core halts at the reset vector until a debugger attaches and lets it run.
  Server(Board& board, int port, bool wait);
  ~Server() override;
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // While the core runs (from a board hook): a new debugger, Ctrl-C.
  void poll();
  // The run has ended: the debugger is told how.
  void finish(const std::string& reason, bool fault);

  void halted() override;
  void register_access(std::uint32_t address, unsigned size, bool is_write) override;
  bool memory_changed() override;
  bool code_hook_in(std::uint32_t begin, std::uint32_t end) override;

 private:
  enum class Cause { kAttach, kBreakpoint, kStep, kWatch, kInterrupt };
  enum class Resume { kNone, kContinue, kStep, kDetach, kKill };
  enum class WatchKind { kWrite = 2, kRead = 3, kAccess = 4 };
  struct Breakpoint {
    std::uint32_t address;
    Engine::HookId hook;
  };
  struct Watchpoint {
    std::uint32_t address;
    std::uint32_t length;
    WatchKind kind;
    bool in_ram;
    std::vector<std::uint8_t> value;  // RAM: the bytes as last seen
  };

  bool accept_client(bool blocking);
  void drop_client();
  bool read_events(bool blocking);
  void send(const std::string& payload);
  void console_output(const std::string& text);
  std::string stop_reply() const;
  Resume serve();
  std::string handle(const std::string& packet, Resume& resume);
  std::string query(const std::string& packet);
  std::string monitor(const std::string& command);
  std::string read_registers();
  std::string write_registers(const std::string& hex);
  std::string read_memory(std::uint32_t address, std::uint32_t length);
  std::string write_memory(std::uint32_t address, const std::vector<std::uint8_t>& bytes);
  std::string flash_command(const std::string& packet);
  std::string insert_point(char type, std::uint32_t address, std::uint32_t length);
  std::string remove_point(char type, std::uint32_t address, std::uint32_t length);
  void remove_all_points();
  void update_watches();
  void resume(Resume how);
  void update_code_hooks();
  void end_step();
  void halt(Cause cause);

  static void on_breakpoint(void*, std::uint64_t address, std::uint32_t size, void* user);
  static void on_step(void*, std::uint64_t address, std::uint32_t size, void* user);
  static void on_watched_instruction(void*, std::uint64_t address, std::uint32_t size, void* user);
  bool watched_bytes_changed();
  bool watched_bytes_differ() const;
  void watch_hit(std::uint32_t address, unsigned size, bool is_write);

  Board& board_;
  Core& core_;
  int listener_ = -1;
  int client_ = -1;
  PacketReader reader_;
  std::vector<PacketReader::Event> events_;
  bool reply_owed_ = false;  // the debugger waits for a stop reply
  bool debugger_access_ = false;
  bool flush_translations_ = false;
  Cause cause_ = Cause::kAttach;
  std::uint32_t watch_address_ = 0;
  WatchKind watch_kind_ = WatchKind::kWrite;
  bool watch_pending_ = false;
  std::vector<Breakpoint> breakpoints_;
  std::vector<Watchpoint> watchpoints_;
  std::uint32_t skip_address_ = 0xFFFFFFFFu;  // the instruction resumed at does not hit its breakpoint
  // A step: a code hook on every instruction, the first of which runs.
  Engine::HookId step_hook_ = 0;
  bool step_started_ = false;
  // While a write watchpoint on RAM is set: a code hook on every instruction, which
  // halts before the instruction after the one that changed the watched bytes.
  Engine::HookId watch_hook_ = 0;
  bool step_over_watch_ = false;  // halted after a write to watched RAM: GDB's step over it is done
};

}  // namespace vb::gdb
