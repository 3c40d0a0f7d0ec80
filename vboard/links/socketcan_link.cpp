/*
 * Exchanges CAN frames with a host interface through a non-blocking raw socket, translating
 * between the kernel's can_frame and the board's CanFrame. open() must succeed before frames can
 * flow; until a socket exists, poll() returns nothing and send() does nothing. The link owns the
 * descriptor until it is destroyed.
 */
#include "socketcan_link.hpp"

#include <cerrno>
#include <cstring>
#include <linux/can.h>
#include <linux/can/raw.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vb::links {

SocketcanLink::~SocketcanLink() {
  if (fd_ >= 0) ::close(fd_);
}

bool SocketcanLink::open(const std::string& interface, std::string& error) {
  fd_ = ::socket(PF_CAN, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, CAN_RAW);
  if (fd_ < 0) {
    error = std::string("no SocketCAN on this host: ") + std::strerror(errno);
    return false;
  }
  ifreq request{};
  // Using >= keeps room for the terminating zero, which the copy below includes through size() +
  // 1.
  if (interface.size() >= sizeof(request.ifr_name)) {
    error = "interface name too long: " + interface;
    return false;
  }
  std::memcpy(request.ifr_name, interface.c_str(), interface.size() + 1);
  // The kernel binds CAN sockets by interface index, so the name is looked up first.
  if (::ioctl(fd_, SIOCGIFINDEX, &request) != 0) {
    error = "no CAN interface " + interface + ": " + std::strerror(errno);
    return false;
  }
  sockaddr_can address{};
  address.can_family = AF_CAN;
  address.can_ifindex = request.ifr_ifindex;
  if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
    error = "cannot bind to " + interface + ": " + std::strerror(errno);
    return false;
  }
  interface_ = interface;
  return true;
}

std::vector<CanFrame> SocketcanLink::poll() {
  std::vector<CanFrame> frames;
  if (fd_ < 0) return frames;
  for (;;) {
    can_frame raw{};
    const ssize_t n = ::read(fd_, &raw, sizeof(raw));
    // An empty queue makes the non-blocking read return -1, which ends the loop, as does any other
    // result that is not one whole frame.
    if (n != static_cast<ssize_t>(sizeof(raw))) break;
    if (raw.can_id & CAN_ERR_FLAG) continue;
    CanFrame frame;
    frame.ide = (raw.can_id & CAN_EFF_FLAG) != 0;
    frame.rtr = (raw.can_id & CAN_RTR_FLAG) != 0;
    // The kernel packs flags into the top bits of can_id; masking leaves the bare identifier, so
    // 0x80000123 becomes extended identifier 0x123.
    frame.id = raw.can_id & (frame.ide ? CAN_EFF_MASK : CAN_SFF_MASK);
    frame.dlc = raw.can_dlc > 8 ? 8 : raw.can_dlc;
    std::memcpy(frame.data, raw.data, 8);
    frames.push_back(frame);
  }
  return frames;
}

void SocketcanLink::send(const CanFrame& frame) {
  if (fd_ < 0) return;
  can_frame raw{};
  // The reverse of poll(): the identifier is cut to 29 or 11 bits first, so stray high bits cannot
  // pass as flags.
  raw.can_id = frame.id & (frame.ide ? CAN_EFF_MASK : CAN_SFF_MASK);
  if (frame.ide) raw.can_id |= CAN_EFF_FLAG;
  if (frame.rtr) raw.can_id |= CAN_RTR_FLAG;
  raw.can_dlc = frame.dlc > 8 ? 8 : frame.dlc;
  std::memcpy(raw.data, frame.data, 8);
  const ssize_t n = ::write(fd_, &raw, sizeof(raw));
  (void)n;  // a full transmit queue drops the frame, as a busy bus would delay it
}

}  // namespace vb::links
