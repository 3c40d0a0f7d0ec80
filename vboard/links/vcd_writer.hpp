// A value change dump (IEEE 1364 VCD) of the board's signals for GTKWave:
// one-bit wires for pins and real variables for currents. Time is in
// picoseconds, so every 64-MHz core cycle (15625 ps) is exact. Changes may be
// reported slightly out of order by different sources; they are sorted within
// a window before they are written, and only real changes are written. A time
// window (set_window) keeps the file to the part of a run that is looked at:
// it starts with every value at the window's start.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "../board_io.hpp"

namespace vb::links {

class VcdWriter {
 public:
  ~VcdWriter();
  bool open(const std::string& path, std::string& error);

  // Declarations, before begin().
  int add_wire(const std::string& name);
  int add_real(const std::string& name);
  // A signed or unsigned integer of `bits` bits (a firmware variable).
  int add_integer(const std::string& name, unsigned bits, bool is_signed);
  // Only changes from `from` to `to` go into the file (before begin()).
  void set_window(Cycle from, Cycle to) {
    from_ = from;
    to_ = to;
  }
  // Writes the header with every variable's initial value at time 0.
  void begin(const std::vector<double>& initial_values);

  // kUndefined as a value: the variable holds nothing defined (an integer dumps
  // as x, a real as nan), as the firmware's variables before its start-up code.
  static constexpr double kUndefined = __builtin_nan("");
  void change(int id, double value, Cycle cycle);
  // Writes the changes up to `horizon`; later ones wait for more to arrive.
  void flush_until(Cycle horizon);
  // Writes everything and ends the dump at `end`.
  void close(Cycle end);

  static constexpr uint64_t kPicosecondsPerCycle = 1'000'000'000'000ull / kCoreHz;

 private:
  enum class Kind { Wire, Real, Integer };
  struct Variable {
    std::string name;
    Kind kind;
    std::string code;
    double value;
    unsigned bits = 1;
    bool is_signed = false;
  };
  struct Change {
    Cycle cycle;
    int id;
    double value;
  };
  void write_value(const Variable& v, double value);
  static bool same(const Variable& v, double value);
  void open_window(Cycle at);
  static std::string code_for(size_t index);

  std::FILE* file_ = nullptr;
  std::vector<Variable> variables_;
  std::vector<Change> pending_;
  Cycle written_until_ = 0;
  Cycle from_ = 0;
  Cycle to_ = ~Cycle{0};
  bool window_open_ = false;
};

}  // namespace vb::links
