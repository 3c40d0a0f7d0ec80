// kelvara-console: the service console of the traction drive controller by
// name instead of by byte pairs.
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <unistd.h>

#include "client.hpp"

namespace {

// Returns the status it was given, so a caller can end with return usage(2). Help that was asked
// for goes to standard output, a usage error's to standard error.
int usage(int status) {
  (status ? std::cerr : std::cout)
      << "usage: kelvara-console DEVICE|SOCKET [options]\n"
         "  DEVICE  a serial device (USB serial adapter, the virtual board's /dev/pts/N),\n"
         "          set to 115200 8N1 raw; SOCKET  the virtual board's console socket\n"
         "options:\n"
         "  --script FILE       run the commands of FILE, one a line ('#' comments); the\n"
         "                      whole file is checked before anything is sent\n"
         "  --exec COMMAND      run one command (repeatable; after --script)\n"
         "  --interactive       read commands from the terminal after the script (from\n"
         "                      a pipe: each line as it comes)\n"
         "  --raw               print every controller line verbatim\n"
         "  --csv-dir DIR       where recorder tables go without a file name (default .)\n"
         "  --status-csv FILE   write every status line's fields to FILE\n"
         "  --timeout SECONDS   wait for a reply this long (default 3; 0.1 to 3600)\n"
         "  --keep-going        a failed command does not stop a script\n"
         "  --keep-status-off   leave the status line off after a recording\n"
         "  --linger SECONDS    keep printing this long after the last command\n"
         "                      (default 0.3; 0 to 3600)\n"
         "  --bus-voltage V, --armature-resistance OHM, --field-resistance OHM,\n"
         "  --armature-rating A, --field-rating A\n"
         "                      the stage and motor: a field or armature step recording\n"
         "                      is then estimated (duty x V / R) and refused beyond the rating\n"
         "  --version           the program's version\n"
         "  -h, --help          this text\n"
         "Without --script or --exec the client is interactive on a terminal and reads\n"
         "commands from standard input otherwise. Type help for the command list.\n"
         "Exit status: 0 all commands done, 1 a command failed (or the controller warned),\n"
         "2 a usage error or a refused script, 3 the link could not be opened or was lost.\n";
  return status;
}

// One command with the place it came from, which is used only in the messages that refuse it.
struct ScriptLine {
  std::string where;  // "FILE:LINE" or "--exec"
  std::string text;
};

// Appends, so several --script files run in the order given. False means the file could not be
// opened; an empty one gives true and adds nothing.
bool read_script(const std::string& path, std::vector<ScriptLine>& lines) {
  std::ifstream in(path);
  if (!in) return false;
  std::string line;
  unsigned number = 0;
  while (std::getline(in, line)) {
    // Counted before blank and comment lines are skipped, so a message names the line as an editor
    // shows it: a command after two comment lines is FILE:3.
    ++number;
    // Files with CR LF endings leave the CR behind, which would otherwise become part of the
    // command.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const auto first = line.find_first_not_of(" \t");
    if (first == std::string::npos || line[first] == '#') continue;
    lines.push_back({path + ":" + std::to_string(number), line});
  }
  return true;
}

// Seconds within [low, high]; refuses anything else with the range.
double seconds_option(const std::string& option, const char* text, double low, double high, bool& ok) {
  char* end = nullptr;
  const double value = std::strtod(text, &end);
  // The whole text must be a number: "3s" stops at the s, and an empty value converts nothing.
  // strtod also accepts inf and nan, and nan would pass both range comparisons, hence the finite
  // test.
  if (end == text || *end != '\0' || !std::isfinite(value) || value < low || value > high) {
    std::cerr << "kelvara-console: " << option << " " << text << ": expects seconds from " << low << " to " << high
              << "\n";
    // Only cleared here, so an earlier failure is not undone. The number is returned even when
    // refused, so the caller must check ok before using it.
    ok = false;
  }
  return value;
}

// A positive finite number; refuses anything else.
double positive_option(const std::string& option, const char* text, bool& ok) {
  char* end = nullptr;
  const double value = std::strtod(text, &end);
  // Zero is refused as well as negatives: the estimate described in the usage text divides by a
  // resistance.
  if (end == text || *end != '\0' || !std::isfinite(value) || value <= 0) {
    std::cerr << "kelvara-console: " << option << " " << text << ": expects a positive number\n";
    ok = false;
  }
  return value;
}

}  // namespace

