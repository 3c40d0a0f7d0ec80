// The socketcand server as a client on loopback talks to it: the input is what
// one client sends (handshake, commands, anything between them), through a real
// connection, so the server's whole reading and answering path runs. Every frame
// it takes from the client is a well-formed CAN frame that reads back the same
// when written as a send command again.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <linux/sockios.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz_input.hpp"
#include "socketcand_server.hpp"

using vb::links::SocketcandServer;

namespace {

SocketcandServer& server() {
  static SocketcandServer* instance = [] {
    auto* s = new SocketcandServer;
    std::string error;
    if (!s->listen(0, error)) {
      std::fprintf(stderr, "%s\n", error.c_str());
      std::abort();
    }
    return s;
  }();
  return *instance;
}

int connect_client(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  FUZZ_CHECK(fd >= 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
    // libFuzzer's timer signal may interrupt it; the connection goes on.
    FUZZ_CHECK(errno == EINTR);
    pollfd writable{fd, POLLOUT, 0};
    while (::poll(&writable, 1, 1000) < 0) FUZZ_CHECK(errno == EINTR);
    int error = 0;
    socklen_t length = sizeof(error);
    FUZZ_CHECK(::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0);
  }
  return fd;
}

// Closed with a reset, so that no connection lingers in TIME_WAIT.
void reset_client(int fd) {
  const linger hard{1, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof(hard));
  ::close(fd);
}

int unacknowledged(int fd) {
  int bytes = 0;
  FUZZ_CHECK(::ioctl(fd, SIOCOUTQ, &bytes) == 0);
  return bytes;
}

void drain(int fd) {
  char buffer[4096];
  while (::recv(fd, buffer, sizeof(buffer), MSG_DONTWAIT) > 0) {
  }
}

std::string send_command(const vb::CanFrame& frame) {
  char word[16];
  std::snprintf(word, sizeof(word), frame.ide ? "%08X" : "%X", frame.id);
  std::string command = std::string("send ") + word + " " + std::to_string(frame.dlc);
  for (unsigned i = 0; i < frame.dlc; ++i) {
    std::snprintf(word, sizeof(word), " %02X", frame.data[i]);
    command += word;
  }
  return command;
}

void check_frame(const vb::CanFrame& frame) {
  FUZZ_CHECK(frame.dlc <= 8);
  FUZZ_CHECK(frame.id <= (frame.ide ? 0x1FFFFFFFu : 0x7FFu));
  FUZZ_CHECK(!frame.rtr);
  vb::CanFrame again;
  FUZZ_CHECK(SocketcandServer::parse_send(send_command(frame), again));
  FUZZ_CHECK(again.id == frame.id && again.ide == frame.ide && again.dlc == frame.dlc);
  FUZZ_CHECK(std::memcmp(again.data, frame.data, frame.dlc) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input = fuzz::text(data, size);
  // The parser alone, on the whole input as one command.
  vb::CanFrame frame;
  if (SocketcandServer::parse_send(input, frame)) check_frame(frame);

  SocketcandServer& s = server();
  const int fd = connect_client(s.port());
  std::size_t sent = 0;
  while (sent < input.size()) {
    const ssize_t n = ::send(fd, input.data() + sent, input.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    FUZZ_CHECK(n > 0);
    sent += static_cast<std::size_t>(n);
    for (const auto& received : s.poll()) check_frame(received.frame);
    drain(fd);
  }
  // Under load loopback delivers late: once the server's side has every byte
  // (none left unacknowledged), one more poll reads them all.
  for (int wait = 0; unacknowledged(fd) > 0 && wait < 10000; ++wait) ::usleep(100);
  FUZZ_CHECK(unacknowledged(fd) == 0);
  for (const auto& received : s.poll()) check_frame(received.frame);
  // A frame of the bus goes to the client if it is in raw mode.
  s.broadcast(frame, 1.5);
  drain(fd);
  // The client resets its connection; the server lets it go.
  bool left = false;
  s.set_log([&left](const std::string& message) { left = left || message.find(" left") != std::string::npos; });
  reset_client(fd);
  for (int wait = 0; !left && wait < 10000; ++wait) {
    s.poll();
    if (!left) ::usleep(100);
  }
  s.set_log({});
  FUZZ_CHECK(left);
  FUZZ_CHECK(s.raw_clients() == 0);
  return 0;
}
