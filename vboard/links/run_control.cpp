/*
 * Turns the text lines arriving on the control socket into actions on the board and one reply
 * each. serve() polls the socket and passes lines to handle(), which sends back whatever apply()
 * returns. apply() tries the built-in words first and hands anything else to prepare_ as a script
 * line. paused_ and speed_ carry over between lines, and a set paused_ keeps serve() from
 * returning.
 */
#include "run_control.hpp"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <vector>

namespace vb::links {

namespace {

struct Word {
  std::string text;
  std::size_t column;  // 1-based
};

std::vector<Word> words_of(const std::string& line) {
  std::vector<Word> words;
  std::size_t i = 0;
  while (i < line.size()) {
    if (std::isspace(static_cast<unsigned char>(line[i]))) {
      ++i;
      continue;
    }
    const std::size_t start = i;
    while (i < line.size() && !std::isspace(static_cast<unsigned char>(line[i]))) ++i;
    // Columns count from 1 for the error replies: in "pedal 30%" the second word starts at index 6
    // and gets column 7.
    words.push_back({line.substr(start, i - start), start + 1});
  }
  return words;
}

std::string refused(std::size_t column, const std::string& rule) {
  return "error column " + std::to_string(column) + ": " + rule;
}

}  // namespace

void RunControl::serve() {
  for (const ControlSocket::Line& line : socket_.poll(0)) handle(line);
  // The caller gets no further until a line or a signal clears paused_. A pause and a resume in
  // the same batch above never enter this loop.
  while (paused_) {
    bool interrupted = false;
    for (const ControlSocket::Line& line : socket_.poll(kPausedPollMs, &interrupted)) handle(line);
    if (interrupted) {
      // A signal (Ctrl-C, a terminating parent) ends a paused run too.
      paused_ = false;
      board_.set_pace({false, speed_});
      board_.request_stop("interrupted while paused");
    }
  }
}

void RunControl::handle(const ControlSocket::Line& line) { socket_.reply(line.client, apply(line.text)); }

std::string RunControl::ok() const {
  char text[64];
  std::snprintf(text, sizeof text, "ok %.6f", seconds_from_cycles(board_.now()));
  return text;
}

std::string RunControl::apply(const std::string& text) {
  const std::vector<Word> words = words_of(text);
  if (words.empty()) return refused(1, "an empty line");
  const std::string& word = words[0].text;
  const auto no_arguments = [&]() -> std::string {
    return words.size() > 1 ? refused(words[1].column, word + " takes no arguments") : "";
  };
  if (word == "pause" || word == "resume") {
    // Checked before any state changes, so "pause now" is refused at column 7 and the run goes on
    // as it was.
    if (const std::string error = no_arguments(); !error.empty()) return error;
    paused_ = word == "pause";
    // speed_ may still be 0 here, which the pacing extension's on_pace takes as no new factor.
    board_.set_pace({paused_, speed_});
    return ok();
  }
  if (word == "reset") {
    if (const std::string error = no_arguments(); !error.empty()) return error;
    board_.pulse_reset_pin();
    return ok();
  }
  if (word == "status") {
    if (const std::string error = no_arguments(); !error.empty()) return error;
    std::string state = paused_ ? " paused" : " running";
    if (speed_ > 0) {
      char factor[32];
      std::snprintf(factor, sizeof factor, " speed %g", speed_);
      state += factor;
    }
    return ok() + state;
  }
  if (word == "speed") {
    // A missing factor is reported just past the end of the line: column 6 for "speed".
    const std::size_t end = text.size() + 1;
    if (words.size() < 2) return refused(end, "usage: speed FACTOR (0.01 to 100)");
    if (words.size() > 2) return refused(words[2].column, "usage: speed FACTOR (0.01 to 100)");
    char* stop = nullptr;
    const double factor = std::strtod(words[1].text.c_str(), &stop);
    // Written as a negated range so that "nan", which strtod accepts, fails the comparisons and is
    // refused. Trailing characters, as in "2x", stop at a non-zero character.
    if (*stop != '\0' || !(factor >= kSlowest && factor <= kFastest))
      return refused(words[1].column, "speed: expected a factor from 0.01 to 100, not '" + words[1].text + "'");
    speed_ = factor;
    board_.set_pace({paused_, speed_});
    return ok();
  }
  std::function<void()> run;
  try {
    // Preparing is kept apart from running, so a line that fails its check is refused before its
    // action starts. A ScriptLineError brings its own column; other errors point at the first
    // word.
    run = prepare_(text);
  } catch (const ScriptLineError& error) {
    return refused(error.column(), error.what());
  } catch (const std::runtime_error& error) {
    return refused(words[0].column, error.what());
  }
  try {
    run();
  } catch (const std::exception& error) {
    // Checked, but refused when it ran (an expectation that does not hold).
    return refused(words[0].column, error.what());
  }
  return ok();
}

}  // namespace vb::links
