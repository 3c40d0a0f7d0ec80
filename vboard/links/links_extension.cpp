// Plugs the outside links into the board: the console on a pty or a Unix
// socket, the CAN bus as a socketcand server or on a SocketCAN interface, the
// candump log, the VCD trace and the wall-clock pacing while a peer is attached.
//
// Options:
//   --console pty | socket     (the board's --console; pty prints its /dev/pts path)
//   --console-socket PATH      the console socket's path (implies a socket console)
//   --can socketcand[:PORT]    socketcand server on 127.0.0.1 (default port 29536)
//   --can IFACE                SocketCAN interface (vcan0, can0)
//   --can-log FILE             every frame on the bus, candump log format
//   --can-replay FILE          the other nodes' frames of a candump log, at their times
//   --vcd FILE                 pins and currents for GTKWave
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <set>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <unistd.h>

#include "../board_io.hpp"
#include "candump_log.hpp"
#include "candump_replay.hpp"
#include "console_pty.hpp"
#include "console_socket.hpp"
#include "socketcan_link.hpp"
#include "socketcand_server.hpp"
#include "gtkwave_layout.hpp"
#include "vcd_writer.hpp"
#include "wall_clock_pacer.hpp"

namespace vb::links {

namespace {

constexpr uint16_t kSocketcandDefaultPort = 29536;
constexpr Cycle kPollPeriod = kCoreHz / 1000;    // links are served every simulated ms
constexpr Cycle kCurrentSamplePeriod = 3200;     // one PWM period, 50 us
constexpr Cycle kVcdWindow = kCoreHz / 1000;     // changes may arrive this late

void say(const std::string& message) { std::fprintf(stderr, "kelvara-vb: %s\n", message.c_str()); }

[[noreturn]] void fail(const std::string& message) {
    say(message);
    std::exit(2);
}

// A steady clock, so setting the system time during a run does not disturb the pacing. Only the
// difference between two readings means anything.
double wall_seconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// A pin shown in the trace.
struct TracedPin {
    char port;
    unsigned pin;
    const char* name;
    const char* group;  // in the GTKWave layout
};
// A row's index here is also its index in pin_ids_, whose initialiser needs one -1 per row: a
// missing one would become 0, which counts as a valid signal. The text before the first underscore
// is the short name that --vcd-signals accepts, so PA8 finds the first row.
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

// Joins the board to everything outside it. The option handlers only store settings; attach()
// opens what they name and registers serve(), which runs once per simulated millisecond and polls
// the links for traffic towards the board. Traffic from the board arrives in the listener
// callbacks: CAN frames go straight to the links and the log, while console bytes wait in
// console_output_ for the next serve(). A link is in use while its pointer is set, so the
// callbacks and serve() test it first.
class LinksExtension final : public Extension, public BoardListener {
public:
    const char* name() const override { return "links"; }

