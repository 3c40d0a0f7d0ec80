# Two trees from one CMake project: the firmware image for the STM32F103 and the
# host build (unit tests, virtual board, tools).
JOBS ?= $(shell nproc)
.PHONY: deps build target target-debug host test run debug flash debug-board clean

deps:
	@scripts/deps.sh

# Each tree's build output goes to build/target.log and build/host.log; a failed
# build prints all of it.
target: deps
	@scripts/build.sh target $(JOBS)

host: deps
	@scripts/build.sh host $(JOBS)

build: target host

test: build
	@cd build/host && ctest --output-on-failure -j $(JOBS)

run: build
	@scripts/run.sh

# gdb-multiarch on the virtual board (default drive, breakpoint at main, the console
# on a pty); a real board through an ST-LINK: flash the image, or debug it with
# OpenOCD. DEBUG_IMAGE=1: the -Og image of build/target-debug instead, whose locals
# a debugger shows (same sources, start-up and memory map).
DEBUG_IMAGE ?= 0
DEBUG_TREE := $(if $(filter 1,$(DEBUG_IMAGE)),target-debug)

target-debug: deps
	@scripts/build.sh target-debug $(JOBS)

debug: build $(DEBUG_TREE)
	@DEBUG_IMAGE=$(DEBUG_IMAGE) scripts/debug.sh vb

flash: target $(DEBUG_TREE)
	@DEBUG_IMAGE=$(DEBUG_IMAGE) scripts/debug.sh flash

debug-board: target $(DEBUG_TREE)
	@DEBUG_IMAGE=$(DEBUG_IMAGE) scripts/debug.sh board

clean:
	rm -rf build
