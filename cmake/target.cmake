# Firmware image for the STM32F103 (medium density: 64 KB flash, 20 KB RAM).
set(KELVARA_CPU_FLAGS -mcpu=cortex-m3 -mthumb)
# The shipped image is optimised for size; a debug image (build type Debug, the tree
# build/target-debug of `make debug DEBUG_IMAGE=1`) is -Og, so that a debugger shows
# locals and steps line by line: the same sources, start-up, linker script and memory
# map, only slower code.
if(CMAKE_BUILD_TYPE STREQUAL "Debug")
  set(KELVARA_OPTIMIZATION -Og)
else()
  set(KELVARA_OPTIMIZATION -Os)
endif()
# -Wshadow: a local that hides a member or an outer name is where the wrong one gets used.
set(KELVARA_TARGET_CXX_FLAGS ${KELVARA_CPU_FLAGS} ${KELVARA_OPTIMIZATION} -g3 -Wall -Wextra -Wshadow -Werror
    -fno-exceptions -fno-rtti -fno-threadsafe-statics -fno-use-cxa-atexit
    -fno-unwind-tables -fno-asynchronous-unwind-tables -fstack-usage -fcallgraph-info=su -ffreestanding)

# The controller's own code; every function and variable it uses stays a symbol of
# the image (debugger, virtual board).
add_library(kelvara_firmware OBJECT ${KELVARA_FIRMWARE_SOURCES})
target_include_directories(kelvara_firmware PRIVATE ${KELVARA_INCLUDE_DIRS})
target_compile_options(kelvara_firmware PRIVATE ${KELVARA_TARGET_CXX_FLAGS})
# The interrupt chain's code and the variables it works on are compiled as one
# unit, so that GCC's section anchors reach them from one base address instead of
# a literal-pool load (with the flash wait states) per variable; every variable
# stays its own symbol. The files stay as they are; only the compiler sees one.
set(KELVARA_INTERRUPT_CHAIN_UNIT ${CMAKE_SOURCE_DIR}/firmware/base/state.cpp
    ${CMAKE_SOURCE_DIR}/firmware/control/interrupt_chain.cpp ${CMAKE_SOURCE_DIR}/firmware/control/reg_buzeni.cpp
    ${CMAKE_SOURCE_DIR}/firmware/control/reg_kotva.cpp ${CMAKE_SOURCE_DIR}/firmware/control/plugging_guard.cpp
    ${CMAKE_SOURCE_DIR}/firmware/control/leg_dead_band.cpp
    ${CMAKE_SOURCE_DIR}/firmware/control/standstill_window.cpp ${CMAKE_SOURCE_DIR}/firmware/base/standstill_window.cpp
    ${CMAKE_SOURCE_DIR}/firmware/control/stage_trips.cpp ${CMAKE_SOURCE_DIR}/firmware/control/chain_watch.cpp
    ${CMAKE_SOURCE_DIR}/firmware/control/sensor_zero.cpp ${CMAKE_SOURCE_DIR}/firmware/base/trip_state.cpp
    ${CMAKE_SOURCE_DIR}/firmware/base/liveness.cpp)
set_source_files_properties(${KELVARA_INTERRUPT_CHAIN_UNIT} TARGET_DIRECTORY kelvara_firmware
    PROPERTIES UNITY_GROUP interrupt_chain)
