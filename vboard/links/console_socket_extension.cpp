// Plugs the firmware's console into a Unix socket (`--console socket`, or
// `--console-socket PATH`), for kelvara-console and scripts.
#include <memory>
#include <string>
#include <unistd.h>

#include "../board_extension.hpp"
#include "../board_io.hpp"
#include "../board_listener.hpp"
#include "../board_options.hpp"
#include "console_socket.hpp"
#include "link_support.hpp"

namespace vb::links {

namespace {

// Bridges the console between the board and a ConsoleSocket. Firmware bytes gather in output_
// through on_console_byte(), and serve() moves them out and typed input in. An empty path_ means
// the feature is off: attach() then registers nothing, so neither serve() nor the listener calls
// happen.
class ConsoleSocketExtension final : public Extension, public BoardListener {
 public:
  const char* name() const override { return "console-socket"; }

  void add_options(OptionParser& options) override {
    options.add_option("console-socket", "PATH", "console on a Unix socket at PATH (for kelvara-console)",
                       [this](const std::string& v) { path_ = v; });
    // The backend only settles the path and opens nothing, so it must have run by the time
    // attach() tests path_. The process id keeps the default paths of two running boards apart.
    register_console_backend("socket", [this](BoardIo&) {
      if (path_.empty()) path_ = "/tmp/kelvara-vb-" + std::to_string(::getpid()) + ".console";
    });
  }

  void attach(BoardIo& board) override {
    if (path_.empty()) return;
    socket_ = std::make_unique<ConsoleSocket>();
    std::string error;
    if (!socket_->open(path_, error)) fail(error);
    mark_console_halt(path_, false, 0);
    say("console socket " + path_ + " (kelvara-console " + path_ + ")");
    add_peer_check([this] { return socket_->clients() > 0; });
    board.add_listener(this);
    board.every(kLinkPollPeriod, [this, &board](Cycle) { serve(board); });
  }

  void finish(BoardIo&) override {
    // A run can end while the core is still halted, and the marker must not outlive it.
    if (socket_) mark_console_halt(path_, false, 0);
  }

  void on_console_byte(std::uint8_t byte, Cycle) override { output_.push_back(static_cast<char>(byte)); }

  void on_debug_halt(bool halted, Cycle cycle) override { mark_console_halt(path_, halted, cycle); }

 private:
  void serve(BoardIo& board) {
    // poll() goes first because it accepts clients: one that has just connected already gets the
    // output written below.
    const std::string input = socket_->poll();
    if (!input.empty()) board.console_input(input);
    socket_->write_output(output_);
    output_.clear();
  }

  std::string path_;
  std::unique_ptr<ConsoleSocket> socket_;
  std::string output_;  // the firmware's bytes since the last serve
};

ExtensionRegistration<ConsoleSocketExtension> registration;

}  // namespace

}  // namespace vb::links
