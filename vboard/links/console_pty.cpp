#include "console_pty.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace vb::links {

ConsolePty::~ConsolePty() {
  if (master_ >= 0) ::close(master_);
}

bool ConsolePty::open(std::string& error) {
  master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) {
    error = std::string("cannot create a pseudo-terminal: ") + std::strerror(errno);
    return false;
  }
  path_ = ::ptsname(master_);
  ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
  // Open the terminal once to make it raw (the setting stays for later
  // openers) and close it again: from then on the master reports a hang-up
  // until a peer opens it, which is how attachment is seen.
  const int slave = ::open(path_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (slave < 0) {
    error = "cannot open " + path_ + ": " + std::strerror(errno);
    return false;
  }
  termios tio{};
  ::tcgetattr(slave, &tio);
  ::cfmakeraw(&tio);
  ::cfsetispeed(&tio, B115200);
  ::cfsetospeed(&tio, B115200);
  ::tcsetattr(slave, TCSANOW, &tio);
  ::close(slave);
  return true;
}

bool ConsolePty::peer_attached() {
  if (master_ < 0) return false;
  pollfd p{master_, POLLIN, 0};
  ::poll(&p, 1, 0);
  return (p.revents & POLLHUP) == 0;
}

std::string ConsolePty::read_input() {
  std::string input;
  if (master_ < 0) return input;
  char buffer[1024];
  for (;;) {
    const ssize_t n = ::read(master_, buffer, sizeof(buffer));
    if (n > 0) {
      input.append(buffer, static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    break;  // EAGAIN: nothing more; EIO: nobody attached
  }
  return input;
}

void ConsolePty::write_output(const std::string& bytes) {
  if (master_ < 0 || bytes.empty() || !peer_attached()) return;
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(master_, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    break;  // the peer does not read: the rest is dropped
  }
}

}  // namespace vb::links
