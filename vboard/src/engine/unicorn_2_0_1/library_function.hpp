// The library's own version of a function that kelvara-vb exports in its place
// (see CMakeLists.txt): the next definition of `name` after kelvara-vb's, that is
// libunicorn's.
#pragma once

#include <dlfcn.h>

namespace vb {

template <typename Function>
Function library_function(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

}  // namespace vb
