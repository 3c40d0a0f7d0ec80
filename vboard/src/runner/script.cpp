/*
 * Reads scripts of timed commands, checks them as a whole and queues each line as a board event.
 * Text passes through split_words, parse_lines and parse_command, which looks the name up in
 * commands_ and runs the command's check; schedule() then hands the resulting actions to the
 * board. Errors found while reading are collected with line and column and thrown together, so a
 * faulty script schedules nothing, while an error in a running line stops the run. Single lines
 * without a time take the same path through prepare_line. A command has to be registered before a
 * line that names it is parsed.
 */
#include "script.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <stdexcept>

#include "board.hpp"
#include "fault_commands.hpp"

namespace vb {
namespace {

// The whole text has to be a number. strtod also accepts "nan" and "inf", so callers check the
// range themselves.
bool parse_number(const std::string& text, double& value) {
  if (text.empty()) return false;
  char* end = nullptr;
  value = std::strtod(text.c_str(), &end);
  return end != nullptr && *end == '\0';
}

// Base 0 lets the prefix choose the base: "31" and "0x1F" both give 31, and "010" gives 8.
long parse_integer(const std::string& text, const char* what) {
  char* end = nullptr;
  const long value = std::strtol(text.c_str(), &end, 0);
  if (text.empty() || end == nullptr || *end != '\0')
    throw std::runtime_error(std::string("bad ") + what + " '" + text + "'");
  return value;
}

bool parse_level(const std::string& text) {
  if (text == "1" || text == "on" || text == "high" || text == "active") return true;
  if (text == "0" || text == "off" || text == "low" || text == "inactive") return false;
  throw std::runtime_error("expected on/off or 1/0, got '" + text + "'");
}

// A surplus word is reported at its own position, the index `count`; a missing one has no
// position, so the plain error ends up at the command's name.
void expect_arguments(const std::vector<std::string>& args, std::size_t count, const char* usage) {
  if (args.size() > count)
    throw ScriptArgumentError(count, std::string("unexpected '") + args[count] + "'; usage: " + usage);
  if (args.size() != count) throw std::runtime_error(std::string("usage: ") + usage);
}

// An error at a column of the line itself (a string left open).
class ColumnError : public std::runtime_error {
 public:
  ColumnError(std::size_t at, const std::string& message) : std::runtime_error(message), column(at) {}
  std::size_t column;
};

// One signed byte gives "-128 to 127". An unsigned 64-bit variable ends at INT64_MAX, because
// script values are read as signed numbers, and the test also avoids a shift by 64.
std::string variable_range(const Variable& v) {
  const unsigned bits = 8 * v.size;
  if (v.is_signed) {
    return std::to_string(-(std::int64_t{1} << (bits - 1))) + " to " +
           std::to_string((std::int64_t{1} << (bits - 1)) - 1);
  }
  return "0 to " + std::to_string(bits >= 64 ? INT64_MAX : (std::int64_t{1} << bits) - 1);
}

std::uint8_t hex_digit(char c) {
  if (c >= '0' && c <= '9') return static_cast<std::uint8_t>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<std::uint8_t>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<std::uint8_t>(c - 'A' + 10);
  throw std::runtime_error(std::string("bad hex digit '") + c + "'");
}

}  // namespace

// PA0 to PA7 are channels 0 to 7 and PB0 and PB1 are 8 and 9, so "PB1" gives 9. Text that does not
// start with P is read as the channel number itself.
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

// The suffix decides the unit: "1V" is one volt, "1" is a raw reading of 1.
std::uint16_t parse_adc_value(const std::string& text) {
  if (!text.empty() && (text.back() == 'V' || text.back() == 'v')) {
    double volts;
    // "nanV" gets through this parse; the negated range test below catches it, since comparisons
    // with NaN are false.
    if (!parse_number(text.substr(0, text.size() - 1), volts)) throw std::runtime_error("bad voltage '" + text + "'");
    // The pins take 0 V to the reference; more would not read as full scale but
    // damage the input.
    if (!(volts >= 0 && volts <= kAdcReferenceVolts))
      throw std::runtime_error("voltage " + text + " is outside 0 to 3.3 V");
    return adc_raw_from_volts(volts);
  }
  const long raw = parse_integer(text, "ADC reading");
  if (raw < 0 || raw > 4095) throw std::runtime_error("ADC reading " + text + " is outside 0..4095");
  return static_cast<std::uint16_t>(raw);
}

// Accepts two notations, told apart by a '#' in the first word. They differ in the identifier's
// base: `can 123#` sends 0x123, while `can 123` sends decimal 123, which is 0x7B. Both end at the
// same range check. The '#' survives split_words because it stands inside a word there.
CanFrame parse_can_frame(const std::vector<std::string>& args) {
  if (args.empty()) throw std::runtime_error("usage: can ID [BYTE|i32:V|i16:V..] [ext] [rtr] | can ID#HEXDATA");
  CanFrame frame;
  const std::string& first = args[0];
  const auto hash = first.find('#');
  if (hash != std::string::npos) {  // cansend syntax: 123#11223344, 12345678#.., 123#R
    script_argument(0, [&] {
      const std::string id = first.substr(0, hash);
      if (id.empty() || id.size() > 8) throw std::runtime_error("bad CAN identifier '" + id + "' (3 or 8 hex digits)");
      // The number of digits chooses the format, not the value: "123" is a standard identifier,
      // "00000123" an extended one.
      frame.ide = id.size() > 3;
      // Each digit shifts the earlier ones up: 0x1, 0x12, 0x123. Eight digits fill 32 bits, so
      // nothing is shifted out; values above 29 bits fail the range check at the end.
      for (char c : id) frame.id = frame.id << 4 | hex_digit(c);
      const std::string data = first.substr(hash + 1);
      if (!data.empty() && (data[0] == 'R' || data[0] == 'r')) {
        frame.rtr = true;
        // "R" alone requests no bytes; "R4" sets DLC 4 and carries no data.
        if (data.size() > 2 || (data.size() == 2 && (data[1] < '0' || data[1] > '8')))
          throw std::runtime_error("bad remote frame '" + data + "' (R or R0 to R8)");
        frame.dlc = data.size() > 1 ? static_cast<std::uint8_t>(data[1] - '0') : 0;
      } else {
        // Dots are mere separators: "11.22" and "1122" give the same two bytes.
        std::string digits;
        for (char c : data) {
          if (c != '.') digits.push_back(c);
        }
        if (digits.size() % 2 != 0 || digits.size() > 16)
          throw std::runtime_error("bad CAN data '" + data + "' (0 to 8 bytes of two hex digits)");
        // dlc is both the write index and the byte count; the limit of 16 digits above keeps it
        // within 8.
        for (std::size_t i = 0; i < digits.size(); i += 2) {
          frame.data[frame.dlc++] = static_cast<std::uint8_t>(hex_digit(digits[i]) << 4 | hex_digit(digits[i + 1]));
        }
      }
    });
    if (args.size() != 1) throw ScriptArgumentError(1, "cansend syntax takes one word");
  } else {
    frame.id = static_cast<std::uint32_t>(script_argument(0, [&] {
      const long id = parse_integer(first, "CAN identifier");
      if (id < 0 || id > 0x1FFFFFFF)
        throw std::runtime_error("CAN identifier " + first + " is outside 0 to 0x1FFFFFFF");
      return id;
    }));
    // -1 means that no dlc= was given. The forced value is held back until all words are read,
    // because dlc is the write index for the data until then; so dlc= may stand before or after
    // the bytes.
    int forced_dlc = -1;
    for (std::size_t i = 1; i < args.size(); ++i) {
      const std::string& word = args[i];
      script_argument(i, [&] {
        if (word == "ext") {
          frame.ide = true;
        } else if (word == "rtr") {
          frame.rtr = true;
        } else if (word.rfind("dlc=", 0) == 0) {
          // The DLC field has four bits, so 9 to 15 can be sent although a frame holds at most 8
          // data bytes.
          forced_dlc = static_cast<int>(parse_integer(word.substr(4), "DLC"));
          if (forced_dlc < 0 || forced_dlc > 15)
            throw std::runtime_error("DLC " + word.substr(4) + " is outside 0 to 15");
        } else {
          unsigned width = 1;
          std::string number = word;
          if (word.rfind("i32:", 0) == 0 || word.rfind("u32:", 0) == 0) width = 4;
          if (word.rfind("i16:", 0) == 0 || word.rfind("u16:", 0) == 0) width = 2;
          if (width > 1) number = word.substr(4);
          const long value = parse_integer(number, "CAN data");
          const bool is_signed = word[0] == 'i';
          // A plain byte may be written signed or unsigned: -1 and 255 both become 0xFF. With a
          // prefix the sign counts: i16: takes -32768 to 32767, u16: 0 to 65535.
          const long low = width == 1 ? -128 : (is_signed ? -(1L << (8 * width - 1)) : 0);
          const long high = width == 1 ? 255 : (is_signed ? (1L << (8 * width - 1)) - 1 : (1L << (8 * width)) - 1);
          if (value < low || value > high)
            throw std::runtime_error("CAN data " + word + " is outside " + std::to_string(low) + " to " +
                                     std::to_string(high));
          // Low byte first: i16:-2 is 0xFFFE and is stored as FE, FF. The room is checked for each
          // byte, so a wide value that fits only partly is refused.
          for (unsigned b = 0; b < width; ++b) {
            if (frame.dlc >= 8) throw std::runtime_error("more than 8 CAN data bytes");
            frame.data[frame.dlc++] = static_cast<std::uint8_t>(static_cast<unsigned long>(value) >> (8 * b));
          }
        }
      });
    }
    if (forced_dlc >= 0) frame.dlc = static_cast<std::uint8_t>(forced_dlc);
  }
  // This has to wait until all words are read, since "ext" may come last: 0x800 is refused without
  // it and accepted with it.
  if (frame.id > (frame.ide ? 0x1FFFFFFFu : 0x7FFu))
    throw ScriptArgumentError(0, "CAN identifier out of range (0 to 0x7FF standard, 0x1FFFFFFF extended)");
  return frame;
}

Script::Script(Board& board) : board_(board) { add_builtin_commands(); }

// Registering a name again replaces the earlier command; lines already parsed keep the entry they
// copied.
void Script::add_command(const std::string& name, const std::string& help, Check check, Command command) {
  commands_[name] = Entry{help, std::move(check), std::move(command)};
}

// Errors reach callers as plain runtime errors, because the type that carries the column is local
// to this source.
std::vector<std::string> Script::split(const std::string& line) {
  std::vector<std::string> texts;
  for (Word& word : split_words(line)) texts.push_back(std::move(word.text));
  return texts;
}

// Splits at white space and keeps each word's column, counted from 1, for error messages. `0.5 can
// 1#22 # note` gives words at columns 1, 5 and 9; the rest is a comment. A line that is blank or
// only a comment gives an empty list.
std::vector<Script::Word> Script::split_words(const std::string& line) {
  std::vector<Word> words;
  std::size_t i = 0;
  while (i < line.size()) {
    const char c = line[i];
    if (std::isspace(static_cast<unsigned char>(c))) {
      ++i;
    } else if (c == '#') {
      // Reached only where a word would start, so a '#' inside a word does not begin a comment.
      break;
    } else if (c == '"') {
      std::string word;
      const std::size_t opened = i;
      ++i;
      for (; i < line.size() && line[i] != '"'; ++i) {
        // A backslash as the line's last character is kept as it is; the string is then reported
        // as unterminated.
        if (line[i] != '\\' || i + 1 >= line.size()) {
          word.push_back(line[i]);
          continue;
        }
        const char e = line[++i];
        switch (e) {
          case 'r':
            word.push_back('\r');
            break;
          case 'n':
            word.push_back('\n');
            break;
          case 't':
            word.push_back('\t');
            break;
          case '0':
            word.push_back('\0');
            break;
          case 'x':
            // Here i is the zero-based index of the 'x', which is also the one-based column of its
            // backslash, so the error points at the start of the escape.
            if (i + 2 >= line.size() || !std::isxdigit(static_cast<unsigned char>(line[i + 1])) ||
                !std::isxdigit(static_cast<unsigned char>(line[i + 2])))
              throw ColumnError(i, "\\x needs two hex digits");
            word.push_back(static_cast<char>(hex_digit(line[i + 1]) << 4 | hex_digit(line[i + 2])));
            i += 2;
            break;
          default:
            word.push_back(e);
            break;
        }
      }
      if (i >= line.size()) throw ColumnError(opened + 1, "unterminated string");
      ++i;
      // Pushed even when empty, so "" is a real argument. Text right after the closing quote
      // starts a new word.
      words.push_back({word, opened + 1});
    } else {
      const std::size_t start = i;
      while (i < line.size() && !std::isspace(static_cast<unsigned char>(line[i]))) ++i;
      // A quote inside an unquoted word is an ordinary character.
      words.push_back({line.substr(start, i - start), start + 1});
    }
  }
  return words;
}

// A leading '+' counts from `previous`: "+5ms" after 1 s gives 1.005. Without it `previous` is
// ignored, so a line may name an earlier time than the one above it.
double Script::parse_time(const std::string& text, double previous) {
  std::string number = text;
  double base = 0;
  if (!number.empty() && number[0] == '+') {
    base = previous;
    number = number.substr(1);
  }
  double scale = 1;
  // Also cuts the suffix off `number` when it matches. A bare suffix with nothing before it does
  // not match and fails later as a number.
  auto ends_with = [&](const char* suffix) {
    const std::string s(suffix);
    if (number.size() > s.size() && number.compare(number.size() - s.size(), s.size(), s) == 0) {
      number.resize(number.size() - s.size());
      return true;
    }
    return false;
  };
  // "ms" and "us" have to be tried before "s", which both end in: cutting just the "s" from "5ms"
  // would leave "5m".
  if (ends_with("ms")) {
    scale = 1e-3;
  } else if (ends_with("us")) {
    scale = 1e-6;
  } else {
    // The result does not matter: "2s" and "2" both keep the scale of 1.
    ends_with("s");
  }
  double value;
  // nan and inf read as numbers but are no time (found by fuzzing).
  if (!parse_number(number, value) || !std::isfinite(value) || value < 0)
    throw std::runtime_error("bad time '" + text + "'");
  return base + value * scale;
}

// `first` is the index of the command's name: 1 after a time, 0 in a single line, and further
// along after a repeat. Only the check runs here; the command itself runs when the action does.
std::shared_ptr<const Script::Action> Script::parse_command(const std::vector<Word>& words, std::size_t first,
                                                            std::size_t line_length, const std::string& where) const {
  const auto found = commands_.find(words[first].text);
  if (found == commands_.end()) throw ColumnError(words[first].column, "unknown command '" + words[first].text + "'");
  auto action = std::make_shared<Action>();
  // A copy, so the action does not depend on the table afterwards.
  action->entry = found->second;
  action->where = where + std::to_string(words[first].column);
  for (std::size_t i = first + 1; i < words.size(); ++i) action->args.push_back(words[i].text);
  try {
    if (action->entry.check) action->entry.check(action->args);
  } catch (const ScriptArgumentError& error) {
    // Turns an argument's index into a word's: in `1.0 break maybe` the bad argument is 0 and
    // first is 1, so word 2 at column 11 is named.
    const std::size_t word = first + 1 + error.argument();
    // A missing argument: the end of the line.
    throw ColumnError(word < words.size() ? words[word].column : line_length + 1, error.what());
  } catch (const std::runtime_error& error) {
    throw ColumnError(words[first].column, error.what());
  }
  return action;
}

// Expects words[first] to be "repeat". The returned `rest` is the index of what follows the period
// and may equal words.size(), so callers test it before they use it.
Script::Repeat Script::parse_repeat(const std::vector<Word>& words, std::size_t first) {
  static const char* const usage = "usage: repeat N every PERIOD COMMAND.. | repeat N every PERIOD {";
  if (words.size() < first + 4 || words[first + 2].text != "every")
    throw ColumnError(words.size() > first + 2 ? words[first + 2].column : words[first].column, usage);
  Repeat repeat{};
  const Word& count = words[first + 1];
  char* end = nullptr;
  // strtoull accepts "-1" and wraps it to a huge value, so the text must begin with a digit.
  const unsigned long long n = std::strtoull(count.text.c_str(), &end, 10);
  if (count.text.empty() || !std::isdigit(static_cast<unsigned char>(count.text[0])) || *end != '\0' || n < 1 ||
      n > kMaxScheduledLines)
    throw ColumnError(count.column, "repeat count '" + count.text + "' is not a whole number from 1 to " +
                                        std::to_string(kMaxScheduledLines));
  repeat.count = n;
  const Word& period = words[first + 3];
  try {
    // parse_time would accept the '+' and add it to 0, although a period has nothing to be
    // relative to.
    if (period.text[0] == '+') throw std::runtime_error("a period has no '+'");
    repeat.period = parse_time(period.text, 0);
  } catch (const std::runtime_error& error) {
    throw ColumnError(period.column, error.what());
  }
  // parse_time already refuses negative values; with a period of 0 all passes would fall on the
  // same moment.
  if (!(repeat.period > 0)) throw ColumnError(period.column, "a repeat's period must be above 0");
  repeat.rest = first + 4;
  return repeat;
}

// The script's text and where its errors go, while it is read.
struct Script::Lines {
  std::vector<std::string> text;
  std::string name;
  std::vector<std::string> errors;
  std::uint64_t scheduled = 0;  // lines unrolled so far at the top
};

// Appends the lines from `index` on to `out`, with loops unrolled and times counted from the start
// of the script or, for a block, of one pass. A block calls this again for its body. Returns the
// index after the closing '}', or one past the number of lines when a block meets the end of the
// text first. Errors are collected rather than thrown, so one reading reports several.
std::size_t Script::parse_lines(Lines& lines, std::size_t index, bool block, std::vector<Timed>& out) const {
  double previous = 0;
  for (; index < lines.text.size(); ++index) {
    const std::string& text = lines.text[index];
    const std::string at_line = lines.name + ":" + std::to_string(index + 1) + ":";
    std::vector<Word> words;
    try {
      words = split_words(text);
    } catch (const ColumnError& error) {
      lines.errors.push_back(at_line + std::to_string(error.column) + ": " + error.what());
      continue;
    }
    if (words.empty()) continue;
    if (words.size() == 1 && words[0].text == "}") {
      if (block) return index + 1;
      lines.errors.push_back(at_line + std::to_string(words[0].column) + ": '}' without a repeat block to close");
      continue;
    }
    const bool repeat = words.size() >= 2 && words[1].text == "repeat";
    const bool opens_block = repeat && words.back().text == "{";
    // Marks where this line's own error belongs: its block is read first, so the error is inserted
    // before those of the body to keep the list in line order.
    const std::size_t errors_before = lines.errors.size();
    std::vector<Timed> body;
    std::size_t next = index + 1;
    if (opens_block) {
      // Read before the header is checked, so that a bad header does not make the body's lines
      // count as lines of the outer level.
      next = parse_lines(lines, index + 1, true, body);
      if (next > lines.text.size()) {  // the end came first
        lines.errors.insert(
            lines.errors.begin() + static_cast<std::ptrdiff_t>(errors_before),
            at_line + std::to_string(words.back().column) + ": this repeat block has no '}' to close it");
        // Back to a real end, so the enclosing loop finishes; an enclosing block then finds itself
        // unclosed too.
        next = lines.text.size();
      }
    }
    const bool body_valid = lines.errors.size() == errors_before;
    try {
      try {
        // Kept even if the command turns out bad, so later '+' times still count from this line.
        previous = parse_time(words[0].text, previous);
      } catch (const std::runtime_error& error) {
        throw ColumnError(words[0].column, error.what());
      }
      if (words.size() < 2) throw ColumnError(words[0].column, "a time needs a command");
      if (!repeat) {
        out.push_back(Timed{previous, parse_command(words, 1, text.size(), at_line)});
      } else {
        const Repeat loop = parse_repeat(words, 1);
        if (!opens_block) {
          if (loop.rest >= words.size())
            throw ColumnError(text.size() + 1, "repeat needs a command, or '{' to open a block of lines");
          // A loop over one command is a block with a single line at time 0.
          body.push_back(Timed{0, parse_command(words, loop.rest, text.size(), at_line)});
        } else if (loop.rest + 1 != words.size()) {
          throw ColumnError(words[loop.rest].column, "'{' follows the period directly");
        }
        // Keeps passes from overlapping: with a period of 0.5 s, a line at 0.5 s would meet the
        // start of the next pass. Inner loops are already unrolled in the body, so their last pass
        // has to fit as well.
        for (const Timed& line : body) {
          if (line.seconds >= loop.period) {
            char message[160];
            std::snprintf(message, sizeof message,
                          "comes %g s after the start of its pass, not within the period of %g s", line.seconds,
                          loop.period);
            throw std::runtime_error(line.action->where + ": " + message);
          }
        }
        // Checked before anything is appended, so nested loops cannot multiply into a huge list
        // first. Lines already in `out` count towards the limit.
        const std::uint64_t unrolled = loop.count * body.size();
        if (out.size() + unrolled > kMaxScheduledLines) {
          throw ColumnError(words[2].column,
                            "the loops would schedule more than " + std::to_string(kMaxScheduledLines) + " lines");
        }
        // With errors in the body the header is still checked, but nothing is unrolled.
        if (body_valid) {
          for (std::uint64_t pass = 0; pass < loop.count; ++pass) {
            for (const Timed& line : body) {
              // For `1 repeat 3 every 0.5 {` a line at 0.2 lands at 1.2, 1.7 and 2.2. Multiplying
              // the pass by the period avoids the rounding error that repeated adding would build
              // up. The passes share one action.
              out.push_back(Timed{previous + static_cast<double>(pass) * loop.period + line.seconds, line.action});
            }
          }
        }
      }
    } catch (const ColumnError& error) {
      // This handler has to come first: ColumnError is itself a runtime_error and would lose its
      // column in the next one.
      lines.errors.insert(lines.errors.begin() + static_cast<std::ptrdiff_t>(errors_before),
                          at_line + std::to_string(error.column) + ": " + error.what());
    } catch (const std::runtime_error& error) {  // at a line of the block, which names it
      lines.errors.insert(lines.errors.begin() + static_cast<std::ptrdiff_t>(errors_before), error.what());
    }
    // The loop's ++index then lands on `next`, the line after the block.
    index = next - 1;
  }
  return block ? lines.text.size() + 1 : lines.text.size();
}

// Each event holds a share of its action, so the action outlives the list. It also holds `this`,
// so the Script has to live as long as its events are pending. An exception must not escape into
// the board's event handling, so it becomes a stop that names the script line.
void Script::schedule(Cycle origin, const std::vector<Timed>& timed) {
  for (const Timed& line : timed) {
    board_.at(origin + cycles_from_seconds(line.seconds), [this, action = line.action](Cycle) {
      try {
        action->entry.command(board_, action->args);
      } catch (const std::exception& error) {
        board_.stop_run("script " + action->where + ": " + error.what(), true);
      }
    });
  }
}

// Parses now and returns a function that acts later, so a caller can report a bad line before
// anything happens. A plain command runs directly inside that function and its errors reach the
// caller; a repeated one goes through schedule(), where errors stop the run. Blocks are not
// available here.
std::function<void()> Script::prepare_line(const std::string& line) {
  try {
    const std::vector<Word> words = split_words(line);
    if (words.empty()) throw ColumnError(1, "an empty line");
    if (words[0].text != "repeat") {
      const auto action = parse_command(words, 0, line.size(), "line:");
      return [this, action] { action->entry.command(board_, action->args); };
    }
    const Repeat loop = parse_repeat(words, 0);
    if (loop.rest >= words.size()) throw ColumnError(line.size() + 1, "repeat needs a command");
    const auto action = parse_command(words, loop.rest, line.size(), "line:");
    std::vector<Timed> timed;
    for (std::uint64_t pass = 0; pass < loop.count; ++pass)
      timed.push_back(Timed{static_cast<double>(pass) * loop.period, action});
    // board_.now() is read when the function is called, not when the line was parsed, so the first
    // pass is due at the moment of the call.
    return [this, timed = std::move(timed)] { schedule(board_.now(), timed); };
  } catch (const ColumnError& error) {
    throw ScriptLineError(error.column, error.what());
  }
}

// Unlike prepare_line, accepts an empty line or a comment and does nothing.
void Script::run_line(const std::string& line) {
  if (split_words(line).empty()) return;
  std::function<void()> run;
  try {
    run = prepare_line(line);
  } catch (const ScriptLineError& error) {
    throw std::runtime_error(std::to_string(error.column()) + ": " + error.what());
  }
  // Outside the try block, so a command's own error does not get a column put before it.
  run();
}

void Script::load(const std::string& path) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot open script " + path);
  load(in, path);
}

