# Host tree: the firmware sources against the in-memory register map, with the
# sanitizers; the virtual board and the tools.
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
enable_testing()
find_package(GTest REQUIRED)
include(GoogleTest)

set(KELVARA_SANITIZERS -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
# -Wshadow: a local that hides a member or an outer name is where the wrong one gets used.
set(KELVARA_HOST_WARNINGS -Wall -Wextra -Wshadow -Werror)

# The firmware's `main`, `printf` and `fputc` keep their own names on the host
# under a prefix, so the test program's C library and its main stay intact.
file(GLOB KELVARA_HOST_PLATFORM_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/platform/host/*.cpp)
add_library(kelvara_host STATIC ${KELVARA_FIRMWARE_SOURCES} ${KELVARA_PLATFORM_SOURCES}
    ${KELVARA_HOST_PLATFORM_SOURCES})
target_include_directories(kelvara_host PUBLIC ${KELVARA_INCLUDE_DIRS})
target_compile_definitions(kelvara_host PUBLIC KELVARA_HOST)
target_compile_options(kelvara_host PRIVATE -include ${CMAKE_SOURCE_DIR}/cmake/host_firmware_names.h)
target_compile_options(kelvara_host PUBLIC ${KELVARA_HOST_WARNINGS} ${KELVARA_SANITIZERS} -g)
target_link_options(kelvara_host PUBLIC ${KELVARA_SANITIZERS})

file(GLOB_RECURSE KELVARA_UNIT_TESTS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/firmware/*.cpp ${CMAKE_SOURCE_DIR}/tests/platform/*.cpp)
add_executable(kelvara-unit ${KELVARA_UNIT_TESTS})
target_include_directories(kelvara-unit PRIVATE ${CMAKE_SOURCE_DIR}/tests/support)
target_link_libraries(kelvara-unit PRIVATE kelvara_host GTest::gtest GTest::gtest_main GTest::gmock pthread)
gtest_discover_tests(kelvara-unit DISCOVERY_TIMEOUT 60)

# The firmware image that the board's tests and tools run comes from the target
# tree. The host build brings that tree up to date first, and ctest does so again
# before the first test that runs the image (fixture kelvara_image), so no test
# runs a stale image after a firmware edit. A host tree elsewhere names its
# target tree with -DKELVARA_TARGET_BUILD_DIR=...
set(KELVARA_TARGET_BUILD_DIR ${CMAKE_SOURCE_DIR}/build/target CACHE PATH "Target build tree of the firmware image")
set(KELVARA_ELF ${KELVARA_TARGET_BUILD_DIR}/kelvara.elf)
set(KELVARA_TARGET_CONFIGURE ${CMAKE_COMMAND} --no-warn-unused-cli -S ${CMAKE_SOURCE_DIR} -B ${KELVARA_TARGET_BUILD_DIR}
    -DCMAKE_TOOLCHAIN_FILE=${CMAKE_SOURCE_DIR}/cmake/arm-none-eabi.cmake -DCMAKE_BUILD_TYPE=MinSizeRel)
set(KELVARA_TARGET_UPDATE ${CMAKE_COMMAND} -DCONFIGURE="${KELVARA_TARGET_CONFIGURE}" -DBUILD_DIR=${KELVARA_TARGET_BUILD_DIR}
    -P ${CMAKE_SOURCE_DIR}/cmake/update_target_tree.cmake)
add_custom_target(firmware_image ALL COMMAND ${KELVARA_TARGET_UPDATE} BYPRODUCTS ${KELVARA_ELF}
    COMMENT "Firmware image ${KELVARA_ELF}" VERBATIM)
add_test(NAME firmware.image_up_to_date COMMAND ${KELVARA_TARGET_UPDATE})
set_tests_properties(firmware.image_up_to_date PROPERTIES FIXTURES_SETUP kelvara_image)

foreach(dir vboard tools)
  if(EXISTS ${CMAKE_SOURCE_DIR}/${dir}/CMakeLists.txt)
    add_subdirectory(${dir})
  endif()
endforeach()

# Checks on the firmware image that the same `make test` builds first.
add_test(NAME firmware.memory_budget COMMAND ${CMAKE_SOURCE_DIR}/scripts/memory_budget.sh ${KELVARA_ELF})
add_test(NAME firmware.stack_depth COMMAND /usr/bin/python3 ${CMAKE_SOURCE_DIR}/scripts/stack_depth.py ${KELVARA_TARGET_BUILD_DIR})
add_test(NAME firmware.handler_placement COMMAND /usr/bin/python3 ${CMAKE_SOURCE_DIR}/scripts/handler_placement.py
    ${KELVARA_ELF} ${CMAKE_SOURCE_DIR}/platform/target/stm32f103x8.ld)
set_tests_properties(firmware.memory_budget firmware.stack_depth firmware.handler_placement
    PROPERTIES FIXTURES_REQUIRED kelvara_image)
# The firmware folders' layers: no include loop, base at the bottom, app on top, no address literals.
add_test(NAME firmware.layers COMMAND /usr/bin/python3 ${CMAKE_SOURCE_DIR}/scripts/firmware_layers.py ${CMAKE_SOURCE_DIR}/firmware)
add_test(NAME format.clang_format COMMAND ${CMAKE_SOURCE_DIR}/scripts/format_check.sh)
add_test(NAME scripts.debug_commands COMMAND /usr/bin/python3 ${CMAKE_SOURCE_DIR}/scripts/debug_test.py)

# The figures README and docs/ quote from a run, held against a short run of each;
# `docs-figures-full` adds the full-length drive cycle the docs quote.
add_test(NAME docs.figures COMMAND /usr/bin/python3 ${CMAKE_SOURCE_DIR}/scripts/docs_figures.py
    $<TARGET_FILE:kelvara-vb> ${KELVARA_ELF})
set_tests_properties(docs.figures PROPERTIES FIXTURES_REQUIRED kelvara_image TIMEOUT 300)
add_custom_target(docs-figures-full
    COMMAND /usr/bin/python3 ${CMAKE_SOURCE_DIR}/scripts/docs_figures.py $<TARGET_FILE:kelvara-vb> ${KELVARA_ELF} --full
    DEPENDS kelvara-vb firmware_image USES_TERMINAL)
add_test(NAME scripts.peripheral_svd COMMAND /usr/bin/python3 ${CMAKE_SOURCE_DIR}/scripts/peripheral_svd_test.py)
