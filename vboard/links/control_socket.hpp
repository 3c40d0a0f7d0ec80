// The control socket's transport: a Unix stream socket whose clients send
// lines and get one line back for each. Lines longer than kMaxLine are refused
// whole (the client hears so), so that a client cannot make the board buffer
// without bound. A client that leaves is forgotten; nothing else changes.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "unix_listener.hpp"

namespace vb::links {

class ControlSocket {
 public:
  static constexpr std::size_t kMaxLine = 4096;

  struct Line {
    int client;  // an id, never reused
    std::string text;
  };

  ControlSocket() = default;
  ~ControlSocket();
  ControlSocket(const ControlSocket&) = delete;
  ControlSocket& operator=(const ControlSocket&) = delete;

  bool open(const std::string& path, std::string& error) { return listener_.open(path, error); }
  const std::string& path() const { return listener_.path(); }

  // Accepts clients and returns the complete lines they sent (without the
  // line end), waiting up to `timeout_ms` for one when none is there yet
  // (0: never waits). `interrupted` is set when a signal cut the wait short.
  std::vector<Line> poll(int timeout_ms, bool* interrupted = nullptr);
  // One line (a newline is added) to a client, if it is still there.
  void reply(int client, const std::string& text);
  std::size_t clients() const { return clients_.size(); }

 private:
  struct Client {
    int id;
    int fd;
    std::string pending;    // bytes after the last complete line
    bool overlong = false;  // discarding up to the next line end
  };
  void accept_clients();
  // Reads what the client sent; false once it has gone.
  bool read_client(Client& client, std::vector<Line>& lines);

  UnixListener listener_;
  std::vector<Client> clients_;
  int next_id_ = 1;
};

}  // namespace vb::links
