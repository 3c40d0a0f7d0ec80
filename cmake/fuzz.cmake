# Fuzz tree (build/fuzz, clang): libFuzzer targets for the parsers that take
# outside input, each with ASan and UBSan; see fuzz/CMakeLists.txt.
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  message(FATAL_ERROR "The fuzz tree needs clang (libFuzzer): configure with -DCMAKE_CXX_COMPILER=clang++")
endif()
enable_testing()
add_subdirectory(fuzz)
