/*
 * Runs a console session with the controller from one poll loop. Commands from the options, the
 * prompt or a loaded file are parsed and, where they need the controller, become a pair whose
 * bytes PairSession hands out for sending. Bytes that come back are split into events, which go to
 * the settings table, the session, the display and the table capture, in that order. One pair is
 * in progress at a time, and further commands wait in a queue until it is answered. Failed
 * commands and a lost link are remembered as flags that set the exit code.
 */
#include "client.hpp"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <deque>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <poll.h>
#include <sstream>
#include <unistd.h>

#include "byte_scaling.hpp"
#include "console_events.hpp"
#include "console_link.hpp"
#include "english.hpp"
#include "line_input.hpp"
#include "settings_table.hpp"
#include "status_line.hpp"
#include "table_capture.hpp"

namespace kelvara::console {

namespace {

// A signal handler may do little more than write a flag of this type, so the loops in run() test
// it and leave in the normal way.
volatile std::sig_atomic_t interrupted = 0;
void on_interrupt(int) { interrupted = 1; }

double now_s() {
  using namespace std::chrono;
  // The steady clock does not jump when the system time is changed, so deadlines and measured
  // intervals hold.
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// The wall clock as ISO 8601 in UTC with milliseconds: 2026-12-31T08:57:20.123Z.
std::string iso8601_now() {
  using namespace std::chrono;
  // Seconds and milliseconds come from this one reading; two readings could fall on either side of
  // a second.
  const auto now = system_clock::now();
  const std::time_t t = system_clock::to_time_t(now);
  const auto millis = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm utc{};
  ::gmtime_r(&t, &utc);
  char text[40];
  const size_t n = std::strftime(text, sizeof(text), "%Y-%m-%dT%H:%M:%S", &utc);
  std::snprintf(text + n, sizeof(text) - n, ".%03dZ", static_cast<int>(millis));
  return text;
}

// Commands 3 to 8 store the data byte unchanged into a regulator gain.
bool sets_a_gain(uint8_t command) { return command >= wire::kCommandKp && command <= wire::kCommandKiArmature; }

// What a setting command stores, in the settings table's unit.
std::optional<int64_t> stored_value(uint8_t command, uint8_t a, bool manual) {
  if (sets_a_gain(command)) return a;
  switch (command) {
    case wire::kCommandArmatureReference:
      return armature_reference_mA(a);
    case wire::kCommandFieldMax:
    case wire::kCommandFieldMin:
      return field_limit_mA(a);
    case wire::kCommandLever:
      return a;
    case wire::kCommandStatusPeriod:
      return status_period_ms(a, manual);
    default:
      return std::nullopt;
  }
}

std::string timestamp_name() {
  const std::time_t t = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&t, &local);
  char text[32];
  std::strftime(text, sizeof(text), "%Y%m%d-%H%M%S", &local);
  return text;
}

// The value a command's confirmation should show for a data byte, where the
// controller's rule makes it known in advance.
std::optional<int64_t> expected_confirmation(uint8_t command, uint8_t a) {
  if (sets_a_gain(command)) return a;
  switch (command) {
    case wire::kCommandArmatureReference:
      return armature_reference_mA(a);
    case wire::kCommandFieldMax:
    case wire::kCommandFieldMin:
      return field_limit_mA(a);
    case wire::kCommandStatusPeriod:
      // The reply to the period command shows the raw byte, not milliseconds, so it is compared as
      // such; record_setting() converts it for the table.
      return a;
    case wire::kCommandRecordField:
      return duty_percent_printed(field_step_duty_counts(a));
    case wire::kCommandRecordArmature:
      return duty_percent_printed(armature_step_duty_counts(a));
    case wire::kCommandRecordWeakening:
      return weakening_boost_percent(a);
    default:
      return std::nullopt;
  }
}

class Client {
 public:
  explicit Client(const ClientOptions& options)
      : options_(options), session_(options.timeouts), queue_(options.commands.begin(), options.commands.end()) {}

