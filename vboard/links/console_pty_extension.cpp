// Plugs the firmware's console into a pseudo-terminal (`--console pty`; the
// message names its /dev/pts path) for picocom, screen or kelvara-console.
#include <memory>
#include <string>

#include "../board_extension.hpp"
#include "../board_io.hpp"
#include "../board_listener.hpp"
#include "../board_options.hpp"
#include "console_pty.hpp"
#include "link_support.hpp"

namespace vb::links {

namespace {

class ConsolePtyExtension final : public Extension, public BoardListener {
 public:
  const char* name() const override { return "console-pty"; }

  void add_options(OptionParser&) override {
    // `pty_` is created only in this callback, so a null `pty_` in attach() and finish() means the
    // terminal was not opened. It has to run before attach(), which otherwise returns without
    // connecting anything.
    register_console_backend("pty", [this](BoardIo&) {
      pty_ = std::make_unique<ConsolePty>();
      std::string error;
      if (!pty_->open(error)) fail(error);
      mark_console_halt(pty_->path(), false, 0);
      say("console on " + pty_->path() + " (115200 8N1; picocom, screen or kelvara-console)");
    });
  }

  void attach(BoardIo& board) override {
    if (!pty_) return;
    add_peer_check([this] { return pty_->peer_attached(); });
    // Registered only once `pty_` exists, which is why on_debug_halt() and serve() use it
    // unchecked.
    board.add_listener(this);
    board.every(kLinkPollPeriod, [this, &board](Cycle) { serve(board); });
  }

  void finish(BoardIo&) override {
    // Clears the mark in case the run ends while the core is halted.
    if (pty_) mark_console_halt(pty_->path(), false, 0);
  }

  // Only collects the byte; serve() sends the batch at its next poll.
  void on_console_byte(std::uint8_t byte, Cycle) override { output_.push_back(static_cast<char>(byte)); }

  void on_debug_halt(bool halted, Cycle cycle) override { mark_console_halt(pty_->path(), halted, cycle); }

 private:
  void serve(BoardIo& board) {
    const std::string input = pty_->read_input();
    if (!input.empty()) board.console_input(input);
    if (!output_.empty()) pty_->write_output(output_);
    // Cleared even when the terminal took none or only part of it, so the buffer does not grow
    // while nobody is attached.
    output_.clear();
  }

  std::unique_ptr<ConsolePty> pty_;
  std::string output_;  // the firmware's bytes since the last serve
};

ExtensionRegistration<ConsolePtyExtension> registration;

}  // namespace

}  // namespace vb::links