    void add_options(OptionParser& options) override {
        options.add_option("can", "socketcand[:PORT]|IFACE",
                           "the CAN bus as a socketcand server on 127.0.0.1 (default port 29536) or on a SocketCAN interface",
                           [this](const std::string& v) {
                               can_ = v;
                               // Checked here so that a bad port is refused while the options are
                               // parsed. open_can() uses the same prefix test, and the two must
                               // agree; an interface whose name begins with socketcand can
                               // therefore not be chosen.
                               if (v.rfind("socketcand", 0) == 0) socketcand_port_ = socketcand_port(v);
                           });
        options.add_option("can-log", "FILE", "log every CAN frame to FILE in candump format",
                           [this](const std::string& v) { can_log_path_ = v; });
        options.add_option("can-replay", "FILE",
                           "play the other nodes' frames of a candump log onto the bus at their times",
                           [this](const std::string& v) { replay_path_ = v; });
        options.add_option("can-replay-skip", "ID[,ID..]",
                           "identifiers (hex) of the controller's own frames, left out of the replay (default 4,5,6,7; none: all)",
                           [this](const std::string& v) { replay_skip_ = replay_identifiers(v); });
        options.add_option("vcd", "FILE",
                           "value change dump for GTKWave (and FILE's .gtkw layout next to it): by default the PWM "
                           "outputs, PA10, PA11, the break input and the measured currents",
                           [this](const std::string& v) { vcd_path_ = v; });
        options.add_option("vcd-signals", "LIST",
                           "the VCD's signals: pins (PA8..), proud_kotva, proud_buzeni, any firmware variable, or the "
                           "groups default, pins, currents, states (stav_FSM0, stav), references (In_ref_kotva, "
                           "In_ref_buzeni), all",
                           [this](const std::string& v) { vcd_signals_ = v; });
        // Both ends are kept in cycles. Whether they are in the right order is left to open_vcd(),
        // since the two options can come in either order.
        options.add_option("vcd-from", "SECONDS", "the VCD starts at this simulated time (with every value then)",
                           [this](const std::string& v) { vcd_from_ = cycles_from_seconds(vcd_seconds(v)); });
        options.add_option("vcd-to", "SECONDS", "the VCD ends at this simulated time",
                           [this](const std::string& v) { vcd_to_ = cycles_from_seconds(vcd_seconds(v)); });
        options.add_option("realtime", "", "pace simulated time to the wall clock even with no outside peer attached",
                           [this](const std::string&) { realtime_ = true; });
        options.add_option("speed", "FACTOR", "pace at FACTOR times real time (0.01 to 100; implies --realtime)",
                           [this](const std::string& v) {
                               char* end = nullptr;
                               speed_ = std::strtod(v.c_str(), &end);
                               // strtod stops at the first character it cannot use, so "2x" leaves
                               // end at the x and is refused. Empty text needs its own test,
                               // because end then stands at the terminator. The range is a negated
                               // test so that "nan", for which both comparisons are false, is
                               // refused too.
                               if (v.empty() || *end != '\0' || !(speed_ >= 0.01 && speed_ <= 100))
                                   throw std::runtime_error("expects a factor from 0.01 to 100");
                               realtime_ = true;
                           });
        options.add_option("peer-grace", "SECONDS",
                           "keep pacing this long after the last outside peer left (default 30; 0 to 3600)",
                           [this](const std::string& v) {
                               char* end = nullptr;
                               peer_grace_s_ = std::strtod(v.c_str(), &end);
                               if (v.empty() || *end != '\0' || !(peer_grace_s_ >= 0 && peer_grace_s_ <= 3600))
                                   throw std::runtime_error("expects seconds from 0 to 3600");
                           });
        options.add_option("console-socket", "PATH", "console on a Unix socket at PATH (for kelvara-console)",
                           [this](const std::string& v) { console_socket_path_ = v; });
        register_console_backend("pty", [this](BoardIo& board) { open_pty(board); });
        // A path given with --console-socket is kept; otherwise the process id makes one that
        // differs between running boards.
        register_console_backend("socket", [this](BoardIo& board) {
            if (console_socket_path_.empty())
                console_socket_path_ = "/tmp/kelvara-vb-" + std::to_string(::getpid()) + ".console";
            attach(board);
        });
    }

    // Can be entered more than once, as the console backends call it too. The console socket comes
    // before the attached_ test because its path may have been set since the first call.
    // Everything after that test happens once, which also keeps the listener and the serve() hook
    // from being registered twice.
    void attach(BoardIo& board) override {
        if (!console_socket_path_.empty() && !console_socket_) open_console_socket();
        if (attached_) return;
        attached_ = true;
        // The CAN link is opened before the log because open_can_log() takes the channel name from
        // an open SocketCAN link.
        open_can(board);
        open_can_log();
        open_vcd(board);
        open_replay(board);
        pacer_.set_pace(realtime_, speed_);
        pacer_.set_grace(peer_grace_s_);
        board.add_listener(this);
        board.every(kPollPeriod, [this, &board](Cycle now) { serve(board, now); });
    }

    void finish(BoardIo& board) override {
        mark_halt(false, board.now());
        if (vcd_) vcd_->close(board.now());
        // From here on on_pin() and the sampling hook find no writer and do nothing, should they
        // still be called.
        vcd_.reset();
        if (can_log_) can_log_->flush();
        if (pacer_.times_behind() > 0)
            say("wall-clock pacing fell behind " + std::to_string(pacer_.times_behind()) + " times, " +
                std::to_string(pacer_.total_behind_s()) + " s in all");
    }

