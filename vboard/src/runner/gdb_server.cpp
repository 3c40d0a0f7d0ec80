/*
 * Serves one GDB client at a time over a loopback TCP socket and turns its packets into actions on
 * the simulated core and board. While the core runs, poll() looks for a new client or an
 * interrupt, and hooks look for breakpoints, steps and watchpoints; each records a cause_ and
 * leads to a halt. halted() then reports the stop and stays in serve(), where handle() answers
 * packets until one sets a Resume, which resume() carries out. Flash writes and hooks that span
 * all code set flush_translations_, and resume() flushes once before the core goes on.
 */
#include "gdb_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <stdexcept>

#include "cpu.hpp"
#include "gdb_target.hpp"
#include "script.hpp"

namespace vb::gdb {
namespace {

constexpr std::uint32_t kNoAddress = 0xFFFFFFFFu;
constexpr int kSigInt = 2, kSigTrap = 5, kSigSegv = 11;

// The offset is compared with the size, so base plus size, which could overflow 32 bits, is never
// formed.
bool in_ram(std::uint32_t address) { return address >= kRamBase && address - kRamBase < kRamSize; }
bool in_flash(std::uint32_t address) { return address >= kFlashBase && address - kFlashBase < kFlashSize; }
bool in_registers(std::uint32_t address) {
  return (address >= kPeripheralBase && address - kPeripheralBase < kPeripheralSize) ||
         (address >= kScsBase && address - kScsBase < 0x1000) ||
         (address >= kDbgMcuBase && address - kDbgMcuBase < 0x1000);
}

// Prints without leading zeros, whatever its name suggests: 5 gives "5". stop_reply() adds the
// zero its two-digit signal needs.
std::string hex8(std::uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "%x", value);
  return text;
}

// "ADDR,LENGTH" at the start of `text` (up to ':' or the end).
bool parse_address_length(const std::string& text, std::uint32_t& address, std::uint32_t& length) {
  const auto comma = text.find(',');
  if (comma == std::string::npos) return false;
  // In "20000000,4:deadbeef" the length ends at the ':', so the data of a write does not disturb
  // it.
  const auto end = text.find_first_of(":;", comma);
  const auto a = parse_number(std::string_view(text).substr(0, comma));
  const auto l =
      parse_number(std::string_view(text).substr(comma + 1, end == std::string::npos ? end : end - comma - 1));
  // The 64 KiB limit on the length also bounds the buffer that read_memory() allocates.
  if (!a || !l || *a > 0xFFFFFFFFu || *l > 0x10000u) return false;
  address = static_cast<std::uint32_t>(*a);
  length = static_cast<std::uint32_t>(*l);
  return true;
}

const char kMonitorHelp[] =
    "kelvara-vb monitor commands:\n"
    "  time            simulated time since reset (the core's 64-MHz cycles)\n"
    "  reset           system reset: core and peripherals to their reset state, halted at the reset vector\n"
    "  break on|off    TIM1 break input PB12 (active high)\n"
    "  adc CH VALUE    analogue input: CH PA3..PA6 or 0..17, VALUE raw 0..4095 or volts (1.65V)\n"
    "  help            this text\n";

}  // namespace

// A constructor that throws never runs its destructor, so each failure path has to release what
// was opened before it. The server is attached to the core only after the last step that throws
// here.
Server::Server(Board& board, int port, bool wait) : board_(board), core_(board.core()) {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener_ < 0) throw std::runtime_error(std::string("--gdb: socket: ") + std::strerror(errno));
  const int yes = 1;
  ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in where{};
  where.sin_family = AF_INET;
  where.sin_port = htons(static_cast<std::uint16_t>(port));
  where.sin_addr.s_addr = htonl(INADDR_LOOPBACK);  // a debugger port is never offered beyond this host
  if (::bind(listener_, reinterpret_cast<sockaddr*>(&where), sizeof where) != 0 || ::listen(listener_, 1) != 0) {
    // The text is taken before close(), which may change errno.
    const std::string error = std::strerror(errno);
    ::close(listener_);
    throw std::runtime_error("--gdb " + std::to_string(port) + ": cannot listen on 127.0.0.1:" + std::to_string(port) +
                             ": " + error);
  }
  // Port 0: the system picks a free one, and the line below names it, so that a
  // caller needs no port found free beforehand that another program may take.
  socklen_t length = sizeof where;
  ::getsockname(listener_, reinterpret_cast<sockaddr*>(&where), &length);
  std::fprintf(stderr, "kelvara-vb: GDB server on 127.0.0.1:%d%s\n", ntohs(where.sin_port),
               wait ? ", halted at the reset vector until GDB continues" : "");
  core_.attach_debugger(this);
  if (wait) {
    // The core stops before its first instruction, and halted() then blocks until a client
    // connects.
    cause_ = Cause::kAttach;
    core_.halt_at_start();
  }
}