int main(int argc, char** argv) {
  namespace console = kelvara::console;
  console::ClientOptions options;
  std::vector<ScriptLine> lines;
  // Kept apart from lines so that --exec commands run after the scripts wherever they stand:
  // --exec a --script f --exec b runs f, then a, then b.
  std::vector<ScriptLine> exec;
  // Set by --script or --exec even if they bring no command, so an empty script does not fall
  // through to reading standard input.
  bool scripted = false;
  bool interactive = false;
  bool ok = true;
  // A refused number ends the loop, so one run reports only the first.
  for (int i = 1; i < argc && ok; ++i) {
    const std::string arg = argv[i];
    const bool stage_figure = arg == "--bus-voltage" || arg == "--armature-resistance" || arg == "--field-resistance" ||
                              arg == "--armature-rating" || arg == "--field-rating";
    const bool takes_value = arg == "--script" || arg == "--exec" || arg == "--csv-dir" || arg == "--status-csv" ||
                             arg == "--timeout" || arg == "--linger" || stage_figure;
    // Tested before the branches below, so each argv[++i] there has an element to read. The next
    // argument is taken as the value whatever it looks like, even another option.
    if (takes_value && i + 1 >= argc) {
      std::cerr << "kelvara-console: " << arg << " needs a value\n";
      return usage(2);
    }
    if (arg == "-h" || arg == "--help") return usage(0);
    if (arg == "--version") {
      std::cout << "kelvara-console " << KELVARA_VERSION << "\n";
      return 0;
    }
    if (arg == "--script") {
      const std::string path = argv[++i];
      if (!read_script(path, lines)) {
        std::cerr << "kelvara-console: cannot read " << path << "\n";
        return 2;
      }
      scripted = true;
    } else if (arg == "--exec") {
      exec.push_back({"--exec", argv[++i]});
      scripted = true;
    } else if (arg == "--interactive") {
      interactive = true;
    } else if (arg == "--raw") {
      options.raw = true;
    } else if (arg == "--csv-dir") {
      options.csv_dir = argv[++i];
    } else if (arg == "--status-csv") {
      options.status_csv = argv[++i];
    } else if (arg == "--timeout") {
      options.timeouts.reply_s = seconds_option(arg, argv[++i], 0.1, 3600, ok);
    } else if (arg == "--keep-going") {
      options.keep_going = true;
    } else if (arg == "--keep-status-off") {
      options.keep_status_off = true;
    } else if (arg == "--linger") {
      options.linger_s = seconds_option(arg, argv[++i], 0, 3600, ok);
    } else if (stage_figure) {
      const double value = positive_option(arg, argv[++i], ok);
      // The chained conditional selects one field, and the value is assigned through it; the last
      // arm is --field-rating, the one name left.
      console::StageFigures& s = options.stage;
      (arg == "--bus-voltage"           ? s.bus_voltage_V
       : arg == "--armature-resistance" ? s.armature_resistance_ohm
       : arg == "--field-resistance"    ? s.field_resistance_ohm
       : arg == "--armature-rating"     ? s.armature_rating_A
                                        : s.field_rating_A) = value;
    } else if (options.target.empty() && arg[0] != '-') {
      options.target = arg;
    } else {
      // Also reached by a second device name, since the target is set only once.
      std::cerr << "kelvara-console: unexpected argument '" << arg << "'\n";
      return usage(2);
    }
  }
  if (!ok) return 2;
  if (options.target.empty()) return usage(2);
  lines.insert(lines.end(), exec.begin(), exec.end());
  // Standard input is taken as the source here only when no option named one. A terminal makes the
  // session interactive; a pipe is read to its end before anything is checked or sent.
  if (!scripted && !interactive) {
    if (::isatty(STDIN_FILENO)) {
      interactive = true;
    } else {
      // Commands on standard input are a script as well, read whole first.
      std::string line;
      unsigned number = 0;
      while (std::getline(std::cin, line)) {
        ++number;
        lines.push_back({"standard input:" + std::to_string(number), line});
      }
    }
  }
  // The whole script is checked before the first pair goes out, so that a
  // mistake on its last line does not leave the controller half set up.
  bool refused = false;
  for (const ScriptLine& line : lines) {
    // An empty result means the line is accepted. The loop goes on after a bad one, so a single
    // run reports each refused line.
    const std::string problem = console::check_command(line.text);
    if (!problem.empty()) {
      std::cerr << line.where << (line.where == "--exec" ? " '" + line.text + "'" : std::string()) << ":" << problem
                << "\n";
      refused = true;
    }
    options.commands.push_back(line.text);
  }
  if (refused) {
    std::cerr << "kelvara-console: script refused; nothing sent\n";
    return 2;
  }
  options.interactive = interactive;
  return console::run_client(options);
}
