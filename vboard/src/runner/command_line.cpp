/*
 * Turns the command line into one run of the virtual board and an exit status. The options first
 * fill a plain Settings object; run_command_line then builds the board from it, loads scripts,
 * attaches console and extensions, and only then lets simulated time pass. During the run,
 * periodic board callbacks print watch lines, draw the progress line and look at the flag that the
 * signal handler sets. Afterwards the console is closed before the closing summaries, because it
 * has to give the terminal back first.
 */
#include "command_line.hpp"

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <unistd.h>

#include "board.hpp"
#include "board_extension.hpp"
#include "console_stdio.hpp"
#include "cpu.hpp"
#include "faults.hpp"
#include "irq_profile_wiring.hpp"
#include "options.hpp"
#include "progress_line.hpp"
#include "default_image.hpp"
#include "script.hpp"

namespace vb {

std::map<std::string, ConsoleBackend>& console_backends();

namespace {

// Set by the signal handler and polled by a board callback during the run. A handler can interrupt
// any library call, so it does nothing but store to this type, which the standard permits there.
volatile std::sig_atomic_t interrupted = 0;
void on_interrupt(int) { interrupted = 1; }

// Values as parsed, with the defaults that hold when an option is absent. The option callbacks
// write into it by reference and the watch callback reads it during the run, so it has to outlive
// both.
struct Settings {
  std::string elf = default_image_path();
  double seconds = -1;  // until interrupted
  std::string console = "stdio";
  std::vector<std::string> scripts;
  std::vector<std::string> watch;
  double watch_interval = 1.0;
  bool stats = false;
  std::string irq_profile;
  bool mean_data_dependent = false;
  bool help = false;
  bool can_peer = true;
  bool break_active = false;
  FloatingInputs floating = FloatingInputs::random;
  std::uint64_t seed = 1;
  bool version = false;
  bool progress = true;
  bool stop_on_fault = false;
  std::vector<std::pair<unsigned, std::uint16_t>> analog;
};

// Seconds from `low` up (a finite number, no unit or an "s").
double parse_seconds(const std::string& text, double low, bool low_included) {
  // One trailing s is dropped, so "2.5s" and "2.5" both give 2.5; "2.5ss" leaves an s for strtod
  // to stop at and is refused.
  std::string number = text;
  if (!number.empty() && number.back() == 's') number.pop_back();
  char* end = nullptr;
  const double value = std::strtod(number.c_str(), &end);
  // A lone "s" leaves an empty number, which strtod would turn into 0 with nothing left over, so
  // emptiness is tested separately. isfinite keeps out "inf" and "nan", which strtod accepts; a
  // nan would also pass both range comparisons below.
  if (number.empty() || *end != '\0' || !std::isfinite(value)) {
    throw std::runtime_error("expects seconds (such as 2.5), got '" + text + "'");
  }
  if (value < low || (!low_included && value == low)) {
    throw std::runtime_error("'" + text + "' is out of range: seconds " + (low_included ? "from " : "above ") +
                             std::to_string(static_cast<int>(low)));
  }
  return value;
}

// Registers callbacks that run while the command line is parsed. They hold settings by reference,
// and a value they throw on is reported as a usage error with exit status 2.
void add_board_options(CommandLineOptions& options, Settings& settings) {
  options.add_option("time", "SECONDS", "simulated seconds to run (default: until interrupted)",
                     [&](const std::string& v) { settings.seconds = parse_seconds(v, 0, true); });
  options.add_option("console", "stdio|none|pty|socket",
                     "where the console goes: stdio (default), none, or an outside link",
                     [&](const std::string& v) { settings.console = v; });
  options.add_option("script", "FILE",
                     "timed inputs from FILE (see docs/virtual-board.md; repeatable), checked whole before the run",
                     [&](const std::string& v) { settings.scripts.push_back(v); });
  options.add_option("watch", "NAME[,NAME..]", "print these firmware variables every watch interval (stderr)",
                     [&](const std::string& v) {
                       std::stringstream in(v);
                       std::string name;
                       while (std::getline(in, name, ',')) {
                         if (!name.empty()) settings.watch.push_back(name);
                       }
                     });
  options.add_option("watch-interval", "SECONDS", "seconds between --watch lines (default 1, the status-line period)",
                     [&](const std::string& v) { settings.watch_interval = parse_seconds(v, 0, false); });
  options.add_option("adc", "CHANNEL=RAW|VOLTSV",
                     "analogue input from power-up: PA4=1.2V, 6=3110 (0..4095 or 0..3.3 V; repeatable)",
                     [&](const std::string& v) {
                       const auto equals = v.find('=');
                       if (equals == std::string::npos)
                         throw std::runtime_error("expects CHANNEL=VALUE, such as PA4=1.2V");
                       const unsigned channel = parse_adc_channel(v.substr(0, equals));
                       settings.analog.emplace_back(channel, parse_adc_value(v.substr(equals + 1)));
                     });
  options.add_option("break", "", "the break input PB12 is active from power-up",
                     [&](const std::string&) { settings.break_active = true; });
  options.add_option("floating", "low|high|random",
                     "how inputs that nobody drives read (default random: levels that change at random instants)",
                     [&](const std::string& v) {
                       if (v == "low") settings.floating = FloatingInputs::low;
                       else if (v == "high") settings.floating = FloatingInputs::high;
                       else if (v == "random") settings.floating = FloatingInputs::random;
                       else throw std::runtime_error("expects low, high or random, got '" + v + "'");
                     });
  options.add_option("seed", "N", "seed of the random floating inputs (default 1)", [&](const std::string& v) {
    // Base 0 lets the prefix choose the base: 0x10 is 16, 010 is 8. The minus sign is refused by
    // hand because strtoull accepts it and wraps, turning -1 into the largest value.
    char* end = nullptr;
    const unsigned long long value = std::strtoull(v.c_str(), &end, 0);
    if (v.empty() || *end != '\0' || v[0] == '-') throw std::runtime_error("expects a whole number, got '" + v + "'");
    settings.seed = value;
  });
  options.add_option("no-can-peer", "", "no peer acknowledges the firmware's CAN frames",
                     [&](const std::string&) { settings.can_peer = false; });
  options.add_option(
      "stop-on-fault", "",
      "stop the run at the first fault (hard, bus, usage, MemManage) instead of entering the image's handler",
      [&](const std::string&) { settings.stop_on_fault = true; });
  options.add_option("stats", "", "print emulated MHz and the real-time factor at the end",
                     [&](const std::string&) { settings.stats = true; });
  options.add_option("irq-profile", "FILE",
                     "at the end, write to FILE the cycles of each interrupt handler and of each PWM phase's chain",
                     [&](const std::string& v) { settings.irq_profile = v; });
  options.add_option("no-progress", "", "no progress line on a terminal's stderr",
                     [&](const std::string&) { settings.progress = false; });
  options.add_option("data-dependent-cycles", "worst|mean",
                     "cycles of divide and long multiply, whose time depends on the operands: the worst case "
                     "(default) or the mean",
                     [&](const std::string& v) {
                       if (v != "worst" && v != "mean")
                         throw std::runtime_error("expects worst or mean, got '" + v + "'");
                       settings.mean_data_dependent = v == "mean";
                     });
  options.add_option("help", "", "this text (also -h)", [&](const std::string&) { settings.help = true; });
  options.add_option("version", "", "the program's version", [&](const std::string&) { settings.version = true; });
}

// Builds the whole line first, so that it goes out in one call. The names are looked up afresh at
// each interval; one that cannot be found shows as name=? and does not end the run.
void print_watch(Board& board, const std::vector<std::string>& names) {
  std::string line;
  for (const std::string& name : names) {
    const auto variable = board.find_variable(name);
    line += " " + name + "=" + (variable ? std::to_string(board.read_variable(*variable)) : std::string("?"));
  }
  std::fprintf(stderr, "[%12.6f s]%s\n", seconds_from_cycles(board.now()), line.c_str());
}

// wall_seconds covers run_until alone, not loading. With 640,000,000 cycles, which are 10 s at 64
// MHz, done in 4 s of wall time, the factor is 2.50 and the emulated clock 160.0 MHz. Each rate
// prints 0 when its divisor is 0.
void print_stats(Board& board, double wall_seconds) {
  const double simulated = seconds_from_cycles(board.now());
  std::fprintf(stderr,
               "kelvara-vb: simulated %.3f s in %.3f s: real-time factor %.2f, emulated %.1f MHz "
               "(of 64), %.1f M instructions/s, %llu exception entries (%llu tail-chained), lowest SP 0x%08x\n",
               simulated, wall_seconds, wall_seconds > 0 ? simulated / wall_seconds : 0.0,
               wall_seconds > 0 ? static_cast<double>(board.now()) / wall_seconds / 1e6 : 0.0,
               wall_seconds > 0 ? static_cast<double>(board.core().instructions()) / wall_seconds / 1e6 : 0.0,
               static_cast<unsigned long long>(board.exceptions().entries()),
               static_cast<unsigned long long>(board.exceptions().tail_chains()), board.core().lowest_sp());
  std::fprintf(stderr,
               "kelvara-vb: longest delay from a request inside a block to its exception entry %llu core cycles; "
               "%llu peripheral accesses timed without their instruction\n",
               static_cast<unsigned long long>(board.core().max_entry_delay()),
               static_cast<unsigned long long>(board.core().unmatched_accesses()));
  std::fprintf(stderr,
               "kelvara-vb: %llu loop passes skipped that changed nothing (%.0f per simulated second), %llu events "
               "fired ahead of the core meanwhile\n",
               static_cast<unsigned long long>(board.core().skipped_passes()),
               simulated > 0 ? static_cast<double>(board.core().skipped_passes()) / simulated : 0.0,
               static_cast<unsigned long long>(board.core().events_fired_ahead()));
  std::fprintf(stderr, "kelvara-vb: %zu split points in long blocks, %llu exceptions entered at one of them\n",
               board.core().split_points().hooks(),
               static_cast<unsigned long long>(board.core().split_points().splits_taken()));
}

void write_irq_profile(const std::string& path, const std::string& report) {
  std::FILE* file = std::fopen(path.c_str(), "w");
  if (file == nullptr) throw std::runtime_error("--irq-profile: cannot write " + path);
  std::fputs(report.c_str(), file);
  std::fclose(file);
}

}  // namespace

// Works in two stages, each with its own try block: the first reads the options without a board,
// the second builds and runs one. An exception in either is printed and gives status 2; a result
// marked as a fault gives 1, and another end of the run, such as an interrupt, gives 0.
int run_command_line(int argc, char** argv) {
  Settings settings;
  CommandLineOptions options;
  try {
    add_board_options(options, settings);
    // Extensions add theirs before parse, so that their options are known to it and appear in the
    // help text.
    for (Extension* extension : extensions()) extension->add_options(options);
    const std::vector<std::string> positional = options.parse(argc, argv);
    if (settings.help) {
      std::printf(
          "usage: kelvara-vb [ELF] [options]\n"
          "Runs the firmware image ELF (default: build/target/kelvara.elf of the tree the program\n"
          "was built in, found from the program's own place) on the virtual board.\n"
          "Exit status: 0 time ran out or interrupted, 1 a fault, a failed expectation or a\n"
          "hazard to the power stage (with the plant), 2 a usage error (refused before the run starts).\noptions:\n%s",
          options.help().c_str());
      return 0;
    }
    if (settings.version) {
      std::printf("kelvara-vb %s\n", KELVARA_VERSION);
      return 0;
    }
    if (positional.size() > 1) throw std::runtime_error("more than one ELF file given");
    if (!positional.empty()) settings.elf = positional[0];
  } catch (const std::exception& error) {
    std::fprintf(stderr, "kelvara-vb: %s\n", error.what());
    return 2;
  }

  try {
    // Declared first in this block, so it is destroyed last: ~StdioConsole flushes, and a failed
    // write there still calls request_stop on the board.
    Board board(settings.elf);
    // TIM1 counts 1600 up and 1600 down at 64 MHz: a turning point every 1600 cycles.
    constexpr Cycle kHalfPeriod = 1600;
    std::unique_ptr<IrqProfile> irq_profile;
    if (!settings.irq_profile.empty())
      irq_profile = std::make_unique<IrqProfile>(irq_profile_wiring(board), kHalfPeriod);
    if (settings.mean_data_dependent) board.core().set_data_dependent_cycles(DataDependent::kMean);
    Script script(board);
    // The extensions' commands have to be in place before the script files that may use them are
    // loaded.
    for (Extension* extension : extensions()) extension->add_script_commands(script);
    for (const std::string& path : settings.scripts) script.load(path);
    for (const auto& [channel, value] : settings.analog) board.set_adc_raw(channel, value);
    board.set_can_peer(settings.can_peer);
    board.faults().set_stop_on_fault(settings.stop_on_fault);
    board.set_floating_inputs(settings.floating, settings.seed);
    if (settings.break_active) board.set_break_input(true);
    // Every name is tried once now, so that a misspelling ends the program before the run and not
    // at the first watch line.
    for (const std::string& name : settings.watch) {
      const auto variable = board.find_variable(name);
      if (!variable) throw std::runtime_error("--watch: no firmware variable named '" + name + "'");
      board.read_variable(*variable);  // throws for a variable that is not a number
    }

    std::unique_ptr<StdioConsole> stdio;
    if (settings.console == "stdio") {
      stdio = std::make_unique<StdioConsole>(board);
    } else if (settings.console != "none") {
      auto backend = console_backends().find(settings.console);
      // The message lists what is registered: with links named pty and socket it ends in (stdio,
      // none, or a link: pty, socket). Without links that part is left out.
      if (backend == console_backends().end()) {
        throw std::runtime_error("--console " + settings.console + ": no such console (stdio, none" +
                                 (console_backends().empty() ? "" : ", or a link: ") +
                                 [] {
                                   std::string names;
                                   for (const auto& [name, unused] : console_backends()) {
                                     names += (names.empty() ? "" : ", ") + name;
                                   }
                                   return names;
                                 }() +
                                 ")");
      }
      backend->second(board);
    }
    for (Extension* extension : extensions()) extension->attach(board);
    if (!settings.watch.empty()) {
      board.every(cycles_from_seconds(settings.watch_interval), [&](Cycle) { print_watch(board, settings.watch); });
    }
    // Installed once setup is done. Ctrl-C during the run then only sets the flag, so the
    // terminal, the profile and the summaries are still dealt with in order.
    std::signal(SIGINT, on_interrupt);
    std::signal(SIGTERM, on_interrupt);
    // A closed pipe on stdout ends the run through the failed write instead, so
    // that the trace is complete and the summary reaches stderr.
    std::signal(SIGPIPE, SIG_IGN);
    // The progress line shares the terminal with a stdio console; it waits for
    // the end of a console line.
    const bool stdio_on_terminal = stdio && ::isatty(STDOUT_FILENO);
    std::unique_ptr<ProgressLine> progress;
    if (settings.progress && ::isatty(STDERR_FILENO)) {
      progress = std::make_unique<ProgressLine>(
          settings.seconds,
          [] { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); },
          [&] { return !stdio_on_terminal || stdio->at_line_start(); });
    }
    // Registered even without a progress line, because this is what notices a signal. It runs
    // every hundredth of a simulated second; how soon that is in real time depends on the speed of
    // the emulation.
    board.every(kCoreHz / 100, [&](Cycle now) {
      if (interrupted) board.request_stop("interrupted");
      if (progress) std::fputs(progress->update(seconds_from_cycles(now)).c_str(), stderr);
    });

    const auto started = std::chrono::steady_clock::now();
    // Only the default is negative, as parse_seconds refuses anything below 0. kNever marks an
    // event that has no time, so the open-ended run stops one cycle short of it.
    const RunResult result = board.run_until(settings.seconds < 0 ? kNever - 1 : cycles_from_seconds(settings.seconds));
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    // Has to come before stdio.reset(), since the callback given to the progress line reads stdio
    // when the console is on a terminal.
    if (progress) std::fputs(progress->finish().c_str(), stderr);
    for (Extension* extension : extensions()) extension->finish(board);
    // Destroys the console now: it flushes a last unfinished line and puts the terminal back
    // before the summaries below are printed. The callbacks it registered hold its address, so the
    // board must not run again after this.
    stdio.reset();
    // Three endings: a fault prints "stopped at" with the reason, another early stop, such as
    // "interrupted", prints its reason and time, and reaching the set time prints nothing.
    if (result.fault) {
      std::fprintf(stderr, "kelvara-vb: stopped at %.6f s: %s\n", seconds_from_cycles(result.cycle),
                   result.reason.c_str());
    } else if (!result.time_reached) {
      std::fprintf(stderr, "kelvara-vb: %s at %.6f s\n", result.reason.c_str(), seconds_from_cycles(result.cycle));
    }
    if (settings.stats) print_stats(board, wall);
    if (irq_profile) write_irq_profile(settings.irq_profile, irq_profile->report());
    return result.fault ? 1 : 0;
  } catch (const std::exception& error) {
    // Leaving the try block has already destroyed the console, so the message is printed with the
    // terminal's own settings restored.
    std::fprintf(stderr, "kelvara-vb: %s\n", error.what());
    return 2;
  }
}

}  // namespace vb
