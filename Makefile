# Trees from one CMake project: the firmware image for the STM32F103, the host
# build (unit tests, virtual board, tools), and for the checks the fuzz targets
# (clang), the sanitized board and the coverage build.
JOBS ?= $(shell nproc)
FUZZ_SECONDS ?= 60
.PHONY: deps build target target-debug host test speedups-identical run dash debug flash debug-board clean fuzz-build fuzz \
        sanitized-build sanitized-board coverage lint

deps:
	@scripts/deps.sh

# Each tree's build output goes to build/target.log and build/host.log; a failed
# build prints all of it.
target: deps
	@scripts/build.sh target $(JOBS)

host: deps
	@scripts/build.sh host $(JOBS)

build: target host

# The fuzz targets (clang, libFuzzer with ASan and UBSan), in their own tree so
# that the host tree stays GCC.
fuzz-build: target
	@scripts/build.sh fuzz $(JOBS)

# kelvara-vb with ASan and UBSan (the shipped board is built for speed).
sanitized-build: target
	@scripts/build.sh sanitized $(JOBS) kelvara-vb

# The suite, a smoke run of each fuzz target and the sanitized board on the
# default drive.
test: build fuzz-build sanitized-build
	@cd build/host && ctest --output-on-failure -j $(JOBS)
	@cd build/fuzz && ctest --output-on-failure -j $(JOBS) -L smoke
	@cd build/sanitized && ctest --output-on-failure -j $(JOBS) -L sanitized-smoke

# Every fuzz target for FUZZ_SECONDS each, side by side.
fuzz: fuzz-build
	@cmake build/fuzz -DFUZZ_SECONDS=$(FUZZ_SECONDS) >/dev/null
	@cd build/fuzz && ctest --output-on-failure -j $(JOBS) -L long

# The whole suite on the sanitized board: the board's own tests, the closed-loop
# drives and the end-to-end tests all run the emulator core under ASan and UBSan
# (make test runs only its smoke run, the default drive).
sanitized-board: sanitized-build
	@scripts/build.sh sanitized $(JOBS)
	@cd build/sanitized && ctest --output-on-failure -j $(JOBS)

# Line coverage of the unit and board tests: HTML under build/coverage/.
coverage: target
	@scripts/deps.sh coverage
	@scripts/coverage.sh $(JOBS)

# cppcheck and clang-tidy on the firmware and its platform layer; the findings
# judged false are suppressed with their reasons in lint/.
lint: deps
	@scripts/deps.sh lint
	@scripts/lint.sh

# The board's speed-ups against the whole default drive, byte for byte (minutes, not in CI).
speedups-identical: build
	@cmake --build build/host --target speedups-identical

run: build
	@scripts/run.sh

# The live dashboard in the web browser (open the URL it prints).
dash: build
	@build/host/kelvara-dash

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
