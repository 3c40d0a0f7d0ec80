/*
 * Takes one byte pair through its handshake as a state machine driven from outside: it does no
 * input or output and has no timer of its own. start() queues the data byte, take_byte() hands
 * queued bytes to the caller, on_event() advances the state from the controller's messages, and
 * on_time() has to be called regularly for a deadline to take effect. A single deadline and a
 * one-byte outgoing slot serve all states. The belief about manual mode is kept apart from the
 * pair and carries over from one to the next.
 */
#include "pair_session.hpp"

namespace kelvara::console {

using K = ConsoleEvent::Kind;

// Call this only when no pair is busy, since a running one would be overwritten without a result.
// mode_ and last_was_code_ are left alone because they describe the controller, not the pair. The
// reply time runs from here, not from the moment the byte is written.
void PairSession::start(const PairRequest& request, double now_s) {
  request_ = request;
  state_ = State::AwaitDataAccepted;
  outgoing_ = request.data;
  code_seen_ = false;
  recording_started_ = false;
  resent_ = false;
  restarted_ = false;
  confirmed_value_.reset();
  failure_.clear();
  remark_.clear();
  arm(now_s, timeouts_.reply_s);
}

// Emptying the slot makes each queued byte come out once, however often the caller polls.
std::optional<uint8_t> PairSession::take_byte() {
  auto byte = outgoing_;
  outgoing_.reset();
  return byte;
}

void PairSession::acknowledge() {
  if (!busy()) state_ = State::Idle;
}

void PairSession::arm(double now_s, double timeout_s) { deadline_s_ = now_s + timeout_s; }

void PairSession::finish(std::optional<int64_t> value) {
  confirmed_value_ = value;
  state_ = State::Done;
}

// Clearing the slot keeps a byte not yet fetched from going out after the pair was given up.
void PairSession::fail(std::string why) {
  failure_ = std::move(why);
  state_ = State::Failed;
  outgoing_.reset();
}

void PairSession::on_time(double now_s) {
  if (!busy() || now_s < deadline_s_) return;
  // A resend needs a banner seen in this pair and happens once. With the default 3 s: start at 10
  // s, banner at 11 s, resend at 14 s, failure at 17 s. Without a banner the pair fails at 13 s.
  if (state_ == State::AwaitDataAccepted && restarted_ && !resent_) {
    resent_ = true;
    remark_ = "the controller restarted and lost the data byte; it was sent again";
    outgoing_ = request_.data;
    arm(now_s, timeouts_.reply_s);
    return;
  }
  switch (state_) {
    case State::AwaitDataAccepted:
      fail("no \"Data mam, zadej prikaz\" from the controller: is it running and connected?");
      break;
    case State::Resync:
      fail("the controller did not finish the answer to a stray byte");
      break;
    default:
      fail(recording_started_ ? "the recording's table did not arrive in time" : "no answer to the command byte");
      break;
  }
}

void PairSession::update_mode(const ConsoleEvent& e) {
  switch (e.kind) {
    case K::Banner:
      mode_ = ModeBelief::Locked;
      break;
    case K::CodeAccepted:
      // Only a locked belief moves up here; a code message repeated in manual mode must not lower
      // it.
      if (mode_ == ModeBelief::Locked) mode_ = ModeBelief::CodeAccepted;
      break;
    case K::Refused:
      // The refusal that follows the code message belongs to the code pair
      // itself; any other refusal means manual mode is not in force.
      if (!last_was_code_) mode_ = ModeBelief::Locked;
      break;
    case K::Confirmation:
      // Command 9 is also confirmed outside manual mode, so its confirmation proves nothing about
      // the mode.
      if (e.command != 9) mode_ = ModeBelief::Manual;
      break;
    case K::HelpEnd:
      mode_ = ModeBelief::Manual;
      break;
    case K::Status:
      if (e.status && e.status->operating_mode == 5) mode_ = ModeBelief::Manual;
      break;
    default:
      break;
  }
  // This has to follow the switch, which needs the flag as the previous event left it. Text events
  // are passed over so that a stray line between the code message and its refusal does not part
  // them.
  if (e.kind != K::Text) last_was_code_ = e.kind == K::CodeAccepted;
}

void PairSession::on_event(const ConsoleEvent& e, double now_s) {
  update_mode(e);
  if (!busy()) return;
  if (e.kind == K::Banner) {
    // A reset before the controller said it holds the data byte: the byte
    // may wait in the receiver until the restarted main loop reads it (it
    // starts a second after the banner), or may have been lost. Wait for
    // it afresh; on_time() sends it again if nothing comes.
    if (state_ == State::AwaitDataAccepted && !resent_) {
      // Nothing is sent yet: if the first byte did survive, a second one would be taken as the
      // command byte.
      restarted_ = true;
      arm(now_s, timeouts_.reply_s);
    } else {
      fail("the controller was reset (start-up banner) during the command");
    }
    return;
  }
  switch (state_) {
    case State::AwaitDataAccepted:
      if (e.kind == K::DataAccepted) {
        state_ = State::AwaitAnswer;
        outgoing_ = request_.command;
        arm(now_s, timeouts_.reply_s);
      } else if (e.kind == K::Confirmation || e.kind == K::Refused || e.kind == K::HelpStart ||
                 e.kind == K::CodeAccepted) {
        // The controller already held a data byte and took ours as the
        // command byte of that pair: let that answer finish, then resend.
        if (resent_) {
          fail("the controller keeps taking the data byte as a command byte");
          return;
        }
        state_ = State::Resync;
        // The event that revealed the stray byte may already be that command's whole answer, so it
        // is judged at once instead of waiting for another.
        resync_event(e, now_s);
      }
      break;
    case State::AwaitAnswer:
      answer_event(e);
      break;
    case State::Resync:
      resync_event(e, now_s);
      break;
    default:
      break;
  }
}

void PairSession::resync_event(const ConsoleEvent& e, double now_s) {
  bool finished = false;
  switch (e.kind) {
    case K::Confirmation:
      // Recordings go on to print a table, so their confirmation only starts the longer wait for
      // its end.
      if (e.command >= 11 && e.command <= 13) arm(now_s, timeouts_.recording_s);
      else finished = true;
      break;
    case K::Refused:
    case K::HelpEnd:
    case K::TableEnd:
      finished = true;
      break;
    case K::HelpStart:
    case K::CodeAccepted:
      arm(now_s, timeouts_.reply_s);
      break;
    default:
      break;
  }
  if (!finished) return;
  resent_ = true;
  remark_ = "the controller was waiting for a command byte; the data byte was sent again";
  state_ = State::AwaitDataAccepted;
  outgoing_ = request_.data;
  arm(now_s, timeouts_.reply_s);
}

void PairSession::answer_event(const ConsoleEvent& e) {
  switch (request_.answer) {
    case Answer::Unlock:
      // The code message alone does not finish the pair: the refusal or help text after it must be
      // consumed too, or the next pair would take it as its own answer.
      if (e.kind == K::CodeAccepted) code_seen_ = true;
      else if (code_seen_ && (e.kind == K::Refused || e.kind == K::HelpEnd)) finish(std::nullopt);
      else if (e.kind == K::Refused || e.kind == K::Confirmation || e.kind == K::HelpEnd)
        fail("the controller did not accept the code");
      break;
    case Answer::Confirmation:
      if (e.kind == K::Confirmation && e.command == request_.command) finish(e.value);
      else if (e.kind == K::Refused)
        fail(
            "manual mode is not in force: send 'unlock' first (from local mode the "
            "controller must pass through its idle state)");
      else if (e.kind == K::Confirmation || e.kind == K::HelpEnd)
        fail("the controller answered another command: the pairing is off");
      break;
    case Answer::Recording:
      if (!recording_started_ && e.kind == K::Confirmation && e.command == request_.command) {
        recording_started_ = true;
        confirmed_value_ = e.value;
        // The allowance is added to the running reply deadline, not counted from now. With the
        // defaults, a command queued at 10 s and confirmed at 11 s has until 103 s.
        deadline_s_ += timeouts_.recording_s;
      } else if (recording_started_ && e.kind == K::TableEnd) {
        finish(confirmed_value_);
      } else if (recording_started_ && e.kind == K::RecorderRefused) {
        fail("the controller refused the recording: the motor was not found standing");
      } else if (e.kind == K::Refused) {
        fail("manual mode is not in force: send 'unlock' first");
      } else if (!recording_started_ && (e.kind == K::Confirmation || e.kind == K::HelpEnd)) {
        fail("the controller answered another command: the pairing is off");
      }
      break;
    case Answer::Help:
      // Waiting for the last help line keeps the rest of the text out of the next pair's exchange.
      if (e.kind == K::HelpEnd) finish(std::nullopt);
      else if (e.kind == K::Refused) fail("manual mode is not in force: send 'unlock' first");
      break;
  }
}

}  // namespace kelvara::console
