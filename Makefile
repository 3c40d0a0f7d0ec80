# Two trees from one CMake project: the firmware image for the STM32F103 and the
# host build (unit tests, virtual board, tools).
JOBS ?= $(shell nproc)
.PHONY: deps build target host test run debug flash debug-board clean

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
