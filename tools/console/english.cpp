/*
 * Turns one console event into an English sentence to show beside the controller's own text, and
 * keeps nothing between calls. english() picks the wording by event kind: fixed phrases for the
 * plain messages, confirmation() for those that carry a command's number, and two constant tables
 * for trip codes and help lines. What a single line cannot tell, namely whether it directly
 * follows the code message and whether manual mode is believed in force, comes in from the caller.
 * An empty result means there is no English for the line.
 */
#include "english.hpp"

#include "can_protocol.hpp"
#include "console_protocol.hpp"

#include <array>
#include <string_view>

namespace kelvara::console {

namespace wire = kelvara::protocol::console;

namespace {

using K = ConsoleEvent::Kind;

// The result points into the caller's string, so it must not outlive that string or be taken from
// a temporary. Only spaces and carriage returns go, at both ends; a blank line ends as an empty
// view.
std::string_view trimmed(const std::string& line) {
  std::string_view s = line;
  while (!s.empty() && (s.front() == ' ' || s.front() == '\r')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// The Czech side is compared with the whole trimmed line, so it must match the controller's
// wording character for character; a changed text there simply loses its English.
struct HelpLine {
  std::string_view czech;
  std::string_view english;
};

// The lines of the controller's help text between its first and last line.
constexpr std::array<HelpLine, 13> kHelpLines{{
    {"0 - proud kotvy", "armature current reference (ref)"},
    {"1 - max buzeni v 100mA", "maximum field current in 100 mA (field-max)"},
    {"2 - min buzeni v 100mA", "minimum field current in 100 mA (field-min)"},
    {"3 - Kp", "Kp of the field-weakening regulator"},
    {"4 - Ki", "Ki of the field-weakening regulator"},
    {"5 - Kp_buzeni", "Kp of the field current regulator"},
    {"6 - Ki_buzeni", "Ki of the field current regulator"},
    {"7 - Kp_kotva", "Kp of the armature current regulator"},
    {"8 - Ki_kotva", "Ki of the armature current regulator"},
    {"9 - vysilani dat v 10ms",
     "status-line period; '10ms' is wrong: the byte counts 100 ms in manual mode, 50 ms outside it"},
    {"10 - poloha rad paky 0123 => PRND", "gear-lever position 0 1 2 3 = P R N D"},
    {"11 - Strida zaznamu buzeni %", "field step recording at a duty in %"},
    {"12 - Strida zaznamu kotvy %", "armature step recording at a duty in %"},
}};

// The controller's trip codes (frame 7's third byte, kelvara.dbc).
constexpr std::array<std::string_view, 13> kTripCauses{{
    "",
    "armature overcurrent (beyond 250 A)",
    "armature current sensor at its rail (open or shorted)",
    "armature driven at full duty, or above the last duty that drove a current, with no current read",
    "field overcurrent (beyond 12.5 A)",
    "field current sensor at its rail",
    "field bridge at its limit with no field current read",
    "armature sensor's zero out of bounds at start-up (cleared only by a reset)",
    "field sensor's zero out of bounds at start-up (cleared only by a reset)",
    "two phases in a row without conversion results",
    "the controller was restarted by its watchdog",
    "armature reading jumped faster than the circuit allows",
    "field reading jumped faster than the winding allows",
}};
// The trip code is the index into the table, so entries must stay in code order. This check
// compares only the count: a missing or extra cause stops the build, two swapped ones do not.
// Entry 0 is a filler that keeps code 1 at index 1.
static_assert(kTripCauses.size() == kelvara::protocol::can::kTripFieldReadingJump + 1u, "a cause for every trip code");

// `manual` matters only for the status period. A command without a case here gives "", the same
// answer as for an unknown line.
std::string confirmation(const ConsoleEvent& e, bool manual) {
  const std::string v = std::to_string(e.value);
  switch (e.command) {
    case wire::kCommandArmatureReference:
      return "armature reference set to " + v + " mA";
    case wire::kCommandFieldMax:
      return "maximum field current set to " + v + " mA";
    case wire::kCommandFieldMin:
      return "minimum field current set to " + v + " mA";
    case wire::kCommandKp:
      return "Kp of the field-weakening regulator set to " + v + " (gain " + v + "/10)";
    case wire::kCommandKi:
      // The gain is written as a fraction rather than worked out, so nothing is rounded: 15 reads
      // "gain 15/1000", which is 1.5 %, or 15 steps of 0.1 %.
      return "Ki of the field-weakening regulator set to " + v + " (gain " + v + "/1000; the % shown is 0.1 %)";
    case wire::kCommandKpField:
      return "Kp of the field current regulator set to " + v + " %";
    case wire::kCommandKiField:
      return "Ki of the field current regulator set to " + v + " x 0.1 %";
    case wire::kCommandKpArmature:
      return "Kp of the armature current regulator set to " + v + " %";
    case wire::kCommandKiArmature:
      return "Ki of the armature current regulator set to " + v + " x 0.1 %";
    case wire::kCommandStatusPeriod:
      // Zero is caught before the period is worked out, or the line would announce a period of 0
      // ms.
      if (e.value == 0) return "status line switched off";
      {
        // One count of the value lasts longer in manual mode. With the 100 ms and 50 ms given in
        // the help table above, a value of 3 reads as 300 ms in manual mode and 150 ms outside it.
        // A wrong `manual` from the caller therefore gives a wrong period.
        const int64_t step_ms =
            static_cast<int64_t>(wire::kStatusPeriodSlot_ms) * (manual ? wire::kStatusPeriodSlotsPerStepManual : 1);
        return "status-line period set to " + v + " x " + std::to_string(step_ms) +
               " ms = " + std::to_string(e.value * step_ms) + " ms" +
               (manual ? " (manual mode)" : " (outside manual mode)");
      }
    case wire::kCommandLever:
      return "lever set; the number shown is the position before this command (" + v + ")";
    case wire::kCommandRecordField:
      return "field current step recording started at a duty of " + v + " %";
    case wire::kCommandRecordArmature:
      return "armature current step recording started at a duty of " + v + " %";
    case wire::kCommandRecordWeakening:
      return "armature current recording started with the field minimum raised by " + v + " %";
    default:
      return "";
  }
}

}  // namespace

// The switch has a default, so a newly added event kind compiles without a case here and shows no
// English until it gets one. Status events take that path.
std::string english(const ConsoleEvent& e, bool after_code, bool manual) {
  switch (e.kind) {
    case K::DataAccepted:
      return "data byte received, send the command";
    case K::CodeAccepted:
      return "manual mode unlocked: the code is accepted";
    case K::Refused:
      // The same message has two meanings: right after the code it completes the unlocking, which
      // PairSession counts as success; anywhere else the command was not carried out.
      return after_code ? "the code pair is not a command itself, so this refusal is expected; the next "
                          "command already finds manual mode"
                        : "enter the code for manual mode: not carried out, manual mode is not in force";
    case K::Confirmation:
      return confirmation(e, manual);
    case K::HelpStart:
      return "unknown command; one of these:";
    case K::HelpEnd:
      return "weakening recording: field boost in %";
    case K::RecorderProgress:
      // Only the waiting text is compared; any other progress line reads as "recording", so a
      // further progress message would need its own test.
      return trimmed(e.line) == "Cekam na odbuzeni" ? "waiting for the field to decay" : "recording";
    case K::RecorderWarning:
      return "warning: invalid data, the field was not weakened to the regulator's minimum";
    case K::Banner:
      return "start-up banner: the controller was reset, every setting is back at its power-up value";
    case K::BreakTripped:
      return "the break input switched the power stages off";
    // The range test comes before the cast, so a negative value cannot turn into a huge index.
    // Codes 1 to 12 find their cause; 0, negative and larger ones read "unknown cause", with the
    // number still shown.
    case K::Tripped: {
      const std::string cause = e.value > 0 && e.value < static_cast<int64_t>(kTripCauses.size())
                                    ? std::string(kTripCauses[static_cast<std::size_t>(e.value)])
                                    : "unknown cause";
      return "protection " + std::to_string(e.value) + " switched both power stages off: " + cause +
             "; lever at P for 1 s releases it";
    }
    case K::TripReleased:
      return "the trip is released: the lever was at P for 1 s";
    case K::RecorderRefused:
      return "recording refused: the motor is not found standing (a standstill window of the interrupt chain "
             "saw it turn, or found no field); nothing driven";
    case K::SettingRefused:
      // The explanation fits this one refusal only, so the full text is compared; a differently
      // worded refusal gets no English rather than a wrong reason.
      if (trimmed(e.line) == "Nastaveni odmitnuto, Kp i Ki regulatoru proudu by byly 0")
        return "setting refused: both gains of that current loop would be 0 (the loop open); nothing stored";
      return "";
    case K::TableHeader:
      // The armature step is the one table timed in microseconds. The last branch serves the
      // weakening recording and would also take any kind added later.
      return e.recording == RecordingKind::Field      ? "time [ms], field current [mA]"
             : e.recording == RecordingKind::Armature ? "time [us], armature current [mA]"
                                                      : "time [ms], armature current [mA]";
    case K::Text: {
      // The view stays valid through the loop because it points into the caller's event. Whole
      // lines are compared, so one that merely begins like a help line stays untranslated.
      const std::string_view line = trimmed(e.line);
      for (const auto& help : kHelpLines)
        if (line == help.czech) return std::string(help.english);
      return "";
    }
    default:
      return "";
  }
}

}  // namespace kelvara::console
