#include "drive_trace.hpp"

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace plant {

DriveTrace::DriveTrace(const std::string& path, vb::BoardIo& board, PlantPortAdapter& port)
    : path_(path), file_(std::fopen(path.c_str(), "w")), board_(board), columns_(board, port) {
    if (!file_) throw std::runtime_error("cannot write trace file " + path);
    std::fprintf(file_, "%s\n", columns_.heading().c_str());
}

DriveTrace::~DriveTrace() {
    if (file_) std::fclose(file_);
}

void DriveTrace::write_row(vb::Cycle now) {
    if (failed_) return;
    last_row_ = now;
    std::fprintf(file_, "%s\n", columns_.row(now).c_str());
    if (std::ferror(file_)) {
        failed_ = true;
        board_.request_stop("the trace " + path_ + " cannot be written (" + std::strerror(errno) + ")");
    }
}

void DriveTrace::finish(vb::Cycle now) {
    if (now > last_row_) write_row(now);
    std::fflush(file_);
}

}  // namespace plant
