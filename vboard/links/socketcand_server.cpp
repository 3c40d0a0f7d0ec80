#include "socketcand_server.hpp"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sstream>
#include <sys/socket.h>
#include <unistd.h>

#include "can_text.hpp"

namespace vb::links {

namespace {

// Frames held back after the last handshake reply, so the client's exact
// comparison of that reply never sees a frame glued to it.
constexpr double kFrameHoldoff_s = 0.1;
// A client that does not read is dropped once this much output waits for it.
constexpr size_t kMaxPendingOutput = 1 << 20;

double steady_seconds() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

void set_nonblocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

bool parse_hex(const std::string& word, unsigned long& value) {
  if (word.empty() || word.size() > 8) return false;
  char* end = nullptr;
  value = std::strtoul(word.c_str(), &end, 16);
  return *end == '\0';
}

}  // namespace

SocketcandServer::~SocketcandServer() {
  for (auto& c : clients_) ::close(c.fd);
  if (listen_fd_ >= 0) ::close(listen_fd_);
}

bool SocketcandServer::listen(uint16_t port, std::string& error) {
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listen_fd_ < 0) {
    error = std::string("socket: ") + std::strerror(errno);
    return false;
  }
  const int yes = 1;
  ::setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 || ::listen(listen_fd_, 4) != 0) {
    error = "cannot listen on 127.0.0.1:" + std::to_string(port) + ": " + std::strerror(errno);
    ::close(listen_fd_);
    listen_fd_ = -1;
    return false;
  }
  socklen_t length = sizeof(address);
  ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &length);
  port_ = ntohs(address.sin_port);
  set_nonblocking(listen_fd_);
  return true;
}

void SocketcandServer::say(const std::string& message) const {
  if (log_) log_(message);
}

std::vector<SocketcandServer::Received> SocketcandServer::poll() {
  std::vector<Received> received;
  if (listen_fd_ < 0) return received;
  accept_clients();
  for (auto& client : clients_) {
    read_client(client, received);
    flush(client);
  }
  for (auto it = clients_.begin(); it != clients_.end();) {
    if (it->closed) {
      say("socketcand client " + std::to_string(it->id) + " left");
      ::close(it->fd);
      it = clients_.erase(it);
    } else {
      ++it;
    }
  }
  return received;
}

void SocketcandServer::accept_clients() {
  for (;;) {
    const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) return;
    const int yes = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof(yes));
    Client client;
    client.fd = fd;
    client.id = next_id_++;
    clients_.push_back(std::move(client));
    say("socketcand client " + std::to_string(clients_.back().id) + " connected");
    reply(clients_.back(), "< hi >");
  }
}

void SocketcandServer::read_client(Client& client, std::vector<Received>& received) {
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(client.fd, buffer, sizeof(buffer));
    if (n > 0) {
      client.input.append(buffer, static_cast<size_t>(n));
      continue;
    }
    if (n == 0 || (errno != EAGAIN && errno != EINTR)) client.closed = true;
    if (n < 0 && errno == EINTR) continue;
    break;
  }
  // Commands are "< ... >"; anything between them is ignored.
  for (;;) {
    const size_t open = client.input.find('<');
    if (open == std::string::npos) {
      client.input.clear();
      break;
    }
    const size_t close = client.input.find('>', open);
    if (close == std::string::npos) {
      client.input.erase(0, open);
      if (client.input.size() > 4096) client.input.clear();  // no command is that long
      break;
    }
    const std::string command = client.input.substr(open + 1, close - open - 1);
    client.input.erase(0, close + 1);
    handle_command(client, command, received);
  }
}

