// Plugs the CAN bus into a SocketCAN interface of the host (`--can IFACE`:
// can0, or a virtual vcan0), which counts as a node that acknowledges every
// frame; it gets the firmware's frames and the other nodes', never its own.
#include <memory>
#include <string>

#include "../board_extension.hpp"
#include "../board_io.hpp"
#include "../board_listener.hpp"
#include "../board_options.hpp"
#include "link_support.hpp"
#include "socketcan_link.hpp"

namespace vb::links {

namespace {

class SocketcanExtension final : public Extension, public BoardListener {
 public:
  const char* name() const override { return "socketcan"; }

  void add_options(OptionParser& options) override {
    read_can_option(options, [this](const std::string& value) { interface_ = names_socketcand(value) ? "" : value; });
  }

  void attach(BoardIo& board) override {
    if (interface_.empty()) return;
    link_ = std::make_unique<SocketcanLink>();
    std::string error;
    if (!link_->open(interface_, error)) fail(error);
    say("CAN bus attached to SocketCAN interface " + interface_);
    board.set_can_peer(true);
    add_peer_check([] { return true; });
    board.add_listener(this);
    board.every(kLinkPollPeriod, [this, &board](Cycle) {
      for (const auto& frame : link_->poll()) board.can_inject(frame, {this, 0});
    });
  }

  void on_can_frame(const CanFrame& frame, Cycle) override { link_->send(frame); }

  void on_can_frame_from_peer(const CanFrame& frame, const CanSender& sender, Cycle) override {
    if (sender.link != this) link_->send(frame);
  }

 private:
  std::string interface_;
  std::unique_ptr<SocketcanLink> link_;
};

ExtensionRegistration<SocketcanExtension> registration;

}  // namespace

}  // namespace vb::links
