// The console client's main loop: reads the controller's output and the
// operator's commands, sends pairs through the handshake, prints replies and
// status lines, and saves recorder tables as CSV.
#pragma once

#include <string>
#include <vector>

#include "pair_session.hpp"
#include "recording_checks.hpp"

namespace kelvara::console {

struct ClientOptions {
  std::string target;                 // device or socket path
  std::vector<std::string> commands;  // run in order (script file, --exec)
  bool interactive = false;           // then read commands from the terminal after them
  bool raw = false;                   // print every line verbatim
  std::string csv_dir = ".";
  std::string status_csv;  // parsed status lines go here when set
  SessionTimeouts timeouts;
  bool keep_going = false;       // a failed command does not end a script
  bool keep_status_off = false;  // leave the status line off after a recording
  double linger_s = 0.3;         // keep printing this long after a script
  double settle_s = 0.2;         // read this long before the first command
  StageFigures stage;            // for the step recordings' current estimate
};

// Returns the exit status: 0 all commands done, 1 a command failed, 3 the link
// could not be opened or was lost.
int run_client(const ClientOptions& options);

}  // namespace kelvara::console
