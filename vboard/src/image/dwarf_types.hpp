// Just enough of the DWARF debug information to tell whether a global variable
// of the image holds a signed or an unsigned integer (for reading it by name).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace vb {

// The integer type of a global variable, or of its elements for an array.
struct ScalarType {
  bool is_signed = false;
  unsigned size = 0;  // bytes of one value
};

// Name of each global variable (at file scope) -> its base type. Empty when the
// file carries no debug information.
std::map<std::string, ScalarType> read_variable_types(const std::vector<std::uint8_t>& elf_file);

}  // namespace vb
