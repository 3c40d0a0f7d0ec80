/*
 * Holds the program-wide registries of extensions and console links as function-local statics, so
 * they exist at first use, even during static initialisation.
 */
#include <map>

#include "board_extension.hpp"

namespace vb {

std::vector<Extension*>& extensions() {
  static std::vector<Extension*> list;
  return list;
}

std::map<std::string, ConsoleBackend>& console_backends() {
  static std::map<std::string, ConsoleBackend> backends;
  return backends;
}

void register_console_backend(const std::string& name, ConsoleBackend backend) {
  console_backends()[name] = std::move(backend);
}

}  // namespace vb