    // BoardListener
    void on_debug_halt(bool halted, Cycle cycle) override {
        // Wall time passes while the debugger holds the core and simulated time does not, so the
        // pacer is told when the run goes on.
        if (!halted) pacer_.resume_after_pause();
        mark_halt(halted, cycle);
    }

    void on_pace(const Pace& pace, Cycle) override {
        if (pace.paused) return;  // time stands still; the control socket's hook waits
        // A speed of zero or below brings no new factor and leaves the pace alone. A positive one
        // also switches pacing on, even in a run started without --realtime.
        if (pace.speed > 0) pacer_.set_pace(true, pace.speed);
        pacer_.resume_after_pause();
    }

    void on_console_byte(std::uint8_t byte, Cycle) override {
        if (pty_ || console_socket_) console_output_.push_back(static_cast<char>(byte));
    }

    void on_can_frame(const CanFrame& frame, Cycle cycle) override {
        const double t = seconds_from_cycles(cycle);
        if (can_log_) can_log_->write(frame, t);
        if (socketcand_) socketcand_->broadcast(frame, t);
        if (socketcan_) socketcan_->send(frame);
    }

    // Frames that serve() injected come back through here, and without the look-up of their origin
    // a sender would receive its own frame. A frame from client 3 is broadcast with 3 as the
    // exception. A replayed frame is never entered in injected_, so it normally has the default
    // origin and goes to every open link.
    void on_can_frame_from_peer(const CanFrame& frame, Cycle cycle) override {
        const double t = seconds_from_cycles(cycle);
        if (can_log_) can_log_->write(frame, t);
        // Every node sees the frame except the one that sent it.
        const Origin origin = take_origin(frame);
        if (socketcand_) socketcand_->broadcast(frame, t, origin.socketcand_client);
        if (socketcan_ && !origin.socketcan) socketcan_->send(frame);
    }

    void on_pin(char port, unsigned pin, bool level, Cycle cycle) override {
        if (!vcd_) return;
        // Pins that open_vcd() gave no signal keep an id of -1 and are passed over.
        for (size_t i = 0; i < std::size(kTracedPins); ++i)
            if (kTracedPins[i].port == port && kTracedPins[i].pin == pin && pin_ids_[i] >= 0)
                vcd_->change(pin_ids_[i], level ? 1.0 : 0.0, cycle);
    }

private:
    // Who put a frame on the bus. serve() fills in one of the two fields at most; the defaults
    // together mean nobody outside.
    struct Origin {
        int socketcand_client = -1;
        bool socketcan = false;
    };
    // A frame given to the board whose return is still awaited: serve() appends it and
    // take_origin() removes it.
    struct Injected {
        Origin origin;
        CanFrame frame;
    };

    static bool same(const CanFrame& a, const CanFrame& b) {
        if (a.id != b.id || a.ide != b.ide || a.rtr != b.rtr || a.dlc != b.dlc) return false;
        // Bytes beyond dlc are ignored: with a dlc of 2 only data[0] and data[1] count. The limit
        // of 8 holds even if dlc says more.
        for (unsigned i = 0; i < a.dlc && i < 8; ++i)
            if (a.data[i] != b.data[i]) return false;
        return true;
    }

    // The callback does not say who sent a frame, so the sender is found by content. The search
    // runs from the oldest entry: when two clients send equal frames, the first match goes to the
    // one recorded first, and erasing it leaves the other for the next equal frame.
    Origin take_origin(const CanFrame& frame) {
        for (auto it = injected_.begin(); it != injected_.end(); ++it) {
            if (same(it->frame, frame)) {
                const Origin origin = it->origin;
                injected_.erase(it);
                return origin;
            }
        }
        return {};  // a frame of the board's script: nobody outside sent it
    }

    // While a debugger holds the core halted, a file tells a console client on the
    // pty or socket why nothing answers: ${TMPDIR:-/tmp}/kelvara-vb-halted and the
    // console's path with '/' as '_' (kelvara-console looks for it).
    static std::string halt_marker(const std::string& console) {
        const char* dir = std::getenv("TMPDIR");
        std::string name = console;
        for (char& c : name) c = c == '/' ? '_' : c;
        // The path's leading slash becomes the underscore after "halted": /tmp/b.console gives
        // /tmp/kelvara-vb-halted_tmp_b.console when TMPDIR is unset.
        return std::string(dir && *dir ? dir : "/tmp") + "/kelvara-vb-halted" + name;
    }

