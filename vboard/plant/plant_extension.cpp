// Plugs the drive model into kelvara-vb: its command-line options, its script
// commands (pedal, lever, load, grade), the millisecond trace, the live
// telemetry, a drive cycle driven over CAN, and the summary at the end of the run.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "../board_extension.hpp"
#include "../board_io.hpp"
#include "../board_options.hpp"
#include "../board_script.hpp"
#include "../build_tree.hpp"
#include "drive_cycle_run.hpp"
#include "drive_trace.hpp"
#include "fine_trace.hpp"
#include "hazard_judge.hpp"
#include "plant_commands.hpp"
#include "plant_parameters.hpp"
#include "plant_port.hpp"
#include "run_summary.hpp"
#include "telemetry.hpp"

namespace plant {
namespace {

// Works in stages: the option callbacks fill the members, attach() builds the model and its
// recorders from them, and finish() reports. The options must therefore be complete before
// attach(). A null `port_` means the model is not wired, and both port() and finish() go by that.
class PlantExtension : public vb::Extension {
 public:
  const char* name() const override { return "plant"; }

  // Apart from param-list, the callbacks only store settings. The options that make no sense
  // without the model set `enabled_` themselves; allow, telemetry-watch and cycle-trace do not, so
  // on their own they start nothing.
  void add_options(vb::OptionParser& options) override {
    options.add_option("plant", "", "wire the motor, power stages and vehicle model to the board",
                       [this](const std::string&) { enabled_ = true; });
    options.add_option("param", "NAME=VALUE|FILE", "plant parameter or a file of them (implies --plant; repeatable)",
                       [this](const std::string& value) { apply_parameter(value); });
    // Shows the parameters as they stand when this option is handled, including changes made by
    // --param before it.
    options.add_option("param-list", "", "print the plant parameters with units and exit", [this](const std::string&) {
      std::fputs(describe(parameters_).c_str(), stdout);
      std::exit(0);
    });
    options.add_option(
        "allow", "HAZARD[,HAZARD..]",
        "count this hazard with a warning instead of failing the run (" + hazard_names() + "; repeatable)",
        [this](const std::string& value) { allow(value); });
    options.add_option("trace", "FILE.csv", "write a CSV row of the drive every millisecond (implies --plant)",
                       [this](const std::string& path) {
                         enabled_ = true;
                         trace_path_ = path;
                       });
    options.add_option("fine-trace", "FROM:TO:FILE.csv",
                       "write a CSV row after every piece the plant integrates between FROM and TO seconds "
                       "(both currents and references, for step responses; implies --plant)",
                       [this](const std::string& value) {
                         enabled_ = true;
                         fine_window_ = parse_fine_window(value);
                       });
    options.add_option("telemetry", "PATH[:RATE]",
                       "live rows on a Unix socket at PATH: the trace's columns RATE times per simulated second "
                       "(default 50) with each interval's lowest and highest currents (implies --plant)",
                       [this](const std::string& value) {
                         enabled_ = true;
                         // parse_telemetry returns a complete new settings object, so the watched
                         // variables are carried over. Without this, a --telemetry-watch given
                         // before --telemetry would be lost.
                         const std::vector<std::string> variables = telemetry_.variables;
                         telemetry_ = parse_telemetry(value);
                         telemetry_.variables = variables;
                       });
    options.add_option("telemetry-watch", "NAME[,NAME..]", "firmware variables added to the telemetry's rows",
                       [this](const std::string& value) {
                         // Splits at commas and skips empty names. For "a,,b" it takes "a", skips
                         // the empty piece at 2, then takes "b", where min() turns "no comma
                         // found" into the end of the text (4); `from` becomes 5 and the loop
                         // ends.
                         std::string::size_type from = 0;
                         while (from <= value.size()) {
                           const auto comma = std::min(value.find(',', from), value.size());
                           if (comma > from) telemetry_.variables.push_back(value.substr(from, comma - from));
                           from = comma + 1;
                         }
                       });
    options.add_option("cycle", "FILE.csv",
                       "follow a drive cycle (time_s,speed_km_h) as a vehicle control unit on CAN; "
                       "the run ends with the cycle (implies --plant)",
                       [this](const std::string& path) {
                         enabled_ = true;
                         // Loaded while the options are read, so the cycle is already in memory
                         // when attach() builds the run from it.
                         cycle_ = DriveCycle::load(path);
                       });
    options.add_option("cycle-trace", "FILE.csv",
                       "the drive cycle's trace every 10 ms, its report as JSON next to it (default "
                       "build/cycle-NAME.csv of the program's tree)",
                       [this](const std::string& path) { cycle_trace_path_ = path; });
  }