  // Returns 3 when the link cannot be opened or is lost, 1 when a command failed, otherwise 0; a
  // lost link outranks a failed command.
  int run() {
    std::string error;
    link_ = ConsoleLink::open(options_.target, error);
    if (!link_) {
      std::cerr << "kelvara-console: " << error << "\n";
      return 3;
    }
    started_s_ = now_s();
    if (!options_.status_csv.empty()) {
      status_csv_.open(options_.status_csv);
      status_csv_ << "time_s,wall_clock," << status_csv_header() << "\n";
    }
    std::signal(SIGINT, on_interrupt);
    std::signal(SIGTERM, on_interrupt);
    emit("connected: " + link_->description() + "\n");
    // Show what the controller printed before we came, so the first
    // command does not meet a line already on its way.
    const double settle_until = now_s() + options_.settle_s;
    while (now_s() < settle_until && !interrupted)
      if (!wait_io()) return 3;
    if (options_.interactive && queue_.empty()) start_interactive();

    while (!quit_ && !interrupted) {
      next_command();
      if (quit_) break;
      if (!wait_io()) break;
      // wait_io() has already handed the arrived bytes to the session, so an answer counts before
      // the clock is looked at. send_pending() then collects what the session has ready after
      // both.
      session_.on_time(now_s());
      send_pending();
      report_outcome();
      if (!options_.interactive && idle() && queue_.empty()) {
        // Zero means the linger has not begun. It starts once, when the last command is answered
        // and nothing is queued, and lets status lines come in for linger_s more seconds.
        if (linger_until_ == 0) linger_until_ = now_s() + options_.linger_s;
        if (now_s() >= linger_until_) break;
      }
    }
    if (capture_.capturing()) emit("warning: a recorder table was still arriving\n");
    input_.reset();
    return link_lost_ ? 3 : (failed_ ? 1 : 0);
  }

 private:
  // A wait command counts as busy too, so queued commands stay back until its time is up.
  bool idle() const { return !session_.busy() && now_s() >= wait_until_; }

  void start_interactive() {
    if (input_) return;
    emit("type help for the commands, quit to leave\n");
    input_ = std::make_unique<LineInput>(
        "kelvara> ", [this](const std::string& line) { run_line(line); }, [this] { quit_ = true; });
  }

  void emit(const std::string& text) {
    if (input_) input_->print_above(text);
    else {
      std::fputs(text.c_str(), stdout);
      std::fflush(stdout);
    }
  }

  // Takes queued commands while no pair is in progress.
  void next_command() {
    // Local commands run one after another here. A started pair makes the session busy and a wait
    // moves wait_until_, so either one stops the loop.
    while (idle() && !queue_.empty() && !quit_) {
      // A copy, because pop_front() destroys the element and execute() may insert into the queue.
      const std::string line = queue_.front();
      queue_.pop_front();
      if (!options_.interactive || input_ == nullptr) emit("> " + line + "\n");
      execute(line);
    }
    if (options_.interactive && queue_.empty() && idle() && !input_) start_interactive();
  }

  void run_line(const std::string& line) {
    if (!idle()) {
      queue_.push_back(line);  // runs once the pair in progress is answered
      return;
    }
    execute(line);
  }

  void execute(const std::string& line) {
    const ParsedLine parsed = parse_command(line, session_.mode());
    switch (parsed.kind) {
      case ParsedLine::Kind::Empty:
        break;
      case ParsedLine::Kind::Error:
        emit("error: " + parsed.error + "\n");
        command_failed();
        break;
      case ParsedLine::Kind::LocalHelp:
        emit(client_help());
        break;
      case ParsedLine::Kind::Quit:
        quit_ = true;
        break;
      case ParsedLine::Kind::Wait:
        // No sleep: the main loop goes on reading the controller while the time runs.
        wait_until_ = now_s() + parsed.wait_seconds;
        break;
      case ParsedLine::Kind::ShowStatus:
        show_status();
        break;
      case ParsedLine::Kind::ShowSettings:
        emit(settings_.text() +
             "(what this client set and the controller confirmed: the controller has no read command, so "
             "a change from another terminal is not seen here" +
             (seen_period_ms_ > 0 ? "; the status lines come every " + std::to_string(seen_period_ms_) + " ms"
                                  : std::string()) +
             ")\n");
        break;
      case ParsedLine::Kind::SaveSettings:
        save_settings(parsed.path);
        break;
      case ParsedLine::Kind::LoadSettings:
        load_settings(parsed.path);
        break;
      case ParsedLine::Kind::Pair:
        if (parsed.pair.answer == Answer::Recording && !recording_allowed(parsed.pair)) break;
        // A Locked belief alone is not enough for the note; the controller must also have refused
        // something during this run.
        if (parsed.pair.needs_manual_mode && session_.mode() == ModeBelief::Locked && seen_refusal_)
          emit("note: manual mode does not seem to be in force; sending anyway\n");
        emit(parsed.pair.summary + "\n");
        current_ = parsed.pair;
        // The mode is taken now because it can change before the answer comes, and it decides how
        // a period byte converts to milliseconds. A belief other than Locked counts as manual
        // here.
        current_manual_ = session_.mode() != ModeBelief::Locked;
        // A warning left from the previous pair would otherwise fail this one.
        warning_.clear();
        if (parsed.pair.answer == Answer::Recording) recording_path_ = parsed.pair.csv_path;
        session_.start(parsed.pair, now_s());
        // The first byte goes out now rather than after the next poll of up to 20 ms.
        send_pending();
        break;
    }
  }

