// Plugs the control socket into the board: `--control-socket PATH` takes the
// script language's lines and the run's own words (run_control.hpp) while the
// run goes on, for kelvara-dash and other tools.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "../board_extension.hpp"
#include "../board_io.hpp"
#include "../board_options.hpp"
#include "../board_script.hpp"
#include "control_socket.hpp"
#include "run_control.hpp"

namespace vb::links {

namespace {

constexpr Cycle kServePeriod = kCoreHz / 1000;  // lines take effect at the next simulated millisecond

class ControlExtension final : public Extension {
 public:
  const char* name() const override { return "control"; }

  void add_options(OptionParser& options) override {
    options.add_option("control-socket", "PATH",
                       "take script lines (pedal 30%, set NAME VALUE..) and pause, resume, reset, speed FACTOR, "
                       "status on a Unix socket at PATH while the run goes on; one reply line each",
                       [this](const std::string& v) {
                         if (v.empty()) throw std::runtime_error("expects a path");
                         path_ = v;
                       });
  }

  void add_script_commands(ScriptRunner& script) override { script_ = &script; }

  void attach(BoardIo& board) override {
    if (path_.empty() || !script_) return;
    std::string error;
    if (!socket_.open(path_, error)) {
      std::fprintf(stderr, "kelvara-vb: --control-socket: %s\n", error.c_str());
      std::exit(2);
    }
    std::fprintf(stderr, "kelvara-vb: control socket %s\n", path_.c_str());
    control_ = std::make_unique<RunControl>(
        board, [this](const std::string& line) { return script_->prepare_line(line); }, socket_);
    board.every(kServePeriod, [this](Cycle) { control_->serve(); });
  }

 private:
  std::string path_;
  ScriptRunner* script_ = nullptr;
  ControlSocket socket_;
  std::unique_ptr<RunControl> control_;
};

ExtensionRegistration<ControlExtension> registration;

}  // namespace

}  // namespace vb::links
