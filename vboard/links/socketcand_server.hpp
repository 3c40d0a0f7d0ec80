// The board's CAN bus offered to other programs as a socketcand server on
// loopback, in raw mode, as python-can's socketcand client speaks it:
//   server "< hi >"; client "< open can0 >", server "< ok >"; client
//   "< rawmode >", server "< ok >"; then client "< send ID LEN B0 B1 ... >" and
//   server "< frame ID SECONDS.MICROS DATA >". "< echo >" is answered with
//   "< echo >"; a command the board does not offer (bcmmode, isotpmode,
//   controlmode, statistics, ...) and a malformed one with "< error ... >".
// Each handshake reply is a write of its own with nothing appended (the client
// compares one receive with it exactly), and frames wait a short moment after
// the last reply so that they never share that receive. Several clients may be
// connected; each sees the frames of the others, as nodes on one bus do.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "../board_signals.hpp"

namespace vb::links {

class SocketcandServer {
 public:
  // The one bus the board offers (python-can: channel="can0").
  static constexpr const char* kBusName = "can0";
  struct Received {
    int client;  // who sent it (to keep it from being sent back)
    CanFrame frame;
  };
  using Log = std::function<void(const std::string& message)>;

  SocketcandServer() = default;
  ~SocketcandServer();
  SocketcandServer(const SocketcandServer&) = delete;
  SocketcandServer& operator=(const SocketcandServer&) = delete;

  // Listens on 127.0.0.1:port (0 picks a free port, see port()).
  bool listen(uint16_t port, std::string& error);
  uint16_t port() const { return port_; }
  void set_log(Log log) { log_ = std::move(log); }

  // Accepts clients, answers their handshakes and returns the frames they
  // sent. Never blocks.
  std::vector<Received> poll();
  // Sends a bus frame to every client in raw mode except `except_client`.
  void broadcast(const CanFrame& frame, double seconds, int except_client = -1);
  // Clients that have finished the handshake.
  size_t raw_clients() const;

  // Parses the words of one "< send ... >" command (without the angle
  // brackets); false when it is malformed. Public for its tests.
  static bool parse_send(const std::string& command, CanFrame& frame);
  static std::string frame_text(const CanFrame& frame, double seconds);

 private:
  struct Client {
    int fd = -1;
    int id = 0;
    enum class Stage { Greeted, Opened, Raw } stage = Stage::Greeted;
    std::string input;
    std::string output;
    double frames_from = 0;  // steady-clock seconds before which frames wait
    bool closed = false;
  };

  void accept_clients();
  void read_client(Client& client, std::vector<Received>& received);
  void handle_command(Client& client, const std::string& command, std::vector<Received>& received);
  void reply(Client& client, const std::string& text);
  void answer(Client& client, const std::string& text);
  void flush(Client& client);
  void say(const std::string& message) const;

  int listen_fd_ = -1;
  uint16_t port_ = 0;
  int next_id_ = 1;
  std::vector<Client> clients_;
  Log log_;
};

}  // namespace vb::links
