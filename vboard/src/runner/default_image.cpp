/*
 * Picks the firmware image to run when none is named: the first readable candidate wins, and the
 * last path is returned unchecked, so the result is never empty.
 */
#include "default_image.hpp"

#include <unistd.h>

#include "build_tree.hpp"

namespace vb {

std::string default_image_path() {
  const auto exists = [](const std::string& path) { return ::access(path.c_str(), R_OK) == 0; };
  const std::string tree = build_tree_directory();
  if (!tree.empty() && exists(tree + "/target/kelvara.elf")) return tree + "/target/kelvara.elf";
#ifdef KELVARA_CONFIGURED_ELF
  if (exists(KELVARA_CONFIGURED_ELF)) return KELVARA_CONFIGURED_ELF;
#endif
  return "build/target/kelvara.elf";
}

}  // namespace vb