// Detaching from the core keeps it from calling a server that no longer exists.
Server::~Server() {
  if (client_ >= 0) ::close(client_);
  if (listener_ >= 0) ::close(listener_);
  core_.attach_debugger(nullptr);
}

// Non-blocking mode returns false at once when nobody is waiting, so the simulation does not
// stall. Blocking mode waits in accept4() for as long as it takes.
bool Server::accept_client(bool blocking) {
  if (!blocking) {
    pollfd ready{listener_, POLLIN, 0};
    if (::poll(&ready, 1, 0) <= 0) return false;
  }
  client_ = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
  if (client_ < 0) return false;
  const int yes = 1;
  ::setsockopt(client_, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
  // A packet half received from the previous client must not run into the new one's first bytes,
  // and the new client has resumed nothing, so it is owed no stop reply.
  reader_ = PacketReader{};
  reply_owed_ = false;
  std::fprintf(stderr, "kelvara-vb: GDB attached at %.6f s\n", seconds_from_cycles(board_.now()));
  return true;
}

// Does nothing without a client, so resume() may call it after the connection was already lost.
// The points go with the client; otherwise the core would halt with nobody there to resume it.
void Server::drop_client() {
  if (client_ < 0) return;
  ::close(client_);
  client_ = -1;
  remove_all_points();
  std::fprintf(stderr, "kelvara-vb: GDB detached at %.6f s; the run goes on\n", seconds_from_cycles(board_.now()));
}

// False means only that the client is gone. True may also mean that nothing arrived, so callers
// have to cope with an unchanged events_.
bool Server::read_events(bool blocking) {
  char buffer[4096];
  if (!blocking) {
    pollfd ready{client_, POLLIN, 0};
    if (::poll(&ready, 1, 0) <= 0) return true;
  }
  const ssize_t got = ::recv(client_, buffer, sizeof buffer, 0);
  // Zero is the peer's orderly close and a negative result an error; both drop the client, except
  // for a call interrupted by a signal, which is simply tried again later.
  if (got <= 0) {
    if (got < 0 && errno == EINTR) return true;
    drop_client();
    return false;
  }
  reader_.feed(buffer, static_cast<std::size_t>(got), events_);
  return true;
}

void Server::send(const std::string& payload) {
  if (client_ < 0) return;
  const std::string packet = frame_packet(payload);
  std::size_t sent = 0;
  while (sent < packet.size()) {
    // send() may take only part of the packet, so the loop goes on from what was accepted.
    // MSG_NOSIGNAL turns a closed connection into an error return instead of a SIGPIPE that would
    // end the process.
    const ssize_t n = ::send(client_, packet.data() + sent, packet.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) {
      if (n < 0 && errno == EINTR) continue;
      return;
    }
    sent += static_cast<std::size_t>(n);
  }
}

// An "O" packet carries hex-encoded text for GDB's console and does not count as the answer to a
// command.
void Server::console_output(const std::string& text) { send("O" + to_hex(text)); }

// Called while the core runs, so neither the accept nor the read may block. The halt is only
// requested here; the packets of a new client are read in serve().
void Server::poll() {
  if (client_ < 0) {
    if (accept_client(false)) halt(Cause::kAttach);  // GDB expects a halted target once it has attached
    return;
  }
  if (!read_events(false)) return;
  // Interrupts alone count while the core runs; other events are discarded below. events_ may also
  // hold an interrupt that arrived together with the resume packet and was left there by serve().
  for (const auto& event : events_) {
    if (event.kind == PacketReader::Event::kInterrupt) halt(Cause::kInterrupt);
  }
  events_.clear();
}

// The cause is stored first because stop_reply() reads it once the core has stopped.
void Server::halt(Cause cause) {
  cause_ = cause;
  core_.request_halt();
}

// Depends on cause_ alone, so '?' can ask for it again. An interrupt gives "T02", a breakpoint or
// step "T05", and a write watchpoint at 0x20000010 gives "T05watch:20000010;".
std::string Server::stop_reply() const {
  // "T" and the signal in two hex digits.
  const auto stopped_by = [](int signal) { return "T" + std::string(signal < 16 ? "0" : "") + hex8(signal); };
  switch (cause_) {
    case Cause::kInterrupt:
      return stopped_by(kSigInt);
    case Cause::kWatch: {
      const char* kind = watch_kind_ == WatchKind::kWrite  ? "watch"
                         : watch_kind_ == WatchKind::kRead ? "rwatch"
                                                           : "awatch";
      return stopped_by(kSigTrap) + kind + ":" + hex8(watch_address_) + ";";
    }
    default:
      return stopped_by(kSigTrap);
  }
}

// Runs one whole halt, from the stop to the resume. The step hook goes first, which also unmasks
// interrupts, and the board stays marked as halted for as long as packets are served.
void Server::halted() {
  end_step();
  board_.set_debug_halt(true);
  if (client_ < 0) accept_client(true);  // --gdb-wait: halted at the reset vector
  // Only a resumed GDB waits for a stop reply. After a fresh attach nothing is owed, and GDB asks
  // with '?' instead.
  if (reply_owed_) {
    send(stop_reply());
    reply_owed_ = false;
  }
  const Resume how = serve();
  board_.set_debug_halt(false);
  resume(how);
}

// Handles events in order and blocks for more until a packet resumes the core. A lost client
// counts as a detach, so the simulation goes on without it.
Server::Resume Server::serve() {
  for (;;) {
    if (client_ < 0) return Resume::kDetach;
    for (std::size_t i = 0; i < events_.size(); ++i) {
      // A copy, because events_ is erased from further down while this event is still in scope.
      const auto event = events_[i];
      if (event.kind == PacketReader::Event::kBadPacket) {
        ::send(client_, "-", 1, MSG_NOSIGNAL);
        continue;
      }
      if (event.kind == PacketReader::Event::kInterrupt) continue;  // already halted
      ::send(client_, "+", 1, MSG_NOSIGNAL);
      Resume how = Resume::kNone;
      const std::string reply = handle(event.payload, how);
      // GDB takes an ARM watchpoint's stop for one before the access and steps the
      // instruction it stopped at; this board stops after the writing instruction,
      // so that step has nothing left to do: it ends where it starts, and GDB shows
      // the instruction after the writer, as the chip's data watchpoint stops.
      if (how == Resume::kStep && step_over_watch_) {
        step_over_watch_ = false;
        cause_ = Cause::kStep;
        send(stop_reply());
        continue;
      }
      if (how != Resume::kNone) step_over_watch_ = false;
      // A resume is answered by the stop reply later; detach and vKill are answered now.
      if (how == Resume::kNone || how == Resume::kDetach || (how == Resume::kKill && !reply.empty())) send(reply);
      if (how != Resume::kNone) {
        // Only the events up to this one go. Later ones stay for poll() or the next halt, so an
        // interrupt sent right behind a continue is not lost.
        events_.erase(events_.begin(), events_.begin() + static_cast<long>(i) + 1);
        return how;
      }
    }
    events_.clear();
    if (!read_events(true)) return Resume::kDetach;
  }
}

// Puts the state in order for running before it acts on the choice: the breakpoint to pass over,
// the pending hit and the watchpoints' reference bytes.
void Server::resume(Resume how) {
  // The hook of a breakpoint at the current PC fires again before its instruction runs; without
  // this address the core would halt there forever.
  skip_address_ = core_.pc();
  watch_pending_ = false;
  for (Watchpoint& w : watchpoints_) {  // the debugger's own writes are no hits
    if (w.in_ram) std::memcpy(w.value.data(), core_.ram() + (w.address - kRamBase), w.length);
  }
  switch (how) {
    case Resume::kDetach:
      drop_client();
      break;
    case Resume::kKill:
      // The client is closed here and not through drop_client(), since the run is ending; finish()
      // then finds no client to tell.
      board_.request_stop("killed by the debugger");
      if (client_ >= 0) {
        ::close(client_);
        client_ = -1;
      }
      break;
    case Resume::kStep:
      // One instruction with interrupts masked (DHCSR.C_MASKINTS): the step ends
      // at the next instruction of the halted context.
      reply_owed_ = true;
      core_.mask_interrupts(true);
      step_started_ = false;
      // A begin above the end (1, 0) is Unicorn's way to hook every address.
      step_hook_ = core_.engine().add_code_hook(on_step, this, 1, 0);
      flush_translations_ = true;  // every translation must call the step hook
      update_code_hooks();
      break;
    default:
      reply_owed_ = true;
      break;
  }
  // Cached translations may predate a hook or a flash write. This comes after the switch because a
  // step or a detach can itself set the flag.
  if (flush_translations_) {
    core_.code_changed();
    flush_translations_ = false;
  }
}

// Harmless when no step is active, so halted() and remove_all_points() both call it
// unconditionally.
void Server::end_step() {
  if (step_hook_ == 0) return;
  core_.engine().remove_hook(step_hook_);
  step_hook_ = 0;
  core_.mask_interrupts(false);
  flush_translations_ = true;  // drop the translations that call the step hook
  update_code_hooks();
}

// Has to follow every change to breakpoints_, step_hook_ or watch_hook_, so that the core knows
// whether any debugger code hook is in place.
void Server::update_code_hooks() {
  core_.debugger_code_hooks(!breakpoints_.empty() || step_hook_ != 0 || watch_hook_ != 0);
}

// Tells whether the range from begin up to, but not including, end contains a hooked instruction.
// The step and watch hooks cover all addresses, so either of them answers for any range.
bool Server::code_hook_in(std::uint32_t begin, std::uint32_t end) {
  if (step_hook_ != 0 || watch_hook_ != 0) return true;
  for (const Breakpoint& b : breakpoints_) {
    if (b.address >= begin && b.address < end) return true;
  }
  return false;
}

// The hook runs before an instruction, so the first call is the stepped instruction itself and the
// second is the one after it, where the core halts. From 0x8000100 with a 2-byte instruction, the
// second call comes at 0x8000102. Counting calls rather than comparing addresses also ends the
// step of a branch to itself.
void Server::on_step(void*, std::uint64_t address, std::uint32_t, void* user) {
  Server& server = *static_cast<Server*>(user);
  if (!server.step_started_) {
    server.step_started_ = true;
    return;
  }
  server.cause_ = Cause::kStep;
  server.core_.halt_before(static_cast<std::uint32_t>(address));
}

void Server::on_breakpoint(void*, std::uint64_t address, std::uint32_t, void* user) {
  Server& server = *static_cast<Server*>(user);
  // Cleared on its first use, so the same breakpoint halts the next time round a loop.
  if (address == server.skip_address_) {
    server.skip_address_ = kNoAddress;
    return;
  }
  server.cause_ = Cause::kBreakpoint;
  server.core_.halt_before(static_cast<std::uint32_t>(address));
}

// read_memory() and write_memory() reach the registers through the same models as the firmware,
// and debugger_access_ keeps their accesses from counting as hits.
void Server::register_access(std::uint32_t address, unsigned size, bool is_write) {
  if (!debugger_access_) watch_hit(address, size, is_write);
}

// At a block boundary: the block's last instruction wrote (the next block's first
// instruction is where the halt comes, as the code hook would have it), or the
// exception model's stacking did.
bool Server::memory_changed() {
  if (!watched_bytes_changed()) return false;
  step_over_watch_ = true;
  return true;
}

// Finds writes by comparing RAM with each watchpoint's copy, so a write that stores the value
// already there is no hit. A change is copied at once and therefore reported once.
bool Server::watched_bytes_changed() {
  for (Watchpoint& w : watchpoints_) {
    if (!w.in_ram) continue;
    const std::uint8_t* now = core_.ram() + (w.address - kRamBase);
    if (std::memcmp(now, w.value.data(), w.length) == 0) continue;
    std::memcpy(w.value.data(), now, w.length);
    // One stop reports one watchpoint; while a hit is pending, further changes only refresh the
    // copies.
    if (watch_pending_) continue;
    watch_pending_ = true;
    watch_address_ = w.address;
    watch_kind_ = WatchKind::kWrite;
    cause_ = Cause::kWatch;
    return true;
  }
  return false;
}

// The register side of watchpoints, fed with single accesses, so it can tell reads from writes and
// sees writes that change nothing. RAM watchpoints are left to the byte comparison.
void Server::watch_hit(std::uint32_t address, unsigned size, bool is_write) {
  if (watch_pending_) return;
  for (const Watchpoint& w : watchpoints_) {
    // Skips ranges that do not overlap. A 4-byte access at 0x40000000 hits a 2-byte watchpoint at
    // 0x40000002, as 0x40000004 lies above its start and 0x40000000 below its end.
    if (w.in_ram || address + size <= w.address || address >= w.address + w.length) continue;
    if (w.kind == WatchKind::kWrite && !is_write) continue;
    if (w.kind == WatchKind::kRead && is_write) continue;
    watch_pending_ = true;
    watch_address_ = w.address;
    watch_kind_ = w.kind;
    halt(Cause::kWatch);  // at the end of this block: the access completes first, as with the DWT
    return;
  }
}

// Returns the reply's payload and sets resume only when the core is to leave the halt. An empty
// string is the protocol's answer for an unsupported packet, while "E01" and "E14" report a
// failure.
std::string Server::handle(const std::string& packet, Resume& resume) {
  if (packet.empty()) return "";
  const char kind = packet[0];
  const std::string rest = packet.substr(1);
  switch (kind) {
    case '?':
      return stop_reply();
    case 'g':
      return read_registers();
    case 'G':
      return write_registers(rest);
    case 'p': {
      const auto n = parse_number(rest);
      // The register number is hexadecimal, like the protocol's other numbers, and indexes
      // kRegisters.
      if (!n || *n >= kRegisterCount) return "E01";
      return register_hex(core_.read_register(kRegisters[*n]));
    }
    case 'P': {
      const auto equals = rest.find('=');
      const auto n = parse_number(std::string_view(rest).substr(0, equals));
      if (equals == std::string::npos || !n || *n >= kRegisterCount) return "E01";
      const auto value = parse_register_hex(std::string_view(rest).substr(equals + 1));
      if (!value) return "E01";
      // The core executes only Thumb code, so bit 0 of a new PC is set even if GDB sends the
      // plain, even address.
      core_.write_register(kRegisters[*n], *n == kPcRegister ? (*value | 1u) : *value);
      return "OK";
    }
    case 'm': {
      std::uint32_t address, length;
      if (!parse_address_length(rest, address, length)) return "E01";
      return read_memory(address, length);
    }
    case 'M': {
      std::uint32_t address, length;
      const auto colon = rest.find(':');
      if (colon == std::string::npos || !parse_address_length(rest, address, length)) return "E01";
      const auto bytes = from_hex(std::string_view(rest).substr(colon + 1));
      if (!bytes || bytes->size() != length) return "E01";
      return write_memory(address, *bytes);
    }
    case 'X': {
      std::uint32_t address, length;
      const auto colon = rest.find(':');
      if (colon == std::string::npos || !parse_address_length(rest, address, length)) return "E01";
      const auto bytes = unescape_binary(std::string_view(rest).substr(colon + 1));
      if (bytes.size() != length) return "E01";
      // GDB probes for X with a zero-length write; "OK" tells it that binary writes are supported.
      return length == 0 ? "OK" : write_memory(address, bytes);
    }
    case 'Z':
    case 'z': {
      std::uint32_t address, length;
      // For "0,8000100,2", rest[0] is the type and the text from index 2 on is the address and
      // length.
      if (rest.size() < 3 || rest[1] != ',' || !parse_address_length(rest.substr(2), address, length)) return "E01";
      return kind == 'Z' ? insert_point(rest[0], address, length) : remove_point(rest[0], address, length);
    }
    case 'c':
    case 's':
    case 'C':
    case 'S': {
      // c[ADDR], s[ADDR]; C and S carry a signal first (ignored: there is no signal on a bare core).
      std::string address = rest;
      if (kind == 'C' || kind == 'S') {
        const auto semicolon = rest.find(';');
        address = semicolon == std::string::npos ? "" : rest.substr(semicolon + 1);
      }
      // Without an address, parse_number() gives nothing and the core goes on from where it
      // stands.
      if (const auto value = parse_number(address)) {
        core_.write_register(CoreReg::kPc, static_cast<std::uint32_t>(*value) | 1u);
      }
      // The empty string below is not sent: serve() leaves the answer to the stop reply of the
      // next halt.
      resume = kind == 'c' || kind == 'C' ? Resume::kContinue : Resume::kStep;
      return "";
    }
    case 'D':
      resume = Resume::kDetach;
      return "OK";
    case 'k':
      resume = Resume::kKill;
      return "";
    case 'H':
      // There is a single thread, so selecting one needs no action, and the 'T' query below finds
      // it alive.
      return "OK";
    case 'T':
      return "OK";
    case 'q':
    case 'Q':
      return query(packet);
    case 'v': {
      if (packet == "vCont?") return "vCont;c;C;s;S;t";
      if (packet.rfind("vCont;", 0) == 0) {
        // One thread: a step action wins over continue; 't' alone stops.
        if (packet.find(";s") != std::string::npos || packet.find(";S") != std::string::npos) {
          resume = Resume::kStep;
        } else if (packet.find(";c") != std::string::npos || packet.find(";C") != std::string::npos) {
          resume = Resume::kContinue;
        } else {
          // The core is already halted, so the stop is reported at once and resume stays as it
          // was.
          cause_ = Cause::kInterrupt;
          return stop_reply();
        }
        return "";
      }
      if (packet.rfind("vFlash", 0) == 0) return flash_command(packet);
      if (packet.rfind("vKill", 0) == 0) {
        resume = Resume::kKill;
        return "OK";
      }
      return "";
    }
    default:
      return "";
  }
}

std::string Server::query(const std::string& packet) {
  if (packet.rfind("qSupported", 0) == 0) {
    // PacketSize is hexadecimal: 0x4000 is 16,384 bytes.
    return "PacketSize=4000;qXfer:features:read+;qXfer:memory-map:read+;vContSupported+;hwbreak+";
  }
  if (packet.rfind("qXfer:features:read:target.xml:", 0) == 0) {
    // The prefix is 31 characters long, which leaves "OFFSET,LENGTH"; the memory map's prefix
    // below has 23.
    return document_piece(target_description(), std::string_view(packet).substr(31));
  }
  if (packet.rfind("qXfer:memory-map:read::", 0) == 0) {
    return document_piece(memory_map(), std::string_view(packet).substr(23));
  }
  // Has to stay behind the two documents above, whose packets share this prefix.
  if (packet.rfind("qXfer:", 0) == 0) return "E00";
  // "1" says that the target existed before GDB came, so GDB detaches when it quits instead of
  // killing it.
  if (packet == "qAttached") return "1";
  if (packet == "qC") return "QC1";
  // Thread 1 is the whole list, and the "l" below ends it.
  if (packet == "qfThreadInfo") return "m1";
  if (packet == "qsThreadInfo") return "l";
  if (packet == "qSymbol::") return "OK";
  if (packet.rfind("qRcmd,", 0) == 0) {
    const auto bytes = from_hex(std::string_view(packet).substr(6));
    if (!bytes) return "E01";
    return monitor(std::string(bytes->begin(), bytes->end()));
  }
  return "";
}

// Output goes to GDB's console first, and the returned "OK" or "E01" then closes the command.
// Exceptions from parsing a channel or value end here as console text, so a mistyped command does
// not end the run.
std::string Server::monitor(const std::string& command) {
  std::istringstream in(command);
  std::vector<std::string> words;
  for (std::string word; in >> word;) words.push_back(word);
  try {
    if (words.empty() || words[0] == "help") {
      console_output(kMonitorHelp);
    } else if (words[0] == "time" && words.size() == 1) {
      char text[120];
      std::snprintf(text, sizeof text, "simulated time %.9f s (cycle %llu at 64 MHz)\n",
                    seconds_from_cycles(board_.now()), static_cast<unsigned long long>(board_.now()));
      console_output(text);
    } else if (words[0] == "reset" && (words.size() == 1 || (words.size() == 2 && words[1] == "halt"))) {
      board_.system_reset(ResetCause::kDebugger);
      board_.complete_reset();  // at once: the core is halted between two instructions
      flush_translations_ = true;
      console_output("system reset: halted at the reset vector\n");
    } else if (words[0] == "break" && words.size() == 2 && (words[1] == "on" || words[1] == "off")) {
      board_.set_break_input(words[1] == "on");
      console_output("break input PB12 " + std::string(words[1] == "on" ? "active (high)" : "released (low)") + "\n");
    } else if (words[0] == "adc" && words.size() == 3) {
      const unsigned channel = parse_adc_channel(words[1]);
      const std::uint16_t raw = parse_adc_value(words[2]);
      board_.set_adc_raw(channel, raw);
      console_output("ADC channel " + std::to_string(channel) + " = " + std::to_string(raw) + "\n");
    } else {
      console_output("unknown monitor command '" + command + "' (monitor help lists them)\n");
      return "E01";
    }
  } catch (const std::exception& error) {
    console_output(std::string(error.what()) + "\n");
    return "E01";
  }
  return "OK";
}

// Concatenates all registers in kRegisters order, 8 digits each, the layout that write_registers()
// takes back.
std::string Server::read_registers() {
  std::string text;
  for (std::size_t n = 0; n < kRegisterCount; ++n) text += register_hex(core_.read_register(kRegisters[n]));
  return text;
}

std::string Server::write_registers(const std::string& hex) {
  if (hex.size() < 8 * kRegisterCount) return "E01";
  for (std::size_t n = 0; n < kRegisterCount; ++n) {
    // Register n starts at digit 8 * n, so register 2 is read from digits 16 to 23. Text after the
    // last register is ignored.
    const auto value = parse_register_hex(std::string_view(hex).substr(8 * n, 8));
    if (!value) return "E01";
    core_.write_register(kRegisters[n], n == kPcRegister ? (*value | 1u) : *value);
  }
  return "OK";
}

// Registers are read through the engine so that their models answer; other addresses go straight
// to the board. An address in the peripheral range without a model is refused.
std::string Server::read_memory(std::uint32_t address, std::uint32_t length) {
  std::vector<std::uint8_t> bytes(length);
  if (length == 0) return "";
  if (in_registers(address)) {
    // Through the models, access by access (side effects as on the chip's debug port).
    if (address >= kPeripheralBase && address < kScsBase && board_.peripheral_at(address) == nullptr) return "E14";
    debugger_access_ = true;
    const bool ok = core_.engine().read_memory(address, bytes.data(), length);
    debugger_access_ = false;
    if (!ok) return "E14";
  } else if (!board_.read_memory(address, bytes.data(), length)) {
    return "E14";
  }
  return to_hex(bytes.data(), bytes.size());
}

std::string Server::write_memory(std::uint32_t address, const std::vector<std::uint8_t>& bytes) {
  const std::uint32_t length = static_cast<std::uint32_t>(bytes.size());
  // Both the first and the last byte must lie in RAM, so a block that runs over the end is not
  // written in part.
  if (in_ram(address) && in_ram(address + length - 1)) {
    return board_.write_memory(address, bytes.data(), length) ? "OK" : "E14";
  }
  if (in_flash(address) && in_flash(address + length - 1)) {
    // A plain copy, which unlike real flash programming can turn 0 bits back into 1 without an
    // erase. Code already translated from these bytes is stale until the flush.
    std::memcpy(core_.flash() + (address - kFlashBase), bytes.data(), length);
    flush_translations_ = true;
    return "OK";
  }
  if (in_registers(address)) {
    if (address >= kPeripheralBase && address < kScsBase && board_.peripheral_at(address) == nullptr) return "E14";
    debugger_access_ = true;
    const bool ok = core_.engine().write_memory(address, bytes.data(), length);
    debugger_access_ = false;
    return ok ? "OK" : "E14";
  }
  return "E14";
}

std::string Server::flash_command(const std::string& packet) {
  if (packet.rfind("vFlashErase:", 0) == 0) {
    std::uint32_t address, length;
    // Whole pages only: the start must sit on a page boundary and the length must be a multiple of
    // kFlashPage.
    if (!parse_address_length(packet.substr(12), address, length) || !in_flash(address) ||
        !in_flash(address + length - 1) || (address - kFlashBase) % kFlashPage != 0 || length % kFlashPage != 0) {
      return "E01";
    }
    // Erased flash reads as 0xFF.
    std::memset(core_.flash() + (address - kFlashBase), 0xFF, length);
    flush_translations_ = true;
    return "OK";
  }
  if (packet.rfind("vFlashWrite:", 0) == 0) {
    // The search starts behind the 12-character prefix and takes the first ':', because the binary
    // data after it may contain more of them.
    const auto colon = packet.find(':', 12);
    const auto address = parse_number(std::string_view(packet).substr(12, colon - 12));
    if (colon == std::string::npos || !address) return "E01";
    const auto bytes = unescape_binary(std::string_view(packet).substr(colon + 1));
    const std::uint32_t start = static_cast<std::uint32_t>(*address);
    if (bytes.empty() || !in_flash(start) || !in_flash(start + static_cast<std::uint32_t>(bytes.size()) - 1)) {
      return "E01";
    }
    std::memcpy(core_.flash() + (start - kFlashBase), bytes.data(), bytes.size());
    flush_translations_ = true;
    return "OK";
  }
  // Each erase and write has already taken effect, so nothing is left to commit.
  if (packet == "vFlashDone") return "OK";
  return "";
}

// Software ('0') and hardware ('1') breakpoints are both code hooks, so neither changes the
// firmware's memory. Types '2' to '4' are watchpoints on writes, reads and both.
std::string Server::insert_point(char type, std::uint32_t address, std::uint32_t length) {
  Engine& engine = core_.engine();
  if (type == '0' || type == '1') {
    for (const Breakpoint& b : breakpoints_) {
      // GDB may insert the same breakpoint twice; a second hook would outlive the single removal.
      if (b.address == address) return "OK";
    }
    // The same begin and end confine the hook to this one instruction address.
    const Breakpoint b{address, engine.add_code_hook(on_breakpoint, this, address, address)};
    if (b.hook == 0) return "E01";
    engine.drop_translations(address, address + 4);  // translations made before must call the hook
    breakpoints_.push_back(b);
    update_code_hooks();
    return "OK";
  }
  if (type < '2' || type > '4' || length == 0) return "";
  // The type digit is stored as the WatchKind's value, and remove_point() converts it back to find
  // the watchpoint.
  Watchpoint w{address, length, static_cast<WatchKind>(type - '0'), in_ram(address), {}};
  if (w.in_ram) {
    // RAM is watched by comparing bytes, and a read leaves no trace there, so only write
    // watchpoints are accepted.
    if (!in_ram(address + length - 1) || w.kind != WatchKind::kWrite) return "E01";
    // The first reference copy; resume() takes a fresh one, since GDB may write to RAM before the
    // core goes on.
    w.value.assign(core_.ram() + (address - kRamBase), core_.ram() + (address - kRamBase) + length);
  } else if (!in_registers(address)) {
    return "E01";
  }
  watchpoints_.push_back(w);
  update_watches();
  return "OK";
}

// Removing a point that does not exist also succeeds. A breakpoint is found by its address alone,
// a watchpoint by address, length and type together.
std::string Server::remove_point(char type, std::uint32_t address, std::uint32_t length) {
  Engine& engine = core_.engine();
  if (type == '0' || type == '1') {
    for (auto b = breakpoints_.begin(); b != breakpoints_.end(); ++b) {
      if (b->address != address) continue;
      engine.remove_hook(b->hook);
      engine.drop_translations(address, address + 4);
      breakpoints_.erase(b);
      update_code_hooks();
      return "OK";
    }
    return "OK";
  }
  for (auto w = watchpoints_.begin(); w != watchpoints_.end(); ++w) {
    if (w->address != address || w->length != length || static_cast<char>('0' + static_cast<int>(w->kind)) != type) {
      continue;
    }
    watchpoints_.erase(w);
    break;
  }
  update_watches();
  return "OK";
}

// Leaves the core without any debugger hook, including one of an unfinished step, and with
// interrupts unmasked.
void Server::remove_all_points() {
  for (const Breakpoint& b : breakpoints_) {
    core_.engine().remove_hook(b.hook);
    core_.engine().drop_translations(b.address, b.address + 4);
  }
  breakpoints_.clear();
  update_code_hooks();
  watchpoints_.clear();
  update_watches();
  end_step();
}

// Derives the core's watch settings and the shared instruction hook from watchpoints_, so it must
// run after each change to that list. One hook serves all RAM watchpoints and is added or removed
// only when the first comes or the last goes.
void Server::update_watches() {
  bool registers = false, memory = false;
  for (const Watchpoint& w : watchpoints_) (w.in_ram ? memory : registers) = true;
  core_.watch_registers(registers);
  core_.watch_memory(memory);
  // As the chip's data watchpoint: the halt comes after the writing instruction,
  // with PC at the next one. Unicorn's memory hooks change how the firmware runs,
  // so every instruction compares the watched bytes instead (the board runs slower
  // while such a watchpoint is set, and an interrupt due at a block's start is
  // taken one block later, as in any block with the debugger's code hooks).
  if (memory && watch_hook_ == 0) {
    watch_hook_ = core_.engine().add_code_hook(on_watched_instruction, this, 1, 0);
    flush_translations_ = true;  // every translation must call it
  } else if (!memory && watch_hook_ != 0) {
    core_.engine().remove_hook(watch_hook_);
    watch_hook_ = 0;
    flush_translations_ = true;
  }
  update_code_hooks();
}

// Runs before each instruction, so a difference seen here was made by an earlier one, and halting
// now leaves PC just behind the writer.
void Server::on_watched_instruction(void*, std::uint64_t address, std::uint32_t, void* user) {
  Server& server = *static_cast<Server*>(user);
  if (server.watch_pending_ || !server.watched_bytes_differ()) {
    server.core_.enter_before_first_instruction(static_cast<std::uint32_t>(address));
    return;
  }
  // Unicorn cannot stop inside an IT block (nor is xPSR's IT state current in a
  // hook): the halt waits for the instruction after it.
  if (server.core_.inside_it_block(static_cast<std::uint32_t>(address))) return;
  // Records the hit and its cause; the flag set next lets serve() answer GDB's follow-up step
  // without running anything.
  server.watched_bytes_changed();
  server.step_over_watch_ = true;
  server.core_.halt_before(static_cast<std::uint32_t>(address));
}

// Only compares and leaves the copies alone, so a change made inside an IT block is still found at
// the instruction after it.
bool Server::watched_bytes_differ() const {
  for (const Watchpoint& w : watchpoints_) {
    if (w.in_ram && std::memcmp(core_.ram() + (w.address - kRamBase), w.value.data(), w.length) != 0) return true;
  }
  return false;
}

void Server::finish(const std::string& reason, bool fault) {
  if (client_ < 0) return;
  // Only a GDB that is waiting for a stop can take an exit report: "X" with a signal for a fault,
  // "W00" for a normal end. Otherwise the connection is just closed.
  if (reply_owed_) {
    console_output("kelvara-vb: " + reason + "\n");
    send(fault ? "X" + hex8(kSigSegv) : "W00");
  }
  ::close(client_);
  client_ = -1;
}

}  // namespace vb::gdb
