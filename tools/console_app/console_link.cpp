#include "console_link.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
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
        return std::unique_ptr<ConsoleLink>(new ConsoleLink(fd, "console socket " + target));
    }
    const int fd = open_serial(target, error);
    if (fd < 0) return nullptr;
    return std::unique_ptr<ConsoleLink>(new ConsoleLink(fd, "serial " + target + " 115200 8N1"));
}

ConsoleLink::~ConsoleLink() { ::close(fd_); }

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