  // A field or armature step drives a current the stage may not be rated for:
  // say what it will be, and refuse one beyond the rating.
  bool recording_allowed(const PairRequest& pair) {
    const StepCurrentCheck check = check_step_current(pair.recording, pair.step_duty, options_.stage);
    if (!check.refusal.empty()) {
      emit("error: " + check.refusal + "\n");
      command_failed();
      return false;
    }
    if (!check.note.empty()) emit(check.note + "\n");
    return true;
  }

  void show_status() {
    if (!last_status_) {
      emit("no status line received yet" +
           std::string(settings_.find("period")->current() == 0 ? " (the status line is off)" : "") + "\n");
      return;
    }
    char age[48];
    std::snprintf(age, sizeof(age), "status (%.1f s ago): ", now_s() - last_status_s_);
    emit(age + describe(*last_status_) + "\n");
  }

  void save_settings(const std::string& path) {
    std::ofstream out(path);
    out << settings_.csv();
    // Buffered data may fail only when it is written out, so the file is closed before the one
    // test that covers opening, writing and closing.
    out.close();
    if (!out) {
      emit("error: cannot write " + path + "\n");
      command_failed();
      return;
    }
    emit("settings saved to " + path + "\n");
  }

  // The saved configuration goes to the front of the queue, after the code
  // when manual mode is not known to be in force.
  void load_settings(const std::string& path) {
    std::string problem;
    std::vector<std::string> commands = load_settings_file(path, problem);
    if (!problem.empty()) {
      emit("error: " + problem + "\n");
      command_failed();
      return;
    }
    // Where execute() takes a belief other than Locked as manual, here only Manual itself spares
    // the unlock. It goes first so that the settings follow it.
    if (session_.mode() != ModeBelief::Manual) commands.insert(commands.begin(), "unlock");
    emit("applying " + std::to_string(commands.size()) + " commands from " + path +
         " (limits, gains, period; the reference and the lever are not restored)\n");
    // Inserted in file order ahead of commands already waiting, so a recording queued behind the
    // load runs after the restored settings were sent.
    queue_.insert(queue_.begin(), commands.begin(), commands.end());
  }

  // A setting's pair was answered: the table learns what is stored and what
  // the controller showed.
  void record_setting(std::optional<int64_t> shown) {
    const uint8_t command = current_.command;
    const auto stored = stored_value(command, current_.data, current_manual_);
    if (!stored) return;
    // sent() drops the old confirmation, so it must come before confirmed() below, or the value
    // just shown would be lost.
    settings_.sent(command, *stored);
    if (command == 9) forget_status_period();
    if (!shown || command == 10) return;  // command 10 shows the lever before it
    settings_.confirmed(command,
                        command == 9 ? status_period_ms(static_cast<uint8_t>(*shown), current_manual_) : *shown);
  }

  // After every recording the controller leaves the status line off.
  void after_recording() {
    Setting& period = *settings_.find("period");
    int64_t before = period.current();
    // The measured period wins over the known one, so what is restored is the period in force
    // before the recording, even when it was set elsewhere.
    if (seen_period_ms_ > 0 && seen_period_ms_ != before) {
      emit("note: the status lines came every " + std::to_string(seen_period_ms_) + " ms, not the " +
           std::to_string(before) + " ms this client knows of (set from another terminal?)\n");
      before = seen_period_ms_;
    }
    forget_status_period();  // the next interval would span the recording
    settings_.sent(9, 0);
    settings_.confirmed(9, 0);
    if (before == 0) return;
    if (options_.keep_status_off) {
      emit("note: the recorder switched the status line off; it stays off (--keep-status-off)\n");
      return;
    }
    emit("note: the recorder switched the status line off; restoring its period of " + std::to_string(before) +
         " ms\n");
    // At the front, so that the period is set again before the next queued command runs; a period
    // of 1000 gives the line period 1000ms.
    queue_.push_front("period " + std::to_string(before) + "ms");
  }

  // After this a new measurement needs three status lines: one to start from and two more to give
  // two equal intervals.
  void forget_status_period() {
    period_from_s_.reset();
    last_interval_ms_ = 0;
    seen_period_ms_ = 0;
  }