    void mark_halt(bool halted, Cycle cycle) {
        // Both consoles can be open at once, and each has its own marker. An empty path stands for
        // a console that is not in use.
        for (const std::string& console : {pty_ ? pty_->path() : std::string(), console_socket_path_}) {
            if (console.empty()) continue;
            const std::string marker = halt_marker(console);
            if (!halted) {
                std::remove(marker.c_str());
                continue;
            }
            if (std::FILE* f = std::fopen(marker.c_str(), "w")) {
                std::fprintf(f, "halted by the debugger at %.6f s (kelvara-vb pid %d)\n", seconds_from_cycles(cycle),
                             static_cast<int>(::getpid()));
                std::fclose(f);
            }
        }
    }

    void open_pty(BoardIo& board) {
        pty_ = std::make_unique<ConsolePty>();
        std::string error;
        if (!pty_->open(error)) fail(error);
        std::remove(halt_marker(pty_->path()).c_str());  // a board killed while halted left it
        say("console on " + pty_->path() + " (115200 8N1; picocom, screen or kelvara-console)");
        // Comes last, so that pty_ is already open when serve() is registered.
        attach(board);
    }

    void open_console_socket() {
        console_socket_ = std::make_unique<ConsoleSocket>();
        std::string error;
        // fail() does not return, so once this function is done a set console_socket_ means an
        // open socket. attach() relies on that to open it only once.
        if (!console_socket_->open(console_socket_path_, error)) fail(error);
        std::remove(halt_marker(console_socket_path_).c_str());
        say("console socket " + console_socket_path_ + " (kelvara-console " + console_socket_path_ + ")");
    }

    // "socketcand" or "socketcand:PORT", PORT 1 to 65535.
    static uint16_t socketcand_port(const std::string& text) {
        if (text == "socketcand") return kSocketcandDefaultPort;
        // "socketcand" has 10 characters, so the colon is at index 10 and the digits start at 11:
        // "socketcand:29537" gives "29537". "socketcand:" and "socketcandX" both leave digits
        // empty and are refused. At most five digits pass, so stoul cannot overflow.
        const std::string digits = text.size() > 11 && text[10] == ':' ? text.substr(11) : "";
        if (digits.empty() || digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string::npos)
            throw std::runtime_error("expects socketcand or socketcand:PORT");
        const unsigned long port = std::stoul(digits);
        if (port < 1 || port > 65535) throw std::runtime_error("port " + digits + " is outside 1 to 65535");
        return static_cast<uint16_t>(port);
    }

    static double vcd_seconds(const std::string& text) {
        char* end = nullptr;
        const double value = std::strtod(text.c_str(), &end);
        // The upper bound also refuses "inf", and the negated form refuses "nan".
        if (text.empty() || *end != '\0' || !(value >= 0 && value < 1e6))
            throw std::runtime_error("expects seconds from 0 (such as 2.5)");
        return value;
    }

    // "4,1A" gives the set {4, 26}. "none" and an empty text give an empty set, so nothing is
    // skipped. An empty word between two commas is refused, but a comma at the very end is not,
    // since getline yields no word after it.
    static std::set<uint32_t> replay_identifiers(const std::string& text) {
        std::set<uint32_t> ids;
        if (text == "none") return ids;
        std::stringstream in(text);
        std::string word;
        while (std::getline(in, word, ',')) {
            char* end = nullptr;
            const unsigned long id = std::strtoul(word.c_str(), &end, 16);
            if (word.empty() || *end != '\0' || id > 0x7FF)
                throw std::runtime_error("'" + word + "' is not a standard identifier in hex (0 to 7FF)");
            ids.insert(static_cast<uint32_t>(id));
        }
        return ids;
    }

    // Each replayed frame goes on the bus at its time; the next one is then
    // scheduled, so only one hook waits at a time.
    void open_replay(BoardIo& board) {
        if (replay_path_.empty()) return;
        try {
            replay_ = read_candump_log(replay_path_, replay_skip_);
        } catch (const std::exception& error) {
            fail(std::string("--can-replay: ") + error.what());
        }
        say("replaying " + std::to_string(replay_.size()) + " frames of " + replay_path_);
        schedule_replay(board);
    }

