/*
 * Splits the byte streams of several clients into whole lines and sends replies back. Each poll()
 * may wait, accepts new connections and then drains every client through read_client(), which
 * appends finished lines to one shared result and says whether the client is still there. Replies
 * are addressed by id and not by descriptor, since the system reuses a closed descriptor's number
 * while next_id_ only grows. Draining ends at EAGAIN, so the client descriptors have to be
 * non-blocking.
 */
#include "control_socket.hpp"

#include <cerrno>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vb::links {

ControlSocket::~ControlSocket() {
  for (const Client& client : clients_) ::close(client.fd);
}

void ControlSocket::accept_clients() {
  for (int fd; (fd = listener_.accept_client()) >= 0;) clients_.push_back({next_id_++, fd, {}, false});
}

std::vector<ControlSocket::Line> ControlSocket::poll(int timeout_ms, bool* interrupted) {
  if (interrupted) *interrupted = false;
  std::vector<Line> lines;
  if (listener_.fd() < 0) return lines;
  // The listener is waited on too, so a new connection also ends the wait, and poll() can return
  // early with no lines.
  if (timeout_ms > 0) {
    std::vector<pollfd> fds{{listener_.fd(), POLLIN, 0}};
    for (const Client& client : clients_) fds.push_back({client.fd, POLLIN, 0});
    if (::poll(fds.data(), fds.size(), timeout_ms) < 0 && errno == EINTR && interrupted) *interrupted = true;
  }
  accept_clients();
  for (auto it = clients_.begin(); it != clients_.end();) {
    if (read_client(*it, lines)) {
      ++it;
    } else {
      ::close(it->fd);
      it = clients_.erase(it);
    }
  }
  return lines;
}

bool ControlSocket::read_client(Client& client, std::vector<Line>& lines) {
  char buffer[1024];
  for (;;) {
    const ssize_t n = ::read(client.fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    // A client that leaves in the middle of a line loses that part; lines it had finished stay in
    // the result.
    if (n == 0 || (n < 0 && errno != EAGAIN)) return false;
    if (n < 0) return true;
    for (ssize_t i = 0; i < n; ++i) {
      const char c = buffer[i];
      if (c == '\n') {
        if (!client.pending.empty() && client.pending.back() == '\r') client.pending.pop_back();
        if (!client.overlong) lines.push_back({client.id, client.pending});
        client.pending.clear();
        client.overlong = false;
      } else if (client.overlong) {
        continue;
      } else if (client.pending.size() >= kMaxLine) {
        // With kMaxLine at 4096, byte 4097 of an unfinished line lands here. A carriage return
        // counts as well, as it is only stripped at the newline.
        client.pending.clear();
        client.overlong = true;
        reply(client.id, "error column " + std::to_string(kMaxLine + 1) + ": a line is at most " +
                             std::to_string(kMaxLine) + " bytes");
      } else {
        client.pending.push_back(c);
      }
    }
  }
}

void ControlSocket::reply(int client, const std::string& text) {
  for (const Client& c : clients_) {
    if (c.id != client) continue;
    const std::string line = text + "\n";
    size_t done = 0;
    while (done < line.size()) {
      const ssize_t n = ::send(c.fd, line.data() + done, line.size() - done, MSG_NOSIGNAL);
      if (n > 0) done += static_cast<size_t>(n);
      else if (n < 0 && errno == EINTR) continue;
      else break;  // a client that does not read its replies loses them
    }
    return;
  }
}

}  // namespace vb::links
