// Plugs the value change dump into the board: `--vcd FILE` writes the pins,
// the measured currents and any firmware variables for GTKWave, with a .gtkw
// layout next to it that groups them.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "../board_extension.hpp"
#include "../board_io.hpp"
#include "../board_listener.hpp"
#include "../board_options.hpp"
#include "gtkwave_layout.hpp"
#include "link_support.hpp"
#include "vcd_writer.hpp"

namespace vb::links {

namespace {

constexpr Cycle kCurrentSamplePeriod = 3200;  // one PWM period, 50 us
// 64000 cycles, or 1 ms, at a 64 MHz core. A change reported later than this may find newer ones
// already written and then gets their time.
constexpr Cycle kVcdWindow = kCoreHz / 1000;  // changes may arrive this late

// A pin shown in the trace.
struct TracedPin {
  char port;
  unsigned pin;
  // The part before the first underscore is the short name that --vcd-signals accepts: PA8 for the
  // first entry.
  const char* name;
  const char* group;  // in the GTKWave layout
};
constexpr TracedPin kTracedPins[] = {
    {'A', 8, "PA8_TIM1_CH1_armature_motoring", "armature chopper"},
    {'A', 9, "PA9_TIM1_CH2_armature_regen", "armature chopper"},
    {'B', 0, "PB0_TIM3_CH3_field_negative", "field bridge"},
    {'B', 1, "PB1_TIM3_CH4_field_positive", "field bridge"},
    {'A', 10, "PA10_pwm_period", "indicators and break"},
    {'A', 11, "PA11_can_slot", "indicators and break"},
    {'B', 12, "PB12_break", "indicators and break"},
};
// Currents as the firmware measures them, and its states and references; all
// sampled once per PWM period.
constexpr const char* kTracedCurrents[] = {"proud_kotva", "proud_buzeni"};
constexpr const char* kTracedStates[] = {"stav_FSM0", "stav"};
constexpr const char* kTracedReferences[] = {"In_ref_kotva", "In_ref_buzeni"};

// Two sources feed the writer: on_pin passes pin changes as they happen, and a periodic callback
// samples the chosen variables. The options only store their values; attach opens the dump and
// starts both sources, a second callback moves buffered changes to the file, and finish ends it.
// Releasing vcd_ in finish turns the listener and the callbacks into no-ops, which is why each
// tests it first.
class VcdExtension final : public Extension, public BoardListener {
 public:
  const char* name() const override { return "vcd"; }

  void add_options(OptionParser& options) override {
    options.add_option("vcd", "FILE",
                       "value change dump for GTKWave (and FILE's .gtkw layout next to it): by default the PWM "
                       "outputs, PA10, PA11, the break input and the measured currents",
                       [this](const std::string& v) { vcd_path_ = v; });
    options.add_option("vcd-signals", "LIST",
                       "the VCD's signals: pins (PA8..), proud_kotva, proud_buzeni, any firmware variable, or the "
                       "groups default, pins, currents, states (stav_FSM0, stav), references (In_ref_kotva, "
                       "In_ref_buzeni), all",
                       [this](const std::string& v) { vcd_signals_ = v; });
    options.add_option("vcd-from", "SECONDS", "the VCD starts at this simulated time (with every value then)",
                       [this](const std::string& v) { vcd_from_ = cycles_from_seconds(vcd_seconds(v)); });
    options.add_option("vcd-to", "SECONDS", "the VCD ends at this simulated time",
                       [this](const std::string& v) { vcd_to_ = cycles_from_seconds(vcd_seconds(v)); });
  }

  void attach(BoardIo& board) override {
    if (vcd_path_.empty()) return;
    // open_vcd runs first because it assigns the pin ids that on_pin looks up.
    open_vcd(board);
    board.add_listener(this);
    board.every(kLinkPollPeriod, [this](Cycle now) {
      // Changes younger than the window are held back so that late ones can still be sorted in: at
      // cycle 100000 with a 64000-cycle window, those up to 36000 are written. Cycle is unsigned,
      // so the test on now keeps the subtraction from wrapping early in the run.
      if (vcd_ && now > kVcdWindow) vcd_->flush_until(now - kVcdWindow);
    });
  }

