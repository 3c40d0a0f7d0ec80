# Two trees from one CMake project: the firmware image for the STM32F103 and the
# host build (unit tests, virtual board, tools).
JOBS ?= $(shell nproc)
.PHONY: deps build target host test speedups-identical run debug flash debug-board clean

deps:
	@scripts/deps.sh

target: deps
	@cmake --no-warn-unused-cli -S . -B build/target -DCMAKE_TOOLCHAIN_FILE=cmake/arm-none-eabi.cmake -DCMAKE_BUILD_TYPE=MinSizeRel >/dev/null
	@cmake --build build/target -j $(JOBS)

host: deps
	@cmake -S . -B build/host -DCMAKE_BUILD_TYPE=Debug >/dev/null
	@cmake --build build/host -j $(JOBS)

build: target host

test: build
	@cd build/host && ctest --output-on-failure -j $(JOBS)

# The board's speed-ups against the whole default drive, byte for byte (minutes, not in CI).
speedups-identical: build
	@cmake --build build/host --target speedups-identical

run: build
	@scripts/run.sh

# gdb-multiarch on the virtual board (default drive, breakpoint at main); a real
# board through an ST-LINK: flash the image, or debug it with OpenOCD.
debug: build
	@scripts/debug.sh vb

flash: target
	@scripts/debug.sh flash

debug-board: target
	@scripts/debug.sh board

clean:
	rm -rf build
