#include "script.hpp"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <stdexcept>

#include "board.hpp"

namespace vb {
namespace {

bool parse_number(const std::string& text, double& value) {
  if (text.empty()) return false;
  char* end = nullptr;
  value = std::strtod(text.c_str(), &end);
  return end != nullptr && *end == '\0';
}

long parse_integer(const std::string& text, const char* what) {
  char* end = nullptr;
  const long value = std::strtol(text.c_str(), &end, 0);
  if (text.empty() || end == nullptr || *end != '\0') throw std::runtime_error(std::string("bad ") + what + " '" + text + "'");
  return value;
}

bool parse_level(const std::string& text) {
  if (text == "1" || text == "on" || text == "high" || text == "active") return true;
  if (text == "0" || text == "off" || text == "low" || text == "inactive") return false;
  throw std::runtime_error("expected on/off or 1/0, got '" + text + "'");
}

void expect_arguments(const std::vector<std::string>& args, std::size_t count, const char* usage) {
  if (args.size() != count) throw std::runtime_error(std::string("usage: ") + usage);
}

std::uint8_t hex_digit(char c) {
  if (c >= '0' && c <= '9') return static_cast<std::uint8_t>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<std::uint8_t>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<std::uint8_t>(c - 'A' + 10);
  throw std::runtime_error(std::string("bad hex digit '") + c + "'");
}

}  // namespace

unsigned parse_adc_channel(const std::string& text) {
  if (text.size() >= 3 && (text[0] == 'P' || text[0] == 'p')) {
    const char port = static_cast<char>(std::toupper(text[1]));
    const long pin = parse_integer(text.substr(2), "pin");
    if (port == 'A' && pin >= 0 && pin <= 7) return static_cast<unsigned>(pin);
    if (port == 'B' && (pin == 0 || pin == 1)) return static_cast<unsigned>(8 + pin);
    throw std::runtime_error(text + " is not an analogue input");
  }
  const long channel = parse_integer(text, "ADC channel");
  if (channel < 0 || channel > 17) throw std::runtime_error("ADC channel " + text + " does not exist");
  return static_cast<unsigned>(channel);
}

std::uint16_t parse_adc_value(const std::string& text) {
  if (!text.empty() && (text.back() == 'V' || text.back() == 'v')) {
    double volts;
    if (!parse_number(text.substr(0, text.size() - 1), volts)) throw std::runtime_error("bad voltage '" + text + "'");
    return adc_raw_from_volts(volts);
  }
  const long raw = parse_integer(text, "ADC reading");
  if (raw < 0 || raw > 4095) throw std::runtime_error("ADC reading " + text + " is outside 0..4095");
  return static_cast<std::uint16_t>(raw);
}

CanFrame parse_can_frame(const std::vector<std::string>& args) {
  if (args.empty()) throw std::runtime_error("usage: can ID [BYTE|i32:V|i16:V..] [ext] [rtr] | can ID#HEXDATA");
  CanFrame frame;
  const std::string& first = args[0];
  const auto hash = first.find('#');
  if (hash != std::string::npos) {  // cansend syntax: 123#11223344, 12345678#.., 123#R
    const std::string id = first.substr(0, hash);
    frame.ide = id.size() > 3;
    frame.id = static_cast<std::uint32_t>(std::strtoul(id.c_str(), nullptr, 16));
    const std::string data = first.substr(hash + 1);
    if (!data.empty() && (data[0] == 'R' || data[0] == 'r')) {
      frame.rtr = true;
      frame.dlc = data.size() > 1 ? static_cast<std::uint8_t>(data[1] - '0') : 0;
    } else {
      std::string digits;
      for (char c : data) {
        if (c != '.') digits.push_back(c);
      }
      if (digits.size() % 2 != 0 || digits.size() > 16) throw std::runtime_error("bad CAN data '" + data + "'");
      for (std::size_t i = 0; i < digits.size(); i += 2) {
        frame.data[frame.dlc++] = static_cast<std::uint8_t>(hex_digit(digits[i]) << 4 | hex_digit(digits[i + 1]));
      }
    }
    if (args.size() != 1) throw std::runtime_error("cansend syntax takes one word");
  } else {
    frame.id = static_cast<std::uint32_t>(parse_integer(first, "CAN identifier"));
    int forced_dlc = -1;
    for (std::size_t i = 1; i < args.size(); ++i) {
      const std::string& word = args[i];
      if (word == "ext") {
        frame.ide = true;
      } else if (word == "rtr") {
        frame.rtr = true;
      } else if (word.rfind("dlc=", 0) == 0) {
        forced_dlc = static_cast<int>(parse_integer(word.substr(4), "DLC"));
      } else {
        unsigned width = 1;
        std::string number = word;
        if (word.rfind("i32:", 0) == 0 || word.rfind("u32:", 0) == 0) width = 4;
        if (word.rfind("i16:", 0) == 0 || word.rfind("u16:", 0) == 0) width = 2;
        if (width > 1) number = word.substr(4);
        const long value = parse_integer(number, "CAN data");
        if (width == 1 && (value < -128 || value > 255)) throw std::runtime_error("CAN byte " + word + " out of range");
        for (unsigned b = 0; b < width; ++b) {
          if (frame.dlc >= 8) throw std::runtime_error("more than 8 CAN data bytes");
          frame.data[frame.dlc++] = static_cast<std::uint8_t>(static_cast<unsigned long>(value) >> (8 * b));
        }
      }
    }
    if (forced_dlc >= 0) {
      if (forced_dlc > 15) throw std::runtime_error("DLC above 15");
      frame.dlc = static_cast<std::uint8_t>(forced_dlc);
    }
  }
  if (frame.id > (frame.ide ? 0x1FFFFFFFu : 0x7FFu)) throw std::runtime_error("CAN identifier out of range");
  return frame;
}

Script::Script(Board& board) : board_(board) { add_builtin_commands(); }

void Script::add_command(const std::string& name, const std::string& help, Command command) {
  commands_[name] = Entry{help, std::move(command)};
}

std::vector<std::string> Script::split(const std::string& line) {
  std::vector<std::string> words;
  std::size_t i = 0;
  while (i < line.size()) {
    const char c = line[i];
    if (std::isspace(static_cast<unsigned char>(c))) {
      ++i;
    } else if (c == '#') {
      break;
    } else if (c == '"') {
      std::string word;
      ++i;
      for (; i < line.size() && line[i] != '"'; ++i) {
        if (line[i] != '\\' || i + 1 >= line.size()) {
          word.push_back(line[i]);
          continue;
        }
        const char e = line[++i];
        switch (e) {
          case 'r': word.push_back('\r'); break;
          case 'n': word.push_back('\n'); break;
          case 't': word.push_back('\t'); break;
          case '0': word.push_back('\0'); break;
          case 'x':
            if (i + 2 >= line.size()) throw std::runtime_error("\\x needs two hex digits");
            word.push_back(static_cast<char>(hex_digit(line[i + 1]) << 4 | hex_digit(line[i + 2])));
            i += 2;
            break;
          default: word.push_back(e); break;
        }
      }
      if (i >= line.size()) throw std::runtime_error("unterminated string");
      ++i;
      words.push_back(word);
    } else {
      const std::size_t start = i;
      while (i < line.size() && !std::isspace(static_cast<unsigned char>(line[i]))) ++i;
      words.push_back(line.substr(start, i - start));
    }
  }
  return words;
}

double Script::parse_time(const std::string& text, double previous) {
  std::string number = text;
  double base = 0;
  if (!number.empty() && number[0] == '+') {
    base = previous;
    number = number.substr(1);
  }
  double scale = 1;
  auto ends_with = [&](const char* suffix) {
    const std::string s(suffix);
    if (number.size() > s.size() && number.compare(number.size() - s.size(), s.size(), s) == 0) {
      number.resize(number.size() - s.size());
      return true;
    }
    return false;
  };
  if (ends_with("ms")) {
    scale = 1e-3;
  } else if (ends_with("us")) {
    scale = 1e-6;
  } else {
    ends_with("s");
  }
  double value;
  if (!parse_number(number, value) || value < 0) throw std::runtime_error("bad time '" + text + "'");
  return base + value * scale;
}

void Script::run_line(const std::string& line) {
  const std::vector<std::string> words = split(line);
  if (words.empty()) return;
  auto it = commands_.find(words[0]);
  if (it == commands_.end()) throw std::runtime_error("unknown command '" + words[0] + "'");
  it->second.command(board_, std::vector<std::string>(words.begin() + 1, words.end()));
}

void Script::load(const std::string& path) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot open script " + path);
  std::string line;
  unsigned number = 0;
  double previous = 0;
  while (std::getline(in, line)) {
    ++number;
    const std::string where = path + ":" + std::to_string(number);
    std::vector<std::string> words;
    try {
      words = split(line);
      if (words.empty()) continue;
      previous = parse_time(words[0], previous);
      if (words.size() < 2) throw std::runtime_error("a time needs a command");
      if (commands_.count(words[1]) == 0) throw std::runtime_error("unknown command '" + words[1] + "'");
    } catch (const std::runtime_error& error) {
      throw std::runtime_error(where + ": " + error.what());
    }
    auto entry = commands_.at(words[1]);
    const std::vector<std::string> args(words.begin() + 2, words.end());
    board_.at(cycles_from_seconds(previous), [this, entry, args, where](Cycle) {
      try {
        entry.command(board_, args);
      } catch (const std::exception& error) {
        board_.stop_run("script " + where + ": " + error.what(), true);
      }
    });
  }
}

