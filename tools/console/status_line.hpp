// The controller's periodic status line, split into its named fields.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kelvara::console {

struct StatusLine {
  int32_t field_current_mA = 0;       // If
  int32_t armature_current_mA = 0;    // Iq
  int32_t field_reference_mA = 0;     // If_z, after field weakening
  int32_t field_output = 0;           // s_f, field regulator output (duty counts)
  int32_t armature_output = 0;        // s_q, armature regulator output (1/100 count)
  uint32_t operating_mode = 0;        // FSM0
  uint32_t drive_state = 0;           // FSM1
  int32_t lever = 0;                  // R, as a signed byte
  int32_t armature_reference_mA = 0;  // P
  uint32_t timer_count = 0;           // t, TIM1 count after the field regulator
};

// Parses one line (without its line end). Nothing when the line is not a
// complete status line.
std::optional<StatusLine> parse_status_line(std::string_view line);

// Names of the state numbers, for display; "?" for a number with no name.
std::string_view operating_mode_name(uint32_t state);
std::string_view drive_state_name(uint32_t state);
std::string_view lever_name(int32_t lever);

// One line of named fields ("If=1000mA Iq=...") for the operator.
std::string describe(const StatusLine& status);

// CSV header and row with the same field order.
std::string status_csv_header();
std::string status_csv_row(const StatusLine& status);

}  // namespace kelvara::console
