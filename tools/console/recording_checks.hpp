// What the client says around a step recording: before it, the current the step
// may drive (a step at standstill is limited by the winding's resistance alone);
// after it, whether the table shows a response at all and whether it had settled.
#pragma once

#include <optional>
#include <string>

#include "console_events.hpp"
#include "table_capture.hpp"

namespace kelvara::console {

// The stage and motor as the user describes them (--bus-voltage, ...); what is
// not given is not guessed.
struct StageFigures {
  std::optional<double> bus_voltage_V;
  std::optional<double> armature_resistance_ohm;  // armature circuit: winding, brushes, switch
  std::optional<double> field_resistance_ohm;     // field circuit: winding and bridge switches
  std::optional<double> armature_rating_A;
  std::optional<double> field_rating_A;
};

struct StepCurrentCheck {
  std::string note;     // the estimate, or why there is none ("" for a weakening recording)
  std::string refusal;  // non-empty: the estimate exceeds the rating, nothing is to be sent
};

// A field or armature step of `duty` (0..1) from standstill: the current settles
// towards duty x bus voltage / resistance (the armature recorder lets the field
// decay first, so no back-EMF holds it back).
StepCurrentCheck check_step_current(RecordingKind kind, double duty, const StageFigures& stage);

// "" when the table moves by more than the sensor's resolution; otherwise what it shows.
std::string missing_response(const RecorderTable& table);

// "" when the table's last tenth is settled; otherwise how far it still moved.
std::string unsettled_end(const RecorderTable& table);

}  // namespace kelvara::console