  void command_failed() {
    failed_ = true;
    // A scripted run stops at its first failure unless it was told to keep going; failed_ stays
    // set either way, so the exit code still shows it.
    if (!options_.interactive && !options_.keep_going) quit_ = true;
  }

  void send_pending() {
    while (auto byte = session_.take_byte()) {
      if (!link_->write_byte(*byte)) {
        emit("error: cannot write to the controller\n");
        link_lost_ = true;
        quit_ = true;
      }
    }
  }

  void report_outcome() {
    const auto state = session_.state();
    if (state == PairSession::State::Done) {
      if (!session_.remark().empty()) emit("note: " + session_.remark() + "\n");
      const auto expected = expected_confirmation(current_.command, current_.data);
      const auto shown = session_.confirmed_value();
      // A mismatch is a note and no failure: the table then takes the value the controller showed.
      if (expected && shown && *expected != *shown)
        emit("note: the controller confirmed " + std::to_string(*shown) + ", expected " + std::to_string(*expected) +
             "\n");
      record_setting(shown);
      const bool recording = current_.answer == Answer::Recording;
      if (current_.answer == Answer::Unlock)
        emit(
            "note: manual mode is requested; the controller enters it from its idle or CAN state on its "
            "next pass (from local mode only through idle)\n");
      session_.acknowledge();
      // An answered pair still fails when the controller warned while it was in progress.
      if (!warning_.empty()) {
        emit("error: the controller warned: " + warning_ + "\n");
        command_failed();
      } else {
        emit("ok\n");
      }
      if (recording) after_recording();
    } else if (state == PairSession::State::Failed) {
      // Asked first because a core halted in a debugger explains the silence better than the
      // session's own failure text, and the hint says how to go on.
      const std::string halt = link_->debugger_halt();
      emit("error: " +
           (halt.empty() ? session_.failure()
                         : "the controller does not answer: the virtual board's core is " + halt +
                               "; continue it there (GDB: continue), then repeat the command") +
           "\n");
      session_.acknowledge();
      command_failed();
    }
  }

