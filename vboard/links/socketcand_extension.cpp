// Plugs the CAN bus into a socketcand server on 127.0.0.1 (`--can
// socketcand[:PORT]`, default port 29536, 0 picks a free one and the message
// names it), for python-can and the dashboard. Every client sees the frames of
// the firmware and of the bus's other nodes, never its own.
#include <memory>
#include <stdexcept>
#include <string>

#include "../board_extension.hpp"
#include "../board_io.hpp"
#include "../board_listener.hpp"
#include "../board_options.hpp"
#include "link_support.hpp"
#include "socketcand_server.hpp"

namespace vb::links {

namespace {

constexpr uint16_t kSocketcandDefaultPort = 29536;

class SocketcandExtension final : public Extension, public BoardListener {
 public:
  const char* name() const override { return "socketcand"; }

  void add_options(OptionParser& options) override {
    read_can_option(options, [this](const std::string& value) {
      chosen_ = names_socketcand(value);
      if (chosen_) port_ = socketcand_port(value);
    });
  }

  void attach(BoardIo& board) override {
    if (!chosen_) return;
    server_ = std::make_unique<SocketcandServer>();
    server_->set_log(say);
    std::string error;
    if (!server_->listen(port_, error)) fail(error);
    say("CAN bus as socketcand on 127.0.0.1:" + std::to_string(server_->port()) +
        " channel can0 (python-can interface \"socketcand\")");
    board.set_can_peer(false);  // nobody acknowledges until a client is in raw mode
    add_peer_check([this] { return server_->raw_clients() > 0; });
    board.add_listener(this);
    board.every(kLinkPollPeriod, [this, &board](Cycle) { serve(board); });
  }

  void on_can_frame(const CanFrame& frame, Cycle cycle) override {
    server_->broadcast(frame, seconds_from_cycles(cycle));
  }

  void on_can_frame_from_peer(const CanFrame& frame, const CanSender& sender, Cycle cycle) override {
    server_->broadcast(frame, seconds_from_cycles(cycle), sender.link == this ? sender.client : -1);
  }

 private:
  // "socketcand" or "socketcand:PORT", PORT 0 to 65535.
  static uint16_t socketcand_port(const std::string& text) {
    if (text == "socketcand") return kSocketcandDefaultPort;
    const std::string digits = text.size() > 11 && text[10] == ':' ? text.substr(11) : "";
    if (digits.empty() || digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string::npos)
      throw std::runtime_error("expects socketcand or socketcand:PORT");
    const unsigned long port = std::stoul(digits);
    if (port > 65535) throw std::runtime_error("port " + digits + " is outside 0 to 65535 (0 picks a free one)");
    return static_cast<uint16_t>(port);
  }

  void serve(BoardIo& board) {
    for (const auto& received : server_->poll()) board.can_inject(received.frame, {this, received.client});
    const bool peer = server_->raw_clients() > 0;
    if (peer != can_peer_) {
      can_peer_ = peer;
      board.set_can_peer(peer);
    }
  }

  bool chosen_ = false;
  uint16_t port_ = kSocketcandDefaultPort;
  bool can_peer_ = false;
  std::unique_ptr<SocketcandServer> server_;
};

ExtensionRegistration<SocketcandExtension> registration;

}  // namespace

}  // namespace vb::links