    // Frames due at the same cycle go out in one call. With frames at 1.000, 1.000 and 1.002 s the
    // hook at 1.000 injects two and schedules the next for 1.002. A frame stamped earlier than the
    // one before it goes out together with that one. After the last frame no hook is left.
    void schedule_replay(BoardIo& board) {
        if (replay_next_ >= replay_.size()) return;
        board.at(cycles_from_seconds(replay_[replay_next_].seconds), [this, &board](Cycle) {
            const Cycle now = board.now();
            while (replay_next_ < replay_.size() && cycles_from_seconds(replay_[replay_next_].seconds) <= now)
                board.can_inject(replay_[replay_next_++].frame);
            schedule_replay(board);
        });
    }

    void open_can(BoardIo& board) {
        if (can_.empty()) return;
        std::string error;
        if (can_.rfind("socketcand", 0) == 0) {
            socketcand_ = std::make_unique<SocketcandServer>();
            socketcand_->set_log(say);
            if (!socketcand_->listen(socketcand_port_, error)) fail(error);
            say("CAN bus as socketcand on 127.0.0.1:" + std::to_string(socketcand_->port()) +
                " channel can0 (python-can interface \"socketcand\")");
            // can_peer_ starts as false too. The two must begin equal, because serve() only passes
            // on changes.
            board.set_can_peer(false);  // nobody acknowledges until a client is in raw mode
        } else {
            socketcan_ = std::make_unique<SocketcanLink>();
            if (!socketcan_->open(can_, error)) fail(error);
            if (can_log_) can_log_->set_channel(can_);
            say("CAN bus attached to SocketCAN interface " + can_);
            // This holds for the whole run: serve() changes the setting only for the socketcand
            // server.
            board.set_can_peer(true);
        }
    }

    void open_can_log() {
        if (can_log_path_.empty()) return;
        can_log_ = std::make_unique<CandumpLog>();
        std::string error;
        if (!can_log_->open(can_log_path_, error)) fail(error);
        if (socketcan_) can_log_->set_channel(can_);
    }

