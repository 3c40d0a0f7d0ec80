#include "console_link.hpp"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/sysmacros.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <termios.h>
#include <unistd.h>

namespace kelvara::console {

namespace {

int open_socket(const std::string& path, std::string& error) {
  sockaddr_un address{};
  if (path.size() >= sizeof(address.sun_path)) {
    error = "socket path too long: " + path;
    return -1;
  }
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    error = std::string("socket: ") + std::strerror(errno);
    return -1;
  }
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
    error = "cannot connect to " + path + ": " + std::strerror(errno);
    ::close(fd);
    return -1;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  return fd;
}

// Who holds an flock on the file `fd` is open on, from /proc/locks ("1: FLOCK
// ADVISORY WRITE PID MAJ:MIN:INODE ..."): "picocom (pid 1234)", or "" when unknown.
std::string flock_holder(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return "";
  std::FILE* locks = std::fopen("/proc/locks", "r");
  if (!locks) return "";
  char line[256];
  std::string holder;
  while (holder.empty() && std::fgets(line, sizeof line, locks)) {
    char kind[16], mode[16];
    long pid = 0;
    unsigned major = 0, minor = 0;
    unsigned long inode = 0;
    if (std::sscanf(line, "%*s %15s %*s %15s %ld %x:%x:%lu", kind, mode, &pid, &major, &minor, &inode) != 6) continue;
    if (std::strcmp(kind, "FLOCK") != 0 || inode != info.st_ino || major != ::major(info.st_dev) ||
        minor != ::minor(info.st_dev) || pid == ::getpid()) {
      continue;
    }
    std::string name = "pid " + std::to_string(pid);
    if (std::FILE* comm = std::fopen(("/proc/" + std::to_string(pid) + "/comm").c_str(), "r")) {
      char text[64] = "";
      if (std::fgets(text, sizeof text, comm)) {
        text[std::strcspn(text, "\n")] = '\0';
        name = std::string(text) + " (pid " + std::to_string(pid) + ")";
      }
      std::fclose(comm);
    }
    holder = name;
  }
  std::fclose(locks);
  return holder;
}

// A UUCP lock file of the device (minicom's, LCK..ttyUSB0 in /var/lock or /run/lock)
// whose process still lives: "minicom (pid 1234)", or "".
std::string uucp_lock_holder(const std::string& path) {
  std::string name = path.rfind("/dev/", 0) == 0 ? path.substr(5) : path.substr(path.rfind('/') + 1);
  for (char& c : name) c = c == '/' ? '_' : c;
  for (const char* dir : {"/var/lock", "/run/lock"}) {
    std::FILE* file = std::fopen((std::string(dir) + "/LCK.." + name).c_str(), "r");
    if (!file) continue;
    long pid = 0;
    const bool read = std::fscanf(file, "%ld", &pid) == 1;
    std::fclose(file);
    if (read && pid > 0 && pid != ::getpid() && ::kill(static_cast<pid_t>(pid), 0) == 0) {
      return "pid " + std::to_string(pid) + " (lock file " + dir + "/LCK.." + name + ")";
    }
  }
  return "";
}

// 115200 bit/s, 8 data bits, no parity, one stop bit, no flow control, raw:
// every byte passes unchanged in both directions.
int open_serial(const std::string& path, std::string& error) {
  const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    error = "cannot open " + path + ": " + std::strerror(errno);
    return -1;
  }
  termios tio{};
  if (::tcgetattr(fd, &tio) != 0) {
    error = path + " is not a serial device: " + std::strerror(errno);
    ::close(fd);
    return -1;
  }
  // Two programs reading one console take each other's bytes: take the lock a
  // terminal program takes (picocom: flock) and respect minicom's lock file.
  std::string holder = uucp_lock_holder(path);
  if (holder.empty() && ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
    holder = flock_holder(fd);
    if (holder.empty()) holder = "another program";
  }
  if (!holder.empty()) {
    error = path + " is in use by " + holder + ": close it first (two programs on one console take each other's bytes)";
    ::close(fd);
    return -1;
  }
  ::cfmakeraw(&tio);
  tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS);
  tio.c_cflag |= CS8 | CLOCAL | CREAD;
  tio.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
  // With VMIN 0 a non-blocking read of an empty tty returns 0, which cannot
  // be told from a hang-up; with VMIN 1 it fails with EAGAIN instead.
  tio.c_cc[VMIN] = 1;
  tio.c_cc[VTIME] = 0;
  ::cfsetispeed(&tio, B115200);
  ::cfsetospeed(&tio, B115200);
  if (::tcsetattr(fd, TCSANOW, &tio) != 0) {
    error = "cannot set 115200 8N1 on " + path + ": " + std::strerror(errno);
    ::close(fd);
    return -1;
  }
  ::tcflush(fd, TCIFLUSH);
  return fd;
}

}  // namespace

std::unique_ptr<ConsoleLink> ConsoleLink::open(const std::string& target, std::string& error) {
  struct stat info {};
  if (::stat(target.c_str(), &info) != 0) {
    error = "cannot open " + target + ": " + std::strerror(errno);
    return nullptr;
  }
  if (S_ISSOCK(info.st_mode)) {
    const int fd = open_socket(target, error);
    if (fd < 0) return nullptr;
    return std::unique_ptr<ConsoleLink>(new ConsoleLink(fd, target, "console socket " + target));
  }
  const int fd = open_serial(target, error);
  if (fd < 0) return nullptr;
  return std::unique_ptr<ConsoleLink>(new ConsoleLink(fd, target, "serial " + target + " 115200 8N1"));
}

ConsoleLink::~ConsoleLink() { ::close(fd_); }

// The board writes ${TMPDIR:-/tmp}/kelvara-vb-halted and the console's path with '/'
// as '_' while its core is halted.
std::string ConsoleLink::debugger_halt() const {
  const char* dir = std::getenv("TMPDIR");
  std::string name = path_;
  for (char& c : name) c = c == '/' ? '_' : c;
  std::FILE* marker = std::fopen((std::string(dir && *dir ? dir : "/tmp") + "/kelvara-vb-halted" + name).c_str(), "r");
  if (!marker) return "";
  char text[160] = "";
  if (!std::fgets(text, sizeof text, marker)) text[0] = '\0';
  std::fclose(marker);
  text[std::strcspn(text, "\n")] = '\0';
  // Only while that board still runs (one killed while halted leaves the file).
  const char* pid = std::strstr(text, "pid ");
  if (pid == nullptr || ::kill(static_cast<pid_t>(std::atol(pid + 4)), 0) != 0) return "";
  return text;
}

bool ConsoleLink::write_byte(uint8_t byte) {
  for (;;) {
    const ssize_t n = ::write(fd_, &byte, 1);
    if (n == 1) return true;
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) {
      pollfd p{fd_, POLLOUT, 0};
      ::poll(&p, 1, 100);
      continue;
    }
    return false;
  }
}

bool ConsoleLink::read_available(std::string& out) {
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd_, buffer, sizeof(buffer));
    if (n > 0) {
      out.append(buffer, static_cast<size_t>(n));
      continue;
    }
    if (n == 0) return false;  // end of stream: the other side closed
    if (errno == EINTR) continue;
    if (errno == EAGAIN) return true;
    return false;  // EIO on a pty whose other side has gone
  }
}

}  // namespace kelvara::console