void Script::load(std::istream& in, const std::string& name) {
  Lines lines;
  lines.name = name;
  std::string text;
  while (std::getline(in, text)) {
    // Lines that end in CR LF leave the CR behind; it would shift the column reported for the end
    // of the line by one.
    if (!text.empty() && text.back() == '\r') text.pop_back();
    lines.text.push_back(text);
  }
  std::vector<Timed> timed;
  parse_lines(lines, 0, false, timed);
  const std::vector<std::string>& errors = lines.errors;
  if (!errors.empty()) {
    std::string message = errors.front();
    // Shows at most 20 errors, the first included: with 23 there are 20 lines and "(3 more)".
    for (std::size_t i = 1; i < errors.size() && i < 20; ++i) message += "\n" + errors[i];
    if (errors.size() > 20) message += "\n(" + std::to_string(errors.size() - 20) + " more)";
    throw std::runtime_error(message);
  }
  // Origin 0 makes the script's times count from the start of simulated time.
  schedule(0, timed);
}

std::string Script::help() const {
  std::string text;
  for (const auto& [name, entry] : commands_) {
    std::string left = "  " + name;
    if (left.size() < 16) left.resize(16, ' ');
    text += left + " " + entry.help + "\n";
  }
  // `repeat` is handled by the parser and has no entry in the table, so its help is added by hand.
  return text +
         "  repeat          N every PERIOD COMMAND.. | N every PERIOD { ..lines timed from each pass's start.. }: a "
         "loop\n";
}

