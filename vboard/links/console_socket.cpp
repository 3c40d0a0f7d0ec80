#include "console_socket.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace vb::links {

ConsoleSocket::~ConsoleSocket() {
    for (int fd : clients_) ::close(fd);
    if (listen_fd_ >= 0) {
        ::close(listen_fd_);
        ::unlink(path_.c_str());
    }
}

bool ConsoleSocket::open(const std::string& path, std::string& error) {
    sockaddr_un address{};
    if (path.size() >= sizeof(address.sun_path)) {
        error = "console socket path too long: " + path;
        return false;
    }
    struct stat info {};
    if (::lstat(path.c_str(), &info) == 0) {
        if (!S_ISSOCK(info.st_mode)) {
            error = path + " exists and is not a socket";
            return false;
        }
        ::unlink(path.c_str());
    }
    listen_fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    if (listen_fd_ < 0 || ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        ::listen(listen_fd_, 4) != 0) {
        error = "cannot listen on " + path + ": " + std::strerror(errno);
        if (listen_fd_ >= 0) ::close(listen_fd_);
        listen_fd_ = -1;
        return false;
    }
    path_ = path;
    return true;
}

std::string ConsoleSocket::poll() {
    std::string input;
    if (listen_fd_ < 0) return input;
    for (;;) {
        const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) break;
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
    for (int fd : clients_) {
        size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (n > 0) done += static_cast<size_t>(n);
            else if (n < 0 && errno == EINTR) continue;
            else break;  // a client that does not read loses output; poll() drops it once closed
        }
    }
}

}  // namespace vb::links
