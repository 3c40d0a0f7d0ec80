/*
 * Judges a step recording with plain arithmetic on both sides of the run. Beforehand,
 * check_step_current() estimates the current from duty, bus voltage and resistance and fills in a
 * refusal if it exceeds the rating. Afterwards, missing_response() and unsettled_end() read the
 * captured table and return a message, or "" when there is nothing to report. Both measure against
 * the sensor's resolution, so that mere flicker of a count or two is not taken for a response or a
 * drift.
 */
#include "recording_checks.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace kelvara::console {

namespace {

// One count of the controller's current measurement: the smallest change a
// table can show (field sensor 13 mA, armature sensor 193 mA per count).
constexpr double kFieldCount_mA = 13.0;
constexpr double kArmatureCount_mA = 193.0;

double count_mA(RecordingKind kind) { return kind == RecordingKind::Field ? kFieldCount_mA : kArmatureCount_mA; }

// Every argument travels as a double, so patterns may use only floating-point conversions, and
// whole numbers are cast and printed with %.0f. Arguments the pattern does not use are ignored;
// text beyond 255 characters is cut off.
std::string format(const char* pattern, double a, double b = 0, double c = 0, double d = 0) {
  char text[256];
  std::snprintf(text, sizeof text, pattern, a, b, c, d);
  return text;
}

}  // namespace

StepCurrentCheck check_step_current(RecordingKind kind, double duty, const StageFigures& stage) {
  if (kind == RecordingKind::Weakening) return {};
  const bool field = kind == RecordingKind::Field;
  const auto& resistance = field ? stage.field_resistance_ohm : stage.armature_resistance_ohm;
  const auto& rating = field ? stage.field_rating_A : stage.armature_rating_A;
  const char* circuit = field ? "field" : "armature";
  StepCurrentCheck check;
  if (!stage.bus_voltage_V || !resistance) {
    check.note = std::string("warning: the step's current cannot be estimated: give --bus-voltage and --") + circuit +
                 "-resistance (and --" + circuit + "-rating). " +
                 (field ? "The field winding's resistance alone limits it."
                        : "With the field decayed the motor makes no back-EMF: the armature's resistance "
                          "alone limits it, to many times the rated current at a few percent of duty.");
    return check;
  }
  // For example, a duty of 0.10 at 24 V into 2 ohm gives 1.2 A.
  const double amperes = duty * *stage.bus_voltage_V / *resistance;
  check.note = format("note: the step's current settles towards %.3g A (%.2f x %.1f V / %.4g ohm)", amperes, duty,
                      *stage.bus_voltage_V, *resistance);
  // A current equal to the rating passes. With 24 V, 2 ohm and a rating of 1 A, 1.2 A is refused
  // and the message names 8.3 % as the highest duty. The note stays filled in beside the refusal.
  if (rating && amperes > *rating) {
    check.refusal = format(
        "the step would drive about %.3g A, more than the stage's rating of %.3g A; "
        "nothing sent (a duty of at most %.1f %% stays within it)",
        amperes, *rating, 100.0 * *rating * *resistance / *stage.bus_voltage_V);
  } else if (!rating) {
    check.note += std::string("; give --") + circuit + "-rating to have it held against the stage's rating";
  }
  return check;
}

std::string missing_response(const RecorderTable& table) {
  if (table.rows.empty()) return "";
  const auto [low, high] = std::minmax_element(table.rows.begin(), table.rows.end(),
                                               [](const auto& a, const auto& b) { return a.value_mA < b.value_mA; });
  // The spread must exceed two counts: 26 mA for the field, 386 mA for both armature kinds. A
  // spread of exactly that still counts as no response.
  if (static_cast<double>(high->value_mA - low->value_mA) > 2 * count_mA(table.kind)) return "";
  const std::string hint = table.kind == RecordingKind::Weakening
                               ? " (a field boost changes the armature current only while the motor turns)"
                               : " (is the power stage supplied?)";
  if (low->value_mA == high->value_mA)
    return format("the recording shows no response: all %.0f samples are %.0f mA",
                  static_cast<double>(table.rows.size()), static_cast<double>(low->value_mA)) +
           hint;
  return format("the recording shows no response: its %.0f samples lie within %.0f to %.0f mA",
                static_cast<double>(table.rows.size()), static_cast<double>(low->value_mA),
                static_cast<double>(high->value_mA)) +
         hint;
}

std::string unsettled_end(const RecorderTable& table) {
  const size_t n = table.rows.size();
  if (n < 20) return "";
  // At least 20 rows make this 2 or more. With 1000 rows it is 100, so row 899 is compared with
  // row 999.
  const size_t tenth = n / 10;
  const double start = static_cast<double>(table.rows[0].value_mA);
  const double before = static_cast<double>(table.rows[n - 1 - tenth].value_mA);
  const double end = static_cast<double>(table.rows[n - 1].value_mA);
  // The limit below is the larger of 2 % of the step and three counts. For the field that floor is
  // 39 mA: a 1000 mA step may move 39 mA, a 5000 mA step 100 mA.
  const double moved = end - before;
  // Settled: its last tenth moved by less than 2 % of the whole step and a few counts.
  if (std::fabs(moved) <= std::max(0.02 * std::fabs(end - start), 3 * count_mA(table.kind))) return "";
  return std::string("warning: the current was still ") + (moved > 0 ? "rising" : "falling") +
         format(
             " at the end of the window (%+.0f mA over its last tenth, %.0f mA at the end): "
             "the step had not settled",
             moved, end);
}

}  // namespace kelvara::console