    // The VCD's signals: pins by their short name (PA8) or full name, the
    // measured currents, any firmware variable, and groups of them.
    std::vector<std::string> vcd_selection() const {
        std::vector<std::string> names;
        std::stringstream in(vcd_signals_);
        std::string word;
        while (std::getline(in, word, ',')) {
            // "all" also passes the tests for states and references further down, so it yields
            // pins, currents, states and references in that order.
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

    void open_vcd(BoardIo& board) {
        if (vcd_path_.empty()) return;
        // Equal times are refused too, as the window would be empty. With neither option given it
        // runs from 0 to the largest Cycle value.
        if (vcd_to_ <= vcd_from_) fail("--vcd-to must come after --vcd-from");
        vcd_ = std::make_unique<VcdWriter>();
        std::string error;
        if (!vcd_->open(vcd_path_, error)) fail(error);
        vcd_->set_window(vcd_from_, vcd_to_);
        // Gains one value with each signal added to vcd_, in the same order, so every add call
        // below needs its push_back. Only layout is sorted afterwards.
        std::vector<double> initial;
        std::vector<GtkwaveTrace> layout;
        std::vector<std::string> added;
        for (const std::string& name : vcd_selection()) {
            if (std::find(added.begin(), added.end(), name) != added.end()) continue;
            added.push_back(name);
            bool found = false;
            for (size_t i = 0; i < std::size(kTracedPins); ++i) {
                const std::string full = kTracedPins[i].name;
                // The part before the first underscore is compared whole, so "PA1" does not match
                // PA10.
                if (name != full && name != full.substr(0, full.find('_'))) continue;
                found = true;
                // Both spellings mean one signal. "PA8" looks for its full name among those added
                // and records it below, so naming the pin both ways gives one wire. When name is
                // itself the full name, it was entered a few lines above and finding it proves
                // nothing, hence the second condition.
                if (std::find(added.begin(), added.end(), full) != added.end() && name != full) break;
                added.push_back(full);
                pin_ids_[i] = vcd_->add_wire(full);
                initial.push_back(board.pin_level(kTracedPins[i].port, kTracedPins[i].pin) ? 1.0 : 0.0);
                layout.push_back({kTracedPins[i].group, full, GtkwaveTrace::Show::Bit});
                found = true;
            }
            if (found) continue;
            const auto variable = board.find_variable(name);
            if (!variable)
                fail("--vcd-signals: '" + name + "' is neither a pin (PA8, PA9, PB0, PB1, PA10, PA11, PB12), a group "
                     "(default, pins, currents, states, references, all) nor a firmware variable");
            // A current is recognised by name only. It is recorded as a real with "_mA" appended;
            // any other variable becomes an integer of its own width, so a size of 2 gives 16
            // bits.
            const bool current = std::find_if(std::begin(kTracedCurrents), std::end(kTracedCurrents),
                                              [&](const char* c) { return name == c; }) != std::end(kTracedCurrents);
            // The currents are reals (drawn as analogue traces), other variables integers of their width.
            const int id = current ? vcd_->add_real(name + "_mA")
                                   : vcd_->add_integer(name, 8 * variable->size, variable->is_signed);
            // sampled_ids_ and sampled_ grow together: the same index gives a variable and its
            // signal in the sampling hook.
            sampled_ids_.push_back(id);
            sampled_.push_back(*variable);
            initial.push_back(VcdWriter::kUndefined);  // until the start-up code has run
            layout.push_back({current ? "currents [mA]" : "firmware variables", current ? name + "_mA" : name,
                              current ? GtkwaveTrace::Show::Analogue : GtkwaveTrace::Show::Decimal});
        }
        vcd_->begin(initial);
        // gtkw_save_file() writes a heading whenever the group changes, so traces of one group
        // must stand together or the heading would repeat. The stable sort keeps the order of the
        // list within a group.
        std::stable_sort(layout.begin(), layout.end(),
                  [](const GtkwaveTrace& a, const GtkwaveTrace& b) { return group_rank(a.group) < group_rank(b.group); });
        const std::string gtkw = gtkw_path_for(vcd_path_);
        std::FILE* save = std::fopen(gtkw.c_str(), "w");
        if (!save) fail("cannot write " + gtkw);
        // GTKWave opens the dump by the save file's path: an absolute one, so the save
        // file works from any directory.
        char* absolute = ::realpath(vcd_path_.c_str(), nullptr);
        // realpath() returns null when it cannot resolve the path, and the path as given is used
        // then. Otherwise the result is allocated and has to be freed; free() accepts null.
        const std::string text = gtkw_save_file(absolute ? absolute : vcd_path_, layout);
        std::free(absolute);
        std::fwrite(text.data(), 1, text.size(), save);
        std::fclose(save);
        // Pins need no sampling, as their changes arrive through on_pin().
        if (sampled_.empty()) return;
        // At one sample per 50 us, this hook runs 20 times for each serve().
        board.every(kCurrentSamplePeriod, [this, &board](Cycle now) {
            // The firmware's variables hold its values once its start-up code has run
            // (again after a reset); before, whatever RAM held: undefined.
            if (!vcd_) return;
            const bool started = board.firmware_started();
            for (size_t i = 0; i < sampled_.size(); ++i) {
                const double value = started ? static_cast<double>(board.read_variable(sampled_[i]))
                                             : VcdWriter::kUndefined;
                vcd_->change(sampled_ids_[i], value, now);
            }
        });
    }

    // The strings must match the groups in kTracedPins and those open_vcd() assigns. "field
    // bridge" ranks 1; an unlisted group ranks 5, after all the others.
    static int group_rank(const std::string& group) {
        static const char* const order[] = {"armature chopper", "field bridge", "indicators and break",
                                            "currents [mA]", "firmware variables"};
        for (int i = 0; i < static_cast<int>(std::size(order)); ++i)
            if (group == order[i]) return i;
        return static_cast<int>(std::size(order));
    }

    // Every simulated millisecond: move bytes and frames, then pace.
    void serve(BoardIo& board, Cycle now) {
        // Input from both consoles is joined into one stream, the pty's first, so the firmware
        // cannot tell them apart.
        std::string input;
        if (pty_) input += pty_->read_input();
        if (console_socket_) input += console_socket_->poll();
        if (!input.empty()) board.console_input(reinterpret_cast<const uint8_t*>(input.data()), input.size());
        // Both consoles get the same bytes, and the buffer is cleared only after both writes, so
        // no byte is passed on twice.
        if (!console_output_.empty()) {
            if (pty_) pty_->write_output(console_output_);
            if (console_socket_) console_socket_->write_output(console_output_);
            console_output_.clear();
        }
        if (socketcand_) {
            for (const auto& received : socketcand_->poll()) {
                // The origin is recorded before the injection, so that it is found even if the
                // board reports the frame from within can_inject().
                injected_.push_back({{received.client, false}, received.frame});
                board.can_inject(received.frame);
            }
            const bool peer = socketcand_->raw_clients() > 0;
            // The board hears of a peer only when the first client enters raw mode or the last one
            // leaves it.
            if (peer != can_peer_) {
                can_peer_ = peer;
                board.set_can_peer(peer);
            }
        }
        if (socketcan_) {
            for (const auto& frame : socketcan_->poll()) {
                // A client of -1 with the flag set marks the interface as the sender, which keeps
                // on_can_frame_from_peer() from sending the frame back there.
                injected_.push_back({{-1, true}, frame});
                board.can_inject(frame);
            }
        }
        // Entries whose frame never comes back would pile up, so at 1001 the oldest 500 go and 501
        // stay. If the frame of a dropped entry does turn up later, it has no origin and its
        // sender gets it as well.
        if (injected_.size() > 1000) injected_.erase(injected_.begin(), injected_.begin() + 500);
        // The dump is written only up to 1 ms behind the present, which leaves room for changes
        // reported late. The test keeps the subtraction from going below zero at the start.
        if (vcd_ && now > kVcdWindow) vcd_->flush_until(now - kVcdWindow);
        // True for one serve in a hundred, that is every 100 simulated ms. Comparing with the
        // period instead of zero lets the hook run at any cycle within its millisecond.
        if (can_log_ && now % (100 * kPollPeriod) < kPollPeriod) can_log_->flush();

        // A socketcand client counts only in raw mode. An open SocketCAN interface always counts,
        // so with --can IFACE the pacer is told of a peer throughout the run.
        const bool peer_attached = (pty_ && pty_->peer_attached()) ||
                                   (console_socket_ && console_socket_->clients() > 0) ||
                                   (socketcand_ && socketcand_->raw_clients() > 0) || socketcan_;
        // Pacing can sleep, so it comes after all bytes and frames have been moved.
        pacer_.step(seconds_from_cycles(now), peer_attached);
    }

    std::string can_, can_log_path_, vcd_path_, console_socket_path_;
    uint16_t socketcand_port_ = kSocketcandDefaultPort;
    std::string replay_path_;
    std::set<uint32_t> replay_skip_{4, 5, 6, 7};
    std::vector<ReplayFrame> replay_;
    // Index of the first frame not yet injected; it only moves forward.
    size_t replay_next_ = 0;
    bool realtime_ = false;
    double speed_ = 1.0;
    double peer_grace_s_ = 30.0;
    bool attached_ = false;
    bool can_peer_ = false;
    std::unique_ptr<ConsolePty> pty_;
    std::unique_ptr<ConsoleSocket> console_socket_;
    std::unique_ptr<SocketcandServer> socketcand_;
    std::unique_ptr<SocketcanLink> socketcan_;
    std::unique_ptr<CandumpLog> can_log_;
    std::unique_ptr<VcdWriter> vcd_;
    std::string vcd_signals_ = "default";
    Cycle vcd_from_ = 0;
    Cycle vcd_to_ = ~Cycle{0};
    int pin_ids_[std::size(kTracedPins)] = {-1, -1, -1, -1, -1, -1, -1};
    std::vector<int> sampled_ids_;
    std::vector<Variable> sampled_;
    std::vector<Injected> injected_;
    std::string console_output_;
    // Starts without the options' values; attach() passes on the pace and the grace time once they
    // are parsed.
    WallClockPacer pacer_{wall_seconds,
                          [](double s) { std::this_thread::sleep_for(std::chrono::duration<double>(s)); },
                          say};
};

ExtensionRegistration<LinksExtension> registration;

}  // namespace

}  // namespace vb::links
