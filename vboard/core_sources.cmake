# The board's library sources by folder, in layers from the bottom up: a folder
# includes only folders listed before it (vboard/tests/layers_test.py holds them
# so; docs/virtual-board.md). model (what every model uses: time, the interrupt
# line, the clock, the bus model's base), image (ELF and DWARF), timing (the
# instructions' cycle costs), peripherals (one model each), chip (the STM32F103's
# map and pin routes, as data), engine/unicorn_2_0_1 (everything that depends on
# that library version), core (the CPU, exceptions, NVIC, SCB, SysTick, DWT, the
# pins), board (the chip built and wired), runner (command line, script, GDB).
# Shared by the host tree and the fuzz tree.
set(VBOARD_DIR ${CMAKE_CURRENT_LIST_DIR})
set(VBOARD_LAYERS model image timing peripherals chip engine/unicorn_2_0_1 core board runner)
set(VBOARD_CORE_SOURCES)
set(VBOARD_LAYER_INCLUDES)
foreach(layer ${VBOARD_LAYERS})
  file(GLOB layer_sources CONFIGURE_DEPENDS ${VBOARD_DIR}/src/${layer}/*.cpp)
  list(APPEND VBOARD_CORE_SOURCES ${layer_sources})
  list(APPEND VBOARD_LAYER_INCLUDES ${VBOARD_DIR}/src/${layer})
endforeach()
# The program's own entry point and the GDB server's registration (an extension,
# so it must be linked in whole) go into kelvara-vb, not the library.
list(FILTER VBOARD_CORE_SOURCES EXCLUDE REGEX "/(main|gdb_extension)\\.cpp$")

# Stores to RAM skip Unicorn 2.0.1's code-invalidation work (src/engine/unicorn_2_0_1/fast_stores.cpp),
# region lookups are remembered per page (src/engine/unicorn_2_0_1/region_cache.cpp), the core's
# registers are read from Unicorn's own array (src/engine/unicorn_2_0_1/register_view.cpp) and
# peripheral accesses reach the board's callbacks without the library's dispatch
# (src/engine/unicorn_2_0_1/mmio_dispatch.cpp) and the split points' code hooks are called without
# the library's walk of its hook list (src/engine/unicorn_2_0_1/split_points.cpp): programs that link
# vboard_core export the functions libunicorn calls.
set(VBOARD_EXPORTS -Wl,--export-dynamic-symbol=page_collection_lock_arm
    -Wl,--export-dynamic-symbol=page_collection_unlock_arm
    -Wl,--export-dynamic-symbol=tb_invalidate_phys_page_fast_arm
    -Wl,--export-dynamic-symbol=tlb_set_page_with_attrs_arm
    -Wl,--export-dynamic-symbol=memory_mapping
    -Wl,--export-dynamic-symbol=iotlb_to_section_arm
    -Wl,--export-dynamic-symbol=arm_rebuild_hflags_arm
    -Wl,--export-dynamic-symbol=memory_map_io_arm
    -Wl,--export-dynamic-symbol=memory_region_dispatch_read_arm
    -Wl,--export-dynamic-symbol=memory_region_dispatch_write_arm
    -Wl,--export-dynamic-symbol=helper_uc_tracecode)
