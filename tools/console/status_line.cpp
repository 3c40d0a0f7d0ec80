/*
 * Turns one line of controller status text into a StatusLine and formats that structure again, as
 * a readable line for the operator or as a CSV row. The parser is strict: the labels must come in
 * one fixed order, and a missing unit, a number out of range or extra text at the end rejects the
 * whole line. A result is therefore either complete or absent. The name lookups give ? for a
 * number they do not know.
 */
#include "status_line.hpp"

#include <array>
#include <cerrno>
#include <cstdlib>
#include <sstream>

namespace kelvara::console {

namespace {

// Walks the line label by label: each label is followed by optional padding
// and a decimal number, and some numbers by a unit.
class FieldReader {
 public:
  explicit FieldReader(std::string_view text) : text_(text) {}

  bool label(std::string_view expected) {
    skip_spaces();
    // substr cuts at the end of the text, and pos_ never passes that end, so a short line fails
    // the comparison instead of throwing.
    if (text_.substr(pos_, expected.size()) != expected) return false;
    pos_ += expected.size();
    return true;
  }

  bool number(int64_t& value) {
    skip_spaces();
    const size_t start = pos_;
    if (pos_ < text_.size() && text_[pos_] == '-') ++pos_;
    const size_t digits = pos_;
    while (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9') ++pos_;
    // Ten digits are enough for 4294967295, and the largest ten-digit number, 9999999999, still
    // fits in int64_t, so strtoll cannot overflow. The sign is not counted, and value stays
    // untouched on failure.
    if (pos_ == digits || pos_ - digits > 10) return false;
    value = std::strtoll(std::string(text_.substr(start, pos_ - start)).c_str(), nullptr, 10);
    return true;
  }

  bool unit(std::string_view expected) {
    // No spaces are skipped here: 1000mA matches, 1000 mA does not.
    if (text_.substr(pos_, expected.size()) != expected) return false;
    pos_ += expected.size();
    return true;
  }

  bool at_end() {
    skip_spaces();
    return pos_ == text_.size();
  }

 private:
  void skip_spaces() {
    while (pos_ < text_.size() && text_[pos_] == ' ') ++pos_;
  }

  std::string_view text_;
  size_t pos_ = 0;
};

bool fits_int32(int64_t v) { return v >= INT32_MIN && v <= INT32_MAX; }
bool fits_uint32(int64_t v) { return v >= 0 && v <= UINT32_MAX; }

}  // namespace

std::optional<StatusLine> parse_status_line(std::string_view line) {
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
  FieldReader reader(line);
  std::array<int64_t, 10> v{};
  // The && chain stops at the first mismatch, which fixes the order of the fields. The label If
  // would also match the start of If_z, but the number after it then fails at the underscore.
  const bool ok = reader.label("If") && reader.number(v[0]) && reader.unit("mA") && reader.label("Iq") &&
                  reader.number(v[1]) && reader.unit("mA") && reader.label("If_z") && reader.number(v[2]) &&
                  reader.unit("mA") && reader.label("s_f") && reader.number(v[3]) && reader.label("s_q") &&
                  reader.number(v[4]) && reader.label("FSM0") && reader.number(v[5]) && reader.label("FSM1") &&
                  reader.number(v[6]) && reader.label("R") && reader.number(v[7]) && reader.label("P") &&
                  reader.number(v[8]) && reader.label("t") && reader.number(v[9]) && reader.at_end();
  if (!ok) return std::nullopt;
  // Ranges are checked before the casts below, which would otherwise wrap silently: 4294967295 is
  // valid for the unsigned fields (both states, lever, timer), but as a current it rejects the
  // line.
  for (int i : {0, 1, 2, 3, 4, 8})
    if (!fits_int32(v[i])) return std::nullopt;
  for (int i : {5, 6, 7, 9})
    if (!fits_uint32(v[i])) return std::nullopt;
  StatusLine s;
  s.field_current_mA = static_cast<int32_t>(v[0]);
  s.armature_current_mA = static_cast<int32_t>(v[1]);
  s.field_reference_mA = static_cast<int32_t>(v[2]);
  s.field_output = static_cast<int32_t>(v[3]);
  s.armature_output = static_cast<int32_t>(v[4]);
  s.operating_mode = static_cast<uint32_t>(v[5]);
  s.drive_state = static_cast<uint32_t>(v[6]);
  // The lever is a signed byte printed as an unsigned 32-bit number, so -1
  // arrives as 4294967295.
  s.lever = static_cast<int8_t>(static_cast<uint8_t>(static_cast<uint32_t>(v[7]) & 0xFFu));
  s.armature_reference_mA = static_cast<int32_t>(v[8]);
  s.timer_count = static_cast<uint32_t>(v[9]);
  return s;
}

std::string_view operating_mode_name(uint32_t state) {
  static constexpr std::array<std::string_view, 7> names{"idle",       "CAN",    "CAN lost", "CAN recovery",
                                                         "CAN failed", "manual", "local"};
  // States 0 to 6 have names, 7 and above give ?. The client tests for mode 5, manual here, by its
  // number, so the order of the names matters.
  return state < names.size() ? names[state] : "?";
}

std::string_view drive_state_name(uint32_t state) {
  static constexpr std::array<std::string_view, 7> names{
      "stopped",         "field build-up reverse", "field build-up forward", "running reverse",
      "running forward", "run-down from reverse",  "run-down from forward"};
  return state < names.size() ? names[state] : "?";
}

// Takes a signed number because the parsed lever can be negative, and -1 must reach the ? branch.
std::string_view lever_name(int32_t lever) {
  static constexpr std::array<std::string_view, 4> names{"P", "R", "N", "D"};
  return lever >= 0 && lever < 4 ? names[static_cast<size_t>(lever)] : "?";
}

std::string describe(const StatusLine& s) {
  std::ostringstream out;
  out << "If=" << s.field_current_mA << "mA Iq=" << s.armature_current_mA << "mA If_z=" << s.field_reference_mA
      << "mA s_f=" << s.field_output << " s_q=" << s.armature_output << " FSM0=" << s.operating_mode << "("
      << operating_mode_name(s.operating_mode) << ") FSM1=" << s.drive_state << "(" << drive_state_name(s.drive_state)
      << ") R=" << s.lever << "(" << lever_name(s.lever) << ") P=" << s.armature_reference_mA
      << "mA t=" << s.timer_count;
  return out.str();
}

std::string status_csv_header() {
  // The column order has to be kept equal to status_csv_row() by hand. Neither adds a line end, so
  // the client can put its time columns in front.
  return "field_current_mA,armature_current_mA,field_reference_mA,field_output,"
         "armature_output,stav_FSM0,stav,lever_position,armature_reference_mA,timer_count";
}

std::string status_csv_row(const StatusLine& s) {
  std::ostringstream out;
  out << s.field_current_mA << ',' << s.armature_current_mA << ',' << s.field_reference_mA << ',' << s.field_output
      << ',' << s.armature_output << ',' << s.operating_mode << ',' << s.drive_state << ',' << s.lever << ','
      << s.armature_reference_mA << ',' << s.timer_count;
  return out.str();
}

}  // namespace kelvara::console
