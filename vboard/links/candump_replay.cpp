/*
 * Reads a candump log line by line, splits each line into time, interface and ID#DATA, and moves
 * the time onto the board's clock. The first frame's time decides for the whole log whether times
 * are kept or shifted. Frames to be skipped are dropped last, so they still set that start and
 * still have their times checked. One bad line ends the read with an exception, so the caller gets
 * the complete list or none.
 */
#include "candump_replay.hpp"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace vb::links {

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string number_text(double seconds) {
  char text[32];
  std::snprintf(text, sizeof(text), "%.6g", seconds);
  return text;
}

}  // namespace

// Fills `seconds` and `frame` as it goes, so after a false return only `why` and `column` are
// meaningful. Text after the ID#DATA word is ignored.
bool parse_candump_line(const std::string& text_line, double& seconds, CanFrame& frame, std::string& why,
                        std::size_t& column) {
  std::string line = text_line;
  while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back()))) line.pop_back();
  column = 1;
  std::size_t i = line.find_first_not_of(" \t");
  if (i == std::string::npos || line[i] != '(') {
    column = i == std::string::npos ? 1 : i + 1;
    why = "expected (SECONDS) IFACE ID#DATA";
    return false;
  }
  const std::size_t close = line.find(')', i);
  char* end = nullptr;
  // A missing `)` gives an empty time, which the test below refuses, so `close` is a real position
  // from there on.
  const std::string time_text = close == std::string::npos ? "" : line.substr(i + 1, close - i - 1);
  seconds = std::strtod(time_text.c_str(), &end);
  // nan and inf read as numbers; neither is a time the board can schedule.
  if (time_text.empty() || *end != '\0' || !std::isfinite(seconds) || seconds < 0) {
    column = i + 2;
    why = "bad time '" + time_text + "'";
    return false;
  }
  // The interface name is stepped over, not kept. Each search passes npos on to the next, so the
  // one test of `word` covers a line that ends early at either place.
  i = line.find_first_not_of(" \t", close + 1);
  const std::size_t iface_end = i == std::string::npos ? std::string::npos : line.find_first_of(" \t", i);
  const std::size_t word =
      iface_end == std::string::npos ? std::string::npos : line.find_first_not_of(" \t", iface_end);
  if (word == std::string::npos) {
    column = line.size() + 1;
    why = "expected an interface and ID#DATA after the time";
    return false;
  }
  column = word + 1;
  const std::string text = line.substr(word, line.find_first_of(" \t", word) - word);
  const std::size_t hash = text.find('#');
  if (hash == std::string::npos || hash == 0 || hash > 8) {
    why = "expected ID#DATA, not '" + text + "'";
    return false;
  }
  frame = CanFrame{};
  // The number of digits sets the format, not the value: `004` is standard, `00000004` is extended
  // with the same id 4.
  frame.ide = hash > 3;
  for (std::size_t k = 0; k < hash; ++k) {
    const int v = hex_value(text[k]);
    if (v < 0) {
      why = "bad identifier '" + text.substr(0, hash) + "'";
      return false;
    }
    frame.id = frame.id << 4 | static_cast<std::uint32_t>(v);
  }
  // Digits alone do not bound the value: three reach FFF, above 7FF, and eight reach FFFFFFFF,
  // above 1FFFFFFF.
  if (frame.id > (frame.ide ? 0x1FFFFFFFu : 0x7FFu)) {
    why = "identifier " + text.substr(0, hash) + " out of range";
    return false;
  }
  const std::string data = text.substr(hash + 1);
  if (!data.empty() && data[0] == '#') {
    why = "CAN FD frames (ID##FLAGS) cannot go on this bus";
    return false;
  }
  if (!data.empty() && (data[0] == 'R' || data[0] == 'r')) {
    frame.rtr = true;
    if (data.size() == 2 && data[1] >= '0' && data[1] <= '8') frame.dlc = static_cast<std::uint8_t>(data[1] - '0');
    else if (data.size() != 1) {
      why = "bad remote frame '" + data + "'";
      return false;
    }
    return true;
  }
  // The even length keeps `k + 1` inside the string, and the limit of 16 digits keeps `dlc` within
  // the frame's 8 bytes.
  if (data.size() % 2 != 0 || data.size() > 16) {
    why = "bad data '" + data + "' (0 to 8 bytes of two hex digits)";
    return false;
  }
  for (std::size_t k = 0; k < data.size(); k += 2) {
    const int high = hex_value(data[k]);
    const int low = hex_value(data[k + 1]);
    if (high < 0 || low < 0) {
      why = "bad data '" + data + "'";
      return false;
    }
    frame.data[frame.dlc++] = static_cast<std::uint8_t>(high << 4 | low);
  }
  return true;
}

std::vector<ReplayFrame> read_candump_log(const std::string& path, const std::set<std::uint32_t>& skip) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::vector<ReplayFrame> frames;
  std::string line;
  unsigned number = 0;
  // Negative means no frame read yet; the parser refuses negative times, so no real time can be
  // mistaken for it.
  double first = -1;
  while (std::getline(in, line)) {
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.find_first_not_of(" \t") == std::string::npos) continue;
    ReplayFrame f;
    std::string why;
    std::size_t column = 1;
    if (!parse_candump_line(line, f.seconds, f.frame, why, column))
      throw std::runtime_error(path + ":" + std::to_string(number) + ":" + std::to_string(column) + ": " + why);
    if (first < 0) first = f.seconds;
    // A frame that would play before reset or beyond the board's clock (a
    // Unix log out of order, a time far ahead) is refused, not scheduled.
    const double played = first >= kBoardLogLimit_s ? f.seconds - first + kUnixLogStart_s : f.seconds;
    // With a first frame at 1700000000, one at 1700000002.25 plays at 3.75 s, and one at
    // 1699999998 would play at -0.5 s and is refused.
    if (played < 0 || played >= kBoardLogLimit_s) {
      const std::string time = line.substr(line.find('(') + 1, line.find(')') - line.find('(') - 1);
      throw std::runtime_error(path + ":" + std::to_string(number) + ":" + std::to_string(line.find('(') + 2) +
                               ": time " + time + " plays at " + number_text(played) +
                               " s, outside 0 to 1e6 s of the board's run");
    }
    f.seconds = played;
    // By the identifier's value whatever the format: python-can's socketcand
    // interface marks every frame it receives as extended, so a log it wrote
    // shows the controller's own frame 4 as 00000004.
    if (skip.count(f.frame.id)) continue;
    frames.push_back(f);
  }
  return frames;
}

}  // namespace vb::links
