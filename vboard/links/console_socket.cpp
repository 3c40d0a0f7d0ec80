/*
 * Merges what several clients type into one string and sends the firmware's output to each
 * connected client. poll() both accepts clients and removes closed ones, so it has to be called
 * repeatedly. Output from before the first client waits in a backlog, which that client alone
 * receives.
 */
#include "console_socket.hpp"

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <unistd.h>

#include "unix_listener.hpp"

namespace vb::links {

ConsoleSocket::~ConsoleSocket() {
  for (int fd : clients_) ::close(fd);
}

std::string ConsoleSocket::poll() {
  std::string input;
  if (listener_.fd() < 0) return input;
  for (int fd; (fd = listener_.accept_client()) >= 0;) {
    // The first client gets what the firmware wrote before anyone listened
    // (the banner at power-up).
    if (!handed_backlog_) send_all(fd, backlog_);
    handed_backlog_ = true;
    backlog_.clear();
    backlog_.shrink_to_fit();
    clients_.push_back(fd);
  }
  char buffer[1024];
  for (auto it = clients_.begin(); it != clients_.end();) {
    bool gone = false;
    for (;;) {
      const ssize_t n = ::read(*it, buffer, sizeof(buffer));
      if (n > 0) {
        input.append(buffer, static_cast<size_t>(n));
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      // A read of 0 means the client closed; EAGAIN only means nothing is waiting, so that client
      // stays.
      gone = n == 0 || errno != EAGAIN;
      break;
    }
    if (gone) {
      ::close(*it);
      it = clients_.erase(it);
    } else {
      ++it;
    }
  }
  return input;
}

void ConsoleSocket::write_output(const std::string& bytes) {
  if (bytes.empty()) return;
  if (!handed_backlog_) {
    backlog_ += bytes;
    // Drops the oldest bytes, keeping the latest kBacklogBytes.
    if (backlog_.size() > kBacklogBytes) backlog_.erase(0, backlog_.size() - kBacklogBytes);
  }
  for (int fd : clients_) send_all(fd, bytes);
}

void ConsoleSocket::send_all(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    // MSG_NOSIGNAL makes a send to a closed client return an error instead of raising SIGPIPE,
    // which by default ends the process.
    const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n > 0) done += static_cast<size_t>(n);
    else if (n < 0 && errno == EINTR) continue;
    else break;  // a client that does not read loses output; poll() drops it once closed
  }
}

}  // namespace vb::links
