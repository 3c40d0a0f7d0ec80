/*
 * Adds script commands that make the board misbehave: broken analogue inputs, conversions that
 * never end, and a held core. Each command has a parser that turns its words into a small value
 * and throws on words it does not know. Both callbacks of a command use that parser: the first
 * drops the value and so only checks the words, the second hands it to the board.
 */
#include "fault_commands.hpp"

#include <cstdlib>
#include <stdexcept>

#include "board_io.hpp"
#include "script.hpp"

namespace vb {
namespace {

constexpr const char* kSensorFaultUsage = "sensor-fault CHANNEL|PIN RAW|VOLTSV | CHANNEL offset RAW | CHANNEL release";
constexpr const char* kAdcEocUsage = "adc-eoc lost|restored [ADC1|ADC2]";
constexpr const char* kHangUsage = "hang thread|handler";

// Refuses words past `count`, pointing at the first of them.
void no_more_than(const std::vector<std::string>& args, std::size_t count, const char* usage) {
  // count is also the index of the first surplus word: with count 1, "hang thread now" is reported
  // at index 1, the word "now".
  if (args.size() > count) throw ScriptArgumentError(count, "unexpected '" + args[count] + "'; usage: " + usage);
}

std::int32_t parse_offset(const std::string& text) {
  char* end = nullptr;
  // Base 10 only, with nothing after the digits. Readings run from 0 to 4095, so an offset of 4095
  // either way already spans the whole range.
  const long value = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || end == nullptr || *end != '\0') throw std::runtime_error("bad offset '" + text + "'");
  if (value < -4095 || value > 4095) throw std::runtime_error("offset " + text + " is outside -4095..4095");
  return static_cast<std::int32_t>(value);
}

}  // namespace

SensorFault parse_sensor_fault(const std::vector<std::string>& args) {
  if (args.size() < 2) throw std::runtime_error(std::string("usage: ") + kSensorFaultUsage);
  SensorFault parsed;
  // Passes the word's index along with the parse, so that an error can be tied to that word.
  parsed.channel = script_argument(0, [&] { return parse_adc_channel(args[0]); });
  if (args[1] == "release") {
    // A release leaves parsed.fault as default-constructed, and handing that to the board is what
    // ends an earlier fault.
    no_more_than(args, 2, kSensorFaultUsage);
  } else if (args[1] == "offset") {
    if (args.size() < 3) throw std::runtime_error(std::string("usage: ") + kSensorFaultUsage);
    no_more_than(args, 3, kSensorFaultUsage);
    parsed.fault.kind = AdcInputFault::Kind::offset;
    parsed.fault.value = script_argument(2, [&] { return parse_offset(args[2]); });
  } else {
    // Any other second word is read as a value: "PA4 1.2V" gives kind stuck, while "6 offset -50"
    // took the branch above.
    no_more_than(args, 2, kSensorFaultUsage);
    parsed.fault.kind = AdcInputFault::Kind::stuck;
    parsed.fault.value = script_argument(1, [&] { return parse_adc_value(args[1]); });
  }
  return parsed;
}

EndOfConversion parse_adc_eoc(const std::vector<std::string>& args) {
  if (args.empty()) throw std::runtime_error(std::string("usage: ") + kAdcEocUsage);
  no_more_than(args, 2, kAdcEocUsage);
  EndOfConversion parsed;
  if (args[0] == "lost") {
    parsed.lost = true;
  } else if (args[0] != "restored") {
    throw ScriptArgumentError(0, "adc-eoc: expected lost or restored, not '" + args[0] + "'");
  }
  // Without a second word converter keeps its initial value, which stands for both converters.
  if (args.size() == 2) {
    if (args[1] == "ADC1" || args[1] == "adc1") {
      parsed.converter = 1;
    } else if (args[1] == "ADC2" || args[1] == "adc2") {
      parsed.converter = 2;
    } else {
      throw ScriptArgumentError(1, "adc-eoc: expected ADC1 or ADC2 (or nothing for both), not '" + args[1] + "'");
    }
  }
  return parsed;
}

CoreHang parse_hang(const std::vector<std::string>& args) {
  if (args.empty()) throw std::runtime_error(std::string("usage: ") + kHangUsage);
  no_more_than(args, 1, kHangUsage);
  if (args[0] == "thread") return CoreHang::thread;
  if (args[0] == "handler") return CoreHang::handler;
  throw ScriptArgumentError(0, "hang: expected thread or handler, not '" + args[0] + "'");
}

void add_fault_commands(ScriptRunner& script) {
  script.add_command(
      "sensor-fault",
      "CHANNEL|PIN RAW|VOLTSV | CHANNEL offset RAW | CHANNEL release: the input reads RAW, or reads + RAW "
      "(-4095..4095, clamped to 0..4095), or is healthy again",
      [](const std::vector<std::string>& args) { parse_sensor_fault(args); },
      [](BoardIo& board, const std::vector<std::string>& args) {
        // Parsed again from the words, since the check kept nothing.
        const SensorFault parsed = parse_sensor_fault(args);
        board.set_adc_input_fault(parsed.channel, parsed.fault);
      });
  script.add_command(
      "adc-eoc",
      "lost|restored [ADC1|ADC2]: the converters' conversions never end (no result, EOC, interrupt), or do again",
      [](const std::vector<std::string>& args) { parse_adc_eoc(args); },
      [](BoardIo& board, const std::vector<std::string>& args) {
        const EndOfConversion parsed = parse_adc_eoc(args);
        board.set_adc_end_of_conversion_lost(parsed.converter, parsed.lost);
      });
  script.add_command(
      "hang", "thread|handler: the core is held in thread mode, or in the next handler it enters, until a reset",
      [](const std::vector<std::string>& args) { parse_hang(args); },
      [](BoardIo& board, const std::vector<std::string>& args) { board.hang_core(parse_hang(args)); });
}

}  // namespace vb
