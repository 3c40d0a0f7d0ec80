/*
 * Parses a FROM:TO:FILE window and writes a CSV row for each piece the plant reports inside it.
 * The constructor opens the file and hooks write_row to the port's piece listener, which drives
 * all rows until the destructor unhooks it.
 */
#include "fine_trace.hpp"

#include <cmath>
#include <cstdlib>
#include <stdexcept>

namespace plant {

namespace {

double seconds_of(const std::string& text, const std::string& whole) {
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  // strtod accepts "inf" and "nan", hence the finite check; an empty text leaves end at the
  // terminator and needs its own test.
  if (text.empty() || *end != '\0' || !std::isfinite(value) || value < 0.0) {
    throw std::runtime_error("--fine-trace: expects FROM:TO:FILE.csv in seconds, got '" + whole + "'");
  }
  return value;
}

}  // namespace

FineWindow parse_fine_window(const std::string& text) {
  const auto first = text.find(':');
  // A missing first colon is passed on as npos, because npos + 1 would wrap to 0 and search from
  // the start.
  const auto second = first == std::string::npos ? first : text.find(':', first + 1);
  if (second == std::string::npos || second + 1 == text.size()) {
    throw std::runtime_error("--fine-trace: expects FROM:TO:FILE.csv in seconds, got '" + text + "'");
  }
  // "0.1:0.2:a.csv" has colons at 3 and 7, so the middle part is 3 characters long; later colons
  // stay in the path.
  FineWindow window{seconds_of(text.substr(0, first), text),
                    seconds_of(text.substr(first + 1, second - first - 1), text), text.substr(second + 1)};
  if (window.to <= window.from)
    throw std::runtime_error("--fine-trace: the window ends before it begins in '" + text + "'");
  return window;
}

FineTrace::FineTrace(const FineWindow& window, vb::BoardIo& board, PlantPortAdapter& port)
    : window_(window), file_(std::fopen(window.path.c_str(), "w")), board_(board), port_(port) {
  if (!file_) throw std::runtime_error("cannot write fine trace file " + window.path);
  armature_ref_ = board_.find_variable("In_ref_kotva");
  field_ref_ = board_.find_variable("In_ref_buzeni");
  std::fprintf(file_, "time_s,armature_A,field_A,armature_ref_A,field_ref_A\n");
  // Registered after the heading is written, so no row can come before it.
  piece_listener_ = port_.add_piece_listener([this](double seconds) { write_row(seconds); });
}

FineTrace::~FineTrace() {
  // The listener captures this and writes to file_, so it goes before the file is closed.
  port_.remove_piece_listener(piece_listener_);
  if (file_) std::fclose(file_);
}

void FineTrace::write_row(double seconds) {
  if (seconds < window_.from || seconds > window_.to) return;
  const auto reference = [this](const std::optional<vb::Variable>& variable) {
    // The variable counts thousandths: 1500 is written as 1.500. One that was not found reads as
    // 0.
    return variable ? static_cast<double>(board_.read_variable(*variable)) * 1e-3 : 0.0;
  };
  std::fprintf(file_, "%.7f,%.3f,%.4f,%.3f,%.3f\n", seconds, port_.plant().armature_current(),
               port_.plant().field_current(), reference(armature_ref_), reference(field_ref_));
}

}  // namespace plant
