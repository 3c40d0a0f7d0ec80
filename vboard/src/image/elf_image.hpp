// The firmware image as the board loads it: the ELF file's loadable segments at
// their load addresses (what a flash programmer would write) and its symbol table
// with C++ names demangled.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "dwarf_types.hpp"

namespace vb {

struct Segment {
  std::uint32_t address = 0;  // load (physical) address
  std::vector<std::uint8_t> bytes;
};

struct Symbol {
  std::string name;           // demangled
  std::uint32_t address = 0;  // Thumb bit removed for functions
  std::uint32_t size = 0;
  bool is_function = false;
  bool is_object = false;
};

class ElfImage {
 public:
  // Throws std::runtime_error with the reason when the file is not a 32-bit
  // little-endian ARM executable.
  explicit ElfImage(const std::string& path);

  const std::string& path() const { return path_; }
  const std::vector<Segment>& segments() const { return segments_; }
  std::uint32_t entry() const { return entry_; }

  // By demangled name, with or without the parameter list ("Delay_ms").
  const Symbol* find(const std::string& name) const;
  // The function or object that contains `address`, if any.
  const Symbol* containing(std::uint32_t address) const;
  // "Name+0x12" or the address in hex.
  std::string describe(std::uint32_t address) const;
  // Integer type of a global variable (its elements for an array) from the debug information.
  std::optional<ScalarType> type_of(const std::string& name) const;

 private:
  void read_symbols(const std::vector<std::uint8_t>& file);
  void read_debug_types(const std::vector<std::uint8_t>& file);

  std::string path_;
  std::uint32_t entry_ = 0;
  std::vector<Segment> segments_;
  std::vector<Symbol> symbols_;
  std::map<std::string, std::size_t> by_name_;
  std::map<std::uint32_t, std::size_t> by_address_;
  std::map<std::string, ScalarType> types_;
};

std::string demangle(const std::string& name);

}  // namespace vb