set_target_properties(kelvara_firmware PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
# Everything else (start-up, main loop, supervision, console, CAN, recorders,
# peripheral set-up) is cold: one section per function, so that the linker drops
# what nothing calls (functions only the host tests call) and so that the chain's
# unit keeps the plain .text that the linker script places first: a change to cold
# code then moves none of the chain's code against the flash lines. No per-variable
# sections: they would take the section anchors from the cold code.
# Cold code is compiled for size alone (KELVARA_COLD_FLAGS, also the drivers'):
# no inlining beyond the functions called once and those marked always_inline (a
# call is shorter than most bodies, and nothing here is timed) and points-to
# analysis across functions (fewer reloads of variables through pointers):
# together some 220 bytes. The chain's unit keeps plain -Os.
set(KELVARA_COLD_FLAGS -finline-limit=1 -fipa-pta)
set(KELVARA_COLD_SOURCES ${KELVARA_FIRMWARE_SOURCES})
list(REMOVE_ITEM KELVARA_COLD_SOURCES ${KELVARA_INTERRUPT_CHAIN_UNIT})
set_source_files_properties(${KELVARA_COLD_SOURCES} TARGET_DIRECTORY kelvara_firmware
    PROPERTIES COMPILE_OPTIONS "-ffunction-sections;${KELVARA_COLD_FLAGS}")

# The platform layer: drivers are linked only where used.
file(GLOB KELVARA_STARTUP_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/platform/target/*.cpp)
add_library(kelvara_platform OBJECT ${KELVARA_PLATFORM_SOURCES} ${KELVARA_STARTUP_SOURCES})
target_include_directories(kelvara_platform PRIVATE ${KELVARA_INCLUDE_DIRS})
target_compile_options(kelvara_platform PRIVATE ${KELVARA_TARGET_CXX_FLAGS} ${KELVARA_COLD_FLAGS}
    -ffunction-sections -fdata-sections)

# Deliverable `main`: one relocatable object of the controller's code.
set(KELVARA_MAIN_OBJECT ${CMAKE_BINARY_DIR}/main.o)
add_custom_command(OUTPUT ${KELVARA_MAIN_OBJECT}
    COMMAND arm-none-eabi-ld -r -o ${KELVARA_MAIN_OBJECT} $<TARGET_OBJECTS:kelvara_firmware>
    DEPENDS kelvara_firmware $<TARGET_OBJECTS:kelvara_firmware>
    COMMAND_EXPAND_LISTS
    COMMENT "Linking relocatable main.o")
set_source_files_properties(${KELVARA_MAIN_OBJECT} PROPERTIES EXTERNAL_OBJECT TRUE GENERATED TRUE)

set(KELVARA_LINKER_SCRIPT ${CMAKE_SOURCE_DIR}/platform/target/stm32f103x8.ld)
add_executable(kelvara ${KELVARA_MAIN_OBJECT} $<TARGET_OBJECTS:kelvara_platform>)
set_target_properties(kelvara PROPERTIES SUFFIX .elf LINKER_LANGUAGE CXX
    LINK_DEPENDS ${KELVARA_LINKER_SCRIPT})
target_link_options(kelvara PRIVATE ${KELVARA_CPU_FLAGS} -nostartfiles --specs=nano.specs
    -T${KELVARA_LINKER_SCRIPT} -Wl,--gc-sections -Wl,-Map=${CMAKE_BINARY_DIR}/kelvara.map
    -Wl,--print-memory-usage)
add_custom_command(TARGET kelvara POST_BUILD
    COMMAND arm-none-eabi-objcopy -O ihex kelvara.elf kelvara.hex
    COMMAND arm-none-eabi-objcopy -O binary kelvara.elf kelvara.bin
    COMMAND arm-none-eabi-size kelvara.elf
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR})

# A description of our peripherals for GDB front ends (SVD), from the register map
# the firmware is written against: build/target/kelvara.svd.
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/kelvara.svd
    COMMAND /usr/bin/python3 ${CMAKE_SOURCE_DIR}/scripts/peripheral_svd.py
            ${CMAKE_SOURCE_DIR}/platform/include/stm32f10x.h ${CMAKE_BINARY_DIR}/kelvara.svd
    DEPENDS ${CMAKE_SOURCE_DIR}/scripts/peripheral_svd.py ${CMAKE_SOURCE_DIR}/platform/include/stm32f10x.h
    COMMENT "Peripheral description kelvara.svd")
add_custom_target(kelvara_svd ALL DEPENDS ${CMAKE_BINARY_DIR}/kelvara.svd)
