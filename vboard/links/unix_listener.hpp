// A listening Unix stream socket at a path, for the links that local programs
// attach to (console, control, telemetry). Only programs of this machine that
// may open the path can connect: the file's permissions are the access check.
// The socket file goes when the listener does.
#pragma once

#include <string>

namespace vb::links {

class UnixListener {
 public:
  UnixListener() = default;
  ~UnixListener();
  UnixListener(const UnixListener&) = delete;
  UnixListener& operator=(const UnixListener&) = delete;

  // Listens (non-blocking) at `path`; an old socket file there is replaced,
  // any other file refused. False with `error` set when it cannot.
  bool open(const std::string& path, std::string& error);
  // One waiting client (non-blocking), or -1 when none waits.
  int accept_client() const;
  int fd() const { return fd_; }
  const std::string& path() const { return path_; }

 private:
  int fd_ = -1;
  std::string path_;
};

}  // namespace vb::links