  // Both functions look at the members when called, not now: `port_` is still null until attach()
  // has run, and `enabled_` may yet be set.
  void add_script_commands(vb::ScriptRunner& script) override {
    add_plant_commands(
        script, [this](const char* command) -> PlantPortAdapter& { return port(command); },
        [this] { return enabled_; });
  }

  // The order matters: the port adapter comes first because the recorders are built on it, and the
  // cycle run comes before the telemetry, whose columns depend on it. The callbacks keep a
  // reference to `board`, which must outlive them.
  void attach(vb::BoardIo& board) override {
    if (!enabled_) return;
    std::string error;
    // Validated once here, after the options, so that the parameters are judged as a complete set
    // and not after each single change.
    if (!validate(parameters_, error)) throw std::runtime_error("plant: " + error);
    port_ = std::make_unique<PlantPortAdapter>(parameters_,
                                               [&board](const std::string& message) { board.fail_run(message); });
    // Allowed before the board gets the plant, so the judge knows the exceptions from the first
    // instant of the run.
    for (Hazard hazard : allowed_) port_->judge().allow(hazard);
    port_->on_supply_voltage([&board](double volts) { board.set_supply_voltage(volts); });
    if (gate_pull(parameters_) == GatePull::down) {
      // The gate drivers' pull-downs: an undriven gate line reads low at the pin too.
      for (const auto& [port, pin] : {std::pair{'A', 8u}, {'A', 9u}, {'B', 0u}, {'B', 1u}}) {
        board.set_outside_pull(port, pin, vb::Drive::low);
      }
    }
    // The board gets a plain pointer; `port_` keeps the ownership and must not be reset while the
    // board can still use the plant.
    board.set_plant(port_.get());
    if (!trace_path_.empty()) {
      trace_ = std::make_unique<DriveTrace>(trace_path_, board, *port_);
      board.every(DriveTrace::interval, [this](vb::Cycle now) { trace_->write_row(now); });
    }
    if (fine_window_) fine_trace_ = std::make_unique<FineTrace>(*fine_window_, board, *port_);
    if (cycle_) {
      // By default into the build tree (build/cycle-NAME.csv), not the working directory.
      const std::string tree = vb::build_tree_directory();
      // A path given by option wins; otherwise the file goes into the build tree, or into the
      // working directory if no tree is found. A cycle named "town" gives cycle-town.csv.
      const std::string trace = !cycle_trace_path_.empty()
                                    ? cycle_trace_path_
                                    : (tree.empty() ? std::string() : tree + "/") + "cycle-" + cycle_->name() + ".csv";
      cycle_run_ = std::make_unique<DriveCycleRun>(*cycle_, board, *port_, trace);
      board.every(DriveCycleRun::sample_period, [this, &board](vb::Cycle) {
        // Polled once per sample period, so the stop request can come up to one period after the
        // cycle's end.
        if (cycle_run_->finished()) board.request_stop("the drive cycle is complete");
      });
    }
    if (!telemetry_.path.empty()) {
      // cycle_columns() returns nothing while `cycle_run_` is null, so this has to stay below the
      // block that creates it.
      telemetry_stream_ = std::make_unique<Telemetry>(telemetry_, board, *port_, cycle_columns());
      board.every(telemetry_stream_->interval(), [this](vb::Cycle now) { telemetry_stream_->send_row(now); });
    }
  }

