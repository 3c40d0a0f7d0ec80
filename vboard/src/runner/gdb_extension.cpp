// `--gdb PORT` and `--gdb-wait`: the GDB server plugged into the board like the
// other extensions, polled every simulated millisecond while the core runs.
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>

#include "board.hpp"
#include "board_extension.hpp"
#include "board_io.hpp"
#include "board_listener.hpp"
#include "board_options.hpp"
#include "gdb_server.hpp"

namespace vb {
namespace {

// One simulated millisecond in core cycles: 64,000 at 64 MHz.
constexpr Cycle kPollPeriod = kCoreHz / 1000;

// The options only record what was asked for; attach() builds the server from them, and finish()
// closes it with the reason that on_stop() stored, so on_stop() has to come before finish().
class GdbExtension final : public Extension, public BoardListener {
 public:
  const char* name() const override { return "gdb"; }

  void add_options(OptionParser& options) override {
    options.add_option(
        "gdb", "PORT", "GDB server on 127.0.0.1:PORT (target remote :PORT; 0 picks a free one and names it)",
        [this](const std::string& v) {
          char* end = nullptr;
          const long port = std::strtol(v.c_str(), &end, 10);
          // strtol stops at the first character it cannot use, so "12x" leaves end on the x. Empty
          // text leaves end on the terminator and would pass as port 0, hence its own test.
          if (v.empty() || *end != '\0' || port < 0 || port > 65535) {
            throw std::runtime_error("--gdb " + v + ": expects a TCP port from 0 to 65535 (0 picks a free one)");
          }
          port_ = static_cast<int>(port);
        });
    options.add_option("gdb-wait", "", "with --gdb: halt at the reset vector until GDB continues",
                       [this](const std::string&) { wait_ = true; });
  }

  void attach(BoardIo& io) override {
    // Port 0 is a valid choice, so -1 marks the option as not given.
    if (port_ < 0) {
      if (wait_) throw std::runtime_error("--gdb-wait needs --gdb PORT");
      return;
    }
    Board& board = dynamic_cast<Board&>(io);
    server_ = std::make_unique<gdb::Server>(board, port_, wait_);
    board.add_listener(this);
    board.every(kPollPeriod, [this](Cycle) { server_->poll(); });
  }

  void on_stop(const std::string& reason, Cycle) override { reason_ = reason; }

  void finish(BoardIo&) override {
    if (!server_) return;
    // These texts must match the stop reasons word for word, except that a script's stop may go on
    // after the prefix. Any other reason reaches GDB as a fault.
    const bool normal_end = reason_ == "simulated time reached" || reason_ == "interrupted" ||
                            reason_ == "killed by the debugger" || reason_.rfind("stopped by the script", 0) == 0;
    server_->finish(reason_, !normal_end);
    server_.reset();
  }

 private:
  int port_ = -1;  // no GDB server
  bool wait_ = false;
  std::string reason_;
  std::unique_ptr<gdb::Server> server_;
};

ExtensionRegistration<GdbExtension> registration;

}  // namespace
}  // namespace vb