// The argument helpers are locals, so the commands capture them by value; references would dangle
// once this function returns.
void Script::add_builtin_commands() {
  // Each command's arguments are parsed by the same function when the script
  // is checked and when the line runs.
  const auto console_bytes = [](const std::vector<std::string>& args) {
    if (args.empty()) throw std::runtime_error("usage: console-bytes B [B..]");
    std::string bytes;
    for (std::size_t i = 0; i < args.size(); ++i) {
      bytes.push_back(static_cast<char>(script_argument(i, [&] {
        const long value = parse_integer(args[i], "byte");
        if (value < 0 || value > 255) throw std::runtime_error("byte " + args[i] + " is outside 0 to 255");
        return value;
      })));
    }
    return bytes;
  };
  // The usage text is passed in, so each command that takes a level can show its own.
  const auto level = [](const std::vector<std::string>& args, const char* usage) {
    expect_arguments(args, 1, usage);
    return script_argument(0, [&] { return parse_level(args[0]); });
  };
  const auto peer = [](const std::vector<std::string>& args) {
    expect_arguments(args, 1, "peer present|absent");
    if (args[0] == "present" || args[0] == "on") return true;
    if (args[0] == "absent" || args[0] == "off") return false;
    throw ScriptArgumentError(0, "peer: expected present or absent, not '" + args[0] + "'");
  };
  const auto adc = [](const std::vector<std::string>& args) {
    expect_arguments(args, 2, "adc CHANNEL|PIN RAW|VOLTSV");
    const unsigned channel = script_argument(0, [&] { return parse_adc_channel(args[0]); });
    return std::make_pair(channel, script_argument(1, [&] { return parse_adc_value(args[1]); }));
  };
  struct PinLevel {
    char port;
    unsigned pin;
    bool level;
  };
  const auto pin = [](const std::vector<std::string>& args) {
    expect_arguments(args, 2, "pin PB12 1|0");
    const std::string& name = args[0];
    const unsigned number = script_argument(0, [&] {
      // A name that is too short gets port 0, which fails the next test, so substr(2) is reached
      // only with at least three characters.
      const char port = name.size() >= 3 ? static_cast<char>(std::toupper(static_cast<unsigned char>(name[1]))) : 0;
      if ((name[0] != 'P' && name[0] != 'p') || (port != 'A' && port != 'B'))
        throw std::runtime_error("bad pin '" + name + "' (PA0 to PB15)");
      const long n = parse_integer(name.substr(2), "pin");
      if (n < 0 || n > 15) throw std::runtime_error("bad pin '" + name + "' (PA0 to PB15)");
      return static_cast<unsigned>(n);
    });
    return PinLevel{static_cast<char>(std::toupper(static_cast<unsigned char>(name[1]))), number,
                    script_argument(1, [&] { return parse_level(args[1]); })};
  };
  const auto no_arguments = [](const char* command) {
    return [command](const std::vector<std::string>& args) {
      if (!args.empty()) throw ScriptArgumentError(0, std::string(command) + " takes no arguments");
    };
  };
  // Names of firmware variables are checked against the image.
  const auto known_variable = [this](const std::vector<std::string>& args, std::size_t index) {
    const auto variable = board_.find_variable(args[index]);
    if (!variable) throw ScriptArgumentError(index, "no firmware variable named '" + args[index] + "'");
    return *variable;
  };
  // Static, so the check of `expect` can use it without a capture.
  static const char* const comparisons[] = {"==", "!=", "<", "<=", ">", ">="};

  add_command(
      "console", "TEXT | \"TEXT with \\r \\n \\xHH\": bytes to the console receiver",
      [](const std::vector<std::string>& args) {
        if (args.empty()) throw std::runtime_error("usage: console TEXT");
      },
      [](BoardIo& board, const std::vector<std::string>& args) {
        std::string text;
        // Words are joined by single spaces, so wider gaps survive only inside quotes. No line end
        // is added; a script writes it as \r or \n in a quoted string.
        for (std::size_t i = 0; i < args.size(); ++i) text += (i ? " " : "") + args[i];
        board.console_input(text);
      });
  add_command(
      "console-bytes", "B [B..]: bytes (0..255, decimal or 0x..) to the console receiver",
      [console_bytes](const std::vector<std::string>& args) { console_bytes(args); },
      [console_bytes](BoardIo& board, const std::vector<std::string>& args) {
        board.console_input(console_bytes(args));
      });
  add_command(
      "can", "ID [BYTE|i16:V|i32:V..] [ext] [rtr] [dlc=N] | ID#HEX: a peer sends a frame",
      [](const std::vector<std::string>& args) { parse_can_frame(args); },
      [](BoardIo& board, const std::vector<std::string>& args) { board.can_inject(parse_can_frame(args)); });
  add_command(
      "peer", "present|absent: a peer acknowledges the firmware's CAN frames (default present)",
      [peer](const std::vector<std::string>& args) { peer(args); },
      [peer](BoardIo& board, const std::vector<std::string>& args) { board.set_can_peer(peer(args)); });
  add_command("bus-off", "the CAN controller goes bus-off", no_arguments("bus-off"),
              [](BoardIo& board, const std::vector<std::string>&) { board.force_can_bus_off(); });
  add_command(
      "adc", "CHANNEL|PIN RAW|VOLTSV: analogue input (PA3..PA6 = channels 3..6; 0..4095 or 0..3.3 V)",
      [adc](const std::vector<std::string>& args) { adc(args); },
      [adc](BoardIo& board, const std::vector<std::string>& args) {
        const auto [channel, raw] = adc(args);
        board.set_adc_raw(channel, raw);
      });
  add_command(
      "break", "on|off: the TIM1 break input PB12 (active high)",
      [level](const std::vector<std::string>& args) { level(args, "break on|off"); },
      [level](BoardIo& board, const std::vector<std::string>& args) {
        board.set_break_input(level(args, "break on|off"));
      });
  add_command(
      "pin", "PORTPIN 1|0: level driven into an input pin (PB12, PB7..)",
      [pin](const std::vector<std::string>& args) { pin(args); },
      [pin](BoardIo& board, const std::vector<std::string>& args) {
        const PinLevel p = pin(args);
        board.set_pin_input(p.port, p.pin, p.level);
      });
  add_command(
      "set", "NAME VALUE: write a firmware variable",
      [known_variable](const std::vector<std::string>& args) {
        expect_arguments(args, 2, "set NAME VALUE");
        const Variable variable = known_variable(args, 0);
        script_argument(1, [&] {
          const long value = parse_integer(args[1], "value");
          // One signed byte takes -128 to 127, one unsigned byte 0 to 255. Variables of 8 bytes
          // skip the limit, because the shift would be as wide as the type; an unsigned one still
          // refuses negative values.
          const bool fits = variable.is_signed
                                ? variable.size >= 8 || (value >= -(1L << (8 * variable.size - 1)) &&
                                                         value < (1L << (8 * variable.size - 1)))
                                : value >= 0 && (variable.size >= 8 || value < (1L << (8 * variable.size)));
          if (!fits)
            throw std::runtime_error(args[1] + " does not fit " + args[0] + " (" + variable_range(variable) + ")");
        });
      },
      [](BoardIo& board, const std::vector<std::string>& args) {
        board.write(args[0], parse_integer(args[1], "value"));
      });
  add_command(
      "print", "NAME [NAME..]: print firmware variables (stderr)",
      [known_variable](const std::vector<std::string>& args) {
        if (args.empty()) throw std::runtime_error("usage: print NAME [NAME..]");
        // Checked while the script is read, so a mistyped name shows up before the run starts.
        for (std::size_t i = 0; i < args.size(); ++i) known_variable(args, i);
      },
      [](BoardIo& board, const std::vector<std::string>& args) {
        std::string line;
        for (const std::string& name : args) line += " " + name + "=" + std::to_string(board.read(name));
        std::fprintf(stderr, "[%12.6f s]%s\n", seconds_from_cycles(board.now()), line.c_str());
      });
  add_command(
      "expect", "NAME ==|!=|<|<=|>|>= VALUE: stop the run as failed unless it holds",
      [known_variable](const std::vector<std::string>& args) {
        expect_arguments(args, 3, "expect NAME OP VALUE");
        known_variable(args, 0);
        if (std::find(std::begin(comparisons), std::end(comparisons), args[1]) == std::end(comparisons))
          throw ScriptArgumentError(1, "unknown comparison '" + args[1] + "' (== != < <= > >=)");
        script_argument(2, [&] { return parse_integer(args[2], "value"); });
      },
      [](BoardIo& board, const std::vector<std::string>& args) {
        const std::int64_t actual = board.read(args[0]);
        const std::int64_t wanted = parse_integer(args[2], "value");
        const std::string& op = args[1];
        // The check has already limited op to the six comparisons, so what is left at the end is
        // ">=".
        const bool holds = op == "=="   ? actual == wanted
                           : op == "!=" ? actual != wanted
                           : op == "<"  ? actual < wanted
                           : op == "<=" ? actual <= wanted
                           : op == ">"  ? actual > wanted
                                        : actual >= wanted;
        // In a scheduled line this exception stops the run with the script's position; through
        // run_line it reaches the caller.
        if (!holds) {
          throw std::runtime_error("expectation failed: " + args[0] + " is " + std::to_string(actual) + ", expected " +
                                   op + " " + args[2]);
        }
      });
  add_command("stop", "end the run here", no_arguments("stop"),
              [](BoardIo& board, const std::vector<std::string>&) { board.request_stop("stopped by the script"); });
  add_fault_commands(*this);
}

}  // namespace vb
