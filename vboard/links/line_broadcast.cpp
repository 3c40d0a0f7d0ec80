/*
 * Sends lines to all clients without blocking, through one queue per client. send() accepts
 * newcomers, queues the line behind what still waits, and flushes. Lines are queued whole or
 * dropped whole, so a partial write only leaves the rest of a line at the queue's front.
 */
#include "line_broadcast.hpp"

#include <cerrno>
#include <sys/socket.h>
#include <unistd.h>

namespace vb::links {

LineBroadcast::~LineBroadcast() {
  for (const Client& client : clients_) ::close(client.fd);
}

bool LineBroadcast::flush(Client& client) {
  while (!client.queued.empty()) {
    const ssize_t n = ::send(client.fd, client.queued.data(), client.queued.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      client.queued.erase(0, static_cast<std::size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
  }
  return true;
}

void LineBroadcast::send(const std::string& line) {
  for (int fd; (fd = listener_.accept_client()) >= 0;) clients_.push_back({fd, greeting_});
  for (auto it = clients_.begin(); it != clients_.end();) {
    // The 1 is the newline, which counts towards the limit.
    if (it->queued.size() + line.size() + 1 <= kMaxQueued) {
      it->queued += line;
      it->queued += '\n';
    } else {
      ++lost_;
    }
    if (flush(*it)) {
      ++it;
    } else {
      ::close(it->fd);
      it = clients_.erase(it);
    }
  }
}

}  // namespace vb::links