  void finish(vb::BoardIo& board) override {
    if (!port_) return;
    if (trace_) trace_->finish(board.now());
    // The periodic callback from attach() uses `trace_` without a test, so the board must not
    // advance any further once this has run.
    trace_.reset();
    fine_trace_.reset();
    print_report(run_summary(*port_, trace_path_, board.power_resets()));
    if (cycle_run_) write_cycle_report(cycle_run_->figures());
  }

 private:
  // The cycle's reference speed and its band, once the cycle has started.
  std::vector<TelemetryColumn> cycle_columns() {
    if (!cycle_run_) return {};
    // Builds one column's function: it is called later for the text of a cell and reads the
    // control unit at that moment. Before the cycle starts the cell is empty. A reference of 30
    // km/h with an offset of 1.5 gives "31.50"; the lower band is not cut off at zero.
    const auto speed = [this](double offset) {
      return [this, offset]() -> std::string {
        const VehicleControlUnit& unit = cycle_run_->control_unit();
        if (!unit.started()) return "";
        char text[32];
        std::snprintf(text, sizeof text, "%.2f", unit.reference_speed() + offset);
        return text;
      };
    };
    return {{"cycle_reference_km_h", speed(0.0)},
            {"cycle_low_km_h", speed(-DriveCycleRun::band)},
            {"cycle_high_km_h", speed(DriveCycleRun::band)}};
  }

  void apply_parameter(const std::string& value) {
    enabled_ = true;
    std::string error;
    // An equals sign anywhere makes the text an assignment, so a file whose path contains one
    // cannot be loaded. Both forms change the same parameter set, and a later --param overrides an
    // earlier one for the same name.
    const bool ok = value.find('=') != std::string::npos ? apply_assignment(parameters_, value, error)
                                                         : load_parameter_file(parameters_, value, error);
    if (!ok) throw std::runtime_error("--param: " + error);
  }

  void allow(const std::string& list) {
    std::string error;
    // There is no judge yet at this point; the list waits in `allowed_` until attach() hands it
    // over.
    if (!hazards_from_list(list, allowed_, error)) throw std::runtime_error("--allow: " + error);
  }

  // To standard output, or to stderr once standard output is gone (a closed pipe).
  static void print_report(const std::string& text) {
    // The flush is part of the test: buffered text can seem written although the reader has gone,
    // and only the flush shows the error. On any failure the whole text is printed again to
    // stderr.
    if (!std::ferror(stdout) && std::fputs(text.c_str(), stdout) >= 0 && std::fflush(stdout) == 0) return;
    std::fputs(text.c_str(), stderr);
  }

  static void write_cycle_report(const CycleFigures& figures) {
    // Printed before the JSON file is opened, so a path that cannot be written does not cost the
    // user the report.
    print_report(cycle_report_text(figures));
    std::FILE* json = std::fopen(figures.json.c_str(), "w");
    if (!json) throw std::runtime_error("cannot write " + figures.json);
    std::fputs(cycle_report_json(figures).c_str(), json);
    std::fclose(json);
  }

  // Throws instead of returning null, so the script commands can use the reference without a test
  // of their own.
  PlantPortAdapter& port(const char* command) {
    if (!port_) throw std::runtime_error(std::string(command) + ": the plant is not wired (use --plant)");
    return *port_;
  }

  bool enabled_ = false;
  PlantParameters parameters_;
  std::vector<Hazard> allowed_;
  std::string trace_path_;
  // Declared ahead of the recorders and the cycle run, which are built on it: members are
  // destroyed in reverse order, so the adapter outlives them.
  std::unique_ptr<PlantPortAdapter> port_;
  std::unique_ptr<DriveTrace> trace_;
  std::optional<FineWindow> fine_window_;
  std::unique_ptr<FineTrace> fine_trace_;
  TelemetrySettings telemetry_;
  std::unique_ptr<Telemetry> telemetry_stream_;
  std::optional<DriveCycle> cycle_;
  std::string cycle_trace_path_;
  std::unique_ptr<DriveCycleRun> cycle_run_;
};

// The class is in an unnamed namespace and cannot be named from elsewhere; this static object is
// its way into the program.
vb::ExtensionRegistration<PlantExtension> registration;

}  // namespace
}  // namespace plant
