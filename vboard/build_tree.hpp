// The build tree the running program belongs to: build/ for build/host/kelvara-vb,
// found from /proc/self/exe, so that the image and the files a run writes by default
// are found and put there whatever the working directory.
#pragma once

#include <climits>
#include <string>
#include <unistd.h>

namespace vb {

// "" when the program's own path cannot be read.
inline std::string build_tree_directory() {
  char path[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", path, sizeof(path) - 1);
  if (n <= 0) return "";
  std::string program(path, static_cast<std::size_t>(n));
  program.erase(program.rfind('/'));            // build/host
  const std::size_t tree = program.rfind('/');  // build
  return tree == std::string::npos ? std::string() : program.substr(0, tree);
}

}  // namespace vb