  void finish(BoardIo& board) override {
    if (vcd_) vcd_->close(board.now());
    vcd_.reset();
  }

  void on_pin(char port, unsigned pin, bool level, Cycle cycle) override {
    if (!vcd_) return;
    // pin_ids_ runs parallel to kTracedPins; a pin that was not selected keeps -1 and is passed
    // over.
    for (size_t i = 0; i < std::size(kTracedPins); ++i)
      if (kTracedPins[i].port == port && kTracedPins[i].pin == pin && pin_ids_[i] >= 0)
        vcd_->change(pin_ids_[i], level ? 1.0 : 0.0, cycle);
  }

 private:
  static double vcd_seconds(const std::string& text) {
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    // Empty text is tested because strtod converts nothing there and leaves end on the terminator,
    // which would pass as 0. Trailing characters as in 2.5s are refused, and the negated range
    // test also refuses nan, for which both comparisons are false.
    if (text.empty() || *end != '\0' || !(value >= 0 && value < 1e6))
      throw std::runtime_error("expects seconds from 0 (such as 2.5)");
    return value;
  }

  // The VCD's signals: pins by their short name (PA8) or full name, the
  // measured currents, any firmware variable, and groups of them.
  std::vector<std::string> vcd_selection() const {
    std::vector<std::string> names;
    std::stringstream in(vcd_signals_);
    std::string word;
    while (std::getline(in, word, ',')) {
      // The tests are separate ifs because "all" matches several: it adds pins and currents here,
      // then states and references below, 13 names against the 9 of "default". Repeats, as from
      // default,PA8, stay in the list; open_vcd drops them.
      if (word == "default" || word == "all") {
        for (const auto& p : kTracedPins) names.emplace_back(p.name);
        for (const char* c : kTracedCurrents) names.emplace_back(c);
      }
      if (word == "pins")
        for (const auto& p : kTracedPins) names.emplace_back(p.name);
      if (word == "currents")
        for (const char* c : kTracedCurrents) names.emplace_back(c);
      if (word == "states" || word == "all")
        for (const char* v : kTracedStates) names.emplace_back(v);
      if (word == "references" || word == "all")
        for (const char* v : kTracedReferences) names.emplace_back(v);
      if (word != "default" && word != "all" && word != "pins" && word != "currents" && word != "states" &&
          word != "references" && !word.empty())
        names.push_back(word);
    }
    return names;
  }

