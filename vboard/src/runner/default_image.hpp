// Where the firmware image is when none is named: the target tree beside the host
// tree the program was built in (build/target next to build/host), so a program
// run from any directory finds it.
#pragma once

#include <string>

namespace vb {

// build/target/kelvara.elf beside the running program's tree if it is there,
// else the target tree the build was configured with, else the path relative
// to the working directory (which the error then names).
std::string default_image_path();

}  // namespace vb
