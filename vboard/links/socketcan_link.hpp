// The board's CAN bus attached to a SocketCAN interface of the host (can0, or a
// virtual vcan0), so can-utils and any SocketCAN program talk to the firmware.
// The interface counts as a node that acknowledges every frame.
#pragma once

#include <string>
#include <vector>

#include "../board_signals.hpp"

namespace vb::links {

class SocketcanLink {
 public:
  SocketcanLink() = default;
  ~SocketcanLink();
  SocketcanLink(const SocketcanLink&) = delete;
  SocketcanLink& operator=(const SocketcanLink&) = delete;

  bool open(const std::string& interface, std::string& error);
  const std::string& interface() const { return interface_; }
  // Frames other nodes sent (without blocking).
  std::vector<CanFrame> poll();
  void send(const CanFrame& frame);

 private:
  int fd_ = -1;
  std::string interface_;
};

}  // namespace vb::links