void SocketcandServer::handle_command(Client& client, const std::string& command, std::vector<Received>& received) {
  std::istringstream words(command);
  std::string verb;
  words >> verb;
  if (verb == "open") {
    std::string channel;
    words >> channel;
    // The board has one bus, can0 (what its --can-log names); another is refused
    // as socketcand refuses a bus it does not serve.
    if (channel != kBusName) {
      say("socketcand client " + std::to_string(client.id) + " asked for bus '" + channel + "'; the board's bus is " +
          kBusName);
      answer(client, "< error could not open bus >");
      return;
    }
    client.stage = Client::Stage::Opened;
    reply(client, "< ok >");
  } else if (verb == "rawmode") {
    if (client.stage == Client::Stage::Greeted) {
      answer(client, "< error rawmode needs an open bus: < open can0 > >");
      return;
    }
    client.stage = Client::Stage::Raw;
    reply(client, "< ok >");
    say("socketcand client " + std::to_string(client.id) + " in raw mode");
  } else if (verb == "echo") {
    answer(client, "< echo >");
  } else if (verb == "send") {
    CanFrame frame;
    if (client.stage != Client::Stage::Raw) {
      answer(client, "< error send needs rawmode >");
    } else if (parse_send(command, frame)) {
      received.push_back({client.id, frame});
    } else {
      say("socketcand client " + std::to_string(client.id) + ": malformed '<" + command + ">'");
      answer(client, "< error malformed send >");
    }
  } else {
    // The board offers raw mode only: the broadcast manager, ISO-TP, control
    // mode and statistics are refused the way socketcand refuses a command.
    say("socketcand client " + std::to_string(client.id) + ": '<" + command + ">' is not offered");
    answer(client, "< error " + (verb.empty() ? std::string("empty command") : verb + " is not supported") + " >");
  }
}

void SocketcandServer::answer(Client& client, const std::string& text) {
  // In raw mode an answer joins the frames in order; before it, it is a
  // reply of its own like the handshake's.
  if (client.stage != Client::Stage::Raw) {
    reply(client, text);
    return;
  }
  client.output += " " + text;
  flush(client);
}

bool SocketcandServer::parse_send(const std::string& command, CanFrame& frame) {
  std::istringstream words(command);
  std::string verb, id_word, length_word;
  if (!(words >> verb >> id_word >> length_word) || verb != "send") return false;
  unsigned long id = 0, length = 0;
  if (!parse_hex(id_word, id)) return false;
  // The length is decimal in the protocol and hex in python-can's client;
  // for 0 to 8 the two agree.
  if (!parse_hex(length_word, length) || length > 8) return false;
  // socketcand takes exactly three digits for a standard identifier, but
  // python-can writes the identifier without leading zeros ("0" for frame
  // 0): up to three digits within 11 bits is standard, anything else extended.
  frame = CanFrame{};
  frame.ide = id_word.size() > 3 || id > 0x7FF;
  if (id > 0x1FFFFFFF) return false;
  frame.id = static_cast<uint32_t>(id);
  frame.dlc = static_cast<uint8_t>(length);
  for (unsigned i = 0; i < length; ++i) {
    std::string byte_word;
    unsigned long byte = 0;
    if (!(words >> byte_word) || byte_word.size() > 2 || !parse_hex(byte_word, byte)) return false;
    frame.data[i] = static_cast<uint8_t>(byte);
  }
  std::string extra;
  return !(words >> extra);
}

std::string SocketcandServer::frame_text(const CanFrame& frame, double seconds) {
  // The data field stays in place when empty ("ID TIME  >"): the client
  // splits the line in three fields and fails on two.
  return "< frame " + can_id_text(frame) + " " + seconds_text(seconds) + " " + can_data_text(frame) + " >";
}

void SocketcandServer::broadcast(const CanFrame& frame, double seconds, int except_client) {
  // A space before each frame: python-can's client drops the first character
  // after a batch of complete messages, which must not be a frame's '<'.
  const std::string text = " " + frame_text(frame, seconds);
  for (auto& client : clients_) {
    if (client.stage != Client::Stage::Raw || client.id == except_client) continue;
    client.output += text;
    if (client.output.size() > kMaxPendingOutput) {
      say("socketcand client " + std::to_string(client.id) + " does not read; dropped");
      client.closed = true;
    }
    flush(client);
  }
}

size_t SocketcandServer::raw_clients() const {
  size_t count = 0;
  for (const auto& c : clients_)
    if (c.stage == Client::Stage::Raw && !c.closed) ++count;
  return count;
}

void SocketcandServer::reply(Client& client, const std::string& text) {
  // Everything queued before goes first; the reply itself is one write.
  flush(client);
  const ssize_t n = ::send(client.fd, text.data(), text.size(), MSG_NOSIGNAL);
  if (n != static_cast<ssize_t>(text.size())) client.closed = true;
  client.frames_from = steady_seconds() + kFrameHoldoff_s;
}

void SocketcandServer::flush(Client& client) {
  if (client.output.empty() || client.closed || steady_seconds() < client.frames_from) return;
  const ssize_t n = ::send(client.fd, client.output.data(), client.output.size(), MSG_NOSIGNAL);
  if (n > 0) client.output.erase(0, static_cast<size_t>(n));
  else if (n < 0 && errno != EAGAIN && errno != EINTR) client.closed = true;
}

}  // namespace vb::links
