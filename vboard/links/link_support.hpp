// What the board's link extensions share: their messages on stderr, the one
// `--can` option that several of them read, and whether an outside peer is
// attached to any of them (the wall-clock pacing runs while one is).
#pragma once

#include <functional>
#include <string>

#include "../board_options.hpp"
#include "../board_signals.hpp"

namespace vb::links {

// "kelvara-vb: MESSAGE" on stderr; fail() then ends the program with status 2
// (a link that cannot open is a usage error, found before the run starts).
void say(const std::string& message);
[[noreturn]] void fail(const std::string& message);

// Links are served every simulated millisecond.
constexpr Cycle kLinkPollPeriod = kCoreHz / 1000;

// `--can socketcand[:PORT]|IFACE` names the CAN bus's outside link. Each
// extension that depends on it (the socketcand server, the SocketCAN link, the
// candump log's channel) adds a reader of its value; the option is added once.
// A reader refuses a bad value by throwing std::runtime_error.
using CanOptionReader = std::function<void(const std::string& value)>;
void read_can_option(OptionParser& options, CanOptionReader reader);
// True when --can's value names the socketcand server rather than an interface.
bool names_socketcand(const std::string& can_option);

// While a debugger holds the core halted, a file tells a console client on the
// pty or socket why nothing answers: ${TMPDIR:-/tmp}/kelvara-vb-halted and the
// console's path with '/' as '_' (kelvara-console looks for it). Written while
// `halted`, removed otherwise (also when a console opens: a board killed while
// halted left it).
void mark_console_halt(const std::string& console_path, bool halted, Cycle cycle);

// Each link adds, when it opens, how it knows whether a peer is attached.
void add_peer_check(std::function<bool()> attached);
bool peer_attached();

}  // namespace vb::links
