/*
 * Collects value changes in memory, puts them in time order and writes them as VCD text. Callers
 * declare variables, whose position in variables_ serves as their id, then call begin for the
 * header; after that change only queues, while flush_until and close write. Each variable's value
 * field holds the last value dumped or, before the window opens, the latest one known, so repeats
 * can be dropped and the window can open with a full set of values.
 */
#include "vcd_writer.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <ctime>

namespace vb::links {

VcdWriter::~VcdWriter() {
  if (file_) std::fclose(file_);
}

bool VcdWriter::open(const std::string& path, std::string& error) {
  file_ = std::fopen(path.c_str(), "w");
  if (!file_) {
    error = "cannot write " + path + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

std::string VcdWriter::code_for(size_t index) {
  // Identifier codes from the printable characters '!' to '~'.
  std::string code;
  // Least significant digit first in base 94: index 0 gives !, 93 gives ~, and 94 gives ! followed
  // by a double quote. The do loop gives index 0 its one character.
  do {
    code += static_cast<char>('!' + index % 94);
    index /= 94;
  } while (index > 0);
  return code;
}

int VcdWriter::add_wire(const std::string& name) {
  variables_.push_back({name, Kind::Wire, code_for(variables_.size()), 0.0});
  return static_cast<int>(variables_.size() - 1);
}

int VcdWriter::add_real(const std::string& name) {
  variables_.push_back({name, Kind::Real, code_for(variables_.size()), 0.0, 64});
  return static_cast<int>(variables_.size() - 1);
}

int VcdWriter::add_integer(const std::string& name, unsigned bits, bool is_signed) {
  variables_.push_back({name, Kind::Integer, code_for(variables_.size()), 0.0, bits, is_signed});
  return static_cast<int>(variables_.size() - 1);
}

void VcdWriter::begin(const std::vector<double>& initial_values) {
  if (!file_) return;
  const std::time_t now = std::time(nullptr);
  char date[64];
  std::strftime(date, sizeof(date), "%Y-%m-%d %H:%M:%S", std::localtime(&now));
  std::fprintf(file_, "$date %s $end\n$version kelvara-vb $end\n$timescale 1ps $end\n", date);
  std::fprintf(file_, "$scope module kelvara $end\n");
  for (const auto& v : variables_) {
    const char* kind = v.kind == Kind::Wire ? "wire" : v.kind == Kind::Real ? "real" : "integer";
    std::fprintf(file_, "$var %s %u %s %s $end\n", kind, v.bits, v.code.c_str(), v.name.c_str());
  }
  std::fprintf(file_, "$upscope $end\n$enddefinitions $end\n");
  for (size_t i = 0; i < variables_.size(); ++i)
    variables_[i].value = i < initial_values.size() ? initial_values[i] : 0.0;
  // With a later start nothing is dumped yet: flush_until or close opens the window, with the
  // values reached by then.
  if (from_ == 0) open_window(0);
}

void VcdWriter::open_window(Cycle at) {
  std::fprintf(file_, "#%llu\n$dumpvars\n", static_cast<unsigned long long>(at * kPicosecondsPerCycle));
  for (const auto& v : variables_) write_value(v, v.value);
  std::fprintf(file_, "$end\n");
  written_until_ = at;
  window_open_ = true;
}

void VcdWriter::write_value(const Variable& v, double value) {
  if (std::isnan(value)) {
    if (v.kind == Kind::Real) std::fprintf(file_, "rnan %s\n", v.code.c_str());
    else if (v.kind == Kind::Integer) std::fprintf(file_, "bx %s\n", v.code.c_str());
    else std::fprintf(file_, "x%s\n", v.code.c_str());
    return;
  }
  switch (v.kind) {
    case Kind::Real:
      std::fprintf(file_, "r%.17g %s\n", value, v.code.c_str());
      break;
    case Kind::Wire:
      std::fprintf(file_, "%c%s\n", value != 0.0 ? '1' : '0', v.code.c_str());
      break;
    // The cast goes through int64_t because a negative double has no defined conversion to
    // unsigned, and a 64-bit width gets its own mask because a shift by 64 is undefined. In 8
    // bits, -1 is written as b11111111 and 5 as b101; bit 0 is always printed, so zero gives b0.
    case Kind::Integer: {
      // Two's complement in the variable's width, leading zeros left out.
      const auto pattern = static_cast<uint64_t>(static_cast<int64_t>(value)) &
                           (v.bits >= 64 ? ~uint64_t{0} : (uint64_t{1} << v.bits) - 1);
      char bits[72];
      int n = 0;
      for (int b = 63; b >= 0; --b)
        if (n > 0 || (pattern >> b & 1u) || b == 0) bits[n++] = (pattern >> b & 1u) ? '1' : '0';
      bits[n] = '\0';
      std::fprintf(file_, "b%s %s\n", bits, v.code.c_str());
      break;
    }
  }
}

bool VcdWriter::same(const Variable& v, double value) {
  // NaN never equals itself, so two undefined values have to be matched here; otherwise each
  // undefined sample would be written again.
  if (std::isnan(v.value) || std::isnan(value)) return std::isnan(v.value) && std::isnan(value);
  return v.kind == Kind::Wire ? (v.value != 0.0) == (value != 0.0) : v.value == value;
}

void VcdWriter::change(int id, double value, Cycle cycle) {
  if (!file_ || id < 0 || static_cast<size_t>(id) >= variables_.size()) return;
  pending_.push_back({cycle, id, value});
}

void VcdWriter::flush_until(Cycle horizon) {
  if (!file_ || pending_.empty()) return;
  // Stable, so changes of one cycle keep their order of arrival and the last one stands.
  std::stable_sort(pending_.begin(), pending_.end(),
                   [](const Change& a, const Change& b) { return a.cycle < b.cycle; });
  size_t done = 0;
  Cycle current = written_until_;
  bool stamped = false;
  for (; done < pending_.size() && pending_[done].cycle <= horizon; ++done) {
    const Change& c = pending_[done];
    Variable& v = variables_[static_cast<size_t>(c.id)];
    if (c.cycle > to_ || same(v, c.value)) continue;
    if (c.cycle < from_) {  // before the window: only its value at the start counts
      v.value = c.value;
      continue;
    }
    // First change inside the window: everything known at from_ is dumped, and its time stamp
    // serves this change too if it falls on from_.
    if (!window_open_) {
      open_window(from_);
      current = from_;
      stamped = true;
    }
    // A change older than what is already written goes at the last time
    // written: time never runs backwards in the file.
    const Cycle at = std::max(c.cycle, written_until_);
    if (!stamped || at != current) {
      std::fprintf(file_, "#%llu\n", static_cast<unsigned long long>(at * kPicosecondsPerCycle));
      current = at;
      stamped = true;
    }
    write_value(v, c.value);
    v.value = c.value;
    written_until_ = at;
  }
  pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(done));
}

void VcdWriter::close(Cycle end) {
  if (!file_) return;
  flush_until(~Cycle{0});
  if (!window_open_ && end >= from_) open_window(from_);
  // The end stamp is capped at to_ but never precedes the last time written: an end of 1000 with
  // to_ at 800 and 750 written gives 800.
  const Cycle last = std::min(std::max(end, written_until_), std::max(to_, written_until_));
  std::fprintf(file_, "#%llu\n", static_cast<unsigned long long>(last * kPicosecondsPerCycle));
  std::fclose(file_);
  file_ = nullptr;
}

}  // namespace vb::links