  // Declares each selected signal, writes the header, saves the layout and then starts the
  // sampling. Each declaration is paired with one push to initial, because begin assigns the
  // initial values by id.
  void open_vcd(BoardIo& board) {
    if (vcd_to_ <= vcd_from_) fail("--vcd-to must come after --vcd-from");
    vcd_ = std::make_unique<VcdWriter>();
    std::string error;
    if (!vcd_->open(vcd_path_, error)) fail(error);
    vcd_->set_window(vcd_from_, vcd_to_);
    std::vector<double> initial;
    std::vector<GtkwaveTrace> layout;
    std::vector<std::string> added;
    for (const std::string& name : vcd_selection()) {
      if (std::find(added.begin(), added.end(), name) != added.end()) continue;
      added.push_back(name);
      bool found = false;
      for (size_t i = 0; i < std::size(kTracedPins); ++i) {
        const std::string full = kTracedPins[i].name;
        if (name != full && name != full.substr(0, full.find('_'))) continue;
        found = true;
        // PA8 after the full name must not declare the pin twice. A full name is exempt since it
        // was itself put in added just above and would always be found.
        if (std::find(added.begin(), added.end(), full) != added.end() && name != full) break;
        // Recording the full name too makes a later full name a repeat of this short one.
        added.push_back(full);
        pin_ids_[i] = vcd_->add_wire(full);
        initial.push_back(board.pin_level(kTracedPins[i].port, kTracedPins[i].pin) ? 1.0 : 0.0);
        layout.push_back({kTracedPins[i].group, full, GtkwaveTrace::Show::Bit});
        found = true;
      }
      if (found) continue;
      const auto variable = board.find_variable(name);
      if (!variable)
        fail("--vcd-signals: '" + name +
             "' is neither a pin (PA8, PA9, PB0, PB1, PA10, PA11, PB12), a group "
             "(default, pins, currents, states, references, all) nor a firmware variable");
      const bool current = std::find_if(std::begin(kTracedCurrents), std::end(kTracedCurrents),
                                        [&](const char* c) { return name == c; }) != std::end(kTracedCurrents);
      // The currents are reals (drawn as analogue traces), other variables integers of their width.
      const int id =
          current ? vcd_->add_real(name + "_mA") : vcd_->add_integer(name, 8 * variable->size, variable->is_signed);
      // sampled_ids_ and sampled_ stay parallel: the sampling callback pairs them by index.
      sampled_ids_.push_back(id);
      sampled_.push_back(*variable);
      initial.push_back(VcdWriter::kUndefined);  // until the start-up code has run
      layout.push_back({current ? "currents [mA]" : "firmware variables", current ? name + "_mA" : name,
                        current ? GtkwaveTrace::Show::Analogue : GtkwaveTrace::Show::Decimal});
    }
    vcd_->begin(initial);
    // A stable sort keeps the order of the selection within each group.
    std::stable_sort(layout.begin(), layout.end(), [](const GtkwaveTrace& a, const GtkwaveTrace& b) {
      return group_rank(a.group) < group_rank(b.group);
    });
    const std::string gtkw = gtkw_path_for(vcd_path_);
    std::FILE* save = std::fopen(gtkw.c_str(), "w");
    if (!save) fail("cannot write " + gtkw);
    // GTKWave opens the dump by the save file's path: an absolute one, so the save
    // file works from any directory.
    char* absolute = ::realpath(vcd_path_.c_str(), nullptr);
    // realpath resolves only files that exist, and open has created the dump by now. Should it
    // still return null, the path is used as given; free accepts null.
    const std::string text = gtkw_save_file(absolute ? absolute : vcd_path_, layout);
    std::free(absolute);
    std::fwrite(text.data(), 1, text.size(), save);
    std::fclose(save);
    // Pins report their own changes, so a dump of pins alone needs no sampling.
    if (sampled_.empty()) return;
    board.every(kCurrentSamplePeriod, [this, &board](Cycle now) {
      // The firmware's variables hold its values once its start-up code has run
      // (again after a reset); before, whatever RAM held: undefined.
      if (!vcd_) return;
      const bool started = board.firmware_started();
      for (size_t i = 0; i < sampled_.size(); ++i) {
        const double value = started ? static_cast<double>(board.read_variable(sampled_[i])) : VcdWriter::kUndefined;
        // Unchanged samples are passed too; the writer drops them when it flushes.
        vcd_->change(sampled_ids_[i], value, now);
      }
    });
  }

  static int group_rank(const std::string& group) {
    static const char* const order[] = {"armature chopper", "field bridge", "indicators and break", "currents [mA]",
                                        "firmware variables"};
    for (int i = 0; i < static_cast<int>(std::size(order)); ++i)
      if (group == order[i]) return i;
    return static_cast<int>(std::size(order));
  }

  std::string vcd_path_;
  std::unique_ptr<VcdWriter> vcd_;
  std::string vcd_signals_ = "default";
  Cycle vcd_from_ = 0;
  Cycle vcd_to_ = ~Cycle{0};
  // -1 marks a pin that is not in the dump. Each table entry needs its own -1 here: one left out
  // would start as 0, which is a valid id.
  int pin_ids_[std::size(kTracedPins)] = {-1, -1, -1, -1, -1, -1, -1};
  std::vector<int> sampled_ids_;
  std::vector<Variable> sampled_;
};

ExtensionRegistration<VcdExtension> registration;

}  // namespace

}  // namespace vb::links