std::string Script::help() const {
  std::string text;
  for (const auto& [name, entry] : commands_) {
    std::string left = "  " + name;
    if (left.size() < 16) left.resize(16, ' ');
    text += left + " " + entry.help + "\n";
  }
  return text;
}

void Script::add_builtin_commands() {
  add_command("console", "TEXT | \"TEXT with \\r \\n \\xHH\": bytes to the console receiver",
              [](BoardIo& board, const std::vector<std::string>& args) {
                std::string text;
                for (std::size_t i = 0; i < args.size(); ++i) text += (i ? " " : "") + args[i];
                board.console_input(text);
              });
  add_command("console-bytes", "B [B..]: bytes (0..255, decimal or 0x..) to the console receiver",
              [](BoardIo& board, const std::vector<std::string>& args) {
                std::string bytes;
                for (const std::string& word : args) {
                  const long value = parse_integer(word, "byte");
                  if (value < 0 || value > 255) throw std::runtime_error("byte " + word + " out of range");
                  bytes.push_back(static_cast<char>(value));
                }
                board.console_input(bytes);
              });
  add_command("can", "ID [BYTE|i16:V|i32:V..] [ext] [rtr] [dlc=N] | ID#HEX: a peer sends a frame",
              [](BoardIo& board, const std::vector<std::string>& args) { board.can_inject(parse_can_frame(args)); });
  add_command("peer", "present|absent: a peer acknowledges the firmware's CAN frames (default present)",
              [](BoardIo& board, const std::vector<std::string>& args) {
                expect_arguments(args, 1, "peer present|absent");
                if (args[0] == "present" || args[0] == "on") {
                  board.set_can_peer(true);
                } else if (args[0] == "absent" || args[0] == "off") {
                  board.set_can_peer(false);
                } else {
                  throw std::runtime_error("peer: expected present or absent");
                }
              });
  add_command("bus-off", "the CAN controller goes bus-off",
              [](BoardIo& board, const std::vector<std::string>&) { board.force_can_bus_off(); });
  add_command("adc", "CHANNEL|PIN RAW|VOLTSV: analogue input (PA3..PA6 = channels 3..6)",
              [](BoardIo& board, const std::vector<std::string>& args) {
                expect_arguments(args, 2, "adc CHANNEL|PIN RAW|VOLTSV");
                board.set_adc_raw(parse_adc_channel(args[0]), parse_adc_value(args[1]));
              });
  add_command("break", "on|off: the TIM1 break input PB12 (active high)",
              [](BoardIo& board, const std::vector<std::string>& args) {
                expect_arguments(args, 1, "break on|off");
                board.set_break_input(parse_level(args[0]));
              });
  add_command("pin", "PORTPIN 1|0: level driven into an input pin (PB12, PB7..)",
              [](BoardIo& board, const std::vector<std::string>& args) {
                expect_arguments(args, 2, "pin PB12 1|0");
                const std::string& name = args[0];
                if (name.size() < 3 || (name[0] != 'P' && name[0] != 'p')) throw std::runtime_error("bad pin " + name);
                const long pin = parse_integer(name.substr(2), "pin");
                if (pin < 0 || pin > 15) throw std::runtime_error("bad pin " + name);
                board.set_pin_input(static_cast<char>(std::toupper(name[1])), static_cast<unsigned>(pin),
                                    parse_level(args[1]));
              });
  add_command("set", "NAME VALUE: write a firmware variable",
              [](BoardIo& board, const std::vector<std::string>& args) {
                expect_arguments(args, 2, "set NAME VALUE");
                board.write(args[0], parse_integer(args[1], "value"));
              });
  add_command("print", "NAME [NAME..]: print firmware variables (stderr)",
              [](BoardIo& board, const std::vector<std::string>& args) {
                std::string line;
                for (const std::string& name : args) line += " " + name + "=" + std::to_string(board.read(name));
                std::fprintf(stderr, "[%12.6f s]%s\n", seconds_from_cycles(board.now()), line.c_str());
              });
  add_command("expect", "NAME ==|!=|<|<=|>|>= VALUE: stop the run as failed unless it holds",
              [](BoardIo& board, const std::vector<std::string>& args) {
                expect_arguments(args, 3, "expect NAME OP VALUE");
                const std::int64_t actual = board.read(args[0]);
                const std::int64_t wanted = parse_integer(args[2], "value");
                const std::string& op = args[1];
                bool holds;
                if (op == "==") {
                  holds = actual == wanted;
                } else if (op == "!=") {
                  holds = actual != wanted;
                } else if (op == "<") {
                  holds = actual < wanted;
                } else if (op == "<=") {
                  holds = actual <= wanted;
                } else if (op == ">") {
                  holds = actual > wanted;
                } else if (op == ">=") {
                  holds = actual >= wanted;
                } else {
                  throw std::runtime_error("expect: unknown comparison '" + op + "'");
                }
                if (!holds) {
                  throw std::runtime_error("expectation failed: " + args[0] + " is " + std::to_string(actual) +
                                           ", expected " + op + " " + args[2]);
                }
              });
  add_command("stop", "end the run here", [](BoardIo& board, const std::vector<std::string>&) {
    board.request_stop("stopped by the script");
  });
}

}  // namespace vb
