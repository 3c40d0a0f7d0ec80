// Sends one byte pair at a time with a handshake: the data byte, then, once the
// controller has said it holds it, the command byte, then waits for the
// command's whole answer. The controller takes one byte per main-loop pass and
// loses a byte that arrives while an earlier one is unread, so a pair is never
// sent blind and the next pair waits for the answer of this one.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "command_parser.hpp"
#include "console_events.hpp"

namespace kelvara::console {

struct SessionTimeouts {
  double reply_s = 3.0;       // for "Data mam" and for a confirmation
  double recording_s = 90.0;  // for a recording's whole table
};

class PairSession {
 public:
  enum class State : uint8_t { Idle, AwaitDataAccepted, AwaitAnswer, Resync, Done, Failed };

  explicit PairSession(SessionTimeouts timeouts = {}) : timeouts_(timeouts) {}

  // Begins a pair; the data byte is then ready in take_byte().
  void start(const PairRequest& request, double now_s);
  // The next byte to write to the controller, if one is due.
  std::optional<uint8_t> take_byte();
  // Every event from the controller goes here, busy or not (the mode belief
  // follows all of them).
  void on_event(const ConsoleEvent& event, double now_s);
  // Checks the deadline.
  void on_time(double now_s);

  State state() const { return state_; }
  bool busy() const {
    return state_ == State::AwaitDataAccepted || state_ == State::AwaitAnswer || state_ == State::Resync;
  }
  // After Done: the number the confirmation showed. After Failed: why.
  std::optional<int64_t> confirmed_value() const { return confirmed_value_; }
  const std::string& failure() const { return failure_; }
  // A remark about the exchange ("" if none), e.g. a resent data byte.
  const std::string& remark() const { return remark_; }
  ModeBelief mode() const { return mode_; }
  // Resets the outcome of a finished pair so a new one can start.
  void acknowledge();

 private:
  void update_mode(const ConsoleEvent& event);
  void answer_event(const ConsoleEvent& event);
  void resync_event(const ConsoleEvent& event, double now_s);
  void finish(std::optional<int64_t> value);
  void fail(std::string why);
  void arm(double now_s, double timeout_s);

  SessionTimeouts timeouts_;
  State state_ = State::Idle;
  PairRequest request_;
  std::optional<uint8_t> outgoing_;
  double deadline_s_ = 0;
  bool code_seen_ = false;          // Unlock: the code message came
  bool recording_started_ = false;  // Recording: its start message came
  bool resent_ = false;
  bool restarted_ = false;  // a start-up banner came while waiting
  std::optional<int64_t> confirmed_value_;
  std::string failure_;
  std::string remark_;
  ModeBelief mode_ = ModeBelief::Locked;
  bool last_was_code_ = false;
};

}  // namespace kelvara::console
