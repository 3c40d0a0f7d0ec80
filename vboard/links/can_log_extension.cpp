// Plugs the candump log into the board: `--can-log FILE` writes every frame on
// the bus, the firmware's and its peers', in candump's log format (the channel
// named after the SocketCAN interface when the bus is on one).
#include <memory>
#include <string>

#include "../board_extension.hpp"
#include "../board_io.hpp"
#include "../board_listener.hpp"
#include "../board_options.hpp"
#include "candump_log.hpp"
#include "link_support.hpp"

namespace vb::links {

namespace {

constexpr Cycle kFlushPeriod = kCoreHz / 10;

class CanLogExtension final : public Extension, public BoardListener {
 public:
  const char* name() const override { return "can-log"; }

  void add_options(OptionParser& options) override {
    options.add_option("can-log", "FILE", "log every CAN frame to FILE in candump format",
                       [this](const std::string& v) { path_ = v; });
    read_can_option(options, [this](const std::string& value) { channel_ = names_socketcand(value) ? "" : value; });
  }

  void attach(BoardIo& board) override {
    if (path_.empty()) return;
    log_ = std::make_unique<CandumpLog>();
    std::string error;
    if (!log_->open(path_, error)) fail(error);
    if (!channel_.empty()) log_->set_channel(channel_);
    board.add_listener(this);
    board.every(kFlushPeriod, [this](Cycle) { log_->flush(); });
  }

  void finish(BoardIo&) override {
    if (log_) log_->flush();
  }

  void on_can_frame(const CanFrame& frame, Cycle cycle) override { log_->write(frame, seconds_from_cycles(cycle)); }

  void on_can_frame_from_peer(const CanFrame& frame, const CanSender&, Cycle cycle) override {
    log_->write(frame, seconds_from_cycles(cycle));
  }

 private:
  std::string path_, channel_;
  std::unique_ptr<CandumpLog> log_;
};

ExtensionRegistration<CanLogExtension> registration;

}  // namespace

}  // namespace vb::links