  // Waits up to 20 ms for the controller or the terminal; false once the link
  // is gone.
  bool wait_io() {
    pollfd fds[2] = {{link_->fd(), POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
    const int count = input_ ? 2 : 1;
    // The 20 ms limit keeps run() checking timeouts, waits and the interrupt flag while the link
    // is silent.
    const int ready = ::poll(fds, count, 20);
    if (ready < 0) return true;  // interrupted by a signal
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
      std::string bytes;
      const bool open = link_->read_available(bytes);
      // Handled before open is tested, so the last bytes ahead of a closed link still count.
      handle_bytes(bytes);
      if (!open) {
        emit("the controller's console link closed\n");
        link_lost_ = true;
        return false;
      }
    }
    if (count == 2 && (fds[1].revents & (POLLIN | POLLHUP))) input_->read_input();
    return true;
  }

  void handle_bytes(const std::string& bytes) {
    for (const ConsoleEvent& event : reader_.feed(bytes)) {
      // A warning while a command is in progress makes that command fail.
      if (session_.busy() &&
          (event.kind == ConsoleEvent::Kind::RecorderWarning || event.kind == ConsoleEvent::Kind::BreakTripped)) {
        // Leading blanks are dropped, and a later warning in the same pair replaces an earlier
        // one.
        const auto first = event.line.find_first_not_of(" \r");
        warning_ = (first == std::string::npos ? event.line : event.line.substr(first)) + " (" +
                   english(event, false, false) + ")";
      }
      if (event.kind == ConsoleEvent::Kind::Banner) {
        settings_.reset();
        forget_status_period();
      }
      // The reply to the lever command shows the position before it, so the new position is
      // confirmed here instead, from a status line whose operating mode is 5 (manual).
      if (event.kind == ConsoleEvent::Kind::Status && event.status && event.status->operating_mode == 5)
        settings_.confirmed(10, event.status->lever);
      session_.on_event(event, now_s());
      if (event.kind == ConsoleEvent::Kind::Refused) seen_refusal_ = true;
      show(event);
      // Comes last for the event: warning_ may have been set above, and save_table() writes it
      // into the file.
      if (auto table = capture_.feed(event)) save_table(*table);
    }
  }

  void show(const ConsoleEvent& event) {
    using K = ConsoleEvent::Kind;
    if (event.kind == K::Status && event.status) {
      // The status line's period as it comes, to the transmit slot (50 ms): it
      // shows a period set from another terminal, which the table cannot know.
      // Two equal intervals in a row, so that one line delayed by a long print
      // does not count.
      if (period_from_s_) {
        const double interval_ms = (now_s() - *period_from_s_) * 1000.0;
        // Rounds to the nearest slot: 1020 ms is 20.4 slots, plus 0.5 cut down to 20, so 1000 ms;
        // 1030 ms would give 1050.
        const int64_t slots = static_cast<int64_t>(interval_ms / kTransmitSlot_ms + 0.5) * kTransmitSlot_ms;
        if (slots == last_interval_ms_) seen_period_ms_ = slots;
        last_interval_ms_ = slots;
      }
      period_from_s_ = now_s();
      last_status_ = event.status;
      last_status_s_ = now_s();
      if (status_csv_) {
        status_csv_.precision(3);
        status_csv_ << std::fixed << last_status_s_ - started_s_ << ',' << iso8601_now() << ','
                    << status_csv_row(*event.status) << std::endl;
      }
    }
    // Read before last_kind_ is overwritten. Text events do not replace it, so a plain line after
    // the accepted code does not hide the code from the next event.
    const bool after_code = last_kind_ == K::CodeAccepted;
    if (event.kind != K::Text) last_kind_ = event.kind;
    if (options_.raw) {
      emit(event.line + "\n");
      return;
    }
    switch (event.kind) {
      case K::TableRow:
      case K::TableEnd:
        return;
      case K::Status:
        emit("status: " + describe(*event.status) + "\n");
        return;
      default:
        break;
    }
    const auto first = event.line.find_first_not_of(" \r");
    if (first == std::string::npos) return;
    std::string text = "| " + event.line.substr(first);
    const std::string meaning = english(event, after_code, session_.mode() != ModeBelief::Locked);
    if (!meaning.empty()) {
      // Pads short lines so that the meanings line up in one column; resize() would cut longer
      // ones, hence the test.
      if (text.size() < 40) text.resize(40, ' ');
      text += "   (" + meaning + ")";
    }
    emit(text + "\n");
  }

  void save_table(const RecorderTable& table) {
    std::string path = recording_path_;
    // Used once: a later table that came without a path of its own gets a generated name instead
    // of overwriting this file.
    recording_path_.clear();
    if (path.empty())
      path = options_.csv_dir + "/kelvara-" + std::string(recording_name(table.kind)) + "-" + timestamp_name() + ".csv";
    const std::string no_response = missing_response(table);
    const std::string unsettled = unsettled_end(table);
    std::ofstream out(path);
    if (!warning_.empty()) out << "# warning: " << warning_ << "\n";
    if (!no_response.empty()) out << "# warning: " << no_response << "\n";
    if (!unsettled.empty()) out << "# " << unsettled << "\n";
    out << to_csv(table);
    out.close();
    std::ostringstream message;
    message << "captured " << recording_name(table.kind) << " table: " << table.rows.size() << " rows -> " << path;
    if (!out) message << " (could not write the file)";
    if (!table.complete()) message << " (incomplete: " << table.defect() << ")";
    emit(message.str() + "\n");
    if (!unsettled.empty()) emit(unsettled + "\n");
    // A table without a response is no result: the command fails.
    if (!no_response.empty()) emit("error: " + no_response + "\n");
    // An unsettled end is reported but does not fail the command; a write error, an incomplete
    // table or a missing response does.
    if (!out || !table.complete() || !no_response.empty()) command_failed();
  }

  // Held by reference, so the caller's options must outlive the client, as they do in
  // run_client().
  const ClientOptions& options_;
  PairSession session_;
  std::deque<std::string> queue_;
  std::unique_ptr<ConsoleLink> link_;
  std::unique_ptr<LineInput> input_;
  ConsoleEventReader reader_;
  TableCapture capture_;
  PairRequest current_;
  std::string recording_path_;
  std::optional<StatusLine> last_status_;
  double last_status_s_ = 0;
  std::optional<double> period_from_s_;  // the last status line, for the next interval
  int64_t last_interval_ms_ = 0;
  int64_t seen_period_ms_ = 0;  // the status lines' period as measured, 0 unknown
  double started_s_ = 0;
  std::ofstream status_csv_;
  SettingsTable settings_;
  bool current_manual_ = false;  // manual mode believed in force when the pair started
  std::string warning_;          // the controller's warning during the pair in progress
  ConsoleEvent::Kind last_kind_ = ConsoleEvent::Kind::Text;
  double wait_until_ = 0;
  double linger_until_ = 0;
  bool quit_ = false;
  bool failed_ = false;
  bool link_lost_ = false;
  bool seen_refusal_ = false;
};

}  // namespace

int run_client(const ClientOptions& options) { return Client(options).run(); }

}  // namespace kelvara::console
