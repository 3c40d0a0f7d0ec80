#include "drive_trace.hpp"

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace plant {

DriveTrace::DriveTrace(const std::string& path, vb::BoardIo& board, PlantPortAdapter& port)
    : path_(path), file_(std::fopen(path.c_str(), "w")), board_(board), port_(port), columns_(board, port) {
  if (!file_) throw std::runtime_error("cannot write trace file " + path);
  std::fprintf(file_, "%s,armature_min_A,armature_max_A,field_min_A,field_max_A\n", columns_.heading().c_str());
  piece_listener_ = port_.add_piece_listener(
      [this](double) { span_.include(port_.plant().armature_current(), port_.plant().field_current()); });
}

DriveTrace::~DriveTrace() {
  port_.remove_piece_listener(piece_listener_);
  if (file_) std::fclose(file_);
}

void DriveTrace::write_row(vb::Cycle now) {
  if (failed_) return;
  last_row_ = now;
  const std::string columns = columns_.row(now);  // the plant advanced to `now` first
  // The currents at `now` belong to the span, also when no piece ended since the last row.
  span_.include(port_.plant().armature_current(), port_.plant().field_current());
  std::fprintf(file_, "%s,%.3f,%.3f,%.4f,%.4f\n", columns.c_str(), span_.armature_min, span_.armature_max,
               span_.field_min, span_.field_max);
  span_ = CurrentSpan{};  // the next span starts at the present currents
  span_.include(port_.plant().armature_current(), port_.plant().field_current());
  if (std::ferror(file_)) {
    failed_ = true;
    board_.request_stop("the trace " + path_ + " cannot be written (" + std::strerror(errno) + ")");
  }
}

void DriveTrace::finish(vb::Cycle now) {
  // A run that ends (Ctrl-C, a stop) less than the time column's 0.1 ms after the
  // last row would give a second row of the same time.
  if (now >= last_row_ + kTimeResolution) write_row(now);
  std::fflush(file_);
}

}  // namespace plant
