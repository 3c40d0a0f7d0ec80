// A GTKWave save file (.gtkw) for the board's VCD: the signals in groups
// (armature chopper, field bridge, indicators, currents, firmware states), the
// currents drawn as analogue steps with room to show their shape, the states in
// decimal. `gtkwave run.gtkw` opens the dump with this layout.
#pragma once

#include <string>
#include <vector>

namespace vb::links {

struct GtkwaveTrace {
  std::string group;  // traces of one group stand under one heading
  std::string name;   // as declared in the VCD (scope "kelvara")
  enum class Show { Bit, Analogue, Decimal } show = Show::Bit;
};

std::string gtkw_save_file(const std::string& vcd_path, const std::vector<GtkwaveTrace>& traces);

// "run.vcd" -> "run.gtkw".
std::string gtkw_path_for(const std::string& vcd_path);

}  // namespace vb::links
